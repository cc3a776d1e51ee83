#include "fenwix/sdk/MyJsonText.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cmath>
#include <cstring>

namespace Fenwix {

using namespace std::string_view_literals;

void AppendNumber(std::string& sb, double value) {
    if (std::isnan(value)) {
        sb += "NaN"sv;
        return;
    }
    if (std::isinf(value)) {
        sb += value < 0 ? "-Infinity"sv : "Infinity"sv;
        return;
    }
    char buf[64];
    if (std::fabs(value) < 1e15) {
        auto whole = static_cast<int64_t>(value);
        if (static_cast<double>(whole) == value) {
            if (whole == 0 && std::signbit(value)) {
                sb += "-0"sv;
                return;
            }
            sb.append(buf, std::to_chars(buf, buf + sizeof buf, whole).ptr);
            return;
        }
    }
    // Shortest digits that read back to the same value, in general notation: plain from
    // 1E-05 up to 1E+15, scientific outside.
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    const char* p = buf;
    if (*p == '-') {
        sb += '-';
        ++p;
    }
    char digits[32];
    size_t count = 0;
    for (; p < r.ptr && *p != 'e'; ++p)
        if (*p != '.') digits[count++] = *p;
    int exponent = 0;
    std::from_chars(p + 1 + (p[1] == '+'), r.ptr, exponent);
    if (exponent > -5 && exponent < 15) {
        if (exponent < 0) {
            sb += "0.";
            sb.append(static_cast<size_t>(-exponent - 1), '0');
            sb.append(digits, count);
        } else {
            size_t whole = static_cast<size_t>(exponent) + 1;
            if (count <= whole) {
                sb.append(digits, count);
                sb.append(whole - count, '0');
            } else {
                sb.append(digits, whole);
                sb += '.';
                sb.append(digits + whole, count - whole);
            }
        }
        return;
    }
    sb += digits[0];
    if (count > 1) {
        sb += '.';
        sb.append(digits + 1, count - 1);
    }
    sb += 'E';
    sb += exponent < 0 ? '-' : '+';
    int magnitude = exponent < 0 ? -exponent : exponent;
    if (magnitude < 10) sb += '0';
    auto e = std::to_chars(buf, buf + sizeof buf, magnitude);
    sb.append(buf, e.ptr);
}

namespace {

// Output written straight into the string's buffer: room is made in large steps, so the
// writers do not check capacity once per character. The string is trimmed to what was
// written when the sink goes (also when a write fails half-way).
class Sink {
public:
    explicit Sink(std::string& sb, size_t expected) : sb_(sb), start_(sb.size()) {
        sb_.resize(start_ + expected);
        p_ = sb_.data() + start_;
        end_ = sb_.data() + sb_.size();
    }
    ~Sink() { sb_.resize(static_cast<size_t>(p_ - sb_.data())); }
    Sink(const Sink&) = delete;
    Sink& operator=(const Sink&) = delete;

    void Need(size_t n) {
        if (static_cast<size_t>(end_ - p_) < n) Grow(n);
    }
    // These assume Need() made room.
    void Put(char c) { *p_++ = c; }
    void Put(const char* text, size_t n) {
        std::memcpy(p_, text, n);
        p_ += n;
    }
    void Put(std::string_view text) { Put(text.data(), text.size()); }
    // Short texts (most keys) are copied as one 16-byte block: a string's buffer always holds
    // its capacity plus the terminator, so reading 16 bytes from one of capacity 15 or more
    // stays inside it. Needs room for 16 bytes.
    void PutShort(const std::string& text) {
        if (text.size() < 16 && text.capacity() >= 15) {
            std::memcpy(p_, text.data(), 16);
            p_ += text.size();
        } else {
            Put(text.data(), text.size());
        }
    }
    void Fill(size_t n, char c) {
        std::memset(p_, c, n);
        p_ += n;
    }
    char* At() { return p_; }
    void Advance(char* to) { p_ = to; }

private:
    void Grow(size_t n) {
        size_t used = static_cast<size_t>(p_ - sb_.data());
        sb_.resize(std::max(sb_.size() * 2, used + n + 256));
        p_ = sb_.data() + used;
        end_ = sb_.data() + sb_.size();
    }

