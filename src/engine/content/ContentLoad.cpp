// Loads: bundles opened with libzip (after the cheap check), entries read, sprites cut.
#include "fenwix/engine/content/Content.h"

#include "fenwix/base/File.h"
#include "fenwix/engine/Console.h"
#include "fenwix/engine/content/ContentSigning.h"
#include "fenwix/engine/content/detail/ContentState.h"
#include "fenwix/engine/hotupdate/detail/VerifiedBytesFactory.h"

#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace Engine {

using namespace Detail;

// Exact match, first one wins. The pointer leads into this asset's own list and is good only while
// the asset lives and the list is unchanged.
const Sprite* Asset::FindSprite(std::string_view name) const {
    for (const auto& s : sprites) {
        if (s.name == name) return &s;
    }
    return nullptr;
}

namespace {

// Checks the file, then shares an archive that is already open or opens it. Returns null with
// error set when the bundle is absent, has the wrong size or is no readable zip. The file checks
// run on each call, even when the archive is open.
std::shared_ptr<OpenBundle> OpenBundleFor(const ResourceLocation& bundle, std::string& error) {
    auto& s = State();
    std::string id = Content::TransformInternalId(bundle);
    std::string path = BundlePath(bundle);
    if (IsRemote(id)) {
        if (!IsCached(bundle)) {
            error = "Bundle " + bundle.primaryKey + " is not in the content cache";
            return nullptr;
        }
    } else {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            error = "Bundle " + bundle.primaryKey + " is missing (" + path + ")";
            return nullptr;
        }
        // The cheap check for local bundles: the size is compared with the catalog and the content
        // is not digested.
        if (static_cast<std::uint64_t>(st.st_size) != bundle.data->size) {
            error = "Bundle " + bundle.primaryKey + " at " + path + " has " + std::to_string(st.st_size) +
                    " bytes, the catalog says " + std::to_string(bundle.data->size);
            return nullptr;
        }
    }
    // The table holds weak references, so two assets from one bundle share an archive and it
    // closes with its last user. An expired entry falls through to a new open, which overwrites it
    // below.
    if (auto it = s.open.find(path); it != s.open.end()) {
        if (auto open = it->second.lock()) return open;
    }
    int code = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &code);
    if (!archive) {
        zip_error_t ze;
        zip_error_init_with_code(&ze, code);
        error = "Bundle " + bundle.primaryKey + " cannot be opened: " + zip_error_strerror(&ze);
        zip_error_fini(&ze);
        return nullptr;
    }
    auto open = std::make_shared<OpenBundle>();
    open->archive = archive;
    open->path = path;
    s.open[path] = open;
    return open;
}

