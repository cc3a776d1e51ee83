// Inside the JSON tree: the reader and the writers the nodes share. Not for callers.
#pragma once

#include "fenwix/sdk/MyJson.h"
#include "fenwix/sdk/MyJsonArena.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace Fenwix {

// Position of the first double quote or backslash in [p, end), or end.
inline const char* FindQuoteOrBackslash(const char* p, const char* end) {
    constexpr uint64_t kOnes = 0x0101010101010101ULL, kHigh = 0x8080808080808080ULL;
    constexpr uint64_t kQuotes = kOnes * '"', kBackslashes = kOnes * '\\';
    for (; end - p >= 8; p += 8) {
        uint64_t word;
        std::memcpy(&word, p, 8);
        uint64_t q = word ^ kQuotes, b = word ^ kBackslashes;
        // High bit set in each byte that was zero; the lowest one marks the first match.
        uint64_t hits = ((q - kOnes) & ~q & kHigh) | ((b - kOnes) & ~b & kHigh);
        if (hits) {
            if constexpr (std::endian::native == std::endian::little) return p + (std::countr_zero(hits) >> 3);
            break;
        }
    }
    for (; p < end; ++p)
        if (*p == '"' || *p == '\\') return p;
    return end;
}

class JsonParser {
public:
    JsonParser(std::string_view json, size_t position)
        : begin_(json.data()), p_(json.data() + position), end_(json.data() + json.size()) {}
    ~JsonParser() {
        // Unfinished nodes (a failed parse) go first; then the arena lives on its nodes alone.
        items_.clear();
        members_.clear();
        if (arena_) arena_->Seal();
    }
    JsonParser(const JsonParser&) = delete;
    JsonParser& operator=(const JsonParser&) = delete;

    size_t Position() const { return static_cast<size_t>(p_ - begin_); }
    bool AtEnd() const { return p_ == end_; }
    void SkipWhitespace();

    // Reads the value at the cursor (after whitespace); `depth` arrays and objects are open.
    JsonNodePtr ParseValue(int32_t depth);

    // Each reads its node from the cursor, which stands on the node's opening character.
    void ReadText(JsonNode_ValueString& node);
    void ReadNumber(JsonNode_ValueNumber& node);
    void ReadArray(JsonNode_Array& node, int32_t depth);
    void ReadObject(JsonNode_Object& node, int32_t depth);

private:
    void Enter(int32_t depth) const;

    JsonArena& Arena() {
        if (!arena_) arena_ = JsonArena::Create(static_cast<size_t>(end_ - p_));
        return *arena_;
    }

    // A fresh node (count 1) in this parse's arena.
    template <class T>
    JsonPtr<T> Make() {
        JsonArena& arena = Arena();
        T* node = new (arena.Allocate(sizeof(T))) T();
        node->arena_ = &arena;
        return JsonPtr<T>(node, typename JsonPtr<T>::AdoptTag{});
    }

    // Elements and members of the open containers. A container takes its own off the top
    // when it closes, in one exactly sized allocation instead of a growing vector each.
    std::vector<JsonNodePtr> items_;
    struct PendingMember {
        std::string_view key;  // into the text being read
        JsonNodePtr value;
    };
    std::vector<PendingMember> members_;

    const char* begin_;
    const char* p_;
    const char* end_;
    JsonArena* arena_ = nullptr;
};

// Sets the node from the collected text of a number ("true", "1e3", "-2.5", ...).
void ParseNumberText(std::string_view text, JsonNode_ValueNumber& node);

// The number in general decimal notation, shortest text that reads back to the same value.
void AppendNumber(std::string& sb, double value);
// The text quoted, with backslash and double quote escaped.
void AppendQuoted(std::string& sb, std::string_view text);

// Where a node's memory came from, for the writers' size guess.
struct JsonNodeMemory {
    // Length of the text the node was parsed from when it is the root of a parse, else 0.
    static size_t TextSize(const IJsonNode& node) {
        return node.arena_ ? node.arena_->TextSizeOf(&node) : 0;
    }
};

enum class JsonNotation { Json, Php };
// Writes a tree without recursion; `indent` < 0 is the compact layout.
void WriteTree(const IJsonNode& root, std::string& sb, JsonNotation notation, int indent);

} // namespace Fenwix
