// Remote bundles into the cache: downloaded a few at a time with the engine's web requests, each
// digested on a helper thread once its part file is whole, and renamed to <sha256>.bundle only
// once size and SHA-256 match the catalog.
#include "fenwix/engine/content/Content.h"

#include "fenwix/engine/Console.h"
#include "fenwix/engine/content/detail/ContentState.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace Engine {
namespace Detail {

namespace {
// Declared ahead because DeliverVerifications, further up than the definition, ends downloads
// through it. Unnamed namespaces of one source file are the same namespace, so this is the
// function defined below.
void Settle(const std::shared_ptr<BundleDownload>& d, std::string error);
}

// Built on the first call and destroyed at program exit, where the destructor joins the workers.
DigestPool& DigestPool::Get() {
    static DigestPool pool;
    return pool;
}

DigestPool::~DigestPool() {
    {
        // Set under the mutex, so a worker cannot test the flag, miss the wake-up and then sleep
        // forever. Jobs still queued are dropped; a digest already running is finished before its
        // thread can be joined.
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    for (auto& t : threads_) t.join();
}

// The id comes back unchanged in the Result and is how DeliverVerifications finds the download
// again; size is what the file must hold.
void DigestPool::Submit(std::uint64_t id, std::string path, std::uint64_t size) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        jobs_.push_back(Job{id, std::move(path), size});
        // One worker per waiting file, up to four: files are digested side by side.
        if (threads_.size() < 4 && threads_.size() < jobs_.size() + busy_) {
            // Waiting plus busy counts every unfinished file. With one thread busy and one new
            // job, 1 < 1 + 1 starts a second thread; with one thread idle, 1 < 1 + 0 is false and
            // the idle one takes the job. The new thread blocks on the mutex until this scope
            // ends, then finds the job by the predicate even if it missed the notify.
            threads_.emplace_back([this] { Work(); });
        }
    }
    wake_.notify_one();
}

// Empties the list while handing it over, so a result is delivered once and the workers are held
// up only for a swap.
std::vector<DigestPool::Result> DigestPool::Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(results_, {});
}

void DigestPool::Work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
        if (stop_) return;
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        ++busy_;
        // The file is read without the lock, so Submit, Take and the other workers go on
        // meanwhile. busy_ was raised under the same lock as the pop, so the job is never missing
        // from the count in Submit.
        lock.unlock();
        Result result{job.id, {}, {}};
        Digest(job, result);
        lock.lock();
        --busy_;
        results_.push_back(std::move(result));
    }
}

// Leaves either sha256 or error filled. Reading goes through a fixed 256 KiB buffer, so memory use
// does not grow with the bundle.
void DigestPool::Digest(const Job& job, Result& result) {
    std::FILE* f = std::fopen(job.path.c_str(), "rb");
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    if (!f || !ctx || EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) != 1) {
        result.error = "cannot read back " + job.path;
    } else {
        std::vector<unsigned char> buffer(256 * 1024);
        std::uint64_t total = 0;
        size_t n;
        while ((n = std::fread(buffer.data(), 1, buffer.size(), f)) > 0) {
            EVP_DigestUpdate(ctx, buffer.data(), n);
            total += n;
        }
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int size = 0;
        // fread returns 0 both at the end and on a read error, so ferror tells them apart; the
        // total catches a file shorter or longer than the catalog's size.
        if (std::ferror(f) || total != job.size || EVP_DigestFinal_ex(ctx, digest, &size) != 1) {
            result.error = "cannot read back " + job.path;
        } else {
            static const char* hex = "0123456789abcdef";
            // High half first, two lowercase digits a byte: 0xa7 gives "a7", and the 32 bytes give
            // 64 characters. The result is compared as plain text, so the catalog's digests have
            // to be lowercase too.
            for (unsigned i = 0; i < size; ++i) {
                result.sha256 += hex[digest[i] >> 4];
                result.sha256 += hex[digest[i] & 15];
            }
        }
    }
    if (ctx) EVP_MD_CTX_free(ctx);
    if (f) std::fclose(f);
}

void DeliverVerifications() {
    auto& s = State();
    // Nothing outstanding: neither the pool nor its lock is touched.
    if (s.verifying.empty()) return;
    for (auto& result : DigestPool::Get().Take()) {
        auto it = s.verifying.find(result.id);
        if (it == s.verifying.end()) continue; // from before a shutdown
        // Copied before the erase, which drops the map's own reference, so the download lives
        // through Settle.
        auto d = it->second;
        s.verifying.erase(it);
        if (!result.error.empty()) {
            Settle(d, result.error);
        } else if (result.sha256 != d->sha256) {
            Settle(d, "SHA-256 mismatch (the bundle is damaged or was tampered with)");
        } else {
            Settle(d, {});
        }
    }
}

