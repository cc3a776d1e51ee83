#include "fenwix/package/PackageManifest.h"

#include "fenwix/base/Text.h"
#include "fenwix/core/Errors.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Fenwix::Package {

namespace {

using Json = nlohmann::ordered_json;

// The parsed text, kept as far as a manifest needs it: objects with their members in the order
// first seen (a repeated key keeps its place and takes the later value, as JSON readers do),
// texts, and the kind of everything else. nlohmann's ordered objects find a key by a linear
// search, so a manifest of n packages parsed into them took n^2 / 2 comparisons (minutes for
// 100,000); here each member is found through a hash index.
struct Member;
struct Node {
    enum class Kind { Null, Text, Object, Other } kind = Kind::Null;
    std::string text;
    std::vector<Member> members;
    std::unordered_map<std::string, size_t> index;
};
struct Member {
    std::string name;
    Node value;
};

// Builds the Node tree from nlohmann's parse events. Array contents are skipped: no field
// of a manifest is an array, it is only a wrong type.
class NodeBuilder {
public:
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    Node root;

    bool null() { return Put(Node{}); }
    bool boolean(bool) { return Put(Other()); }
    bool number_integer(number_integer_t) { return Put(Other()); }
    bool number_unsigned(number_unsigned_t) { return Put(Other()); }
    bool number_float(number_float_t, const string_t&) { return Put(Other()); }
    bool binary(binary_t&) { return Put(Other()); }
    bool string(string_t& value) {
        Node node;
        node.kind = Node::Kind::Text;
        node.text = std::move(value);
        return Put(std::move(node));
    }
    bool key(string_t& name) {
        if (skipDepth_ == 0) {
            key_ = std::move(name);
        }
        return true;
    }
    bool start_object(std::size_t) {
        if (skipDepth_ > 0) {
            ++skipDepth_;
            return true;
        }
        Node* slot = Slot();
        *slot = Node{};
        slot->kind = Node::Kind::Object;
        open_.push_back(slot);
        return true;
    }
    bool end_object() {
        if (skipDepth_ > 0) {
            --skipDepth_;
        } else {
            open_.pop_back();
        }
        return true;
    }
    bool start_array(std::size_t) {
        if (skipDepth_ == 0) {
            *Slot() = Other();
        }
        ++skipDepth_;
        return true;
    }
    bool end_array() {
        --skipDepth_;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
        throw FormatException(std::string("manifest is not valid JSON: ") + e.what());
    }

private:
    static Node Other() {
        Node node;
        node.kind = Node::Kind::Other;
        return node;
    }
    bool Put(Node node) {
        if (skipDepth_ == 0) {
            *Slot() = std::move(node);
        }
        return true;
    }
    // Where the next value goes. Pointers to the open objects stay valid: an object gains no
    // member while one of its members is still open.
    Node* Slot() {
        if (open_.empty()) {
            return &root;
        }
        Node& object = *open_.back();
        auto [it, added] = object.index.emplace(key_, object.members.size());
        if (added) {
            object.members.push_back(Member{std::move(key_), Node{}});
        }
        return &object.members[it->second].value;
    }

    std::vector<Node*> open_;
    std::string key_;
    int skipDepth_ = 0;
};

const Node* FindKey(const Node& object, std::string_view name) {
    if (auto exact = object.index.find(std::string(name)); exact != object.index.end()) {
        return &object.members[exact->second].value;
    }
    for (const Member& member : object.members) {
        if (Base::EqualsNoCase(member.name, name)) {
            return &member.value;
        }
    }
    return nullptr;
}

std::string TextField(const Node& object, std::string_view name) {
    const Node* value = FindKey(object, name);
    if (value == nullptr || value->kind == Node::Kind::Null) {
        return {};
    }
    if (value->kind != Node::Kind::Text) {
        throw FormatException("manifest: \"" + std::string(name) + "\" is not a text");
    }
    return value->text;
}

// A JSON string literal, escaped as nlohmann writes it.
std::string Quoted(const std::string& text) {
    return Json(text).dump();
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
    NodeBuilder builder;
    try {
        Json::sax_parse(jsonText.begin(), jsonText.end(), &builder);
    } catch (const Json::exception& e) {
        throw FormatException(std::string("manifest is not valid JSON: ") + e.what());
    }
    const Node& root = builder.root;
    if (root.kind != Node::Kind::Object) {
        throw FormatException("manifest is not a JSON object");
    }
    PackageManifest manifest;
    manifest.AppVersion = TextField(root, "AppVersion");
    manifest.Version = TextField(root, "Version");
    const Node* hashes = FindKey(root, "PackageHash");
    if (hashes != nullptr && hashes->kind != Node::Kind::Null) {
        if (hashes->kind != Node::Kind::Object) {
            throw FormatException("manifest: \"PackageHash\" is not an object");
        }
        PackageHashMap map;
        for (const Member& package : hashes->members) {
            if (package.value.kind != Node::Kind::Text) {
                throw FormatException("manifest: the digest of package \"" + package.name + "\" is not a text");
            }
            map.Set(package.name, package.value.text);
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
    // Written out as nlohmann's two-space dump writes it: adding n keys to its ordered object
    // would search the keys n times over.
    std::string out = "{\n  \"AppVersion\": " + Quoted(AppVersion) + ",\n  \"Version\": " + Quoted(Version) +
                      ",\n  \"PackageHash\": ";
    if (!PackageHash) {
        out += "null";
    } else if (PackageHash->empty()) {
        out += "{}";
    } else {
        out += "{";
        const char* separator = "\n    ";
        for (const auto& [name, digest] : *PackageHash) {
            out += separator;
            out += Quoted(name);
            out += ": ";
            out += Quoted(digest);
            separator = ",\n    ";
        }
        out += "\n  }";
    }
    out += "\n}";
    return out;
}

} // namespace Fenwix::Package
