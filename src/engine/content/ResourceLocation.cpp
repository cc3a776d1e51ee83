/*
 * Turns catalog JSON into a ResourceLocator and answers lookups on it. ParseCatalog checks the
 * header fields, then reads bundles, then assets, and last files assets under their labels; that
 * order lets an asset find its bundle and fixes the order of the key list. Strings are moved out
 * of the parsed document, so a field can be read once. The first problem found throws, and no
 * partly filled locator is returned. Lookups copy shared pointers, so a bundle location is shared
 * by the assets that depend on it.
 */
#include "fenwix/engine/content/ResourceLocation.h"

#include "fenwix/engine/content/ContentSigning.h"

#include <nlohmann/json.hpp>

#include <unordered_set>
#include <stdexcept>

namespace Engine {

namespace {

// Indexed by the numeric value of ResourceType, so the order must match the enum; a new type needs
// its name at the same position.
constexpr std::string_view kTypeNames[] = {"bundle", "bytes", "text", "sprite", "scene", "module"};

// Uppercase is refused, which keeps digests in the one spelling Sha256Hex produces, so equal
// digests are equal strings.
bool IsHexDigest(const std::string& s) {
    if (s.size() != 64) return false;
    for (char c : s) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

// An entry name that stays inside its archive: relative, no "..", no backslash tricks.
bool IsSafeEntry(const std::string& s) {
    // A backslash acts as a separator on Windows, and a NUL would cut the name short wherever it
    // is handled as a C string.
    if (s.empty() || s.front() == '/' || s.find('\\') != std::string::npos || s.find('\0') != std::string::npos) {
        return false;
    }
    size_t start = 0;
    // `<=` gives a trailing slash one more round: for "a/" start becomes 2, equal to the size, and
    // the empty part found there is refused. "a/b" ends with start at 4, past its size of 3.
    while (start <= s.size()) {
        size_t end = s.find('/', start);
        if (end == std::string::npos) end = s.size();
        auto part = std::string_view(s).substr(start, end - start);
        if (part.empty() || part == "." || part == "..") return false;
        start = end + 1;
    }
    return true;
}

// Takes the text out of the (parsed, soon dropped) document rather than copying it.
// `where` names the object in an error; built only when there is one.
struct Where {
    const char* kind;
    // Borrowed, not copied: the string must outlive this object and be filled in before an error
    // is built. Null for objects whose key is not known yet.
    const std::string* key = nullptr;
    operator std::string() const { return key ? std::string(kind) + " " + *key : std::string(kind); }
    friend std::string operator+(const Where& w, const char* s) { return std::string(w) + s; }
};

// A JSON null counts as missing, while an empty string passes even when required. The field in `j`
// is left moved-from, so a second read of the same name would not give the text back.
std::string Text(nlohmann::json& j, const char* name, const Where& where, bool required = true) {
    auto it = j.find(name);
    if (it == j.end() || it->is_null()) {
        if (required) throw std::runtime_error(std::string(where) + " has no \"" + name + "\"");
        return {};
    }
    if (!it->is_string()) throw std::runtime_error(std::string(where) + ": \"" + name + "\" is not text");
    return std::move(it->get_ref<std::string&>());
}

} // namespace

std::string_view ResourceTypeName(ResourceType type) {
    return kTypeNames[static_cast<int>(type)];
}

// Exact, case-sensitive match; the index found is the enum value, so "text" at index 2 gives
// ResourceType::Text.
std::optional<ResourceType> ParseResourceType(std::string_view name) {
    for (size_t i = 0; i < std::size(kTypeNames); ++i) {
        if (kTypeNames[i] == name) return static_cast<ResourceType>(i);
    }
    return std::nullopt;
}

ResourceLocator::ResourceLocator(std::string id, std::string hash, std::vector<std::string> keys, LocationMap locations,
                                 std::string remoteCatalog)
    : id_(std::move(id)), hash_(std::move(hash)), keys_(std::move(keys)), locations_(std::move(locations)),
      remoteCatalog_(std::move(remoteCatalog)) {}

// Replaces what the caller's vector held, and empties it when nothing is found, so no stale
// results remain.
bool ResourceLocator::Locate(const std::string& key, std::vector<ResourceLocationPtr>& locations) const {
    auto it = locations_.find(key);
    if (it == locations_.end() || it->second.empty()) {
        locations.clear();
        return false;
    }
    locations = it->second;
    return true;
}

// A key can mix types, as a label often does, so false may also mean the key exists but has no
// location of this type.
bool ResourceLocator::Locate(const std::string& key, ResourceType type, std::vector<ResourceLocationPtr>& locations) const {
    locations.clear();
    auto it = locations_.find(key);
    if (it == locations_.end()) return false;
    for (const auto& loc : it->second) {
        if (loc->resourceType == type) locations.push_back(loc);
    }
    return !locations.empty();
}

// Walks keys_ rather than the unordered map to keep catalog order. The filter is needed because an
// asset may be listed under the same key as a bundle.
std::vector<ResourceLocationPtr> ResourceLocator::Bundles() const {
    std::vector<ResourceLocationPtr> out;
    for (const auto& key : keys_) {
        auto it = locations_.find(key);
        if (it == locations_.end()) continue;
        for (const auto& loc : it->second) {
            if (loc->IsBundle() && loc->primaryKey == key) out.push_back(loc);
        }
    }
    return out;
}

ResourceLocatorPtr ParseCatalog(std::string_view json, const std::string& baseFolder) {
    // The last argument turns parse exceptions off; bad JSON comes back as a discarded value and
    // gets the one-line error below.
    nlohmann::json doc = nlohmann::json::parse(json.begin(), json.end(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) {
        throw std::runtime_error("the catalog is not a JSON object");
    }
    if (doc.value("format", std::string()) != "fenwix-content-catalog") {
        throw std::runtime_error("the catalog's \"format\" is not \"fenwix-content-catalog\"");
    }
    // contains() comes first because operator[] on a non-const object would insert a null for a
    // missing name. A version written as 1.0 is refused, being a float.
    if (!doc.contains("version") || !doc["version"].is_number_integer() || doc["version"].get<int>() != 1) {
        throw std::runtime_error("the catalog's \"version\" is not 1");
    }
    std::string id = Text(doc, "id", Where{"the catalog"});
    std::string remote = Text(doc, "remoteCatalog", Where{"the catalog"}, false);

    std::vector<std::string> keys;
    std::unordered_set<std::string> seen;
    ResourceLocator::LocationMap locations;
    std::unordered_map<std::string, ResourceLocationPtr> bundles;
    // `seen` keeps a name shared by a bundle, an asset or a label from appearing twice; its first
    // appearance sets its place.
    auto addKey = [&](const std::string& key) {
        if (seen.insert(key).second) keys.push_back(key);
    };

    // A missing list is read as an empty one. Being a named json value, it lets the references
    // below bind to the document itself, so strings can be moved out without copying the arrays.
    nlohmann::json none = nlohmann::json::array();
    auto& bundleList = doc.contains("bundles") ? doc["bundles"] : none;
    if (!bundleList.is_array()) throw std::runtime_error("the catalog's \"bundles\" is not an array");
    for (auto& b : bundleList) {
        if (!b.is_object()) throw std::runtime_error("a bundle of the catalog is not an object");
        auto loc = std::make_shared<ResourceLocation>();
        loc->primaryKey = Text(b, "key", Where{"a bundle"});
        Where where{"bundle", &loc->primaryKey};
        // Assets name their bundle by key, so a bundle key has to be unique. Asset keys are not
        // held to this.
        if (bundles.count(loc->primaryKey)) throw std::runtime_error(where + " is listed twice");
        loc->internalId = Text(b, "internalId", where);
        loc->resourceType = ResourceType::Bundle;
        loc->baseFolder = baseFolder;
        SizeData data;
        // Negative numbers, fractions and values too big for 64 bits fail here, as the JSON
        // library does not store them as unsigned.
        if (!b.contains("size") || !b["size"].is_number_unsigned()) {
            throw std::runtime_error(where + " has no \"size\" (a byte count)");
        }
        data.size = b["size"].get<std::uint64_t>();
        data.sha256 = Text(b, "sha256", where);
        if (!IsHexDigest(data.sha256)) throw std::runtime_error(where + ": \"sha256\" is not 64 lowercase hex digits");
        loc->data = std::move(data);
        bundles[loc->primaryKey] = loc;
        locations[loc->primaryKey].push_back(loc);
        addKey(loc->primaryKey);
    }

    // Labels wait here until all assets are read, so that they follow the asset keys in the key
    // list.
    std::vector<std::pair<std::string, ResourceLocationPtr>> labelled;
    auto& assetList = doc.contains("assets") ? doc["assets"] : none;
    if (!assetList.is_array()) throw std::runtime_error("the catalog's \"assets\" is not an array");
    locations.reserve(assetList.size() + bundleList.size());
    seen.reserve(assetList.size() + bundleList.size());
    keys.reserve(assetList.size() + bundleList.size());
    for (auto& a : assetList) {
        if (!a.is_object()) throw std::runtime_error("an asset of the catalog is not an object");
        auto loc = std::make_shared<ResourceLocation>();
        loc->primaryKey = Text(a, "key", Where{"an asset"});
        Where where{"asset", &loc->primaryKey};
        auto type = ParseResourceType(Text(a, "type", where));
        // "bundle" is a known type name but is refused for an asset, since assets live inside
        // bundles.
        if (!type || *type == ResourceType::Bundle) throw std::runtime_error(where + " has an unknown \"type\"");
        loc->resourceType = *type;
        loc->internalId = Text(a, "entry", where);
        if (!IsSafeEntry(loc->internalId)) throw std::runtime_error(where + ": entry " + loc->internalId + " leaves its bundle");
        // Works because the bundle loop has finished; the dependency is the very location object
        // stored under the bundle's key.
        auto bundle = bundles.find(Text(a, "bundle", where));
        if (bundle == bundles.end()) throw std::runtime_error(where + " names a bundle the catalog does not list");
        loc->dependencies.push_back(bundle->second);
        if (auto it = a.find("sprites"); it != a.end()) {
            if (!it->is_array()) throw std::runtime_error(where + ": \"sprites\" is not an array");
            for (auto& r : *it) {
                SpriteRect rect;
                // An item that is not an object has no "name" to find, so it fails here.
                // Coordinates left out become 0.
                rect.name = Text(r, "name", where);
                rect.x = r.value("x", 0);
                rect.y = r.value("y", 0);
                rect.width = r.value("width", 0);
                rect.height = r.value("height", 0);
                loc->sprites.push_back(std::move(rect));
            }
        }
        if (auto it = a.find("labels"); it != a.end()) {
            if (!it->is_array()) throw std::runtime_error(where + ": \"labels\" is not an array");
            for (auto& l : *it) {
                if (!l.is_string()) throw std::runtime_error(where + ": a label is not text");
                loc->labels.push_back(std::move(l.get_ref<std::string&>()));
            }
        }
        ResourceLocationPtr shared = loc;
        // Assets sharing a key pile up in catalog order, for example a text and a sprite both
        // named "hero"; the typed Locate tells them apart.
        locations[loc->primaryKey].push_back(shared);
        addKey(loc->primaryKey);
        for (const auto& label : loc->labels) labelled.emplace_back(label, shared);
    }
    for (auto& [label, loc] : labelled) {
        auto& list = locations[label];
        // An asset labelled with its own key is already in that list, so adding it again would
        // return it twice. A label equal to another asset's key joins that asset's list.
        if (label != loc->primaryKey) list.push_back(loc);
        addKey(label);
    }
    // Hashes the original text rather than `doc`, whose strings have been moved out, so a change
    // in whitespace alone gives a different hash.
    return std::make_shared<ResourceLocator>(std::move(id), ContentSigning::Sha256Hex(json), std::move(keys), std::move(locations),
                                             std::move(remote));
}

} // namespace Engine
