#include "fenwix/package/PackageUpdater.h"

#include "fenwix/core/Errors.h"
#include "fenwix/core/Log.h"
#include "fenwix/engine/Player.h"
#include "fenwix/engine/WebRequest.h"
#include "fenwix/package/PackageManifest.h"
#include "fenwix/package/Hash.h"
#include "fenwix/package/PackageConfig.h"
#include "fenwix/package/PackageHost.h"
#include "fenwix/package/PackageLoader.h"
#include "fenwix/package/PackageNotify.h"
#include "fenwix/package/PackagePipeline.h"
#include "fenwix/package/PackageWriter.h"
#include "fenwix/package/Util.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <condition_variable>
#include <deque>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <fcntl.h>

namespace Fenwix::Package {

namespace fs = std::filesystem;
using Detail::JoinPath;

namespace {

std::string PersistentManifestPath() {
    return JoinPath(PackageHost::Current().PersistentDataPath(), PackageConfig::PackageManifest);
}

// Why a remote manifest cannot be used, or empty. Its package names become file names in the
// package directory, so anything but a package file name could reach outside it.
std::string Unusable(const PackageManifest& remote) {
    if (!remote.PackageHash) {
        return "the remote manifest lists no packages (\"PackageHash\" is missing)";
    }
    for (const auto& [name, digest] : *remote.PackageHash) {
        if (!PackageWriter::IsPackageFileName(name)) {
            return "the remote manifest names a package \"" + name + "\" that is not 40 lowercase hex digits";
        }
    }
    return {};
}

void DownloadFailTip(const std::string& url, const std::string& error) {
    const FormatArg args[] = {FormatArg(url), FormatArg(error)};
    PackageNotify::ChangeTips(Detail::FormatTip("DownloadFileFail", "Download {0} failed: {1}", args), true);
}

// One package download's bytes, digested and written to `path` + ".part" on a helper thread as
// they arrive: the main thread only hands blocks over, so hashing and file writes run beside
// the transfers instead of in the frame. Commit() renames the finished file to `path`, so
// `path` only ever holds a whole, checked download. When no thread can be started the same
// work is done where the bytes arrive.
class DownloadSink {
public:
    // IOException when the file cannot be created.
    explicit DownloadSink(std::string path) : path_(std::move(path)), partPath_(path_ + ".part") {
        file_ = std::fopen(partPath_.c_str(), "wb");
        if (!file_) {
            throw IOException("Cannot write download file " + path_ + " (" + std::strerror(errno) + ")");
        }
        try {
            worker_ = std::thread([this] { Run(); });
        } catch (const std::system_error&) {
            inline_ = true;
        }
    }
    ~DownloadSink() {
        {
            std::lock_guard lock(mutex_);
            abandoned_ = true; // nobody waits for the result any more
            closed_ = true;
        }
        wake_.notify_one();
        if (worker_.joinable()) {
            worker_.join();
        }
        if (file_) {
            std::fclose(file_);
        }
        if (!committed_) {
            std::remove(partPath_.c_str());
        }
    }
    DownloadSink(const DownloadSink&) = delete;
    DownloadSink& operator=(const DownloadSink&) = delete;

    // Main thread. Throws once writing has failed, which ends the transfer.
    void Update(std::string_view chunk) {
        if (failed_.load(std::memory_order_relaxed)) {
            throw IOException("Cannot write download file " + path_);
        }
        if (inline_) {
            Consume(chunk);
            return;
        }
        pending_.append(chunk);
        if (pending_.size() >= kBlock) {
            Hand();
        }
    }

    // No more bytes; the result follows once the helper has caught up.
    void Close() {
        if (inline_) {
            FinishFile();
            done_ = true;
            return;
        }
        Hand();
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
        }
        wake_.notify_one();
    }

    // After Close(): true once everything is digested and written, waiting at most `time`.
    bool Ready(std::chrono::microseconds time) {
        std::unique_lock lock(mutex_);
        return finished_.wait_for(lock, time, [this] { return done_; });
    }
    // After Ready() said true: the digest, and why the file could not be written (or empty).
    const std::string& Digest() const { return digest_; }
    const std::string& WriteError() const { return writeError_; }