    std::string& sb_;
    size_t start_;
    char* p_ = nullptr;
    char* end_ = nullptr;
};

// Texts are written as runs of plain characters, each one copy.
void PutQuoted(Sink& out, std::string_view text) {
    const char* p = text.data();
    const char* end = p + text.size();
    const char* hit = FindQuoteOrBackslash(p, end);
    if (hit == end) {
        out.Need(text.size() + 2);
        out.Put('"');
        out.Put(text);
        out.Put('"');
        return;
    }
    out.Need(text.size() * 2 + 2);
    out.Put('"');
    while (hit != end) {
        out.Put(p, static_cast<size_t>(hit - p));
        out.Put('\\');
        out.Put(*hit);
        p = hit + 1;
        hit = FindQuoteOrBackslash(p, end);
    }
    out.Put(p, static_cast<size_t>(end - p));
    out.Put('"');
}

constexpr size_t kNumberRoom = 40;

// Numbers with at most three decimals and fifteen digits (prices, amounts, coordinates) are
// written from their integer digits. Such a decimal reads back to the same value and no
// shorter text does, so the digits are those of the general writer.
bool PutShortDecimal(Sink& out, double value) {
    static constexpr double kPowers[] = {1, 1e1, 1e2, 1e3};
    static constexpr int64_t kIntPowers[] = {1, 10, 100, 1000};
    double magnitude = std::fabs(value);
    if (!(magnitude >= 1e-3 && magnitude < 1e11)) return false;
    for (int k = 1; k <= 3; ++k) {
        double scaled = magnitude * kPowers[k];
        auto n = static_cast<int64_t>(scaled);
        if (static_cast<double>(n) != scaled) continue;
        if (static_cast<double>(n) / kPowers[k] != magnitude) continue;
        char* p = out.At();
        if (std::signbit(value)) *p++ = '-';
        int64_t whole = n / kIntPowers[k], fraction = n % kIntPowers[k];
        int digits = k;
        for (; digits > 0 && fraction % 10 == 0; --digits) fraction /= 10;
        p = std::to_chars(p, p + 24, whole).ptr;
        if (digits == 0) {
            out.Advance(p);
            return true;
        }
        *p++ = '.';
        for (int digit = digits - 1; digit >= 0; --digit) {
            p[digit] = static_cast<char>('0' + fraction % 10);
            fraction /= 10;
        }
        out.Advance(p + digits);
        return true;
    }
    return false;
}

inline __attribute__((always_inline)) void PutValue(Sink& out, const IJsonNode& node) {
    if (node.type() == jsontype::Value_String) {
        PutQuoted(out, static_cast<const JsonNode_ValueString&>(node).value);
        return;
    }
    const auto& number = static_cast<const JsonNode_ValueNumber&>(node);
    out.Need(kNumberRoom);
    if (number.isBool) {
        // True when the value truncated to an integer is not 0 (never for NaN).
        if (std::fabs(number.value) >= 1) out.Put("true", 4);
        else out.Put("false", 5);
        return;
    }
    if (number.isNull) {
        out.Put("null", 4);
        return;
    }
    double value = number.value;
    if (std::fabs(value) < 1e15) {
        auto whole = static_cast<int64_t>(value);
        if (static_cast<double>(whole) == value && (whole != 0 || !std::signbit(value))) {
            out.Advance(std::to_chars(out.At(), out.At() + 24, whole).ptr);
            return;
        }
        if (PutShortDecimal(out, value)) return;
    }
    std::string text;
    AppendNumber(text, value);
    out.Put(text);
}

} // namespace

void AppendQuoted(std::string& sb, std::string_view text) {
    Sink out(sb, text.size() + 2);
    PutQuoted(out, text);
}

namespace {

bool IsContainer(const IJsonNode& node) {
    return node.type() == jsontype::Array || node.type() == jsontype::Object;
}

size_t ChildCount(const IJsonNode& node) {
    return node.type() == jsontype::Array ? static_cast<const JsonNode_Array&>(node).AsList().size()
                                          : static_cast<const JsonNode_Object&>(node).asDict().size();
}

// An open container: what is left of its members or elements.
struct Frame {
    const JsonDict::Member* member = nullptr;
    const JsonDict::Member* memberEnd = nullptr;
    const JsonNodePtr* item = nullptr;
    const JsonNodePtr* itemEnd = nullptr;
    int indent = 0;
    bool object = false;