// Reads one entry whole into out. On failure error is set and out may hold partial data, so
// callers must not use it.
bool ReadEntry(OpenBundle& bundle, const std::string& name, std::string& out, std::string& error) {
    zip_stat_t st;
    zip_stat_init(&st);
    // The flag says that libzip really filled in the size, which decides the length of the buffer
    // below.
    if (zip_stat(bundle.archive, name.c_str(), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) {
        error = "entry " + name + " is not in its bundle";
        return false;
    }
    zip_file_t* file = zip_fopen_index(bundle.archive, st.index, 0);
    if (!file) {
        error = "entry " + name + " cannot be read: " + zip_strerror(bundle.archive);
        return false;
    }
    out.resize(static_cast<size_t>(st.size));
    // An empty entry skips the read and passes as 0 == 0. A short read, or -1 for an error,
    // differs from the size and fails.
    zip_int64_t got = out.empty() ? 0 : zip_fread(file, out.data(), out.size());
    bool ok = got == static_cast<zip_int64_t>(out.size());
    // The message belongs to the open entry, so it has to be fetched before zip_fclose frees it.
    if (!ok) error = "entry " + name + " cannot be read: " + zip_error_strerror(zip_file_get_error(file));
    zip_fclose(file);
    return ok;
}

// Width and height from a PNG's header; false when it is not a PNG.
bool PngSize(const std::string& png, int& width, int& height) {
    static const unsigned char magic[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    // 24 bytes are what the fields below need: 8 of signature, 4 of chunk length, 4 of "IHDR",
    // then 4 each for width and height.
    if (png.size() < 24 || png.compare(0, 8, reinterpret_cast<const char*>(magic), 8) != 0 ||
        png.compare(12, 4, "IHDR") != 0) {
        return false;
    }
    auto be = [&](size_t at) {
        // Big-endian, so the bytes 00 00 01 00 give 256. The casts to unsigned keep a byte of 0x80
        // or more from being sign-extended into the others. A value with the top bit set comes out
        // negative and is refused by the test at the end.
        return static_cast<int>((static_cast<unsigned char>(png[at]) << 24) | (static_cast<unsigned char>(png[at + 1]) << 16) |
                                (static_cast<unsigned char>(png[at + 2]) << 8) | static_cast<unsigned char>(png[at + 3]));
    };
    width = be(16);
    height = be(20);
    return width > 0 && height > 0;
}

// Reads the entry named by internalId and, for a sprite, cuts it into named rectangles that share
// one texture. Only the PNG header is parsed here; the texture receives the picture still encoded.
AssetPtr MakeAsset(const ResourceLocation& location, std::shared_ptr<OpenBundle> bundle, std::string& error) {
    auto asset = std::make_shared<Asset>();
    asset->key = location.primaryKey;
    asset->type = location.resourceType;
    if (!ReadEntry(*bundle, location.internalId, asset->bytes, error)) {
        error = "Asset " + location.primaryKey + ": " + error;
        return nullptr;
    }
    if (location.resourceType == ResourceType::Sprite) {
        auto texture = std::make_shared<Texture>();
        if (!PngSize(asset->bytes, texture->width, texture->height)) {
            error = "Asset " + location.primaryKey + ": " + location.internalId + " is not a PNG";
            return nullptr;
        }
        texture->encoded = asset->bytes;
        // Without rectangles in the catalog the whole picture becomes one sprite named after the
        // file: "ui/coin.png" gives "coin". A sprite asset therefore has at least one sprite,
        // which LoadSpriteAsync relies on when no name is given.
        if (location.sprites.empty()) {
            asset->sprites.push_back(Sprite{fs::path(location.internalId).stem().string(), texture, 0, 0,
                                            texture->width, texture->height});
        }
        for (const auto& r : location.sprites) {
            // The far edge may touch the border: in a picture 64 wide, x 48 with width 16 passes
            // and x 49 does not. One bad rectangle fails the whole asset.
            if (r.x < 0 || r.y < 0 || r.width <= 0 || r.height <= 0 || r.x + r.width > texture->width ||
                r.y + r.height > texture->height) {
                error = "Asset " + location.primaryKey + ": sprite " + r.name + " lies outside its picture";
                return nullptr;
            }
            asset->sprites.push_back(Sprite{r.name, texture, r.x, r.y, r.width, r.height});
        }
    }
    return asset;
}

// The asset location of a key (the first that is not a bundle).
ResourceLocationPtr AssetLocation(const std::string& key) {
    std::vector<ResourceLocationPtr> found;
    Content::Locate(key, found);
    for (const auto& loc : found) {
        // Locations without dependencies are passed over because the loaders take the first
        // dependency as the asset's bundle. An unknown key leaves the list empty and ends in null.
        if (!loc->IsBundle() && loc->HasDependencies()) return loc;
    }
    return nullptr;
}

// "name[sub]" -> name and sub, when the whole key is not itself a key.
void SplitSubObject(const std::string& key, std::string& name, std::string& sub) {
    name = key;
    auto open = key.rfind('[');
    // "hero[run]" gives "hero" and "run": the bracket is at 4, so the sub name starts at 5 and has
    // 9 - 4 - 2 = 3 characters. The last "[" counts, so "a[b][c]" splits into "a[b]" and "c".
    // "[x]" has no name in front and stays whole. The catalog lookup comes last, so it runs only
    // for keys of this form.
    if (!key.empty() && key.back() == ']' && open != std::string::npos && open > 0 && !AssetLocation(key)) {
        name = key.substr(0, open);
        sub = key.substr(open + 1, key.size() - open - 2);
    }
}

// Runs `then` in a later frame once every bundle `locations` need is available, downloading
// what is missing first; a failed download fails `op`.
void WithBundles(const ContentHandleBase& op, const std::vector<ResourceLocationPtr>& locations,
                 std::function<void()> then) {
    auto bundles = BundlesOf(locations);
    bool missing = false;
    for (const auto& b : bundles) {
        if (IsRemote(Content::TransformInternalId(*b)) && !IsCached(*b)) missing = true;
    }
    if (!missing) {
        // Posted even though nothing is missing, so a load never finishes before its caller has
        // the handle.
        Post(std::move(then));
        return;
    }
    // The full list can be passed, as StartDownloads skips local and cached bundles itself.
    auto download = StartDownloads(bundles, op->DebugName());
    op->Keep(download);
    std::weak_ptr<ContentOperationBase> weak = op;
    download->Subscribe([weak, then](ContentOperationBase& d) {
        auto op = weak.lock();
        if (!op) return;
        if (!d.Succeeded()) {
            // The download's error becomes the load's own, and `then` is not run.
            op->Fail(d.Error());
        } else {
            then();
        }
    });
}

// Starting point of the loads here: creates the operation and registers it with Track before
// anything can settle it.
template <class T>
std::shared_ptr<ContentOperation<T>> NewOp(std::string name) {
    auto op = std::make_shared<ContentOperation<T>>(std::move(name));
    Track(op);
    return op;
}

// Fails op in a later frame and hands it back, so a caller can return it at once and whoever
// receives it can still subscribe before the error arrives.
template <class T>
std::shared_ptr<ContentOperation<T>> FailLater(std::shared_ptr<ContentOperation<T>> op, std::string error) {
    Post([op, error = std::move(error)] { op->Fail(error); });
    return op;
}

// Compares addresses, not keys: another catalog may use the same key for a different bundle, and
// only the signed catalog's own location object counts. With no signed catalog the answer is
// false.
bool NamedBySignedCatalog(const ResourceLocation& location) {
    const auto& signedLocator = State().signedLocator;
    std::vector<ResourceLocationPtr> found;
    if (!signedLocator || !signedLocator->Locate(location.primaryKey, ResourceType::Module, found)) return false;
    for (const auto& loc : found) {
        if (loc.get() == &location) return true;
    }
    return false;
}

// A module asset is native code: its bundle is read whole, its digest checked against the signed
// catalog, and the entry taken from those same bytes, so what the loader gets is what was checked
// (the cache's cheap size check alone would take a file changed in place).
AssetPtr LoadModuleNow(const ResourceLocation& location, std::string& error) {
    const auto& bundle = *location.dependencies.front();
    // Comes before any file access, so a module from another catalog is refused without reading
    // its bundle.
    if (!NamedBySignedCatalog(location)) {
        error = "Asset " + location.primaryKey + ": a module is loaded only from the signed remote catalog";
        return nullptr;
    }
    if (IsRemote(Content::TransformInternalId(bundle)) && !IsCached(bundle)) {
        error = "Bundle " + bundle.primaryKey + " is not in the content cache";
        return nullptr;
    }
    std::string path = BundlePath(bundle);
    std::string readError;
    auto bytes = Base::ReadWholeText(path, &readError);
    if (!bytes) {
        error = "Bundle " + bundle.primaryKey + " cannot be read: " + readError;
        return nullptr;
    }
    // The size is compared first, so a file of the wrong length is refused without being hashed.
    if (bytes->size() != bundle.data->size || ContentSigning::Sha256Hex(*bytes) != bundle.data->sha256) {
        error = "Asset " + location.primaryKey + ": bundle " + bundle.primaryKey +
                " does not match its catalog's SHA-256 (damaged or tampered with)";
        return nullptr;
    }
    zip_error_t ze;
    zip_error_init(&ze);
    // The 0 tells libzip not to free the buffer, which stays with `bytes`. The archive reads from
    // this memory and does not go back to the file.
    zip_source_t* source = zip_source_buffer_create(bytes->data(), bytes->size(), 0, &ze);
    zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY, &ze) : nullptr;
    if (!archive) {
        // libzip takes over the source only when the open succeeds; after a failure it still
        // belongs to this function.
        if (source) zip_source_free(source);
        error = "Bundle " + bundle.primaryKey + " cannot be opened: " + zip_error_strerror(&ze);
        zip_error_fini(&ze);
        return nullptr;
    }
    zip_error_fini(&ze);
    // Local, and not entered in State().open, so ordinary loads never share this archive. Being
    // declared after `bytes`, it is destroyed first.
    OpenBundle open;  // owns the archive (and its source); `bytes` outlives it
    open.archive = archive;
    open.path = path;
    auto asset = std::make_shared<Asset>();
    asset->key = location.primaryKey;
    asset->type = location.resourceType;
    if (!ReadEntry(open, location.internalId, asset->bytes, error)) {
        error = "Asset " + location.primaryKey + ": " + error;
        return nullptr;
    }
    // Placed and sealed here, while the bytes are the ones just checked: from now on they cannot
    // change on their way to the loader.
    std::string placeError;
    // Only the file name is passed on: "bin/mod.so" becomes "mod.so". The span is a view of the
    // asset's bytes, not a second copy.
    asset->module = HotUpdate::Detail::VerifiedBytesFactory::Make(
        fs::path(location.internalId).filename().string(),
        std::span(reinterpret_cast<const std::uint8_t*>(asset->bytes.data()), asset->bytes.size()), placeError);
    if (!asset->module) {
        error = "Asset " + location.primaryKey + ": " + placeError;
        return nullptr;
    }
    return asset;
}

// Loads `location` into op: the asset, with the open bundle kept until the handle is released.
AssetPtr LoadNow(ContentOperationBase& op, const ResourceLocation& location, std::string& error) {
    // Modules branch off before the shared archive is touched. They keep no bundle open, since
    // everything they need has been read by the time they return.
    if (location.resourceType == ResourceType::Module) return LoadModuleNow(location, error);
    auto bundle = OpenBundleFor(*location.dependencies.front(), error);
    if (!bundle) return nullptr;
    auto asset = MakeAsset(location, bundle, error);
    // Only a successful load holds on to the bundle. After a failure the local reference goes, and
    // the archive closes if nobody else uses it.
    if (asset) op.Keep(bundle);
    return asset;
}

// Together with the process id it gives each scene load a folder of its own, for example
// "fenwix-content-scene-4211-1", across loads and across running processes.
std::atomic<int> sceneCounter{0};

} // namespace

