/*
 * Builds the content that the runtime loads: it reads content.json from a source folder, packs
 * each group of assets into one zip bundle and writes a catalog that ties keys to bundles and
 * entries. Each bundle is zipped under a temporary name, digested, then renamed after its digest,
 * and its size and SHA-256 go into the catalog. The catalog is parsed as a client would parse it
 * before it is written with its hash and, given a key, its signature. Problems are thrown as
 * exceptions and end the build.
 */
#include "fenwix/engine/content/ContentBuilder.h"

#include "fenwix/base/File.h"
#include "fenwix/engine/content/ContentSigning.h"
#include "fenwix/engine/content/ResourceLocation.h"

#include <nlohmann/json.hpp>
#include <zip.h>

#include <filesystem>
#include <map>
#include <set>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace Engine {

namespace {

// Every entry gets this time, so the archive depends on the content alone (2000-01-01 UTC).
constexpr time_t kEntryTime = 946684800;

// The scene test has to come first: extension() of "intro.scene.json" is just ".json", which would
// make it Text. Unlisted extensions become Bytes, and a "type" in content.json overrides the
// guess.
ResourceType TypeOf(const std::string& file) {
    auto ext = fs::path(file).extension().string();
    if (file.ends_with(".scene.json")) return ResourceType::Scene;
    if (ext == ".png") return ResourceType::Sprite;
    if (ext == ".txt" || ext == ".md" || ext == ".json") return ResourceType::Text;
    if (ext == ".so") return ResourceType::Module;
    return ResourceType::Bytes;
}

// Refuses absolute paths, backslashes and each "." or ".." part, even where the path would end up
// inside the folder, as in "a/../b". The text is also used as the entry name in the zip.
bool SafeRelative(const std::string& s) {
    if (s.empty() || s.front() == '/' || s.find('\\') != std::string::npos) return false;
    for (const auto& part : fs::path(s)) {
        if (part == ".." || part == ".") return false;
    }
    return true;
}

std::string Need(const nlohmann::json& j, const char* name, const std::string& where) {
    // contains() has to come first, as indexing a const object with a missing key is undefined. It
    // is also false for a value that is not an object, so a malformed group gets this message too.
    if (!j.contains(name) || !j[name].is_string() || j[name].get<std::string>().empty()) {
        throw std::runtime_error(where + " needs \"" + name + "\" (text)");
    }
    return j[name].get<std::string>();
}

// The zip of `entries` (entry name -> bytes), written whole to `path`.
void WriteZip(const std::string& path, const std::map<std::string, std::string>& entries) {
    int code = 0;
    zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!zip) throw std::runtime_error("cannot create " + path);
    // A map walks its names in sorted order, so the order of assets in content.json does not
    // affect the archive.
    for (const auto& [name, bytes] : entries) {
        // The final 0 means libzip neither copies nor frees the bytes. It reads them in zip_close,
        // so entries must stay unchanged until then.
        zip_source_t* src = zip_source_buffer(zip, bytes.data(), bytes.size(), 0);
        zip_int64_t index = src ? zip_file_add(zip, name.c_str(), src, ZIP_FL_ENC_UTF_8) : -1;
        if (index < 0) {
            // A successful zip_file_add takes over the source, so it is freed here only when
            // adding failed.
            if (src) zip_source_free(src);
            // The message belongs to the archive, so it is copied before zip_discard frees it.
            std::string why = zip_strerror(zip);
            zip_discard(zip);
            throw std::runtime_error("cannot add " + name + " to " + path + ": " + why);
        }
        zip_file_set_mtime(zip, static_cast<zip_uint64_t>(index), kEntryTime, 0);
        zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 6);
    }
    // The archive is written here, so a full disk shows up now. A failed close leaves the handle
    // open, hence the discard.
    if (zip_close(zip) != 0) {
        std::string why = zip_strerror(zip);
        zip_discard(zip);
        throw std::runtime_error("cannot write " + path + ": " + why);
    }
}

} // namespace

