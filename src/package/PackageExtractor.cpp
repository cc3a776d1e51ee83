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
    // True when a manifest was installed.
    Engine::RoutineOf<bool> Extract();
    Engine::Routine ExtractFile(std::string filePath);
    Engine::Routine CopyFile(std::string srcFile, std::string destFile);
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
    return Routines().ExtractFile(std::move(filePath));
}

Engine::Routine PackageExtractor::CopyFile(std::string srcFile, std::string destFile) {
    return Routines().CopyFile(std::move(srcFile), std::move(destFile));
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

    if (auto installed = InstalledManifest(lock, manifestPath, appVersion)) {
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
    });
    if (!startError.empty()) {
        Log::Error("Extract package failed: " + startError);
        co_return false;
    }

    PackageNotify::ChangeTips(Detail::LookUpTip("ExtractPackage"), false);
    PackageNotify::SetProgress(0.2f);
    co_await ExtractFile(PackageConfig::PackageManifest);

    std::optional<PackageManifest> manifest;
    const std::string loadError = Detail::Attempt([&] { manifest = PackageManifest::Load(manifestPath); });
    if (!manifest) {
        // The lock stays: the next start extracts again.
        Log::Error("Extract package failed: " + loadError);
        co_return false;
    }
    PackageLoader::PackageManifest = *manifest;

    std::vector<std::string> names;
    if (manifest->PackageHash) {
        for (const auto& [name, digest] : *manifest->PackageHash) {
            names.push_back(name);
        }
    }
    const float step = names.empty() ? 0.0f : (1.0f / static_cast<float>(names.size())) * 0.8f;
    for (const std::string& name : names) {
        co_await ExtractFile(JoinPath(PackageConfig::PackagePath, name));
        PackageNotify::SetProgress(PackageNotify::Progress() + step);
    }

    std::error_code ec;
    fs::remove(lock, ec);
    if (ec) {
        Log::Error("Remove " + lock + " failed: " + ec.message());
    }
    PackageNotify::SetProgress(1.0f);
    co_return !ec;
}

Engine::Routine ExtractorRoutines::ExtractFile(std::string filePath) {
    Log::Info("Extract " + filePath);
    const PackageHost& host = PackageHost::Current();
    co_await CopyFile(JoinPath(host.StreamingAssetsPath(), filePath), JoinPath(host.PersistentDataPath(), filePath));
}

Engine::Routine ExtractorRoutines::CopyFile(std::string srcFile, std::string destFile) {
    std::string error;
    if (!Detail::EnsureParentFolder(destFile, error)) {
        ReportCopyFailure(srcFile, error);
        co_return;
    }
    if (!PackageExtractor::UsesWebRequest()) {
        error = Base::CopyFileAtomically(srcFile, destFile);
        if (!error.empty()) {
            ReportCopyFailure(srcFile, CopyFailureReason(srcFile, destFile, std::move(error)));
        }
        co_yield Engine::WaitForEndOfFrame{};
        co_return;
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
        co_return;
    }
    co_await request;
    if (request->GetResult() != Engine::WebRequest::Result::Success) {
        ReportCopyFailure(srcFile, request->Error());
    }
}

} // namespace Fenwix::Package