std::string BundlePath(const ResourceLocation& bundle) {
    std::string id = Content::TransformInternalId(bundle);
    if (IsRemote(id)) {
        return State().cacheFolder + "/" + bundle.data->sha256 + ".bundle";
    }
    if (id.rfind("file://", 0) == 0) return id.substr(7);
    if (!id.empty() && id.front() == '/') return id;
    return (fs::path(bundle.baseFolder) / id).string();
}

// Compares name and size without reading the content. A missing file or one of another size counts
// as not cached and is fetched again.
bool IsCached(const ResourceLocation& bundle) {
    if (State().cacheFolder.empty() || !bundle.data) return false;
    // The name is the digest verified before the rename; lstat, so a link planted there is not taken.
    struct stat st {};
    std::string path = State().cacheFolder + "/" + bundle.data->sha256 + ".bundle";
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           static_cast<std::uint64_t>(st.st_size) == bundle.data->size;
}

// Collects the bundles among the locations and their direct dependencies, one level deep, in the
// order first met. Two sprites from one bundle yield that bundle once.
std::vector<ResourceLocationPtr> BundlesOf(const std::vector<ResourceLocationPtr>& locations) {
    std::vector<ResourceLocationPtr> out;
    std::set<std::string> seen;
    auto add = [&](const ResourceLocationPtr& loc) {
        if (loc && loc->IsBundle() && loc->data && seen.insert(loc->data->sha256 + "|" + loc->internalId).second) {
            out.push_back(loc);
        }
    };
    for (const auto& loc : locations) {
        if (!loc) continue;
        add(loc);
        for (const auto& dep : loc->dependencies) add(dep);
    }
    return out;
}

// Keeps bundles that a loaded catalog names and part files of downloads under way; files with
// other endings are left alone. Run before the catalogs are in place, it would take every cached
// bundle for stale.
void CleanCache() {
    auto& s = State();
    if (s.cacheFolder.empty()) return;
    std::set<std::string> wanted;
    for (const auto& locator : s.locators) {
        for (const auto& bundle : locator->Bundles()) wanted.insert(bundle->data->sha256 + ".bundle");
    }
    std::set<std::string> inFlight;
    // Has to match the part name StartOne builds, the final name plus ".part"; otherwise a running
    // download would lose its file here.
    for (const auto& [hash, download] : s.downloads) inFlight.insert(hash + ".bundle.part");
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(s.cacheFolder, ec)) {
        std::string name = entry.path().filename().string();
        bool leftover = name.ends_with(".part") || name.ends_with(".tmp");
        bool stale = name.ends_with(".bundle") && !wanted.count(name);
        if ((leftover && !inFlight.count(name)) || stale) {
            // A file that cannot be removed is passed over, and the sweep goes on with the next.
            std::error_code rm;
            fs::remove(entry.path(), rm);
        }
    }
}

namespace {

class DownloadOperation : public ContentOperation<std::uint64_t> {
public:
    using ContentOperation::ContentOperation;
    std::vector<std::shared_ptr<BundleDownload>> downloads;
    std::uint64_t total = 0;
    std::uint64_t alreadyDone = 0;

