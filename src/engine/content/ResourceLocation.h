// What a content catalog says: keys (and labels) that map to locations. A location is either a
// bundle (a zip archive, local or at an http(s) URL, with its size and SHA-256) or an asset inside
// one (its internal id is the entry name, its one dependency the bundle). Format: docs/CONTENT.md.
#pragma once

#include "fenwix/Export.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace Engine {

enum class ResourceType {
    Bundle,  // a zip archive of assets
    Bytes,   // an entry's bytes as they are
    Text,    // an entry's bytes, UTF-8
    Sprite,  // a PNG with named sprites (the whole picture, or the rectangles of an atlas)
    Scene,   // a scene file (docs/ENGINE.md), loaded with Content::LoadSceneAsync
    Module,  // the bytes of a native game module
};

// "bundle", "bytes", "text", "sprite", "scene", "module".
FENWIX_API std::string_view ResourceTypeName(ResourceType type);
FENWIX_API std::optional<ResourceType> ParseResourceType(std::string_view name);

// Size data of a bundle location: what a download must deliver.
struct SizeData {
    std::uint64_t size = 0;
    std::string sha256; // lowercase hex
};

// A named rectangle of a sprite asset's picture.
struct SpriteRect {
    std::string name;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

struct ResourceLocation;
using ResourceLocationPtr = std::shared_ptr<const ResourceLocation>;

struct ResourceLocation {
    std::string primaryKey;
    // Bundles: an http(s) URL, a file:// URL, an absolute path, or a path relative to the folder
    // of the catalog that named it. Assets: the entry name inside their bundle. Code reads it
    // through Content::TransformInternalId, which applies the transform hook.
    std::string internalId;
    ResourceType resourceType = ResourceType::Bytes;
    std::vector<ResourceLocationPtr> dependencies;
    // Bundles only.
    std::optional<SizeData> data;
    // Sprite assets: the atlas rectangles; empty means one sprite, the whole picture, named by
    // the entry's file stem.
    std::vector<SpriteRect> sprites;
    std::vector<std::string> labels;
    // Folder that relative bundle ids are resolved against (the catalog's own folder).
    std::string baseFolder;

    bool HasDependencies() const { return !dependencies.empty(); }
    bool IsBundle() const { return resourceType == ResourceType::Bundle; }
};

// One catalog as the content system holds it.
class FENWIX_API ResourceLocator {
public:
    using LocationMap = std::unordered_map<std::string, std::vector<ResourceLocationPtr>>;

    ResourceLocator(std::string id, std::string hash, std::vector<std::string> keys, LocationMap locations,
                    std::string remoteCatalog = {});

    const std::string& LocatorId() const { return id_; }
    // SHA-256 (hex) of the catalog file this locator was read from.
    const std::string& Hash() const { return hash_; }
    // Every key of the catalog: bundle keys, asset keys, then labels, each once.
    const std::vector<std::string>& Keys() const { return keys_; }

    // The locations of a key or label (of any type, or only of `type`); false when it has none.
    bool Locate(const std::string& key, std::vector<ResourceLocationPtr>& locations) const;
    bool Locate(const std::string& key, ResourceType type, std::vector<ResourceLocationPtr>& locations) const;

    // The catalog's "remoteCatalog": where its updates are published ("" for none).
    const std::string& RemoteCatalog() const { return remoteCatalog_; }

    // Every bundle location, in catalog order.
    std::vector<ResourceLocationPtr> Bundles() const;

private:
    std::string id_;
    std::string hash_;
    std::vector<std::string> keys_;
    LocationMap locations_;
    std::string remoteCatalog_;
};

using ResourceLocatorPtr = std::shared_ptr<const ResourceLocator>;

// Reads a catalog (docs/CONTENT.md). `baseFolder` is where its relative bundle ids point.
// Throws std::runtime_error with one line naming what is wrong.
FENWIX_API ResourceLocatorPtr ParseCatalog(std::string_view json, const std::string& baseFolder);

} // namespace Engine
