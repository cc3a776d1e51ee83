// The content system's process-wide state; only its own .cpp files include this.
#pragma once

#include "fenwix/base/DownloadFile.h"
#include "fenwix/engine/WebRequest.h"
#include "fenwix/engine/content/Content.h"

#include <openssl/evp.h>
#include <zip.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Engine::Detail {

// One remote bundle on its way into the cache; shared by every operation that needs it.
struct BundleDownload {
    std::string key;
    std::string url;
    std::string sha256;
    std::string path; // <cache>/<sha256>.bundle
    std::uint64_t size = 0;
    std::uint64_t received = 0;
    WebRequestHandle request;
    Base::DownloadFile file;
    bool done = false;
    std::string error;
    std::vector<std::function<void(BundleDownload&)>> listeners;
    bool sent = false; // its request went out (else it waits in ContentState::queued)
};

// Digests downloaded part files on worker threads (up to four), so receiving on the main
// thread never waits for SHA-256. Results are taken on the main thread (Content::Update).
class DigestPool {
public:
    struct Result {
        std::uint64_t id;
        std::string sha256; // hex; empty on error
        std::string error;
    };
    static DigestPool& Get();
    ~DigestPool();
    void Submit(std::uint64_t id, std::string path, std::uint64_t size);
    std::vector<Result> Take();

private:
    struct Job {
        std::uint64_t id;
        std::string path;
        std::uint64_t size;
    };
    DigestPool() = default;
    void Work();
    static void Digest(const Job& job, Result& result);

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    std::vector<Result> results_;
    std::vector<std::thread> threads_;
    size_t busy_ = 0;
    bool stop_ = false;
};

// A bundle opened for reading; closed when the last handle that loaded from it is released.
struct OpenBundle {
    zip_t* archive = nullptr;
    std::string path;
    ~OpenBundle() { if (archive) zip_discard(archive); }
};

struct ContentState {
    ContentSettings settings;
    bool configured = false;
    std::string publicKey;
    bool publicKeySet = false;
    Content::InternalIdTransform transform;

    bool initialised = false;
    std::vector<ResourceLocatorPtr> locators;
    int remoteSlot = -1;          // index of the locator remote updates replace; -1: appended
    ResourceLocatorPtr signedLocator; // the remote catalog in force, whose signature was checked
    std::string remoteCatalogUrl; // resolved
    std::string cacheFolder;      // resolved
    std::string localFolder;      // folder of the local catalog

    std::vector<std::function<void()>> due;
    std::map<std::string, std::shared_ptr<BundleDownload>> downloads; // by sha256
    std::map<std::uint64_t, std::shared_ptr<BundleDownload>> verifying; // by digest job
    std::deque<std::shared_ptr<BundleDownload>> queued; // waiting for a free request
    std::size_t sending = 0;                            // bundle requests under way
    std::uint64_t nextVerification = 0;
    std::map<std::string, std::weak_ptr<OpenBundle>> open;            // by path
    std::size_t pending = 0;

    std::uint64_t serviceGeneration = 0;
    int serviceId = -1;
};

ContentState& State();
// Runs `fn` in the next Content::Update (the next frame's frame-service phase).
void Post(std::function<void()> fn);
// Makes sure the running player calls Content::Update every frame.
void EnsureService();
// Settles the downloads whose digests are done (Content::Update).
void DeliverVerifications();
// Counts the operation as pending until it completes.
void Track(const ContentHandleBase& op);

// Resolves settings (defaults from the running player's folders) before the first use.
void ResolveSettings();
// Where a bundle location is read from: the cache file for a remote bundle, else its local path.
std::string BundlePath(const ResourceLocation& bundle);
bool IsRemote(const std::string& id);
// A remote bundle that is in the cache with its recorded digest and the catalog's size.
bool IsCached(const ResourceLocation& bundle);
// The bundles `locations` need (themselves or their dependencies), each once.
std::vector<ResourceLocationPtr> BundlesOf(const std::vector<ResourceLocationPtr>& locations);
// Removes leftovers of interrupted downloads and bundles no catalog in force names.
void CleanCache();

// Starts (or joins) the downloads of `bundles` that are not cached; `done` gets "" or the first
// error once all have ended.
std::shared_ptr<ContentOperation<std::uint64_t>> StartDownloads(const std::vector<ResourceLocationPtr>& bundles,
                                                                std::string name);

} // namespace Engine::Detail
