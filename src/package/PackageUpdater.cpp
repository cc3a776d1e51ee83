#include "fenwix/package/PackageUpdater.h"

#include "fenwix/base/File.h"
#include "fenwix/base/Text.h"
#include "fenwix/base/Url.h"
#include "fenwix/core/Errors.h"
#include "fenwix/core/Log.h"
#include "fenwix/engine/Player.h"
#include "fenwix/engine/RoutineWhen.h"
#include "fenwix/engine/WebRequest.h"
#include "fenwix/package/PackageManifest.h"
#include "fenwix/package/detail/DownloadSink.h"
#include "fenwix/package/detail/ResumeRecord.h"
#include "fenwix/package/detail/SwapJournal.h"
#include "fenwix/package/detail/VerifiedDigests.h"
#include "fenwix/package/detail/VerifyPool.h"
#include "fenwix/package/Hash.h"
#include "fenwix/package/PackageCodec.h"
#include "fenwix/package/PackageConfig.h"
#include "fenwix/package/PackageHost.h"
#include "fenwix/package/PackageLoader.h"
#include "fenwix/package/PackageNotify.h"
#include "fenwix/package/PackagePipeline.h"
#include "fenwix/package/PackageWriter.h"
#include "fenwix/package/Util.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Fenwix::Package {

namespace fs = std::filesystem;
using Detail::JoinPath;