    DownloadStatus GetDownloadStatus() const override {
        DownloadStatus status;
        status.totalBytes = total;
        status.isDone = IsDone();
        std::uint64_t got = alreadyDone;
        // With bundles of 100 and 50 bytes, of which 40 and 50 have arrived, this gives 90 of 150.
        // A download shared with another operation counts in both.
        for (const auto& d : downloads) got += std::min(d->received, d->size);
        status.downloadedBytes = status.isDone && Succeeded() ? total : std::min(got, total);
        return status;
    }
};

// Renames a verified part file into the cache (or removes it) and tells the operations.
void Settle(const std::shared_ptr<BundleDownload>& d, std::string error) {
    if (error.empty()) {
        // A failed rename turns a verified download into a failed one, so error is looked at again
        // below.
        error = d->file.Commit();
    } else {
        d->file.Abandon();
    }
    if (!error.empty()) {
        d->error = "Download of " + d->key + " from " + d->url + " failed: " + error;
    }
    // Set before the listeners run: one of them may call Stop on every download of its operation,
    // this one included, and Stop must then do nothing.
    d->done = true;
    auto& s = State();
    if (auto it = s.downloads.find(d->sha256); it != s.downloads.end() && it->second == d) s.downloads.erase(it);
    // The operation holds its downloads and their listeners hold the operation; taking the
    // listeners out breaks that ring. It also lets a listener come back into this download without
    // disturbing the loop.
    auto listeners = std::move(d->listeners);
    d->listeners.clear();
    for (auto& l : listeners) {
        InvokeSafely([&] { l(*d); }, "A content download");
    }
}

// Sends waiting bundle requests while fewer than the limit are under way.
void SendQueued() {
    auto& s = State();
    // At least one, since a setting of 0 or less would leave the queue waiting forever.
    const auto limit = static_cast<std::size_t>(std::max(1, s.settings.maxParallelDownloads));
    while (!s.queued.empty() && s.sending < limit) {
        auto d = std::move(s.queued.front());
        s.queued.pop_front();
        if (d->done) continue;
        // Tells Stop to abort the request rather than settle the download itself. Flag and count
        // are set before Send, so a completion finds them in place.
        d->sent = true;
        ++s.sending;
        d->request->Send();
    }
}

// Ends a download that is not verified yet: a sent request is aborted (its completion settles
// it), a waiting one is settled here.
void Stop(const std::shared_ptr<BundleDownload>& d) {
    if (d->done) return;
    if (d->sent) {
        if (d->request) d->request->Abort();
        return;
    }
    auto& queued = State().queued;
    queued.erase(std::remove(queued.begin(), queued.end(), d), queued.end());
    Settle(d, "Request aborted");
}

// Settles at once on a request error, a wrong byte count or a file that cannot be finished; only a
// whole part file goes on to the digest.
void Finish(const std::shared_ptr<BundleDownload>& d) {
    auto& req = *d->request;
    if (!req.Error().empty()) return Settle(d, req.Error());
    if (d->received != d->size) {
        return Settle(d, "truncated: " + std::to_string(d->received) + " of " + std::to_string(d->size) + " bytes");
    }
    // The file is digested as it lies on the disk, on a worker, so the main thread goes on
    // receiving; the rename waits for the answer (Content::Update).
    if (auto error = d->file.Finish(); !error.empty()) return Settle(d, error);
    auto& s = State();
    std::uint64_t id = ++s.nextVerification;
    // Entered before Submit, so the result finds its download. The map also keeps the download
    // alive while the worker reads.
    s.verifying[id] = d;
    EnsureService();
    DigestPool::Get().Submit(id, d->file.PartPath(), d->size);
}

// Keeps one download per digest: a second caller gets the one under way, whatever its own URL.
// Null, with error set, means the part file could not be opened.
std::shared_ptr<BundleDownload> StartOne(const ResourceLocation& bundle, const std::string& url, std::string& error) {
    auto& s = State();
    if (auto it = s.downloads.find(bundle.data->sha256); it != s.downloads.end()) return it->second;
    auto d = std::make_shared<BundleDownload>();
    d->key = bundle.primaryKey;
    d->url = url;
    d->sha256 = bundle.data->sha256;
    d->size = bundle.data->size;
    d->path = s.cacheFolder + "/" + d->sha256 + ".bundle";
    if (auto err = d->file.Open(d->path, d->path + ".part"); !err.empty()) {
        error = err;
        return nullptr;
    }
    d->request = WebRequest::Get(url);
    d->request->SetStallTimeout(s.settings.stallTimeoutSeconds);
    d->request->SetMaxBodyBytes(d->size > 0 ? d->size : 1);
    // Weak, because the download owns the request and the request owns its callbacks; a shared
    // pointer here would keep all of them alive.
    std::weak_ptr<BundleDownload> owner = d;
    d->request->SetBodyObserver(
        [owner](std::string_view chunk) {
            auto raw = owner.lock();
            if (!raw) throw std::runtime_error("the download was dropped");
            if (!raw->file.Append(chunk)) throw std::runtime_error(raw->file.Error());
            // Counted only after the write succeeded, so Finish compares bytes that reached the
            // file, not merely bytes received.
            raw->received += chunk.size();
        },
        false);
    std::weak_ptr<BundleDownload> weak = d;
    d->request->OnCompleted([weak](AsyncOperation&) {
        auto d = weak.lock();
        if (!d) return;
        // The slot is given back before SendQueued looks for the next bundle; the test keeps the
        // counter from dropping below zero.
        if (State().sending > 0) --State().sending;
        Finish(d);
        SendQueued();
    });
    s.downloads[d->sha256] = d;
    s.queued.push_back(d);
    SendQueued();
    return d;
}

} // namespace

