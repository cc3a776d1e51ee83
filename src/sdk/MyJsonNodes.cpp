/*
 * Implements the nodes of a mutable, reference-counted JSON tree: reading, typed access, path
 * lookup, changes and release. Reading goes through a temporary JsonParser that fills the node and
 * moves the caller's cursor, and writing goes through WriteTree. Changes to a container pass a
 * check that refuses null children and cycles, because writing and release both walk down the tree
 * expecting an end. Release recurses for a limited depth, counted per thread, and then switches to
 * a work list. Objects keep their members in insertion order in one block, taken from the parse's
 * arena or the heap, with a hash index once they are large.
 */
#include "fenwix/sdk/MyJson.h"

#include "fenwix/core/Errors.h"
#include "fenwix/sdk/MyJsonArena.h"
#include "fenwix/sdk/MyJsonText.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <functional>
#include <stdexcept>
#include <unordered_set>

namespace Fenwix {

const char* ToString(jsontype type) {
    switch (type) {
    case jsontype::Value_Number: return "Value_Number";
    case jsontype::Value_String: return "Value_String";
    case jsontype::Array: return "Array";
    case jsontype::Object: return "Object";
    }
    // Reached only by a value outside the cases above, so the result is never null.
    return "unknown";
}

namespace {

const char kValueTypeDiffers[] = "Value type 不同";

// Trees are freed by plain recursion while it is shallow (the common case, and the fastest);
// below this many nested containers the rest is taken apart without recursion.
constexpr int kRecursiveRelease = 64;
// Number of container destructors now running inside each other on this thread. It is per thread
// because separate trees may be released on several threads at once, and each thread has its own
// stack to protect.
thread_local int ReleaseDepth = 0;

bool IsContainer(const IJsonNode* node) {
    return node->type() == jsontype::Array || node->type() == jsontype::Object;
}

// Calls `visit` with a borrowed pointer for each direct child and takes no reference, so the node
// must stay alive and unchanged during the walk. A number or text node yields no calls.
template <class Visit>
void ForEachChild(const IJsonNode* node, Visit&& visit) {
    if (node->type() == jsontype::Array) {
        for (const auto& item : static_cast<const JsonNode_Array*>(node)->AsList()) visit(item.get());
    } else if (node->type() == jsontype::Object) {
        for (const auto& member : static_cast<const JsonNode_Object*>(node)->asDict()) visit(member.value.get());
    }
}

[[noreturn]] void IndexOutOfRange(int index, size_t count) {
    throw ArgumentOutOfRangeException("Index was out of range. Must be non-negative and less than the size of "
                                      "the collection. (index " + std::to_string(index) + ", count " +
                                      std::to_string(count) + ")");
}

// An array index of a path: blanks around it and one sign are allowed.
int ParsePathIndex(std::string_view text) {
    // The trimmed view is parsed, while `text` stays whole for the error messages.
    std::string_view t = text;
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
    // from_chars accepts a minus but no plus, so the plus is dropped here: " +5 " gives 5. "+-5"
    // keeps its plus and is then refused as not an integer.
    if (t.size() > 1 && t[0] == '+' && t[1] != '-') t.remove_prefix(1);
    int value = 0;
    auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
    // The whole text must be used up, so "2x" and blanks alone fail here. Too many digits are let
    // through to the next check, which reports them as an overflow instead of a format error.
    if (t.empty() || ptr != t.data() + t.size() || (ec != std::errc() && ec != std::errc::result_out_of_range))
        throw FormatException("array index in a path is not an integer: '" + std::string(text) + "'");
    if (ec == std::errc::result_out_of_range)
        throw OverflowException("array index in a path is out of range: '" + std::string(text) + "'");
    // May be negative: "-1" is a valid integer here, and Get() treats it as an index that is not
    // there.
    return value;
}

} // namespace

// ---- node memory ----

namespace {
// Gives the size of the concrete node, which operator delete cannot take from the static type
// because it sees only an IJsonNode.
size_t NodeSize(jsontype kind) {
    switch (kind) {
    case jsontype::Value_Number: return sizeof(JsonNode_ValueNumber);
    case jsontype::Value_String: return sizeof(JsonNode_ValueString);
    case jsontype::Array: return sizeof(JsonNode_Array);
    case jsontype::Object: return sizeof(JsonNode_Object);
    }
    return 0;
}
} // namespace

// As a destroying delete, this receives the node with its destructor not yet run and has to run it
// itself. That allows the arena and the kind to be read while the fields still exist.
void IJsonNode::operator delete(IJsonNode* node, std::destroying_delete_t) noexcept {
    JsonArena* arena = node->arena_;
    size_t size = NodeSize(node->kind_);
    node->~IJsonNode();
    // Comes after the destructor, which may release children in the same arena. This node's own
    // piece is still counted until here, so the arena cannot go away while the destructor runs. If
    // this was the last piece, its memory is gone after the call.
    if (arena) arena->Release(node, size);
    else ::operator delete(node);
}

// ---- IJsonNode: the shared parts and the operations a kind does not define ----

void IJsonNode::NotDefined(const char* operation) const {
    throw NotImplementedException(std::string(operation) + " is not defined for a " + Fenwix::ToString(type()) +
                                  " node");
}

void IJsonNode::ConvertToString(std::string& sb) const { WriteTree(*this, sb, JsonNotation::Json, -1); }
void IJsonNode::ConvertToStringPhp(std::string& sb) const { WriteTree(*this, sb, JsonNotation::Php, -1); }
// `spacesub` is the margin of the root's children, and each deeper level adds 4: with 2, they
// stand at column 2 and their children at 6. A negative value becomes 0, since WriteTree would
// take it as the compact layout; with 0 the line breaks remain.
void IJsonNode::ConvertToStringWithFormat(std::string& sb, int spacesub) const {
    WriteTree(*this, sb, JsonNotation::Json, spacesub < 0 ? 0 : spacesub);
}
void IJsonNode::ConvertToStringPhpWithFormat(std::string& sb, int spacesub) const {
    WriteTree(*this, sb, JsonNotation::Php, spacesub < 0 ? 0 : spacesub);
}

// Defaults for the operations below: each throws through NotDefined(), so a kind overrides just
// those it supports.
JsonNodePtr IJsonNode::GetArrayItem(int) const { NotDefined("GetArrayItem"); }
JsonNodePtr IJsonNode::GetDictItem(std::string_view) const { NotDefined("GetDictItem"); }
void IJsonNode::DoSetNumber(double) { NotDefined("SetValue(number)"); }
void IJsonNode::DoSetBool(bool) { NotDefined("SetValue(boolean)"); }
void IJsonNode::DoSetText(std::string_view) { NotDefined("SetValue(text)"); }
void IJsonNode::DoAddArrayValue(JsonNodePtr) { NotDefined("AddArrayValue"); }
void IJsonNode::DoSetArrayValue(int, JsonNodePtr) { NotDefined("SetArrayValue"); }
void IJsonNode::DoSetDictValue(std::string_view, JsonNodePtr) { NotDefined("SetDictValue"); }
double IJsonNode::AsDouble() const { NotDefined("AsDouble"); }
int IJsonNode::AsInt() const { NotDefined("AsInt"); }
bool IJsonNode::AsBool() const { NotDefined("AsBool"); }
bool IJsonNode::IsNull() const { NotDefined("IsNull"); }
const std::string& IJsonNode::AsString() const { NotDefined("AsString"); }
const std::vector<JsonNodePtr>& IJsonNode::AsList() const { NotDefined("AsList"); }
const JsonDict& IJsonNode::asDict() const { NotDefined("asDict"); }
bool IJsonNode::HaveDictItem(std::string_view) const { NotDefined("HaveDictItem"); }
int IJsonNode::GetListCount() const { NotDefined("GetListCount"); }
// Does nothing instead of throwing, because ReleaseIteratively() calls it on nodes of any kind,
// and a number or text has no children to hand over.
void IJsonNode::TakeChildren(std::vector<JsonNodePtr>&) {}

JsonNodePtr IJsonNode::MakeNumber(double number) { return JsonNode_ValueNumber::New(number); }
JsonNodePtr IJsonNode::MakeBool(bool boolean) { return JsonNode_ValueNumber::New(boolean); }
JsonNodePtr IJsonNode::MakeText(std::string_view text) { return JsonNode_ValueString::New(std::string(text)); }

// Returns its argument so that the check can be wrapped around a use of the pointer. It must run
// before the text is turned into a string or view, which is undefined for null.
const char* IJsonNode::CheckText(const char* text) {
    if (!text) throw ArgumentNullException("text: a null text cannot be stored in the tree");
    return text;
}

// Must run before a child is stored. It searches everything below `node` for this node: if a holds
// b, storing a in b walks a, meets b and throws. The cost grows with the size of the subtree being
// stored.
void IJsonNode::CheckChild(const JsonNodePtr& node) const {
    if (!node) throw ArgumentNullException("node: a null node cannot be stored in the tree");
    if (node.get() == this) throw ArgumentException("a node cannot be stored inside itself");
    // A number or text has nothing below it, so it cannot close a cycle.
    if (!IsContainer(node.get())) return;
    // The tree must stay a tree: writers and destruction would never end on a cycle.
    std::vector<const IJsonNode*> pending{node.get()};
    // One node may be held in several places, so a container already met is not walked again;
    // without this, nested sharing could multiply the work at each level.
    std::unordered_set<const IJsonNode*> seen;
    while (!pending.empty()) {
        const IJsonNode* current = pending.back();
        pending.pop_back();
        ForEachChild(current, [&](const IJsonNode* child) {
            if (child == this) throw ArgumentException("the node contains the one it would be stored in");
            if (IsContainer(child) && seen.insert(child).second) pending.push_back(child);
        });
    }
}

// Takes trees apart with a list on the heap instead of the call stack, so nesting depth does not
// matter. Each round drops one node after moving its children to the list.
void IJsonNode::ReleaseIteratively(std::vector<JsonNodePtr>& work) noexcept {
    while (!work.empty()) {
        JsonNodePtr node = std::move(work.back());
        work.pop_back();
        // Only the last holder may empty a node. One that is still held elsewhere keeps its
        // children and just loses this reference.
        if (node && node->Unique()) node->TakeChildren(work);
        // `node` goes here, childless, so its destructor does not descend.
    }
}

// Walks `path` one segment per round, and the kind of the current node decides how the segment is
// read. For "a.b[2]" an object takes "a" and leaves ".b[2]", the next takes "b" and leaves "[2]",
// and the array takes index 2. A missing member, an index outside the array or a path that goes on
// below a number or text gives an empty pointer; an index that is not a valid integer throws.
JsonNodePtr IJsonNode::Get(std::string_view path) const {
    const IJsonNode* node = this;
    JsonNodePtr held;
    while (!path.empty()) {
        if (node->type() == jsontype::Object) {
            // The separator left by the previous segment is dropped here. After a final "."
            // nothing remains, so the empty key is looked up.
            size_t skip = 0;
            while (skip < path.size() && (path[skip] == '.' || path[skip] == ' ')) ++skip;
            path.remove_prefix(skip);
            std::string_view key;
            // A quoted key may hold "." and "[": "\"a.b\".c" gives the key a.b and leaves ".c".
            // Without a closing quote, the rest of the path is the key.
            if (!path.empty() && path[0] == '"') {
                size_t quote = path.find('"', 1);
                key = path.substr(1, quote == std::string_view::npos ? std::string_view::npos : quote - 1);
                path = quote == std::string_view::npos ? std::string_view() : path.substr(quote + 1);
            } else if (!path.empty() && path[0] == '[') {
                // A quoted key inside brackets may hold "]" and ".": the bracket that closes the
                // segment is the first one after the closing quote.
                size_t from = 1;
                if (path.size() > 1 && path[1] == '"') {
                    size_t quote = path.find('"', 2);
                    key = path.substr(2, quote == std::string_view::npos ? std::string_view::npos : quote - 2);
                    from = quote == std::string_view::npos ? path.size() : quote + 1;
                }
                size_t close = path.find(']', from);
                // `from` is still 1 only if no quoted key was read above, so [name] takes the text
                // up to the bracket and ["a]b"] keeps the key a]b.
                if (from == 1) key = path.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
                path = close == std::string_view::npos ? std::string_view() : path.substr(close + 1);
            } else {
                // The stop character stays in the path: a "[" is needed by an array that follows,
                // and a "." is skipped by an object.
                size_t stop = path.find_first_of(".[");
                key = path.substr(0, stop);
                path = stop == std::string_view::npos ? std::string_view() : path.substr(stop);
            }
            const JsonNodePtr* member = static_cast<const JsonNode_Object*>(node)->asDict().find(key);
            if (!member) return {};
            held = *member;
        } else if (node->type() == jsontype::Array) {
            // Anything before the bracket is passed over, which also covers a "." in front of it.
            size_t open = path.find('[');
            if (open == std::string_view::npos) return {};
            size_t close = path.find(']', open + 1);
            if (close == std::string_view::npos) return {};
            int index = ParsePathIndex(path.substr(open + 1, close - open - 1));
            const auto& items = static_cast<const JsonNode_Array*>(node)->AsList();
            if (index < 0 || static_cast<size_t>(index) >= items.size()) return {};
            held = items[static_cast<size_t>(index)];
            path = path.substr(close + 1);
        } else {
            return {};
        }
        node = held.get();
    }
    // `held` is empty only when the path was empty, and then the result is this node itself.
    return held ? held : JsonNodePtr(const_cast<IJsonNode*>(this));
}

// ---- number ----

JsonPtr<JsonNode_ValueNumber> JsonNode_ValueNumber::NewNull() {
    auto node = New();
    node->isNull = true;
    return node;
}

// Reads a number from `scan.json` at `scan.seed` into this node. The seed may equal the length of
// the text but not pass it. It is moved on only after the read succeeds, so an exception leaves it
// where it was.
void JsonNode_ValueNumber::Scan(ScanObj& scan) {
    if (scan.seed < 0 || static_cast<size_t>(scan.seed) > scan.json.size())
        throw ArgumentOutOfRangeException("seed outside the text");
    JsonParser parser(scan.json, static_cast<size_t>(scan.seed));
    value = 0;
    parser.ReadNumber(*this);
    scan.seed = static_cast<int32_t>(parser.Position());
}

// Booleans and nulls share this node class and are told apart by the flags, so the typed getters
// check them first. The conversion operators below look at `value` alone.
double JsonNode_ValueNumber::AsDouble() const {
    if (isBool || isNull) throw InvalidOperationException(kValueTypeDiffers);
    return value;
}

int JsonNode_ValueNumber::AsInt() const {
    if (isBool || isNull) throw InvalidOperationException(kValueTypeDiffers);
    return static_cast<int32_t>(*this);
}

bool JsonNode_ValueNumber::AsBool() const {
    if (!isBool) throw InvalidOperationException(kValueTypeDiffers);
    return static_cast<bool>(*this);
}

// Drops the fraction and clamps: 2.9 gives 2, 3e9 gives INT32_MAX and NaN gives 0.
JsonNode_ValueNumber::operator int32_t() const {
    // A plain cast is undefined beyond the range; the nearest end is what callers can handle.
    if (std::isnan(value)) return 0;
    if (value >= 2147483647.0) return INT32_MAX;
    if (value <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(value);
}

JsonNode_ValueNumber::operator uint32_t() const {
    // Negative values give 0, as a cast of -1.0 or below to an unsigned type is undefined.
    if (std::isnan(value) || value <= 0) return 0;
    if (value >= 4294967295.0) return UINT32_MAX;
    return static_cast<uint32_t>(value);
}

// 0.5 and -0.5 are false because the fraction is cut off first, while -1.5 is true. NaN needs its
// own test, since it compares unequal to 0.
JsonNode_ValueNumber::operator bool() const { return !std::isnan(value) && std::trunc(value) != 0; }

std::string JsonNode_ValueNumber::ToString() const {
    if (isBool) return static_cast<bool>(*this) ? "true" : "false";
    if (isNull) return "null";
    std::string text;
    AppendNumber(text, value);
    return text;
}

void JsonNode_ValueNumber::DoSetNumber(double number) {
    value = number;
    // Both flags have to go, or a node that was a boolean or null would still be read and written
    // as one.
    isBool = isNull = false;
}

void JsonNode_ValueNumber::DoSetBool(bool boolean) {
    // Stored as 1 or 0 so that operator bool, which looks only at the number, gives the boolean
    // back.
    value = boolean ? 1 : 0;
    isBool = true;
    isNull = false;
}

// ---- text ----

void JsonNode_ValueString::Scan(ScanObj& scan) {
    if (scan.seed < 0 || static_cast<size_t>(scan.seed) > scan.json.size())
        throw ArgumentOutOfRangeException("seed outside the text");
    JsonParser parser(scan.json, static_cast<size_t>(scan.seed));
    parser.ReadText(*this);
    scan.seed = static_cast<int32_t>(parser.Position());
}

// ---- array ----

JsonNode_Array::~JsonNode_Array() {
    if (items_.empty()) return;
    // In a chain of 1000 nested arrays, the first 64 destructors recurse through clear(), and the
    // 65th finds the depth at 64 and hands the rest to the work list. The counter must return to
    // its old value on the way out, or later releases on this thread would lose the fast path.
    if (ReleaseDepth < kRecursiveRelease) {
        ++ReleaseDepth;
        items_.clear();
        --ReleaseDepth;
        return;
    }
    std::vector<JsonNodePtr> work = std::move(items_);
    ReleaseIteratively(work);
}

void JsonNode_Array::Scan(ScanObj& scan) {
    if (scan.seed < 0 || static_cast<size_t>(scan.seed) > scan.json.size())
        throw ArgumentOutOfRangeException("seed outside the text");
    JsonParser parser(scan.json, static_cast<size_t>(scan.seed));
    // `scan.depth` tells the parser how many containers are already open around this one.
    parser.ReadArray(*this, scan.depth);
    scan.seed = static_cast<int32_t>(parser.Position());
}

JsonNodePtr JsonNode_Array::GetArrayItem(int index) const {
    if (index < 0 || static_cast<size_t>(index) >= items_.size()) IndexOutOfRange(index, items_.size());
    return items_[static_cast<size_t>(index)];
}

std::string JsonNode_Array::ToString() const {
    std::string text;
    ConvertToString(text);
    return text;
}

void JsonNode_Array::DoAddArrayValue(JsonNodePtr node) {
    CheckChild(node);
    items_.push_back(std::move(node));
}

void JsonNode_Array::DoSetArrayValue(int index, JsonNodePtr node) {
    if (index < 0 || static_cast<size_t>(index) >= items_.size()) IndexOutOfRange(index, items_.size());
    // Both checks come before the assignment, so a refused call leaves the old element in place.
    CheckChild(node);
    items_[static_cast<size_t>(index)] = std::move(node);
}

void JsonNode_Array::TakeChildren(std::vector<JsonNodePtr>& out) {
    for (auto& item : items_) out.push_back(std::move(item));
    items_.clear();
}

// ---- object ----

const JsonNodePtr* JsonDict::find(std::string_view key) const {
    ptrdiff_t i = IndexOf(key);
    return i < 0 ? nullptr : &data_[static_cast<size_t>(i)].value;
}

// Gives the position of `key` in insertion order, or -1. Without an index it compares the members
// in turn; with one it probes from the slot of the hash onwards, wrapping at the end.
ptrdiff_t JsonDict::IndexOf(std::string_view key) const {
    if (slots_.empty()) {
        for (size_t i = 0; i < size_; ++i)
            if (data_[i].key == key) return static_cast<ptrdiff_t>(i);
        return -1;
    }
    size_t mask = slots_.size() - 1;
    for (size_t s = std::hash<std::string_view>{}(key) & mask;; s = (s + 1) & mask) {
        uint32_t slot = slots_[s];
        // Slots hold position + 1, so 0 can mean empty. The probe ends because the table is kept
        // at least twice as large as the member count, which leaves empty slots.
        if (slot == 0) return -1;
        if (data_[slot - 1].key == key) return static_cast<ptrdiff_t>(slot - 1);
    }
}

// Enters an already stored member into the index. If an earlier member has the same key, the slot
// stays with that one and the result is false.
bool JsonDict::IndexMember(uint32_t position) {
    size_t mask = slots_.size() - 1;
    const std::string& key = data_[position].key;
    size_t s = std::hash<std::string_view>{}(key) & mask;
    for (; slots_[s] != 0; s = (s + 1) & mask)
        if (data_[slots_[s] - 1].key == key) return false;
    slots_[s] = position + 1;
    return true;
}

bool JsonDict::Reindex() {
    // The capacity must be a power of two for `& mask` to work as a modulo. 20 members need at
    // least 40 slots, so it goes 16, 32, 64.
    size_t capacity = 16;
    while (capacity < size_ * size_t{2}) capacity *= 2;
    slots_.assign(capacity, 0);
    bool unique = true;
    // `&=` does not short-circuit, so the members after a duplicate are indexed too.
    for (uint32_t i = 0; i < size_; ++i) unique &= IndexMember(i);
    return unique;
}

// `value` is moved from only if the member is added; when the key exists, the caller still has it.
bool JsonDict::TryAdd(std::string_view key, JsonNodePtr& value) {
    if (IndexOf(key) >= 0) return false;
    Append(key, std::move(value));
    if (size_ > kLinearLimit) {
        // Rebuilding covers the new member as well. This branch is also the one that first creates
        // the index, as an empty table is always too small.
        if (slots_.size() < size_ * size_t{2}) Reindex();
        else IndexMember(size_ - 1);
    }
    return true;
}

void JsonDict::Set(std::string_view key, JsonNodePtr value) {
    ptrdiff_t i = IndexOf(key);
    // Replacing keeps the member's position and its stored key, so the order of the object does
    // not change.
    if (i >= 0) data_[static_cast<size_t>(i)].value = std::move(value);
    else TryAdd(key, value);
}

void JsonDict::Clear() noexcept {
    // The members live in raw storage, so they are destroyed by hand before the block is given
    // back.
    for (uint32_t i = size_; i > 0; --i) data_[i - 1].~Member();
    size_ = 0;
    FreeStorage();
    slots_.clear();
}

// Gives back the block only. The members in it must already be destroyed or moved out.
void JsonDict::FreeStorage() noexcept {
    if (!data_) return;
    if (storageArena_) storageArena_->Release(data_, capacity_ * sizeof(Member));
    else ::operator delete(data_);
    data_ = nullptr;
    capacity_ = 0;
    storageArena_ = nullptr;
}

// Adds at the end without looking for a duplicate or updating the index; that is left to the
// caller.
void JsonDict::Append(std::string_view key, JsonNodePtr value) {
    if (size_ == capacity_) {
        if (capacity_ == UINT32_MAX) throw std::length_error("too many members in one object");
        // Grows 0, 4, 8, 16 and so on, and goes straight to UINT32_MAX where doubling would
        // overflow.
        uint32_t capacity = capacity_ < 4 ? 4 : capacity_ > UINT32_MAX / 2 ? UINT32_MAX : capacity_ * 2;
        auto* grown = static_cast<Member*>(::operator new(capacity * sizeof(Member)));
        for (uint32_t i = 0; i < size_; ++i) {
            new (&grown[i]) Member(std::move(data_[i]));
            data_[i].~Member();
        }
        // Must come before the new fields are set, as it resets them. It also clears
        // `storageArena_`, so a list that began in the arena is from now on freed as heap memory.
        FreeStorage();
        data_ = grown;
        capacity_ = capacity;
    }
    new (&data_[size_]) Member{std::string(key), std::move(value)};
    ++size_;
}

// Expects a dictionary without storage, because `data_` is overwritten and not released. The block
// is raw: members still have to be constructed in it, and `size_` is left alone.
void JsonDict::ReserveIn(JsonArena& arena, size_t count) {
    data_ = static_cast<Member*>(arena.Allocate(count * sizeof(Member)));
    capacity_ = static_cast<uint32_t>(count);
    storageArena_ = &arena;
}

JsonNode_Object::~JsonNode_Object() {
    if (dict_.empty()) return;
    if (ReleaseDepth < kRecursiveRelease) {
        ++ReleaseDepth;
        dict_.Clear();
        --ReleaseDepth;
        return;
    }
    std::vector<JsonNodePtr> work;
    // Leaves null values behind before the members are destroyed, so clearing the dictionary
    // cannot descend into the children.
    TakeChildren(work);
    ReleaseIteratively(work);
}

void JsonNode_Object::Scan(ScanObj& scan) {
    if (scan.seed < 0 || static_cast<size_t>(scan.seed) > scan.json.size())
        throw ArgumentOutOfRangeException("seed outside the text");
    JsonParser parser(scan.json, static_cast<size_t>(scan.seed));
    parser.ReadObject(*this, scan.depth);
    scan.seed = static_cast<int32_t>(parser.Position());
}

// A missing key throws here, while Get() answers it with an empty pointer.
JsonNodePtr JsonNode_Object::GetDictItem(std::string_view key) const {
    const JsonNodePtr* member = dict_.find(key);
    if (!member) throw KeyNotFoundException("The given key '" + std::string(key) + "' was not present in the dictionary.");
    return *member;
}

std::string JsonNode_Object::ToString() const {
    std::string text;
    ConvertToString(text);
    return text;
}

void JsonNode_Object::DoSetDictValue(std::string_view key, JsonNodePtr node) {
    // Throws before the dictionary is touched, so a refused child changes nothing.
    CheckChild(node);
    dict_.Set(key, std::move(node));
}

void JsonNode_Object::TakeChildren(std::vector<JsonNodePtr>& out) {
    // Only the values are handed over; the keys are destroyed together with the member block in
    // Clear().
    for (uint32_t i = 0; i < dict_.size_; ++i) out.push_back(std::move(dict_.data_[i].value));
    dict_.Clear();
}

} // namespace Fenwix