ContentHandle<AssetPtr> Content::LoadAssetAsync(const std::string& key) {
    auto op = NewOp<AssetPtr>("LoadAssetAsync(" + key + ")");
    std::string name, sub;
    SplitSubObject(key, name, sub);
    // For "hero[run]" this finds "hero", and the result is that whole asset with all its sprites.
    auto location = AssetLocation(name);
    if (!location) return FailLater(op, "No asset for key " + key);
    WithBundles(op, {location}, [op, location] {
        // A download may lie between the request and this call; a handle released or settled
        // meanwhile must not be loaded into.
        if (!op->IsValid() || op->IsDone()) return;
        std::string error;
        auto asset = LoadNow(*op, *location, error);
        if (!asset) return op->Fail(error);
        // The result goes in before Succeed marks the operation as done, so nobody sees a finished
        // load without its value.
        op->SetResult(asset);
        op->Succeed();
    });
    return op;
}

ContentHandle<Sprite> Content::LoadSpriteAsync(const std::string& key) {
    std::string name, sub;
    SplitSubObject(key, name, sub);
    return LoadSpriteAsync(name, sub);
}

// Takes the key as it stands, without splitting brackets; an empty sub name means the asset's
// first sprite.
ContentHandle<Sprite> Content::LoadSpriteAsync(const std::string& key, const std::string& subObjectName) {
    std::string label = subObjectName.empty() ? key : key + "[" + subObjectName + "]";
    auto op = NewOp<Sprite>("LoadSpriteAsync(" + label + ")");
    auto location = AssetLocation(key);
    if (!location) return FailLater(op, "No asset for key " + key);
    // The type comes from the catalog, so a wrong one is reported before anything is downloaded.
    if (location->resourceType != ResourceType::Sprite) {
        return FailLater(op, "Asset " + key + " is a " + std::string(ResourceTypeName(location->resourceType)) +
                                 ", not a sprite");
    }
    WithBundles(op, {location}, [op, location, subObjectName] {
        if (!op->IsValid() || op->IsDone()) return;
        std::string error;
        auto asset = LoadNow(*op, *location, error);
        if (!asset) return op->Fail(error);
        const Sprite* sprite = subObjectName.empty() ? &asset->sprites.front() : asset->FindSprite(subObjectName);
        if (!sprite) return op->Fail("Asset " + location->primaryKey + " has no sprite " + subObjectName);
        // The pointer leads into an asset that goes away with this call, so the sprite itself is
        // handed over, not the pointer.
        op->SetResult(*sprite);
        op->Succeed();
    });
    return op;
}