namespace {

std::string PersistentManifestPath() {
    return JoinPath(PackageHost::Current().PersistentDataPath(), PackageConfig::PackageManifest);
}

// An MD5 as manifests write it: 32 lowercase hex digits.
bool IsDigest(std::string_view text) {
    return text.size() == 32 &&
           std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Why a remote manifest cannot be used, or empty. Its package names become file names in the
// package directory, so anything but a package file name could reach outside it. Every
// download is checked against its digest, so a digest that no MD5 can equal makes it unusable
// too; and a set with no package would delete every local one.
std::string Unusable(const PackageManifest& remote) {
    if (!remote.PackageHash) {
        return "the remote manifest lists no packages (\"PackageHash\" is missing)";
    }
    if (remote.PackageHash->empty()) {
        return "the remote manifest lists no packages (\"PackageHash\" is empty)";
    }
    if (remote.PackageHash->size() > PackageCodec::kMaxPackageFiles) {
        return "the remote manifest lists " + std::to_string(remote.PackageHash->size()) +
               " packages, more than the " + std::to_string(PackageCodec::kMaxPackageFiles) + " a set can have";
    }
    for (const auto& [name, digest] : *remote.PackageHash) {
        if (!PackageWriter::IsPackageFileName(name)) {
            return "the remote manifest names a package \"" + name + "\" that is not 40 lowercase hex digits";
        }
        if (!IsDigest(digest)) {
            return "the remote manifest gives package " + name + " the digest \"" + digest +
                   "\", not 32 lowercase hex digits";
        }
    }
    return {};
}

// The URL's credentials are masked, here and in every log line naming it.
void DownloadFailTip(const std::string& url, const std::string& error) {
    const std::string shownUrl = Base::MaskUrlCredentials(url);
    const std::string shownError = Base::MaskUrlCredentials(error);
    const FormatArg args[] = {FormatArg(shownUrl), FormatArg(shownError)}; // they view the strings
    PackageNotify::ChangeTips(Detail::FormatTip("DownloadFileFail", "Download {0} failed: {1}", args), true);
}

// Too little space for a download: retrying would not make room, so this ends the package.
void DiskSpaceFailTip(const std::string& error) {
    const std::string folder = PackageHost::Current().PersistentDataPath();
    const FormatArg args[] = {FormatArg(folder), FormatArg(error)};
    PackageNotify::ChangeTips(
        Detail::FormatTip("DiskSpaceFail", "Not enough free space in {0} for the update: {1}", args), true);
}

// What the remote side offers: its manifest, and the manifest's text when it was fetched (none
// when the local copy already matched the remote digest).
struct RemoteManifest {
    PackageManifest manifest;
    std::optional<std::string> text;
};

// The packages one update fetches, with the digest each must arrive with.
struct UpdatePlan {
    std::vector<std::string> names;
    std::vector<std::string> digests;
};

// A listed package whose file is there with the digest unchanged: it is checked beside the
// downloads and joins them when its bytes do not match.
struct UnchangedPackage {
    std::string name;
    std::string file;
    std::string digest;
};

struct Planned {
    UpdatePlan downloads;
    std::vector<UnchangedPackage> unchanged;
};

// Progress over the downloads: each one that ends raises it by an equal share of what is left
// up to 1, which is the fixed 0.8 / total step as long as nothing joins. A package that joins
// after a failed check shares what is left, so the bar never goes back; and the last share is
// held while checks may still add packages, so 1 is reached only by the final total.
class ProgressShares {
public:
    void Add() { ++unfinished_; }
    void Ended(bool moreMayCome) {
        if (unfinished_ == 1 && moreMayCome) {
            held_ = true;
            return;
        }
        Step();
    }
    // The checks are over: a held share is given now.
    void TotalKnown() {
        if (held_) {
            held_ = false;
            Step();
        }
    }

private:
    void Step() {
        if (unfinished_ == 0) {
            return;
        }
        const float now = PackageNotify::Progress();
        PackageNotify::SetProgress(now + (1.0f - now) / static_cast<float>(unfinished_));
        --unfinished_;
    }

    size_t unfinished_ = 0; // downloads listed and not ended, a held one included
    bool held_ = false;
};

// The packages of one download-all step, shared by the workers that fetch them. The
// unchanged packages are checked on helper threads meanwhile; whichever worker looks next
// takes their results on the main thread, and a package that fails its check joins the queue.
struct DownloadQueue {
    enum class Outcome { NotDone, Succeeded, Failed };
    UpdatePlan plan;
    std::string packageDir;
    size_t next = 0;     // the first package no worker has taken
    std::vector<Outcome> outcome;
    ProgressShares progress;
    std::unique_ptr<Detail::VerifyPool> checks;
    std::map<std::string, std::string> expected; // digest each checked package must have
    Detail::VerifiedDigests verified;            // what the checks found, kept for the next start

    void Add(const std::string& name, const std::string& digest) {
        plan.names.push_back(name);
        plan.digests.push_back(digest);
        outcome.push_back(Outcome::NotDone);
        progress.Add();
    }
    bool Checking() const { return checks && !checks->Done(); }
    void Collect();
};

void DownloadQueue::Collect() {
    if (!Checking()) {
        return;
    }
    for (Detail::VerifyPool::Result& result : checks->Take()) {
        const std::string& digest = expected[result.name];
        if (!result.error.empty()) {
            Log::Error(result.error);
        }
        if (result.digest != digest) {
            Log::Info("Corrupted package " + result.name + ": " + result.digest + " > " + digest);
            PackageNotify::CorruptedPackage(result.path, result.digest);
            Add(result.name, digest);
        } else if (result.identity) {
            verified.Remember(result.name, *result.identity, result.digest);
        }
    }
    if (!Checking()) {
        progress.TotalKnown();
    }
}

// How one update ended. Updated: the remote manifest to install and the packages replaced.
// Swapped: the same, but a step after the renames failed (a failure all the same; the next
// start finishes it).
struct UpdateResult {
    enum class Status { Failed, Skipped, Updated, Swapped } status = Status::Failed;
    std::optional<RemoteManifest> remote;
    std::vector<std::string> updated;
};

// Whether the update is skipped (the server's set is for another application version, or older
// than ours). A remote manifest that cannot be used is logged and reset.
bool Skips(const PackageManifest& local, std::optional<RemoteManifest>& remote) {
    bool skip = false;
    std::string problem = Unusable(remote->manifest);
    if (problem.empty()) {
        const std::string error = Detail::Attempt([&] {
            skip = Util::VersionCompare(local.AppVersion, remote->manifest.AppVersion) != 0 ||
                   Util::VersionCompare(local.Version, remote->manifest.Version) > 0;
        });
        if (!error.empty()) {
            problem = "a manifest version does not read: " + error;
        }
    }
    if (!problem.empty()) {
        Log::Error("Update package failed: " + problem);
        remote.reset();
    }
    return skip;
}

// The package a download temporary of ours belongs to, from its file name: the part
// ("<package>.tmp.part"), its record ("<package>.tmp.resume") and the record's own temporary
// (".resume.tmp"). Empty for any other name.
std::string LeftoverOwner(const std::string& file) {
    const std::string temp = PackageUpdater::kTempExtension;
    for (const std::string& suffix : {temp + ".part", temp + ".resume", temp + ".resume.tmp"}) {
        if (file.size() > suffix.size() && file.compare(file.size() - suffix.size(), suffix.size(), suffix) == 0) {
            const std::string name = file.substr(0, file.size() - suffix.size());
            return PackageWriter::IsPackageFileName(name) ? name : std::string();
        }
    }
    return {};
}

// An interrupted download's part and record are kept for a later start to continue, but only
// while the remote set still lists that package with the digest they were written for: else no
// download will ever take them up, and they would stay for good. Only regular files under our
// temporary names go (a link is not ours and is left, never followed); a part that a download
// can still continue stays.
void SweepLeftoverParts(const PackageManifest& remote, const std::string& packageDir) {
    std::error_code ec;
    std::map<std::string, bool> keep; // per package: whether its part may be continued
    std::vector<fs::path> leftovers;
    for (fs::directory_iterator it(packageDir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string file = it->path().filename().string();
        const std::string name = LeftoverOwner(file);
        std::error_code statError;
        if (name.empty() || !fs::is_regular_file(it->symlink_status(statError)) || statError) {
            continue;
        }
        if (!keep.count(name)) {
            const std::string* digest = remote.PackageHash->Find(name);
            const std::string temp = JoinPath(packageDir, name + PackageUpdater::kTempExtension);
            const std::optional<Detail::ResumeRecord> record =
                digest ? Detail::ResumeRecord::Load(Detail::ResumeRecord::PathFor(temp)) : std::nullopt;
            keep[name] = record && record->digest == *digest;
        }
        if (!keep[name]) {
            leftovers.push_back(it->path());
        }
    }
    for (const fs::path& path : leftovers) {
        std::error_code removeError;
        if (fs::remove(path, removeError)) {
            Log::Info("Removed the leftover download " + path.filename().string());
        } else if (removeError) {
            Log::Warn("Leftover download " + path.string() + " not removed: " + removeError.message());
        }
    }
}

// Every listed package that is new, changed or missing, to download at once; and those whose
// file is to be checked. Only a stat per package here: the hashing is left to helper threads.
Planned Plan(const PackageManifest& local, const PackageManifest& remote, const std::string& packageDir) {
    SweepLeftoverParts(remote, packageDir);
    const PackageHashMap localHash = local.PackageHash.value_or(PackageHashMap{});
    Planned planned;
    for (const auto& [name, remoteDigest] : *remote.PackageHash) {
        const std::string* localDigest = localHash.Find(name);
        const std::string file = JoinPath(packageDir, name);
        std::error_code ec;
        bool listed = true;
        if (localDigest == nullptr) {
            Log::Info("New package " + name);
        } else if (*localDigest != remoteDigest) {
            Log::Info("Update package " + name + ": " + *localDigest + " > " + remoteDigest);
        } else if (!fs::is_regular_file(file, ec)) {
            Log::Info("Missed package " + name);
        } else {
            planned.unchanged.push_back({name, file, *localDigest});
            listed = false;
        }
        if (listed) {
            planned.downloads.names.push_back(name);
            planned.downloads.digests.push_back(remoteDigest);
        }
    }
    return planned;
}

// The checks of the unchanged packages, started on helper threads. The cache's digest is
// offered for a file whose identity it still names, unless every file is to be hashed.
std::unique_ptr<Detail::VerifyPool> StartChecks(const std::vector<UnchangedPackage>& unchanged,
                                                const Detail::VerifiedDigests& cache) {
    std::vector<Detail::VerifyPool::Job> jobs;
    for (const UnchangedPackage& package : unchanged) {
        Detail::VerifyPool::Job job{package.name, package.file, std::nullopt};
        const Detail::VerifiedDigests::Entry* known = cache.Find(package.name);
        if (known != nullptr && !PackageUpdater::FullCheck()) {
            job.known = *known;
        }
        jobs.push_back(std::move(job));
    }
    return std::make_unique<Detail::VerifyPool>(std::move(jobs), PackageUpdater::VerifyThreads());
}

// Changes the set as one: a journal (Detail::RunSwap) lists the packages no longer listed, the
// downloads to rename over the live files and the manifest to install, so a start after a kill
// finishes what it says. "" when the swap completed, else why; `packagesSwapped` tells whether
// the files on disk are the new set all the same (only the manifest or the journal's removal
// failed; the next start finishes those). The files it replaced stay in `retired`.
std::string Swap(const PackageManifest& local, const RemoteManifest& remote, const UpdatePlan& plan,
                 bool& packagesSwapped, Detail::RetiredFiles& retired) {
    Detail::SwapJournal journal;
    for (const auto& [name, digest] : local.PackageHash.value_or(PackageHashMap{})) {
        if (remote.manifest.PackageHash->Find(name) == nullptr && PackageWriter::IsPackageFileName(name)) {
            journal.removed.push_back(name);
        }
    }
    journal.renamed = plan.names;
    if (remote.text && !remote.text->empty()) {
        journal.manifest = remote.text;
    }
    return Detail::RunSwap(journal, PackageHost::Current().PersistentDataPath(), PackageLoader::PackageRoot(),
                           packagesSwapped, retired);
}

// Makes the updated set the loader's.
void Install(RemoteManifest& remote, const std::vector<std::string>& updated) {
    PackageLoader::PackageManifest = remote.manifest;
    for (const auto& name : updated) {
        PackageLoader::Reset(name);
    }
}

// Keeps what this update learnt for the next start: the digests the checks found, and those of
// the downloads now live under their names. Written only when it changed; a cache that cannot
// be written only costs the next start its hashing.
void RememberDigests(DownloadQueue& queue, bool packagesSwapped, const Detail::VerifiedDigests& before,
                     const std::string& persistent) {
    if (packagesSwapped) {
        for (size_t i = 0; i < queue.plan.names.size(); ++i) {
            const std::string& name = queue.plan.names[i];
            if (auto identity = Detail::IdentityOfFile(JoinPath(queue.packageDir, name))) {
                queue.verified.Remember(name, *identity, queue.plan.digests[i]);
            }
        }
    }
    if (queue.verified == before) {
        return;
    }
    if (const std::string error = queue.verified.Save(persistent); !error.empty()) {
        Log::Warn("Package digests not remembered: " + error);
    }
}

// The remote manifest's text parsed, or none (logged).
std::optional<RemoteManifest> ParseRemote(std::string text) {
    try {
        PackageManifest parsed = PackageManifest::Parse(text);
        return RemoteManifest{std::move(parsed), std::move(text)};
    } catch (const Exception& e) {
        Log::Error(std::string("Remote package manifest does not read: ") + e.what());
    }
    return std::nullopt;
}

// The routines' bodies. They are members of one object that lives as long as the process, and
// steps that may fail go through Detail::Attempt: both for clang 14 with sanitizer coverage
// (docs/ENGINE.md, "Compiler workarounds for routines"). PackageUpdater::UpdatePackage hands
// over to them.
struct UpdaterRoutines {
    Engine::Routine UpdatePackage(std::function<void(bool)> updateSuccess);
    // The steps of one update: fetch the manifest, plan, download all, swap.
    Engine::RoutineOf<UpdateResult> UpdatePackage(PackageManifest local);
    Engine::RoutineOf<std::optional<RemoteManifest>> DownloadPackageManifest();
    // Downloads the queue's packages while its checks run; false when one failed.
    Engine::RoutineOf<bool> DownloadAll(std::shared_ptr<DownloadQueue> queue);
    // Downloads the queue's next package until none is left and no check can add one.
    Engine::RoutineOf<bool> DownloadWorker(std::shared_ptr<DownloadQueue> queue);
    Engine::RoutineOf<bool> DownloadPackage(std::string packagePath, std::string packageTemp,
                                            std::string expectedDigest);
    // The request that delivered the file, or null when every base failed. Without a
    // download path the body is kept in memory; at most `maxBytes` are taken.
    Engine::RoutineOf<Engine::WebRequestHandle> DownloadFile(std::string filePath, std::string downloadPath,
                                                             std::string expectedDigest, std::uint64_t maxBytes);
    // `outOfSpace` is set when the disk had no room for it (then no other base is tried).
    Engine::RoutineOf<Engine::WebRequestHandle> DownloadWithRetry(std::string url, std::string downloadPath,
                                                                  std::string expectedDigest, std::uint64_t maxBytes,
                                                                  std::shared_ptr<bool> outOfSpace);
};

UpdaterRoutines& Routines() {
    static UpdaterRoutines routines;
    return routines;
}

} // namespace

Engine::Routine PackageUpdater::UpdatePackage(std::function<void(bool)> updateSuccess) {
    return Routines().UpdatePackage(std::move(updateSuccess));
}

void PackageUpdater::SetFaultPoint(std::string_view point) {
    Detail::SetFaultPoint(point);
}

Engine::Routine UpdaterRoutines::UpdatePackage(std::function<void(bool)> updateSuccess) {
    auto finish = [&](bool ok) {
        if (updateSuccess) {
            Engine::InvokeSafely([&] { updateSuccess(ok); }, "UpdatePackage result callback");
        }
    };
    std::optional<PackageManifest> current = PackageLoader::PackageManifest;
    if (!current) {
        Log::Error("Update package failed: no local package manifest; extract the packages first");
        finish(false);
        co_return;
    }
    PackageNotify::ChangeVersion(current->Version);

    UpdateResult result = co_await UpdatePackage(*current);
    if (result.status == UpdateResult::Status::Failed) {
        finish(false);
        co_return;
    }
    if (result.status != UpdateResult::Status::Skipped) {
        current = result.remote->manifest;
        Install(*result.remote, result.updated);
    }
    PackageConfig::Version = current->Version;
    PackageNotify::ChangeVersion(current->Version);
    finish(result.status != UpdateResult::Status::Swapped);
}

Engine::RoutineOf<UpdateResult> UpdaterRoutines::UpdatePackage(PackageManifest local) {
    UpdateResult result;
    PackageNotify::ChangeTips(Detail::LookUpTip("CheckPackageUpdate"), false);

    std::optional<RemoteManifest> remote = co_await DownloadPackageManifest();
    const bool skip = remote && Skips(local, remote);
    if (!remote) {
        PackageNotify::ChangeTips(Detail::LookUpTip("GetPackageManifestFail"), true);
        co_return result;
    }
    if (skip) {
        Log::Info("Local pacakge version is greater, skip update");
        PackageNotify::SetProgress(1.0f);
        result.status = UpdateResult::Status::Skipped;
        co_return result;
    }

    {
        const FormatArg args[] = {FormatArg(remote->manifest.Version)};
        PackageNotify::ChangeTips(Detail::FormatTip("UpdatePackage", "Update packages to version {0}", args), false);
    }
    PackageNotify::SetProgress(0.2f);

    const std::string persistent = PackageHost::Current().PersistentDataPath();
    const Detail::VerifiedDigests cache = Detail::VerifiedDigests::Load(persistent);
    auto queue = std::make_shared<DownloadQueue>();
    queue->packageDir = PackageLoader::PackageRoot();
    {
        Planned planned = Plan(local, remote->manifest, queue->packageDir);
        for (size_t i = 0; i < planned.downloads.names.size(); ++i) {
            queue->Add(planned.downloads.names[i], planned.downloads.digests[i]);
        }
        for (const UnchangedPackage& package : planned.unchanged) {
            queue->expected[package.name] = package.digest;
        }
        if (!planned.unchanged.empty()) {
            queue->checks = StartChecks(planned.unchanged, cache);
        }
    }
    const bool downloaded = co_await DownloadAll(queue);
    bool packagesSwapped = false;
    Detail::RetiredFiles retired;
    if (downloaded) {
        if (const std::string why = Swap(local, *remote, queue->plan, packagesSwapped, retired); !why.empty()) {
            Log::Error("Update package failed: " + why);
            result.status = packagesSwapped ? UpdateResult::Status::Swapped : UpdateResult::Status::Failed;
        } else {
            PackageNotify::SetProgress(1.0f);
            result.status = UpdateResult::Status::Updated;
        }
    }
    RememberDigests(*queue, packagesSwapped, cache, persistent);
    // Only now: the cache's write would queue behind the freeing of the old packages.
    retired.Release();
    if (result.status == UpdateResult::Status::Failed) {
        co_return result;
    }
    result.remote = std::move(remote);
    result.updated = std::move(queue->plan.names);
    co_return result;
}

Engine::RoutineOf<std::optional<RemoteManifest>> UpdaterRoutines::DownloadPackageManifest() {
    std::optional<RemoteManifest> none;
    Engine::WebRequestHandle hash =
        co_await DownloadFile("Packages.manifest.hash", {}, {}, PackageUpdater::MaxHashBytes());
    // A digest written by hand may end in a line break.
    const std::string digest = hash ? std::string(Base::Trim(hash->Text())) : std::string();
    if (!IsDigest(digest)) {
        if (hash) {
            Log::Error("Update package failed: Packages.manifest.hash does not hold 32 lowercase hex digits");
        }
        co_return none;
    }

    const std::string localPath = PersistentManifestPath();
    std::optional<RemoteManifest> local;
    // No readable local manifest: the remote one is fetched.
    (void)Detail::Attempt([&] {
        if (Hash::FileMD5(localPath) == digest) {
            local = RemoteManifest{PackageManifest::Load(localPath), std::nullopt};
        }
    });
    if (local) {
        co_return local;
    }

    // Checked against the digest just fetched: a manifest cut short or replaced on the way is a
    // failed attempt.
    Engine::WebRequestHandle response =
        co_await DownloadFile(PackageConfig::PackageManifest, {}, digest, PackageUpdater::MaxManifestBytes());
    if (!response) {
        co_return none;
    }
    co_return ParseRemote(response->Text());
}

Engine::RoutineOf<bool> UpdaterRoutines::DownloadAll(std::shared_ptr<DownloadQueue> queue) {
    // A few workers, each taking the next package when its last one ended, bound the sockets,
    // files and helper threads to MaxConcurrentDownloads whatever the manifest lists. Side by
    // side on the shared runner, so a download outlives a waiter stopped by its owner. A
    // package that fails its check may still join, so there are workers for those too.
    const size_t mayDownload = queue->plan.names.size() + (queue->checks ? queue->checks->Size() : 0);
    const size_t workers = std::min(mayDownload, static_cast<size_t>(PackageUpdater::MaxConcurrentDownloads()));
    std::vector<Engine::CoroutineOf<bool>> running;
    for (size_t w = 0; w < workers; ++w) {
        Engine::MonoBehaviour* runner = Detail::RoutineRunner();
        if (runner == nullptr) {
            break;
        }
        Engine::CoroutineOf<bool> started =
            Engine::StartCoroutine(*runner, DownloadWorker(queue), "download worker " + std::to_string(w + 1));
        if (started) {
            running.push_back(started);
        }
    }
    co_await Engine::WhenAll(running);

    size_t succeeded = 0;
    size_t failed = 0;
    if (queue->Checking()) {
        // No worker was left to take the checks' results: the set is not known to be whole.
        Log::Error("Update package failed: the check of the unchanged packages did not end");
        ++failed;
    }
    const size_t total = queue->plan.names.size();
    for (size_t i = 0; i < total; ++i) {
        switch (queue->outcome[i]) {
        case DownloadQueue::Outcome::Succeeded:
            ++succeeded;
            break;
        case DownloadQueue::Outcome::Failed:
            ++failed;
            break;
        case DownloadQueue::Outcome::NotDone:
            // No worker took it (none could start, or they were stopped with the runner), or
            // its download was stopped before its end: failed.
            if (i >= queue->next) {
                Log::Error("Download: " + queue->plan.names[i] + " could not be started");
                queue->progress.Ended(false);
            }
            ++failed;
            break;
        }
    }
    if (failed > 0) {
        Log::Errorf("Update package failed: success={0}, failed={1}", succeeded, failed);
        co_return false;
    }
    co_return true;
}

Engine::RoutineOf<bool> UpdaterRoutines::DownloadWorker(std::shared_ptr<DownloadQueue> queue) {
    for (;;) {
        queue->Collect();
        if (queue->next < queue->plan.names.size()) {
            const size_t i = queue->next++;
            // Copies: a package joining the queue may move the plan's strings.
            const std::string name = queue->plan.names[i];
            const std::string digest = queue->plan.digests[i];
            const bool ok = co_await DownloadPackage(JoinPath(PackageConfig::PackagePath, name),
                                                     JoinPath(queue->packageDir, name + PackageUpdater::kTempExtension),
                                                     digest);
            queue->outcome[i] = ok ? DownloadQueue::Outcome::Succeeded : DownloadQueue::Outcome::Failed;
            queue->Collect();
            queue->progress.Ended(queue->Checking());
            continue;
        }
        if (!queue->Checking()) {
            co_return true;
        }
        // Idle until a check fails or all have passed; the checks run on their own threads.
        co_yield nullptr;
    }
}

Engine::RoutineOf<bool> UpdaterRoutines::DownloadPackage(std::string packagePath, std::string packageTemp,
                                                         std::string expectedDigest) {
    bool ok = false;
    std::string error;
    if (Detail::EnsureParentFolder(packageTemp, error)) {
        Engine::WebRequestHandle delivered =
            co_await DownloadFile(packagePath, packageTemp, expectedDigest, PackageUpdater::MaxPackageBytes());
        ok = delivered != nullptr;
    } else {
        Log::Error("Download: " + packagePath + " failed: " + error);
    }
    co_return ok;
}

Engine::RoutineOf<Engine::WebRequestHandle> UpdaterRoutines::DownloadFile(std::string filePath,
                                                                          std::string downloadPath,
                                                                          std::string expectedDigest,
                                                                          std::uint64_t maxBytes) {
    const std::vector<std::string> bases = PackageConfig::UpdateUrl.value_or(std::vector<std::string>{});
    auto outOfSpace = std::make_shared<bool>(false);
    for (const std::string& base : bases) {
        Engine::WebRequestHandle delivered =
            co_await DownloadWithRetry(JoinPath(base, filePath), downloadPath, expectedDigest, maxBytes, outOfSpace);
        if (delivered) {
            co_return delivered;
        }
        if (*outOfSpace) {
            break;
        }
    }
    Log::Error("Download: " + filePath + " failed");
    co_return nullptr;
}

Engine::RoutineOf<Engine::WebRequestHandle> UpdaterRoutines::DownloadWithRetry(std::string url,
                                                                               std::string downloadPath,
                                                                               std::string expectedDigest,
                                                                               std::uint64_t maxBytes,
                                                                               std::shared_ptr<bool> outOfSpace) {
    int left = std::max(1, static_cast<int>(PackageConfig::DownloadRetryCount));
    for (;;) {
        Engine::WebRequestHandle request;
        // The digest grows with each received chunk, so it is ready when the transfer ends
        // instead of costing a second pass over the file on the main thread. A package goes to
        // its file through a sink that digests and writes it off the main thread, and that
        // continues the part an interrupted attempt (or start) left.
        std::shared_ptr<Detail::DownloadSink> sink;
        std::shared_ptr<Hash::MD5Stream> md5;
        std::string error = Detail::Attempt([&] {
            request = Engine::WebRequest::Get(url);
            // A package may take long over a slow link: only a stall ends it. The small files
            // keep a whole-request limit too.
            request->SetStallTimeout(PackageUpdater::RequestTimeout());
            if (downloadPath.empty()) {
                request->SetTimeout(PackageUpdater::RequestTimeout());
            }
            request->SetMaxBodyBytes(maxBytes);
            // A file is only ever written with a digest to check it against.
            if (!downloadPath.empty()) {
                sink = std::make_shared<Detail::DownloadSink>(
                    downloadPath,
                    Detail::DownloadSink::Settings{expectedDigest, maxBytes, PackageUpdater::DiskSpaceMargin()});
                if (const std::uint64_t kept = sink->ResumeFrom(); kept > 0) {
                    // The rest, if the server still has what the kept bytes came from; else it
                    // sends the whole file.
                    request->SetRequestHeader("Range", "bytes=" + std::to_string(kept) + "-");
                    request->SetRequestHeader("If-Range", sink->Validator());
                    Log::Info("Download: " + Base::MaskUrlCredentials(url) + " continues after " +
                              std::to_string(kept) + " bytes");
                }
                // The observer belongs to the request, so the request outlives every call.
                const Engine::WebRequest* answer = request.get();
                request->SetBodyObserver([sink, answer](std::string_view chunk) { sink->Update(chunk, *answer); },
                                         false);
            } else if (!expectedDigest.empty()) {
                md5 = std::make_shared<Hash::MD5Stream>();
                request->SetBodyObserver([md5](std::string_view chunk) { md5->Update(chunk); });
            }
            request->Send();
        });
        if (!error.empty()) {
            error = "cannot send: " + error;
            request.reset();
        }
        if (request) {
            co_await request;
            if (sink) {
                sink->Close(*request);
                // Usually the helper is a block behind at most; otherwise look again next frame.
                while (!sink->Ready(std::chrono::milliseconds(1))) {
                    co_yield nullptr;
                }
            }
            const bool received = request->GetResult() == Engine::WebRequest::Result::Success;
            if (!received) {
                error = request->Error();
            } else if (sink || md5) {
                const std::string found = sink ? sink->Digest() : md5->Finish();
                if (sink) {
                    error = sink->WriteError();
                }
                if (error.empty() && found != expectedDigest) {
                    error = "MD5 mismatch: expected " + expectedDigest + ", received " + found;
                    if (!downloadPath.empty()) {
                        // Wrong bytes are worth nothing to a later attempt either.
                        std::error_code ec;
                        fs::remove(downloadPath, ec);
                    }
                }
            }
            if (sink) {
                if (error.empty()) {
                    error = sink->Commit();
                } else if (received || sink->Unusable() || !sink->WriteError().empty() ||
                           request->GetResult() == Engine::WebRequest::Result::DataProcessingError) {
                    // Wrong or unwritable bytes, or an answer that cannot continue them: the next
                    // attempt starts afresh.
                    sink->Discard();
                } else {
                    // A cut or stalled transfer keeps its part, closed now: the next attempt
                    // opens it again.
                    sink->Keep();
                }
            }
        }
        if (request && error.empty()) {
            Log::Info("Download: " + Base::MaskUrlCredentials(url) + " success");
            co_return request;
        }
        if (sink && sink->OutOfSpace()) {
            Log::Error("Download: " + Base::MaskUrlCredentials(url) + " failed: " + sink->WriteError());
            DiskSpaceFailTip(sink->WriteError());
            *outOfSpace = true;
            co_return nullptr;
        }
        DownloadFailTip(url, error);
        co_yield nullptr;
        if (--left <= 0) {
            co_return nullptr;
        }
    }
}

} // namespace Fenwix::Package
