#include "fenwix/package/PackageExtractor.h"

#include "fenwix/base/File.h"
#include "fenwix/core/Errors.h"
#include "fenwix/core/Log.h"
#include "fenwix/engine/Player.h"
#include "fenwix/engine/WebRequest.h"
#include "fenwix/package/PackageConfig.h"
#include "fenwix/package/PackageHost.h"
#include "fenwix/package/PackageLoader.h"
#include "fenwix/package/PackageManifest.h"
#include "fenwix/package/PackageNotify.h"
#include "fenwix/package/PackagePipeline.h"
#include "fenwix/package/Util.h"
#include "fenwix/package/detail/SwapJournal.h"

#include <exception>
#include <filesystem>

namespace Fenwix::Package {

namespace fs = std::filesystem;
using Detail::JoinPath;

namespace {

void ReportCopyFailure(const std::string& srcFile, const std::string& error) {
    const FormatArg args[] = {FormatArg(srcFile), FormatArg(error)};
    PackageNotify::ChangeTips(Detail::FormatTip("CopyFileFail", "Copy {0} failed: {1}", args), true);
}

// Base's copy error names the files; the tip names the source already, so it shows the
// reason alone.
std::string CopyFailureReason(const std::string& srcFile, const std::string& destFile, std::string error) {
    for (const std::string& named : {"cannot copy " + srcFile + " to " + destFile + ".tmp: ",
                                     "cannot replace " + destFile + ": "}) {
        if (error.starts_with(named)) {
            return error.substr(named.size());
        }
    }
    return error;
}

// The tip and log line of an extraction that ended before the set was whole.
void ReportExtractFailure(const std::string& why) {
    Log::Error("Extract package failed: " + why + "; the lock stays and the next start extracts again");
    PackageNotify::ChangeTips(
        Detail::FormatTip("ExtractPackageFail",
                          "Extracting the built-in packages failed; they are extracted again at the next start", {}),
        true);
}

void Report(const std::function<void(bool)>& reportSuccess, bool ok) {
    if (reportSuccess) {
        Engine::InvokeSafely([&] { reportSuccess(ok); }, "ExtractPackage result callback");
    }
}

// True when persistent storage holds a finished extraction for this application version.
// A manifest that cannot be read or holds no version text is not trusted: extracting again
// repairs it, where giving up would fail every later start the same way.
std::optional<PackageManifest> InstalledManifest(const std::string& lock, const std::string& manifestPath,
                                                 const std::string& appVersion) {
    std::error_code ec;
    if (fs::exists(lock, ec) || !fs::exists(manifestPath, ec)) {
        return std::nullopt;
    }
    try {
        PackageManifest manifest = PackageManifest::Load(manifestPath);
        if (Util::VersionCompare(manifest.AppVersion, appVersion) == 0) {
            return manifest;
        }
    } catch (const std::exception& e) {
        Log::Error("Read " + manifestPath + " failed, extract again: " + e.what());
    }
    return std::nullopt;
}

} // namespace

bool PackageExtractor::FinishInterruptedSwap() {
    return Detail::FinishInterruptedSwap(PackageHost::Current().PersistentDataPath(), PackageLoader::PackageRoot());
}

bool PackageExtractor::UsesWebRequest() {
    switch (copyMethod_) {
    case CopyMethod::Direct:
        return false;
    case CopyMethod::WebRequest:
        return true;
    case CopyMethod::Auto:
        break;
    }
    return Engine::Application::Platform() == "Android" ||
           PackageHost::Current().StreamingAssetsPath().find("://") != std::string::npos;
}

namespace {

// The routines' bodies. They are members of one object that lives as long as the process, and
// steps that may fail go through Detail::Attempt: both for clang 14 with sanitizer coverage
// (docs/ENGINE.md, "Compiler workarounds for routines"). The public static routines hand over
// to them.
struct ExtractorRoutines {
    Engine::Routine ExtractPackage(std::function<void(bool)> reportSuccess);
    // True when the whole set was copied and its manifest installed.
    Engine::RoutineOf<bool> Extract();
    // True when the file is in place.
    Engine::RoutineOf<bool> ExtractFile(std::string filePath);
    Engine::RoutineOf<bool> CopyFile(std::string srcFile, std::string destFile);
    Engine::Routine ExtractFileOnly(std::string filePath);
    Engine::Routine CopyFileOnly(std::string srcFile, std::string destFile);
};

ExtractorRoutines& Routines() {
    static ExtractorRoutines routines;
    return routines;
}

} // namespace

Engine::Routine PackageExtractor::ExtractPackage() {
    return Routines().ExtractPackage(nullptr);
}

Engine::Routine PackageExtractor::ExtractPackage(std::function<void(bool)> reportSuccess) {
    return Routines().ExtractPackage(std::move(reportSuccess));
}

Engine::Routine PackageExtractor::ExtractFile(std::string filePath) {
    return Routines().ExtractFileOnly(std::move(filePath));
}

Engine::Routine PackageExtractor::CopyFile(std::string srcFile, std::string destFile) {
    return Routines().CopyFileOnly(std::move(srcFile), std::move(destFile));
}

Engine::Routine ExtractorRoutines::ExtractFileOnly(std::string filePath) {
    const bool copied = co_await ExtractFile(std::move(filePath));
    (void)copied;
}

Engine::Routine ExtractorRoutines::CopyFileOnly(std::string srcFile, std::string destFile) {
    const bool copied = co_await CopyFile(std::move(srcFile), std::move(destFile));
    (void)copied;
}

Engine::Routine ExtractorRoutines::ExtractPackage(std::function<void(bool)> reportSuccess) {
    const bool installed = co_await Extract();
    Report(reportSuccess, installed);
}

Engine::RoutineOf<bool> ExtractorRoutines::Extract() {
    const PackageHost& host = PackageHost::Current();
    const std::string persistent = host.PersistentDataPath();
    const std::string appVersion = host.ApplicationVersion();
    const std::string lock = JoinPath(persistent, PackageConfig::PackageLock);
    const std::string manifestPath = JoinPath(persistent, PackageConfig::PackageManifest);

    // Before anything reads the packages: a swap a kill cut short is finished, or (when it
    // cannot be) the set is not trusted and is extracted again.
    const bool swapFinished = PackageExtractor::FinishInterruptedSwap();
    // What an earlier process left to free (its replaced packages) is freed beside this start.
    Detail::SweepTrash(persistent);
    std::optional<PackageManifest> installed;
    if (swapFinished) {
        installed = InstalledManifest(lock, manifestPath, appVersion);
    }
    if (installed) {
        Log::Info("AppVersion " + installed->AppVersion + " match, skip extract package");
        PackageLoader::PackageManifest = std::move(*installed);
        PackageNotify::SetProgress(1.0f);
        co_return true;
    }

    const std::string startError = Detail::Attempt([&] {
        fs::create_directories(persistent);
        if (std::string why = Base::WriteFileAtomically(lock, appVersion); !why.empty()) {
            throw IOException(why);
        }
        fs::remove_all(JoinPath(persistent, PackageConfig::PackagePath));
        // The whole set is replaced: a swap journal left over has nothing to finish.
        fs::remove(JoinPath(persistent, Detail::SwapJournal::kFileName));
    });
    if (!startError.empty()) {
        ReportExtractFailure(startError);
        co_return false;
    }

    PackageNotify::ChangeTips(Detail::LookUpTip("ExtractPackage"), false);
    PackageNotify::SetProgress(0.2f);
    // A manifest left from an earlier version must not pass for the one that failed to copy.
    const bool manifestCopied = co_await ExtractFile(PackageConfig::PackageManifest);
    if (!manifestCopied) {
        ReportExtractFailure("copy " + std::string(PackageConfig::PackageManifest) + " failed");
        co_return false;
    }

    std::optional<PackageManifest> manifest;
    const std::string loadError = Detail::Attempt([&] { manifest = PackageManifest::Load(manifestPath); });
    if (!manifest) {
        ReportExtractFailure(loadError);
        co_return false;
    }

    std::vector<std::string> names;
    if (manifest->PackageHash) {
        for (const auto& [name, digest] : *manifest->PackageHash) {
            names.push_back(name);
        }
    }
    const float step = names.empty() ? 0.0f : (1.0f / static_cast<float>(names.size())) * 0.8f;
    for (const std::string& name : names) {
        // A package that cannot be copied (a full disk, a file missing from the read-only data)
        // ends the run: the set is not whole, so the lock stays and nothing reads it as done.
        const std::string file = JoinPath(PackageConfig::PackagePath, name);
        const bool copied = co_await ExtractFile(file);
        if (!copied) {
            ReportExtractFailure("copy " + file + " failed");
            co_return false;
        }
        PackageNotify::SetProgress(PackageNotify::Progress() + step);
    }

    std::error_code ec;
    fs::remove(lock, ec);
    if (ec) {
        ReportExtractFailure("remove " + lock + ": " + ec.message());
        co_return false;
    }
    PackageLoader::PackageManifest = std::move(*manifest);
    PackageNotify::SetProgress(1.0f);
    co_return true;
}

Engine::RoutineOf<bool> ExtractorRoutines::ExtractFile(std::string filePath) {
    Log::Info("Extract " + filePath);
    const PackageHost& host = PackageHost::Current();
    const bool copied =
        co_await CopyFile(JoinPath(host.StreamingAssetsPath(), filePath), JoinPath(host.PersistentDataPath(), filePath));
    co_return copied;
}

Engine::RoutineOf<bool> ExtractorRoutines::CopyFile(std::string srcFile, std::string destFile) {
    std::string error;
    if (!Detail::EnsureParentFolder(destFile, error)) {
        ReportCopyFailure(srcFile, error);
        co_return false;
    }
    if (!PackageExtractor::UsesWebRequest()) {
        error = Base::CopyFileAtomically(srcFile, destFile);
        const bool copied = error.empty();
        if (!copied) {
            ReportCopyFailure(srcFile, CopyFailureReason(srcFile, destFile, std::move(error)));
        }
        co_yield Engine::WaitForEndOfFrame{};
        co_return copied;
    }

    Engine::WebRequestHandle request;
    error = Detail::Attempt([&] {
        request = Engine::WebRequest::Get(Detail::ToFileUrl(srcFile));
        // The body goes to a file beside destFile and is renamed over it only when complete.
        request->SetDownloadPath(destFile);
        request->Send();
    });
    if (!error.empty()) {
        ReportCopyFailure(srcFile, error);
        co_return false;
    }
    co_await request;
    if (request->GetResult() != Engine::WebRequest::Result::Success) {
        ReportCopyFailure(srcFile, request->Error());
        co_return false;
    }
    co_return true;
}

} // namespace Fenwix::Package