std::shared_ptr<ContentOperation<std::uint64_t>> StartDownloads(const std::vector<ResourceLocationPtr>& bundles,
                                                                std::string name) {
    // Failures and the empty case are posted, not settled here, so the caller holds the operation
    // before it ends.
    auto op = std::make_shared<DownloadOperation>(std::move(name));
    Track(op);
    auto& s = State();
    for (const auto& bundle : BundlesOf(bundles)) {
        std::string url = Content::TransformInternalId(*bundle);
        if (!IsRemote(url) || IsCached(*bundle)) continue;
        if (s.cacheFolder.empty()) {
            Post([op] { op->Fail("No content cache folder: the content system is not initialised"); });
            return op;
        }
        std::string error;
        auto d = StartOne(*bundle, url, error);
        if (!d) {
            // Downloads begun for this operation have no listener from it yet, so stopping them
            // does not reach it; the posted error is the one it reports.
            for (auto& other : op->downloads) Stop(other);
            Post([op, error = "Download of " + bundle->primaryKey + " failed: " + error] { op->Fail(error); });
            return op;
        }
        op->downloads.push_back(d);
        op->total += d->size;
    }
    if (op->downloads.empty()) {
        // Nothing to fetch: done in the next frame like every operation.
        Post([op] { op->Succeed(); });
        return op;
    }
    // Shared by the copies of the listener. For three bundles it goes 3, 2, 1, 0, and the last
    // success completes the operation. After a failure the remaining listeners still count down,
    // but IsDone keeps them from settling it again.
    auto remaining = std::make_shared<size_t>(op->downloads.size());
    for (auto& d : op->downloads) {
        // Held by the downloads until they end, so an operation nobody keeps still completes.
        d->listeners.push_back([op, remaining](BundleDownload& done) {
            --*remaining;
            if (!done.error.empty() && !op->IsDone()) {
                // One bundle failed: the others of this operation stop; the caller retries. The
                // failure is settled first, so the aborts that follow do not become the error.
                op->Fail(done.error);
                for (auto& other : op->downloads) Stop(other);
                return;
            }
            if (*remaining == 0 && !op->IsDone()) {
                op->SetResult(op->total);
                op->Succeed();
            }
        });
    }
    return op;
}

} // namespace Detail

using namespace Detail;

// Counts a bundle once however many locations need it, and at its full size even when part of it
// has already arrived. Local and cached bundles add nothing.
std::int64_t Content::GetDownloadSize(const std::vector<ResourceLocationPtr>& locations) {
    std::int64_t total = 0;
    for (const auto& bundle : BundlesOf(locations)) {
        if (IsRemote(TransformInternalId(*bundle)) && !IsCached(*bundle)) {
            total += static_cast<std::int64_t>(bundle->data->size);
        }
    }
    return total;
}

std::int64_t Content::GetDownloadSize(const ResourceLocationPtr& location) {
    return GetDownloadSize(std::vector<ResourceLocationPtr>{location});
}

ContentHandle<std::int64_t> Content::GetDownloadSizeAsync(std::vector<ResourceLocationPtr> locations) {
    auto op = std::make_shared<ContentOperation<std::int64_t>>("GetDownloadSizeAsync");
    Track(op);
    // The sum is taken when the posted call runs, so it reflects the cache at that moment, not at
    // the time of the request.
    Post([op, locations = std::move(locations)] {
        op->SetResult(GetDownloadSize(locations));
        op->Succeed();
    });
    return op;
}

ContentHandle<std::uint64_t> Content::DownloadDependenciesAsync(const std::vector<ResourceLocationPtr>& locations) {
    return StartDownloads(locations, "DownloadDependenciesAsync");
}

ContentHandle<std::uint64_t> Content::DownloadDependenciesAsync(const std::string& keyOrLabel) {
    std::vector<ResourceLocationPtr> locations;
    // An unknown key still yields a handle, which fails in a later frame, so callers have one path
    // for errors.
    if (!Locate(keyOrLabel, locations)) {
        auto op = std::make_shared<ContentOperation<std::uint64_t>>("DownloadDependenciesAsync");
        Track(op);
        Post([op, keyOrLabel] { op->Fail("No location for key " + keyOrLabel); });
        return op;
    }
    return StartDownloads(locations, "DownloadDependenciesAsync");
}

} // namespace Engine