    // After Ready(), with no write error: the checked file takes its name.
    std::string Commit() {
        if (std::rename(partPath_.c_str(), path_.c_str()) != 0) {
            return "Cannot write download file " + path_ + " (" + std::strerror(errno) + ")";
        }
        committed_ = true;
        return {};
    }

private:
    static constexpr size_t kBlock = 1 << 20;
    static constexpr size_t kSpareBlocks = 2;
    static constexpr size_t kMaxQueuedBlocks = 32;
    // Write-back of the file is started in steps of this size while it arrives: renamed over a
    // live package with all its data still dirty, ext4 would write it out inside rename().
    static constexpr std::uint64_t kWriteBackStep = 4 * 1024 * 1024;

    void Hand() {
        if (pending_.empty()) {
            return;
        }
        {
            std::unique_lock lock(mutex_);
            // A disk slower than the network must not pile the download up in memory: past
            // this much the frame waits for the helper, as it would for a direct write.
            drained_.wait(lock, [this] { return queue_.size() < kMaxQueuedBlocks; });
            queue_.push_back(std::move(pending_));
            // Blocks go round: fresh ones would cost page faults for every megabyte.
            if (!spare_.empty()) {
                pending_ = std::move(spare_.back());
                spare_.pop_back();
            } else {
                pending_ = std::string();
            }
        }
        pending_.clear();
        pending_.reserve(kBlock);
        wake_.notify_one();
    }

    // Helper thread (or inline): digest and write one block.
    void Consume(std::string_view block) {
        md5_.Update(block);
        if (!writeError_.empty()) {
            return;
        }
        if (std::fwrite(block.data(), 1, block.size(), file_) != block.size()) {
            Fail(errno);
            return;
        }
        written_ += block.size();
        if (written_ - writtenBack_ >= kWriteBackStep) {
            StartWriteBack();
        }
    }

    void StartWriteBack() {
        if (std::fflush(file_) != 0) {
            Fail(errno);
            return;
        }
#ifdef __linux__
        ::sync_file_range(::fileno(file_), static_cast<off64_t>(writtenBack_),
                          static_cast<off64_t>(written_ - writtenBack_), SYNC_FILE_RANGE_WRITE);
#endif
        writtenBack_ = written_;
    }

    void FinishFile() {
        if (writeError_.empty()) {
            StartWriteBack();
        }
        const bool closedWell = std::fclose(file_) == 0;
        const int err = errno;
        file_ = nullptr;
        if (!closedWell && writeError_.empty()) {
            Fail(err);
        }
        digest_ = md5_.Finish();
    }

    void Fail(int err) {
        writeError_ = "Cannot write download file " + path_ + " (" + std::strerror(err ? err : EIO) + ")";
        failed_.store(true, std::memory_order_relaxed);
    }

    void Run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return !queue_.empty() || closed_; });
            if (abandoned_) {
                return;
            }
            if (queue_.empty()) {
                break; // closed and drained
            }
            std::string block = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            drained_.notify_one();
            Consume(block);
            lock.lock();
            if (spare_.size() < kSpareBlocks) {
                spare_.push_back(std::move(block));
            }
        }
        lock.unlock();
        FinishFile();
        lock.lock();
        done_ = true;
        lock.unlock();
        finished_.notify_one();
    }

    const std::string path_;
    const std::string partPath_;
    // Used by the helper only once it runs (or inline); read by the main thread after done_.
    std::FILE* file_ = nullptr;
    Hash::MD5Stream md5_;
    std::uint64_t written_ = 0;
    std::uint64_t writtenBack_ = 0;
    std::string writeError_;
    std::string digest_;
    std::atomic<bool> failed_{false};
    // Main thread only.
    std::string pending_;
    bool inline_ = false;
    bool committed_ = false;
    // Shared, under mutex_.
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable finished_;
    std::condition_variable drained_;
    std::deque<std::string> queue_;
    std::vector<std::string> spare_;
    bool closed_ = false;
    bool abandoned_ = false;
    bool done_ = false;
    std::thread worker_; // last: it starts once everything above exists
};

