// The content system: catalogs of keys and labels, local and remote bundles, a verified download
// cache, and loads by key, label and reference. Every operation returns a handle (ContentHandle)
// that completes on the main thread in a later frame (during the frame's web-request and
// frame-service phase) and must be given back with Content::Release. Errors fail the operation
// with a text; nothing throws into the frame loop or a handler. Format and rules: docs/CONTENT.md.
//
//   Engine::Content::Configure({.localCatalog = streaming + "/content/catalog.json"});
//   auto init = Engine::Content::InitializeAsync();
//   co_await init;                                  // in a routine
//   auto load = Engine::Content::LoadSpriteAsync("hero");
//   load->Subscribe([](auto& op) { ... });
//   ...
//   Engine::Content::Release(load);
#pragma once

#include "fenwix/Export.h"

#include "fenwix/engine/Sprite.h"
#include "fenwix/engine/SceneManager.h"
#include "fenwix/engine/content/ContentOperation.h"
#include "fenwix/engine/content/ResourceLocation.h"
#include "fenwix/engine/hotupdate/VerifiedBytes.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Engine {

struct ContentSettings {
    // The catalog shipped with the game (catalog.json); empty for none. Its relative bundle ids
    // are read from its folder.
    std::string localCatalog;
    // The remote catalog (an http(s) URL of catalog.json; catalog.hash and catalog.sig are
    // fetched beside it). Empty: the local catalog's "remoteCatalog", if it has one.
    std::string remoteCatalogUrl;
    // Where remote bundles and the accepted remote catalog are kept. Empty:
    // <persistent>/content-cache.
    std::string cacheFolder;
    // A download that receives nothing for this long fails (seconds; 0 for no limit).
    int stallTimeoutSeconds = 15;
    // Whole-request limit of the small catalog requests (seconds; 0 for no limit).
    int catalogTimeoutSeconds = 30;
    // Bundle requests under way at once; the others wait their turn. A few at a time finish one
    // after another, each digested while the next arrive (all at once, they finish together and
    // leave every digest to the end). At least 1.
    int maxParallelDownloads = 6;
};

// What a load delivers. Sprite assets carry their sprites; every other type its entry's bytes.
struct Asset {
    std::string key;
    ResourceType type = ResourceType::Bytes;
    std::string bytes; // the entry as stored (a sprite asset's PNG too)
    std::vector<Sprite> sprites;
    // Module assets only: the bytes for the module loader, in a sealed memory file (one open
    // descriptor while the asset or a copy lives). Set only when the asset is named by
    // the signed remote catalog in force and its bundle's bytes, read for this load, matched
    // that catalog's SHA-256; a module asset that fails either check fails its load instead.
    std::optional<HotUpdate::VerifiedBytes> module;

    // The sprite of that name; null when there is none.
    const Sprite* FindSprite(std::string_view name) const;
};
using AssetPtr = std::shared_ptr<const Asset>;

// A scene loaded from content: the engine's scene load, and the scene once it is live.
struct SceneInstance {
    SceneLoadHandle operation;
    Scene GetScene() const { return operation ? operation->GetScene() : Scene{}; }
    // Lets a scene loaded with activateOnLoad false go live.
    void Activate() const { if (operation) operation->SetAllowSceneActivation(true); }
};

// A reference to one asset by key, as scene files hold it: a string (the key) or
// {"key": "...", "subObject": "..."}. Keeps the handle of its own load.
class FENWIX_API AssetReference {
public:
    AssetReference() = default;
    explicit AssetReference(std::string key, std::string subObjectName = {})
        : key_(std::move(key)), subObjectName_(std::move(subObjectName)) {}

    // The referenced key ("" when the reference holds no asset).
    const std::string& AssetGuid() const { return key_; }
    bool RuntimeKeyIsValid() const { return !key_.empty(); }
    const std::string& SubObjectName() const { return subObjectName_; }
    void SetSubObjectName(std::string name) { subObjectName_ = std::move(name); }

    // Starts loading the asset (a sprite: the one named SubObjectName, or the first). Fails when
    // this reference already holds a load that was not released.
    ContentHandle<Sprite> LoadSpriteAsync();
    ContentHandle<AssetPtr> LoadAssetAsync();
    ContentHandle<SceneInstance> LoadSceneAsync(LoadSceneMode mode = LoadSceneMode::Single,
                                                bool activateOnLoad = true, int priority = 100);
    // The load this reference holds, or null.
    ContentHandleBase OperationHandle() const { return handle_; }
    // Whether it holds a load that was not released.
    bool IsValid() const { return handle_ && handle_->IsValid(); }
    // Releases the held load (nothing when it holds none).
    void ReleaseAsset();

    // From a scene file's field value; throws std::invalid_argument for another shape.
    static AssetReference FromJson(const nlohmann::json& value);

private:
    std::string key_;
    std::string subObjectName_;
    ContentHandleBase handle_;
};