    bool More() const { return object ? member != memberEnd : item != itemEnd; }
};

} // namespace

void WriteTree(const IJsonNode& root, std::string& sb, JsonNotation notation, int indent) {
    // A first guess at the size: a parsed document's text, else a little per child; the sink
    // grows by doubling when it is short.
    size_t guess = JsonNodeMemory::TextSize(root);
    if (guess == 0) guess = IsContainer(root) ? 256 + 32 * ChildCount(root) : 64;
    else if (indent >= 0) guess += guess / 2;
    Sink out(sb, guess);
    if (!IsContainer(root)) {
        PutValue(out, root);
        return;
    }
    const bool php = notation == JsonNotation::Php;
    const bool indented = indent >= 0;
    std::vector<Frame> stack;
    stack.reserve(16);
    auto open = [&](const IJsonNode& node, int at) {
        out.Need(8);
        Frame frame;
        frame.indent = at;
        if (node.type() == jsontype::Object) {
            const auto& dict = static_cast<const JsonNode_Object&>(node).asDict();
            frame.object = true;
            frame.member = dict.begin();
            frame.memberEnd = dict.end();
            if (php) out.Put("Array(", 6);
            else out.Put('{');
        } else {
            const auto& list = static_cast<const JsonNode_Array&>(node).AsList();
            frame.item = list.data();
            frame.itemEnd = list.data() + list.size();
            if (php) out.Put("Array(", 6);
            else out.Put('[');
        }
        if (indented) out.Put('\n');
        stack.push_back(frame);
    };

    open(root, indent);
    while (!stack.empty()) {
        Frame& frame = stack.back();
        const size_t margin = indented ? static_cast<size_t>(frame.indent) : 0;
        const IJsonNode* child;
        if (!frame.More()) {
            out.Need(margin + 1);
            out.Fill(margin, ' ');
            out.Put(php ? ')' : frame.object ? '}' : ']');
            stack.pop_back();
        } else {
            // Children sit wherever their parse or the heap put them; fetching the next ones
            // early hides most of the wait on a large tree.
            if (frame.object) {
                const JsonDict::Member& member = *frame.member++;
                if (frame.memberEnd - frame.member > 1) __builtin_prefetch(frame.member[1].value.get());
                out.Need(margin + member.key.size() + 20);
                out.Fill(margin, ' ');
                out.Put('"');
                out.PutShort(member.key);
                if (php) out.Put("\"=>", 3);
                else out.Put("\":", 2);
                child = member.value.get();
            } else {
                child = (frame.item++)->get();
                if (frame.itemEnd - frame.item > 1) __builtin_prefetch(frame.item[1].get());
                out.Need(margin);
                out.Fill(margin, ' ');
            }
            if (IsContainer(*child)) {
                open(*child, frame.indent + 4);
                continue;
            }
            PutValue(out, *child);
        }
        // A member or element is complete: separate it from the next one.
        if (stack.empty()) break;
        const Frame& parent = stack.back();
        out.Need(2);
        if (parent.More()) out.Put(',');
        if (indented) out.Put('\n');
    }
}

} // namespace Fenwix