// What the downloads of one update share; owned jointly, so a download that outlives the
// waiting routine (stopped by its owner) still has somewhere to count.
struct DownloadCount {
    size_t total = 0;
    size_t succeeded = 0;
    size_t failed = 0;
};

// The routines' bodies. They are members of one object that lives as long as the process
// because clang 14 cannot build a coroutine that is a static or free function once sanitizer
// coverage is on (make fuzz); PackageUpdater::UpdatePackage hands over to them.
struct UpdaterRoutines {
    using ManifestReport = std::function<void(std::optional<PackageManifest>, std::optional<std::string>,
                                              std::optional<std::vector<std::string>>)>;
    using DownloadReport = std::function<void(const Engine::WebRequest&)>;

    Engine::Routine UpdatePackage(std::function<void(bool)> updateSuccess);
    Engine::Routine UpdatePackage(PackageManifest local, ManifestReport reportManifest);
    Engine::Routine DownloadPackageManifest(std::function<void(PackageManifest, std::optional<std::string>)> reportManifest);
    Engine::Routine DownloadPackage(std::string packagePath, std::string packageTemp, std::string expectedDigest,
                                    std::function<void(bool)> reportSuccess);
    Engine::Routine DownloadFile(std::string filePath, std::string downloadPath, std::string expectedDigest,
                                 DownloadReport reportDownload);
    Engine::Routine DownloadWithRetry(std::string url, std::string downloadPath, std::string expectedDigest,
                                      DownloadReport reportDownload);
};

UpdaterRoutines& Routines() {
    static UpdaterRoutines routines;
    return routines;
}

} // namespace

Engine::Routine PackageUpdater::UpdatePackage(std::function<void(bool)> updateSuccess) {
    return Routines().UpdatePackage(std::move(updateSuccess));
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

    bool installed = true;
    co_await UpdatePackage(*current, [&](std::optional<PackageManifest> manifest, std::optional<std::string> text,
                                         std::optional<std::vector<std::string>> updated) {
        current = std::move(manifest);
        if (!current) {
            return;
        }
        PackageLoader::PackageManifest = *current;
        if (updated) {
            for (const auto& name : *updated) {
                PackageLoader::Reset(name);
            }
        }
        if (text && !text->empty()) {
            try {
                Detail::WriteTextAtomically(PersistentManifestPath(), *text);
            } catch (const std::exception& e) {
                // The packages are in place; the next start finds the old manifest and repairs.
                Log::Error(std::string("Update package failed: ") + e.what());
                installed = false;
            }
        }
    });

    if (!current) {
        finish(false);
        co_return;
    }
    PackageConfig::Version = current->Version;
    PackageNotify::ChangeVersion(current->Version);
    finish(installed);
}

