// An object node: members by key, in the order they were first added.
#pragma once

#include "sdk/IJsonNode.h"

namespace Fenwix {

// The members of an object. Small objects are searched in order; larger ones keep a hash
// index beside the list, so neither lookups nor the duplicate check of a parse grow
// quadratically with the member count.
class JsonDict {
public:
    struct Member {
        std::string key;
        JsonNodePtr value;
    };
    using const_iterator = std::vector<Member>::const_iterator;

    size_t size() const { return members_.size(); }
    bool empty() const { return members_.empty(); }
    const_iterator begin() const { return members_.begin(); }
    const_iterator end() const { return members_.end(); }
    const Member& operator[](size_t position) const { return members_[position]; }

    // The member's value, or null when the key is missing.
    const JsonNodePtr* find(std::string_view key) const;
    bool contains(std::string_view key) const { return find(key) != nullptr; }

private:
    friend class JsonNode_Object;
    friend class JsonParser;

    // Adds a member; false (and nothing changed) when the key is present.
    bool TryAdd(std::string_view key, JsonNodePtr& value);
    // Adds the member or replaces its value in place.
    void Set(std::string_view key, JsonNodePtr value);
    void Clear();

    static constexpr size_t kLinearLimit = 8;
    ptrdiff_t IndexOf(std::string_view key) const;
    // False when the key is indexed already.
    bool IndexMember(uint32_t position);
    // False when two members share a key.
    bool Reindex();

    std::vector<Member> members_;
    // Open addressing: member position + 1, 0 for a free slot; empty while the object is small.
    std::vector<uint32_t> slots_;
};

class JsonNode_Object final : public IJsonNode {
public:
    static JsonPtr<JsonNode_Object> New() { return Create<JsonNode_Object>(); }
    ~JsonNode_Object() override;

    void Scan(ScanObj& scan) override;

    JsonNodePtr GetDictItem(std::string_view key) const override;
    const JsonDict& asDict() const override { return dict_; }
    bool HaveDictItem(std::string_view key) const override { return dict_.contains(key); }
    std::string ToString() const override;

protected:
    void DoSetDictValue(std::string_view key, JsonNodePtr node) override;
    void TakeChildren(std::vector<JsonNodePtr>& out) override;

private:
    friend class IJsonNode;
    friend class JsonParser;
    JsonNode_Object() : IJsonNode(jsontype::Object) {}

    JsonDict dict_;
};

} // namespace Fenwix
