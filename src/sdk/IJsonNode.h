// The publisher layer's lenient JSON tree: the node interface, the node handle and the parse
// cursor. Nodes are shared by reference, as the game code that uses them expects: changing a
// member reached through a lookup changes the tree it came from.
#pragma once

#include "fenwix/Export.h"

#include <atomic>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Fenwix {

// Kind of a node. A number node also stands for true, false and null.
enum class jsontype : int32_t { Value_Number = 0, Value_String = 1, Array = 2, Object = 3 };

// Name of a kind as written in error messages ("Value_Number", ...).
FENWIX_API const char* ToString(jsontype type);

class IJsonNode;
class JsonArena;
class JsonParser;

// Counted handle to a node (null when empty). The count lives in the node, so a handle is one
// pointer wide and a node can hand out a handle to itself. Copying from several threads is
// safe; changing one tree from several threads at once is not.
template <class T>
class FENWIX_API JsonPtr {
public:
    JsonPtr() noexcept = default;
    JsonPtr(std::nullptr_t) noexcept {}
    // Takes a new reference to `node` (which must have been made by a node's New()).
    explicit JsonPtr(T* node) noexcept : p_(node) { Acquire(); }
    JsonPtr(const JsonPtr& other) noexcept : p_(other.p_) { Acquire(); }
    JsonPtr(JsonPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    template <class U>
        requires std::convertible_to<U*, T*>
    JsonPtr(const JsonPtr<U>& other) noexcept : p_(other.get()) { Acquire(); }
    template <class U>
        requires std::convertible_to<U*, T*>
    JsonPtr(JsonPtr<U>&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    ~JsonPtr() { Drop(); }

    JsonPtr& operator=(JsonPtr other) noexcept {
        std::swap(p_, other.p_);
        return *this;
    }

    T* get() const noexcept { return p_; }
    T* operator->() const noexcept { return p_; }
    T& operator*() const noexcept { return *p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }
    void reset() noexcept { JsonPtr().swap(*this); }
    void swap(JsonPtr& other) noexcept { std::swap(p_, other.p_); }

    friend bool operator==(const JsonPtr& a, const JsonPtr& b) noexcept { return a.p_ == b.p_; }
    friend bool operator==(const JsonPtr& a, std::nullptr_t) noexcept { return a.p_ == nullptr; }

private:
    template <class U> friend class JsonPtr;
    friend class IJsonNode;
    friend class JsonParser;
    struct AdoptTag {};
    // Wraps a node whose count is already 1 (a fresh node).
    JsonPtr(T* node, AdoptTag) noexcept : p_(node) {}

    void Acquire() const noexcept;
    void Drop() noexcept;

    T* p_ = nullptr;
};

using JsonNodePtr = JsonPtr<IJsonNode>;

// Parse cursor: the whole text and the index where the node being read starts (the node's
// opening character); after a node has been read, the index just past it. `depth` counts the
// arrays and objects open around the cursor, so nesting can be bounded.
struct ScanObj {
    std::string_view json;
    int32_t seed = 0;
    int32_t depth = 0;
};

class JsonDict;

// A node of the tree. Every operation that does not fit the node's kind raises
// NotImplementedException; the kinds override the ones they define.
class FENWIX_API IJsonNode {
public:
    virtual ~IJsonNode() = default;
    IJsonNode(const IJsonNode&) = delete;
    IJsonNode& operator=(const IJsonNode&) = delete;

    // Nodes made by a parse live in blocks shared by that parse's whole tree (one allocation
    // for thousands of nodes); the blocks go when the last of those nodes goes, so a node kept
    // from a large document keeps that document's memory. Other nodes are on the heap.
    static void operator delete(IJsonNode* node, std::destroying_delete_t) noexcept;

    jsontype type() const { return kind_; }

    // Writers append to `sb`. They do not recurse, so any depth of tree can be written.
    // Compact JSON, without whitespace.
    void ConvertToString(std::string& sb) const;
    // PHP-array notation: Array("key"=>value,...).
    void ConvertToStringPhp(std::string& sb) const;
    // Indented JSON; `spacesub` is the current indentation in blanks.
    void ConvertToStringWithFormat(std::string& sb, int spacesub) const;
    void ConvertToStringPhpWithFormat(std::string& sb, int spacesub) const;

    // Reads this node's text from the cursor (replacing what the node held). Raises the error
    // that made the text unreadable; MyJson::Parse wraps it.
    virtual void Scan(ScanObj& scan) = 0;

    // Node at a path below this one, or null. Members are named plainly, quoted or in brackets
    // (data.list[2].name, "a.b".c, ["x]y"]); elements by their index in brackets. An empty
    // path answers this node. Raises FormatException (OverflowException) for an array index
    // that is not a (32-bit) integer.
    JsonNodePtr Get(std::string_view path) const;

    // Array element; ArgumentOutOfRangeException outside the list.
    virtual JsonNodePtr GetArrayItem(int index) const;
    // Object member; KeyNotFoundException when missing.
    virtual JsonNodePtr GetDictItem(std::string_view key) const;

    // Appends to an array; the value forms make a new node. A null node, or one that would
    // contain this node (a cycle), raises ArgumentException.
    void AddArrayValue(JsonNodePtr node) { DoAddArrayValue(std::move(node)); }
    void AddArrayValue(double number) { DoAddArrayValue(MakeNumber(number)); }
    void AddArrayValue(bool boolean) { DoAddArrayValue(MakeBool(boolean)); }
    void AddArrayValue(std::string_view text) { DoAddArrayValue(MakeText(text)); }
    void AddArrayValue(const char* text) { DoAddArrayValue(MakeText(CheckText(text))); }
    template <std::integral I>
        requires(!std::same_as<I, bool>)
    void AddArrayValue(I number) { AddArrayValue(static_cast<double>(number)); }

    // Replaces an array element; ArgumentOutOfRangeException outside the list.
    void SetArrayValue(int index, JsonNodePtr node) { DoSetArrayValue(index, std::move(node)); }
    void SetArrayValue(int index, double number) { DoSetArrayValue(index, MakeNumber(number)); }
    void SetArrayValue(int index, bool boolean) { DoSetArrayValue(index, MakeBool(boolean)); }
    void SetArrayValue(int index, std::string_view text) { DoSetArrayValue(index, MakeText(text)); }
    void SetArrayValue(int index, const char* text) { DoSetArrayValue(index, MakeText(CheckText(text))); }
    template <std::integral I>
        requires(!std::same_as<I, bool>)
    void SetArrayValue(int index, I number) { SetArrayValue(index, static_cast<double>(number)); }

    // Adds an object member, or replaces its value in place (the member keeps its position).
    void SetDictValue(std::string_view key, JsonNodePtr node) { DoSetDictValue(key, std::move(node)); }
    void SetDictValue(std::string_view key, double number) { DoSetDictValue(key, MakeNumber(number)); }
    void SetDictValue(std::string_view key, bool boolean) { DoSetDictValue(key, MakeBool(boolean)); }
    void SetDictValue(std::string_view key, std::string_view text) { DoSetDictValue(key, MakeText(text)); }
    void SetDictValue(std::string_view key, const char* text) { DoSetDictValue(key, MakeText(CheckText(text))); }
    template <std::integral I>
        requires(!std::same_as<I, bool>)
    void SetDictValue(std::string_view key, I number) { SetDictValue(key, static_cast<double>(number)); }

    // Changes a value node: a number clears both flags, a boolean stores 1 or 0 as a boolean.
    void SetValue(double number) { DoSetNumber(number); }
    void SetValue(bool boolean) { DoSetBool(boolean); }
    void SetValue(std::string_view text) { DoSetText(text); }
    void SetValue(const char* text) { DoSetText(CheckText(text)); }
    template <std::integral I>
        requires(!std::same_as<I, bool>)
    void SetValue(I number) { SetValue(static_cast<double>(number)); }

    // Reading a number node that is a boolean or null as a number, or one that is not a
    // boolean as a boolean, raises InvalidOperationException "Value type 不同".
    virtual double AsDouble() const;
    // Truncated toward zero; values beyond the 32-bit range give its nearest end.
    virtual int AsInt() const;
    virtual bool AsBool() const;
    virtual bool IsNull() const;
    // Transient: valid while the node lives and its text is not changed.
    virtual const std::string& AsString() const;
    // Transient: valid until the array is changed.
    virtual const std::vector<JsonNodePtr>& AsList() const;
    // Members in the order they were first added. Transient: valid until the object changes.
    virtual const JsonDict& asDict() const;
    virtual bool HaveDictItem(std::string_view key) const;
    virtual int GetListCount() const;

    // Objects and arrays: their compact JSON. Texts: the bare text. Numbers: "true", "false",
    // "null" or the number in general decimal notation.
    virtual std::string ToString() const = 0;

protected:
    explicit IJsonNode(jsontype kind) : kind_(kind) {}

    // Makes a fresh node of kind T whose count is 1.
    template <class T, class... Args>
    static JsonPtr<T> Create(Args&&... args) {
        return JsonPtr<T>(new T(std::forward<Args>(args)...), typename JsonPtr<T>::AdoptTag{});
    }

    [[noreturn]] void NotDefined(const char* operation) const;

    virtual void DoSetNumber(double number);
    virtual void DoSetBool(bool boolean);
    virtual void DoSetText(std::string_view text);
    virtual void DoAddArrayValue(JsonNodePtr node);
    virtual void DoSetArrayValue(int index, JsonNodePtr node);
    virtual void DoSetDictValue(std::string_view key, JsonNodePtr node);

    // Checks a node about to be stored below this one: not null, and not containing this node.
    void CheckChild(const JsonNodePtr& node) const;

    // Moves every child handle out into `out` (containers only), so a tree can be taken apart
    // without recursion.
    virtual void TakeChildren(std::vector<JsonNodePtr>& out);
    // Releases the handles in `work`, taking apart the nodes they were the last to hold.
    static void ReleaseIteratively(std::vector<JsonNodePtr>& work) noexcept;

private:
    template <class T> friend class JsonPtr;
    friend class JsonParser;
    friend struct JsonNodeMemory;

    static JsonNodePtr MakeNumber(double number);
    static JsonNodePtr MakeBool(bool boolean);
    static JsonNodePtr MakeText(std::string_view text);
    static const char* CheckText(const char* text);

    void AddRef() const noexcept { refs_.fetch_add(1, std::memory_order_relaxed); }
    void Release() const noexcept {
        // The sole holder needs no atomic decrement: no other handle exists to copy from, and
        // the acquire load orders this after every other holder's release. Freeing a parsed
        // tree, where nearly every count is 1, saves a locked operation per node.
        if (refs_.load(std::memory_order_acquire) == 1 || refs_.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete const_cast<IJsonNode*>(this);
    }
    bool Unique() const noexcept { return refs_.load(std::memory_order_acquire) == 1; }

    // Starts at 1: a node exists only inside the handle that Create() returns.
    mutable std::atomic<uint32_t> refs_{1};
    const jsontype kind_;
    // The parse's blocks this node is made in; null for a node on the heap.
    JsonArena* arena_ = nullptr;
};

template <class T>
void JsonPtr<T>::Acquire() const noexcept {
    if (p_) static_cast<const IJsonNode*>(p_)->AddRef();
}

template <class T>
void JsonPtr<T>::Drop() noexcept {
    if (p_) static_cast<const IJsonNode*>(std::exchange(p_, nullptr))->Release();
}

} // namespace Fenwix