Engine::Routine UpdaterRoutines::UpdatePackage(PackageManifest local, ManifestReport reportManifest) {
    PackageNotify::ChangeTips(Detail::LookUpTip("CheckPackageUpdate"), false);

    std::optional<PackageManifest> remote;
    std::optional<std::string> remoteText;
    co_await DownloadPackageManifest([&](PackageManifest manifest, std::optional<std::string> text) {
        remote = std::move(manifest);
        remoteText = std::move(text);
    });

    bool skip = false;
    if (remote) {
        std::string problem = Unusable(*remote);
        if (problem.empty()) {
            const std::string error = Detail::Attempt([&] {
                skip = Util::VersionCompare(local.AppVersion, remote->AppVersion) != 0 ||
                       Util::VersionCompare(local.Version, remote->Version) > 0;
            });
            if (!error.empty()) {
                problem = "a manifest version does not read: " + error;
            }
        }
        if (!problem.empty()) {
            Log::Error("Update package failed: " + problem);
            remote.reset();
        }
    }
    if (!remote) {
        PackageNotify::ChangeTips(Detail::LookUpTip("GetPackageManifestFail"), true);
        reportManifest(std::nullopt, std::nullopt, std::nullopt);
        co_return;
    }
    if (skip) {
        Log::Info("Local pacakge version is greater, skip update");
        PackageNotify::SetProgress(1.0f);
        co_return;
    }

    {
        const FormatArg args[] = {FormatArg(remote->Version)};
        PackageNotify::ChangeTips(Detail::FormatTip("UpdatePackage", "Update packages to version {0}", args), false);
    }
    PackageNotify::SetProgress(0.2f);

    const std::string packageDir = PackageLoader::PackageRoot();
    const PackageHashMap localHash = local.PackageHash.value_or(PackageHashMap{});
    std::vector<std::string> updateList;
    std::vector<std::string> remoteDigests;
    for (const auto& [name, remoteDigest] : *remote->PackageHash) {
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
            std::string found;
            const std::string error = Detail::Attempt([&] { found = Hash::FileMD5(file); });
            if (!error.empty()) {
                Log::Error(error);
            }
            if (found != *localDigest) {
                Log::Info("Corrupted package " + name + ": " + found + " > " + *localDigest);
                PackageNotify::CorruptedPackage(file, found);
            } else {
                listed = false;
            }
        }
        if (listed) {
            updateList.push_back(name);
            remoteDigests.push_back(remoteDigest);
        }
    }

    auto count = std::make_shared<DownloadCount>();
    count->total = updateList.size();
    const float step = count->total == 0 ? 0.0f : (1.0f / static_cast<float>(count->total)) * 0.8f;
    for (size_t i = 0; i < updateList.size(); ++i) {
        const std::string& name = updateList[i];
        auto done = [count, step](bool ok) {
            ++(ok ? count->succeeded : count->failed);
            PackageNotify::SetProgress(PackageNotify::Progress() + step);
        };
        Engine::MonoBehaviour* runner = Detail::RoutineRunner();
        Engine::Coroutine started;
        if (runner != nullptr) {
            started = runner->StartCoroutine(
                DownloadPackage(JoinPath(PackageConfig::PackagePath, name),
                                JoinPath(packageDir, name + PackageUpdater::kTempExtension), remoteDigests[i], done),
                "download " + name);
        }
        if (!started) {
            Log::Error("Download: " + name + " could not be started");
            done(false);
        }
    }
    while (count->succeeded + count->failed < count->total) {
        co_yield nullptr;
    }

    if (count->failed > 0) {
        Log::Errorf("Update package failed: success={0}, failed={1}", count->succeeded, count->failed);
        reportManifest(std::nullopt, std::nullopt, std::nullopt);
        co_return;
    }

    std::string swapError;
    for (const auto& [name, digest] : localHash) {
        if (remote->PackageHash->Find(name) == nullptr && PackageWriter::IsPackageFileName(name)) {
            std::error_code ec;
            fs::remove(JoinPath(packageDir, name), ec);
            if (ec) {
                Log::Error("Remove package " + name + " failed: " + ec.message());
            }
        }
    }
    for (const auto& name : updateList) {
        // rename() replaces the live file in one step: a reader or a crash sees the old
        // package or the new one, never neither.
        std::error_code ec;
        fs::rename(JoinPath(packageDir, name + PackageUpdater::kTempExtension), JoinPath(packageDir, name), ec);
        if (ec) {
            swapError = "swap in " + name + ": " + ec.message();
            break;
        }
    }
    if (!swapError.empty()) {
        Log::Error("Update package failed: " + swapError);
        reportManifest(std::nullopt, std::nullopt, std::nullopt);
        co_return;
    }
    PackageNotify::SetProgress(1.0f);
    reportManifest(std::move(remote), std::move(remoteText), std::move(updateList));
}

Engine::Routine UpdaterRoutines::DownloadPackageManifest(
    std::function<void(PackageManifest, std::optional<std::string>)> reportManifest) {
    std::string digest;
    co_await DownloadFile("Packages.manifest.hash", {}, {}, [&](const Engine::WebRequest& r) { digest = r.Text(); });
    if (digest.empty()) {
        co_return;
    }

    const std::string localPath = PersistentManifestPath();
    std::optional<PackageManifest> local;
    // No readable local manifest: the remote one is fetched.
    (void)Detail::Attempt([&] {
        if (Hash::FileMD5(localPath) == digest) {
            local = PackageManifest::Load(localPath);
        }
    });
    if (local) {
        reportManifest(std::move(*local), std::nullopt);
        co_return;
    }

    co_await DownloadFile(PackageConfig::PackageManifest, {}, {}, [&](const Engine::WebRequest& r) {
        std::string text = r.Text();
        try {
            PackageManifest parsed = PackageManifest::Parse(text);
            reportManifest(std::move(parsed), std::move(text));
        } catch (const Exception& e) {
            Log::Error(std::string("Remote package manifest does not read: ") + e.what());
        }
    });
}

