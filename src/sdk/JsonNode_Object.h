// An object node: members by key, in the order they were first added.
#pragma once

#include "fenwix/Export.h"

#include "fenwix/sdk/IJsonNode.h"

namespace Fenwix {

// The members of an object. Small objects are searched in order; larger ones keep a hash
// index beside the list, so neither lookups nor the duplicate check of a parse grow
// quadratically with the member count.
class FENWIX_API JsonDict {
public:
    struct Member {
        std::string key;
        JsonNodePtr value;
    };
    using const_iterator = const Member*;

    JsonDict() = default;
    JsonDict(const JsonDict&) = delete;
    JsonDict& operator=(const JsonDict&) = delete;
    ~JsonDict() { Clear(); }

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const_iterator begin() const { return data_; }
    const_iterator end() const { return data_ + size_; }
    const Member& operator[](size_t position) const { return data_[position]; }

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
    void Clear() noexcept;

    // Appends without any check, growing the list on the heap.
    void Append(std::string_view key, JsonNodePtr value);
    // Gives an empty list room for `count` members in a parse's arena.
    void ReserveIn(JsonArena& arena, size_t count);
    void FreeStorage() noexcept;

    static constexpr size_t kLinearLimit = 8;
    ptrdiff_t IndexOf(std::string_view key) const;
    // False when the key is indexed already.
    bool IndexMember(uint32_t position);
    // False when two members share a key.
    bool Reindex();

    // The members, in order: in the arena of the parse that read them, or on the heap once
    // the list outgrows that.
    Member* data_ = nullptr;
    uint32_t size_ = 0;
    uint32_t capacity_ = 0;
    JsonArena* storageArena_ = nullptr;
    // Open addressing: member position + 1, 0 for a free slot; empty while the object is small.
    std::vector<uint32_t> slots_;
};

class FENWIX_API JsonNode_Object final : public IJsonNode {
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