// Loads every asset of a key or label in one go, all or nothing: the first failure fails the
// operation. perAsset runs before the operation ends, so it may already have seen assets of a load
// that then fails.
ContentHandle<std::vector<AssetPtr>> Content::LoadAssetsAsync(const std::string& keyOrLabel,
                                                              std::function<void(const AssetPtr&)> perAsset) {
    auto op = NewOp<std::vector<AssetPtr>>("LoadAssetsAsync(" + keyOrLabel + ")");
    std::vector<ResourceLocationPtr> found, assets;
    Locate(keyOrLabel, found);
    std::set<const ResourceLocation*> seen;
    for (const auto& loc : found) {
        // A label and a key of the same name, or two catalogs' labels, name an asset once.
        if (!loc->IsBundle() && loc->HasDependencies() && seen.insert(loc.get()).second) assets.push_back(loc);
    }
    // Also reached when the key names only bundles, since those are filtered out above.
    if (assets.empty()) return FailLater(op, "No asset for key or label " + keyOrLabel);
    WithBundles(op, assets, [op, assets, perAsset] {
        if (!op->IsValid() || op->IsDone()) return;
        std::vector<AssetPtr> loaded;
        for (const auto& location : assets) {
            std::string error;
            auto asset = LoadNow(*op, *location, error);
            if (!asset) return op->Fail(error);
            loaded.push_back(asset);
            if (perAsset) InvokeSafely([&] { perAsset(asset); }, op->DebugName() + " per-asset callback");
            // The callback may have released the handle: the rest reaches nobody.
            if (!op->IsValid()) return;
        }
        op->SetResult(std::move(loaded));
        op->Succeed();
    });
    return op;
}