class FENWIX_API Content {
public:
    // Settings for the next InitializeAsync. Without a call: the defaults above, with the local
    // catalog <streaming>/content/catalog.json when that file exists.
    static void Configure(ContentSettings settings);
    static const ContentSettings& Settings();

    // Raw Ed25519 public key (64 hex digits) remote catalogs must be signed by; starts as the
    // build setting FENWIX_CONTENT_PUBLIC_KEY. Empty refuses every remote catalog. Throws
    // std::invalid_argument for anything but 64 hex digits or "".
    static void SetPublicKey(const std::string& hex);
    static const std::string& PublicKey();

    // Reads the local catalog, and the cached remote catalog when one was accepted earlier (its
    // signature is checked again; one that fails is ignored and the local one stays). Removes
    // leftovers of interrupted downloads from the cache. Result: the locators in force.
    static ContentHandle<std::vector<ResourceLocatorPtr>> InitializeAsync();
    // Fetches the remote catalog's hash and compares it with the catalog in force. Result: the
    // ids of the catalogs that have an update (empty when current or no remote catalog is set).
    static ContentHandle<std::vector<std::string>> CheckForCatalogUpdates();
    // Fetches, checks (hash and signature) and puts in force the given catalogs (all with an
    // update when `ids` is empty). A failure keeps the catalog in force. Result: the new locators.
    static ContentHandle<std::vector<ResourceLocatorPtr>> UpdateCatalogs(std::vector<std::string> ids = {});

    // The catalogs in force, in order (the remote one replaces the local one of its id).
    static std::vector<ResourceLocatorPtr> ResourceLocators();
    // Every location of a key or label across the catalogs in force; false when there is none.
    static bool Locate(const std::string& key, std::vector<ResourceLocationPtr>& locations);

    // Bytes still to download for these locations and their bundle dependencies: 0 when every
    // remote bundle is cached and verified (cheaply: size and recorded digest); local bundles
    // count 0. Each bundle counts once.
    static std::int64_t GetDownloadSize(const std::vector<ResourceLocationPtr>& locations);
    static std::int64_t GetDownloadSize(const ResourceLocationPtr& location);
    static ContentHandle<std::int64_t> GetDownloadSizeAsync(std::vector<ResourceLocationPtr> locations);
    // Downloads every remote bundle these locations need and that is not cached: in parallel,
    // verified before it enters the cache. Fails at the first failed bundle (the others are
    // stopped); nothing is retried. Result: the bytes downloaded. Download status while it runs.
    static ContentHandle<std::uint64_t> DownloadDependenciesAsync(const std::vector<ResourceLocationPtr>& locations);
    static ContentHandle<std::uint64_t> DownloadDependenciesAsync(const std::string& keyOrLabel);

    // Loads one asset by key (downloading its bundle first when needed). A key "name[sprite]"
    // loads asset "name" and, for LoadSpriteAsync, the sprite "sprite" inside it.
    static ContentHandle<AssetPtr> LoadAssetAsync(const std::string& key);
    static ContentHandle<Sprite> LoadSpriteAsync(const std::string& key);
    static ContentHandle<Sprite> LoadSpriteAsync(const std::string& key, const std::string& subObjectName);
    // Every asset of a key or label, each once; `perAsset` is called for each as it is loaded,
    // before the handle completes.
    static ContentHandle<std::vector<AssetPtr>> LoadAssetsAsync(const std::string& keyOrLabel,
                                                                std::function<void(const AssetPtr&)> perAsset = {});
    // Loads a scene asset and hands it to the scene manager (SceneManager::LoadSceneFromFileAsync).
    // Done once the scene is live (or, with activateOnLoad false, once it is read and waits).
    static ContentHandle<SceneInstance> LoadSceneAsync(const std::string& key, LoadSceneMode mode = LoadSceneMode::Single,
                                                       bool activateOnLoad = true, int priority = 100);

    // Gives a handle back: one reference less; at 0 its handlers are dropped and its result
    // (and the bundle it kept open) let go. Null or released handles are ignored.
    static void Release(const ContentHandleBase& handle);

    // The location-id transform hook: every bundle id is read through it (download, cache,
    // open). Empty restores the identity.
    using InternalIdTransform = std::function<std::string(const ResourceLocation&)>;
    static void SetInternalIdTransform(InternalIdTransform transform);
    static const InternalIdTransform& GetInternalIdTransform();
    static std::string TransformInternalId(const ResourceLocation& location);

    // Completes the operations due; the player calls it once per frame. Code without a player
    // (a benchmark) calls it itself.
    static void Update();
    // Operations not yet complete, and bundle downloads still running or being verified.
    static std::size_t PendingCount();

    // Stops the downloads still running (their operations fail) and forgets catalogs, settings,
    // the public key set at run time, the transform and open bundles; the next use starts afresh.
    static void Shutdown();
    // The same, for tests.
    static void ResetForTests() { Shutdown(); }
};

} // namespace Engine
