#include "fenwix/package/PackageManifest.h"

#include "fenwix/base/Text.h"
#include "fenwix/core/Errors.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>

namespace Fenwix::Package {

namespace {

using Json = nlohmann::ordered_json;

const Json* FindKey(const Json& object, std::string_view name) {
    auto exact = object.find(std::string(name));
    if (exact != object.end()) {
        return &exact.value();
    }
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (Base::EqualsNoCase(it.key(), name)) {
            return &it.value();
        }
    }
    return nullptr;
}

std::string TextField(const Json& object, std::string_view name) {
    const Json* value = FindKey(object, name);
    if (value == nullptr || value->is_null()) {
        return {};
    }
    if (!value->is_string()) {
        throw FormatException("manifest: \"" + std::string(name) + "\" is not a text");
    }
    return value->get<std::string>();
}

} // namespace

const std::string* PackageHashMap::Find(std::string_view packageName) const {
    auto it = index_.find(std::string(packageName));
    return it == index_.end() ? nullptr : &entries_[it->second].second;
}

void PackageHashMap::Set(std::string packageName, std::string digest) {
    auto [it, added] = index_.emplace(packageName, entries_.size());
    if (added) {
        entries_.emplace_back(std::move(packageName), std::move(digest));
    } else {
        entries_[it->second].second = std::move(digest);
    }
}

PackageManifest PackageManifest::Parse(std::string_view jsonText) {
    Json root;
    try {
        root = Json::parse(jsonText.begin(), jsonText.end());
    } catch (const Json::exception& e) {
        throw FormatException(std::string("manifest is not valid JSON: ") + e.what());
    }
    if (!root.is_object()) {
        throw FormatException("manifest is not a JSON object");
    }
    PackageManifest manifest;
    manifest.AppVersion = TextField(root, "AppVersion");
    manifest.Version = TextField(root, "Version");
    const Json* hashes = FindKey(root, "PackageHash");
    if (hashes != nullptr && !hashes->is_null()) {
        if (!hashes->is_object()) {
            throw FormatException("manifest: \"PackageHash\" is not an object");
        }
        PackageHashMap map;
        for (auto it = hashes->begin(); it != hashes->end(); ++it) {
            if (!it.value().is_string()) {
                throw FormatException("manifest: the digest of package \"" + it.key() + "\" is not a text");
            }
            map.Set(it.key(), it.value().get<std::string>());
        }
        manifest.PackageHash = std::move(map);
    }
    return manifest;
}

PackageManifest PackageManifest::Load(const std::string& filePath) {
    std::ifstream in(filePath, std::ios::binary);
    if (!in) {
        throw IOException("cannot open manifest " + filePath);
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) {
        throw IOException("cannot read manifest " + filePath);
    }
    return Parse(text.str());
}

std::string PackageManifest::ToJson() const {
    Json root = Json::object();
    root["AppVersion"] = AppVersion;
    root["Version"] = Version;
    if (PackageHash) {
        Json map = Json::object();
        for (const auto& [name, digest] : *PackageHash) {
            map[name] = digest;
        }
        root["PackageHash"] = std::move(map);
    } else {
        root["PackageHash"] = nullptr;
    }
    return root.dump(2);
}

} // namespace Fenwix::Package