Engine::Routine UpdaterRoutines::DownloadPackage(std::string packagePath, std::string packageTemp,
                                                 std::string expectedDigest, std::function<void(bool)> reportSuccess) {
    bool ok = false;
    std::string error;
    if (Detail::EnsureParentFolder(packageTemp, error)) {
        co_await DownloadFile(packagePath, packageTemp, expectedDigest, [&](const Engine::WebRequest&) { ok = true; });
    } else {
        Log::Error("Download: " + packagePath + " failed: " + error);
    }
    reportSuccess(ok);
}

Engine::Routine UpdaterRoutines::DownloadFile(std::string filePath, std::string downloadPath,
                                              std::string expectedDigest, DownloadReport reportDownload) {
    const std::vector<std::string> bases = PackageConfig::UpdateUrl.value_or(std::vector<std::string>{});
    for (const std::string& base : bases) {
        bool delivered = false;
        co_await DownloadWithRetry(JoinPath(base, filePath), downloadPath, expectedDigest,
                                   [&](const Engine::WebRequest& r) {
                                       delivered = true;
                                       reportDownload(r);
                                   });
        if (delivered) {
            co_return;
        }
    }
    Log::Error("Download: " + filePath + " failed");
}

Engine::Routine UpdaterRoutines::DownloadWithRetry(std::string url, std::string downloadPath,
                                                   std::string expectedDigest, DownloadReport reportDownload) {
    int left = std::max(1, static_cast<int>(PackageConfig::DownloadRetryCount));
    for (;;) {
        Engine::WebRequestHandle request;
        // The digest grows with each received chunk, so it is ready when the transfer ends
        // instead of costing a second pass over the file on the main thread. A package goes to
        // its file through a sink that digests and writes it off the main thread.
        std::shared_ptr<DownloadSink> sink;
        std::shared_ptr<Hash::MD5Stream> md5;
        std::string error = Detail::Attempt([&] {
            request = Engine::WebRequest::Get(url);
            request->SetTimeout(PackageUpdater::RequestTimeout());
            if (!downloadPath.empty() && !expectedDigest.empty()) {
                sink = std::make_shared<DownloadSink>(downloadPath);
                request->SetBodyObserver([sink](std::string_view chunk) { sink->Update(chunk); }, false);
            } else if (!downloadPath.empty()) {
                request->SetDownloadPath(downloadPath);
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
            if (request->GetResult() != Engine::WebRequest::Result::Success) {
                error = request->Error();
            } else if (!expectedDigest.empty()) {
                std::string found;
                if (sink) {
                    sink->Close();
                    // Usually the helper is a block behind at most; otherwise look again next frame.
                    while (!sink->Ready(std::chrono::milliseconds(1))) {
                        co_yield nullptr;
                    }
                    error = sink->WriteError();
                    found = sink->Digest();
                } else {
                    found = md5->Finish();
                }
                if (error.empty() && found != expectedDigest) {
                    error = "MD5 mismatch: expected " + expectedDigest + ", received " + found;
                    if (!downloadPath.empty()) {
                        // Wrong bytes are worth nothing to a later attempt either.
                        std::error_code ec;
                        fs::remove(downloadPath, ec);
                    }
                }
                if (error.empty() && sink) {
                    error = sink->Commit();
                }
            }
        }
        if (request && error.empty()) {
            Log::Info("Download: " + url + " success");
            reportDownload(*request);
            co_return;
        }
        DownloadFailTip(url, error);
        co_yield nullptr;
        if (--left <= 0) {
            co_return;
        }
    }
}

} // namespace Fenwix::Package