// Writes the scene entry to a temporary file and lets the scene manager load it. With
// activateOnLoad the operation ends when that load completes; without it, once the scene has been
// read and waits to be activated.
ContentHandle<SceneInstance> Content::LoadSceneAsync(const std::string& key, LoadSceneMode mode, bool activateOnLoad,
                                                     int priority) {
    auto op = NewOp<SceneInstance>("LoadSceneAsync(" + key + ")");
    auto location = AssetLocation(key);
    if (!location) return FailLater(op, "No asset for key " + key);
    if (location->resourceType != ResourceType::Scene) {
        return FailLater(op, "Asset " + key + " is a " + std::string(ResourceTypeName(location->resourceType)) +
                                 ", not a scene");
    }
    WithBundles(op, {location}, [op, location, mode, activateOnLoad, priority] {
        if (!op->IsValid() || op->IsDone()) return;
        std::string error;
        auto asset = LoadNow(*op, *location, error);
        if (!asset) return op->Fail(error);
        // The scene manager reads scene files; the file is named after the entry so the scene is.
        auto folder = fs::temp_directory_path() /
                      ("fenwix-content-scene-" + std::to_string(::getpid()) + "-" + std::to_string(++sceneCounter));
        std::error_code ec;
        fs::create_directories(folder, ec);
        // Only the last part of the entry name is used: "levels/Cave.scene" is written as
        // "Cave.scene". An error from creating the folder is not examined above, as the write then
        // fails and reports it.
        auto file = folder / fs::path(location->internalId).filename();
        if (auto err = Base::WriteFileAtomically(file.string(), asset->bytes); !err.empty()) {
            return op->Fail("Scene " + location->primaryKey + ": " + err);
        }
        auto load = SceneManager::LoadSceneFromFileAsync(file, mode);
        load->SetPriority(priority);
        load->SetAllowSceneActivation(activateOnLoad);
        // Set before either way of finishing, because the poll below and the completion callback
        // both only mark the end.
        op->SetResult(SceneInstance{load});
        load->OnCompleted([op, load, folder](AsyncOperation&) {
            std::error_code rm;
            // The folder stays until the load has ended, well or badly. A scene held back from
            // activation therefore keeps its file until then.
            fs::remove_all(folder, rm);
            if (load->Succeeded()) {
                op->Succeed();
            } else {
                op->Fail("Scene load failed: " + load->Error());
            }
        });
        if (!activateOnLoad) {
            // Done once read and waiting for activation.
            struct Poll {
                std::shared_ptr<ContentOperation<SceneInstance>> op;
                SceneLoadHandle load;
                void operator()() const {
                    // Ends the polling when the operation was settled elsewhere, for instance by a
                    // load that failed before reaching the threshold.
                    if (op->IsDone()) return;
                    if (load->Progress() >= 0.9f) {
                        op->Succeed();
                    } else {
                        // Looks again later: progress of 0.5 posts another copy, 0.9 ends the
                        // wait.
                        Post(*this);
                    }
                }
            };
            Post(Poll{op, load});
        }
    });
    return op;
}