ContentBuildResult BuildContent(const ContentBuildOptions& options) {
    fs::path source(options.source);
    auto description = Base::ReadWholeText((source / "content.json").string());
    if (!description) throw std::runtime_error("no content.json in " + options.source);
    // With exceptions turned off, bad JSON gives a discarded value, which the next line turns into
    // an error.
    auto doc = nlohmann::json::parse(*description, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) throw std::runtime_error("content.json is not a JSON object");
    std::string id = Need(doc, "id", "content.json");
    if (!doc.contains("groups") || !doc["groups"].is_array()) throw std::runtime_error("content.json needs \"groups\" (an array)");
    std::string remoteUrl = options.remoteUrl;
    while (!remoteUrl.empty() && remoteUrl.back() == '/') remoteUrl.pop_back();

    std::error_code ec;
    fs::create_directories(options.output, ec);
    if (ec) throw std::runtime_error("cannot make " + options.output + ": " + ec.message());

    ContentBuildResult result;
    nlohmann::json bundles = nlohmann::json::array();
    nlohmann::json assets = nlohmann::json::array();
    std::set<std::string> keys, groups;
    bool anyRemote = false;
    for (const auto& group : doc["groups"]) {
        std::string name = Need(group, "name", "a group");
        std::string where = "group " + name;
        if (!groups.insert(name).second) throw std::runtime_error(where + " is described twice");
        if (name.find('/') != std::string::npos || name.find("..") != std::string::npos) {
            throw std::runtime_error(where + ": a group name is a plain file name");
        }
        bool remote = group.value("remote", false);
        if (remote && remoteUrl.empty()) throw std::runtime_error(where + " is remote: give --remote-url");
        anyRemote = anyRemote || remote;
        std::string bundleKey = name + ".bundle";
        // Bundles and assets share one set of keys, so an asset with the key "ui.bundle" clashes
        // with a group named "ui".
        if (!keys.insert(bundleKey).second) throw std::runtime_error("key " + bundleKey + " is used twice");
        std::map<std::string, std::string> entries;
        if (!group.contains("assets") || !group["assets"].is_array()) throw std::runtime_error(where + " needs \"assets\" (an array)");
        for (const auto& a : group["assets"]) {
            std::string file = Need(a, "file", where + " asset");
            // Without a key the file name minus its last extension is used: "ui/hero.png" becomes
            // "hero". Files of the same name in different folders therefore need keys of their
            // own.
            std::string key = a.contains("key") ? Need(a, "key", where + " asset") : fs::path(file).stem().string();
            if (!SafeRelative(file)) throw std::runtime_error("asset " + key + ": file " + file + " leaves the source folder");
            if (!keys.insert(key).second) throw std::runtime_error("key " + key + " is used twice");
            ResourceType type = TypeOf(file);
            if (a.contains("type")) {
                auto t = ParseResourceType(Need(a, "type", "asset " + key));
                // Bundle is refused because bundles are described by their groups, not listed as
                // assets.
                if (!t || *t == ResourceType::Bundle) throw std::runtime_error("asset " + key + " has an unknown type");
                type = *t;
            }
            std::string error;
            auto bytes = Base::ReadWholeText((source / file).string(), &error);
            if (!bytes) throw std::runtime_error("asset " + key + ": " + error);
            // Entries are kept per group, so the same file may still go into another group under
            // another key.
            if (entries.count(file)) throw std::runtime_error("asset " + key + ": file " + file + " is in its group twice");
            entries[file] = std::move(*bytes);
            nlohmann::json entry = {{"key", key}, {"type", std::string(ResourceTypeName(type))},
                                    {"bundle", bundleKey}, {"entry", file}};
            if (a.contains("labels")) entry["labels"] = a["labels"];
            if (a.contains("sprites")) entry["sprites"] = a["sprites"];
            assets.push_back(std::move(entry));
        }
        // Named by content, so a changed bundle gets a new URL and no cache serves the old one.
        std::string temp = (fs::path(options.output) / (name + ".bundle.building")).string();
        WriteZip(temp, entries);
        auto zipped = Base::ReadWholeText(temp);
        if (!zipped) throw std::runtime_error("cannot read back " + temp);
        std::string digest = ContentSigning::Sha256Hex(*zipped);
        // The first 16 of the 64 hex digits name the file, while the catalog records the full
        // digest.
        std::string fileName = name + "_" + digest.substr(0, 16) + ".bundle";
        fs::rename(temp, fs::path(options.output) / fileName, ec);
        if (ec) throw std::runtime_error("cannot write " + fileName + ": " + ec.message());
        result.files.push_back(fileName);
        // A local bundle gets only its file name, which clients resolve against the catalog's
        // folder; a remote one gets its full URL.
        bundles.push_back({{"key", bundleKey},
                           {"internalId", remote ? remoteUrl + "/" + fileName : fileName},
                           {"size", zipped->size()},
                           {"sha256", digest}});
    }
    nlohmann::json catalog = {{"format", "fenwix-content-catalog"}, {"version", 1}, {"id", id},
                              {"bundles", bundles}, {"assets", assets}};
    // A URL given for a build with only local groups is recorded too, so the shipped catalog can
    // tell the game where to find updates.
    if (anyRemote || !remoteUrl.empty()) catalog["remoteCatalog"] = remoteUrl + "/catalog.json";
    // This text, final newline included, is what gets hashed, signed and written, so changes to
    // the catalog belong above this line.
    std::string json = catalog.dump(1) + "\n";
    // Check what clients will check.
    ParseCatalog(json, options.output);
    result.catalogHash = ContentSigning::Sha256Hex(json);
    auto write = [&](const std::string& name, const std::string& bytes) {
        if (auto err = Base::WriteFileAtomically((fs::path(options.output) / name).string(), bytes); !err.empty()) {
            throw std::runtime_error(err);
        }
        result.files.push_back(name);
    };
    write("catalog.json", json);
    write("catalog.hash", result.catalogHash + "\n");
    if (!options.signingKeyPem.empty()) {
        write("catalog.sig", ContentSigning::Sign(options.signingKeyPem, json) + "\n");
    } else {
        std::error_code rm;
        // A signature left from an earlier build would not match the new catalog, so it is
        // removed. A missing file is not an error.
        fs::remove(fs::path(options.output) / "catalog.sig", rm);
    }
    return result;
}

} // namespace Engine