ContentHandle<Sprite> AssetReference::LoadSpriteAsync() {
    // A reference carries one load at a time. The second request gets a handle of its own that
    // fails, and handle_ keeps the first load, so ReleaseAsset still releases the right one.
    if (IsValid()) {
        auto op = NewOp<Sprite>("AssetReference.LoadSpriteAsync(" + key_ + ")");
        return FailLater(op, "The reference " + key_ + " already holds a load; release it first");
    }
    auto op = Content::LoadSpriteAsync(key_, subObjectName_);
    // Stored whatever becomes of the load, so even a failed one is held until ReleaseAsset.
    handle_ = op;
    return op;
}

ContentHandle<AssetPtr> AssetReference::LoadAssetAsync() {
    if (IsValid()) {
        auto op = NewOp<AssetPtr>("AssetReference.LoadAssetAsync(" + key_ + ")");
        return FailLater(op, "The reference " + key_ + " already holds a load; release it first");
    }
    // The sub-object name plays no part here: the asset is loaded by key_ alone.
    auto op = Content::LoadAssetAsync(key_);
    handle_ = op;
    return op;
}

ContentHandle<SceneInstance> AssetReference::LoadSceneAsync(LoadSceneMode mode, bool activateOnLoad, int priority) {
    if (IsValid()) {
        auto op = NewOp<SceneInstance>("AssetReference.LoadSceneAsync(" + key_ + ")");
        return FailLater(op, "The reference " + key_ + " already holds a load; release it first");
    }
    auto op = Content::LoadSceneAsync(key_, mode, activateOnLoad, priority);
    // Kept for ReleaseAsset in the same way as the asset and sprite loads, so the three kinds
    // exclude one another on one reference.
    handle_ = op;
    return op;
}

// Does nothing without a load. The reset makes a second call harmless and frees the reference for
// the next load.
void AssetReference::ReleaseAsset() {
    if (handle_) {
        Content::Release(handle_);
        handle_.reset();
    }
}

// Null gives an empty reference, "hero" a plain key, and {"key": "hero", "subObject": "run"} both
// parts. A subObject that is not a string is ignored; a number, an array or an object without a
// text key throws.
AssetReference AssetReference::FromJson(const nlohmann::json& value) {
    if (value.is_null()) return {};
    if (value.is_string()) return AssetReference(value.get<std::string>());
    if (value.is_object() && value.contains("key") && value["key"].is_string()) {
        std::string sub;
        if (auto it = value.find("subObject"); it != value.end() && it->is_string()) sub = it->get<std::string>();
        return AssetReference(value["key"].get<std::string>(), sub);
    }
    throw std::invalid_argument("an asset reference is a key or {\"key\": ..., \"subObject\": ...}");
}

} // namespace Engine
