#include "sdk/MyJsonText.h"

#include <charconv>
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

void AppendQuoted(std::string& sb, std::string_view text) {
    sb += '"';
    const char* run = text.data();
    const char* end = run + text.size();
    for (const char* p = run; p < end; ++p) {
        char c = *p;
        if (c == '"' || c == '\\') {
            sb.append(run, p);
            sb += '\\';
            run = p;
        }
    }
    sb.append(run, end);
    sb += '"';
}

namespace {

void AppendValue(std::string& sb, const IJsonNode& node) {
    if (node.type() == jsontype::Value_String) {
        AppendQuoted(sb, static_cast<const JsonNode_ValueString&>(node).value);
        return;
    }
    const auto& number = static_cast<const JsonNode_ValueNumber&>(node);
    if (number.isBool) sb += static_cast<bool>(number) ? "true"sv : "false"sv;
    else if (number.isNull) sb += "null"sv;
    else AppendNumber(sb, number.value);
}

bool IsContainer(const IJsonNode& node) {
    return node.type() == jsontype::Array || node.type() == jsontype::Object;
}

size_t ChildCount(const IJsonNode& node) {
    return node.type() == jsontype::Array ? static_cast<const JsonNode_Array&>(node).AsList().size()
                                          : static_cast<const JsonNode_Object&>(node).asDict().size();
}

struct Frame {
    const IJsonNode* node;
    size_t next;
    size_t count;
    int indent;
};

} // namespace

void WriteTree(const IJsonNode& root, std::string& sb, JsonNotation notation, int indent) {
    if (!IsContainer(root)) {
        AppendValue(sb, root);
        return;
    }
    const bool php = notation == JsonNotation::Php;
    const bool indented = indent >= 0;
    auto open = [&](const IJsonNode& node, int at, std::vector<Frame>& stack) {
        if (php) sb += "Array("sv;
        else sb += node.type() == jsontype::Object ? '{' : '[';
        if (indented) sb += '\n';
        stack.push_back({&node, 0, ChildCount(node), at});
    };

    std::vector<Frame> stack;
    open(root, indent, stack);
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next == frame.count) {
            if (indented) sb.append(static_cast<size_t>(frame.indent), ' ');
            sb += php ? ')' : frame.node->type() == jsontype::Object ? '}' : ']';
            stack.pop_back();
        } else {
            size_t i = frame.next++;
            if (indented) sb.append(static_cast<size_t>(frame.indent), ' ');
            const IJsonNode* child;
            // Children sit wherever the heap put them; fetching the next ones early hides
            // most of the wait on a large tree.
            if (frame.node->type() == jsontype::Object) {
                const auto& dict = static_cast<const JsonNode_Object*>(frame.node)->asDict();
                if (i + 2 < frame.count) __builtin_prefetch(dict[i + 2].value.get());
                const auto& member = dict[i];
                sb += '"';
                sb += member.key;
                sb += php ? "\"=>"sv : "\":"sv;
                child = member.value.get();
            } else {
                const auto& list = static_cast<const JsonNode_Array*>(frame.node)->AsList();
                if (i + 2 < frame.count) __builtin_prefetch(list[i + 2].get());
                child = list[i].get();
            }
            if (IsContainer(*child)) {
                open(*child, frame.indent + 4, stack);
                continue;
            }
            AppendValue(sb, *child);
        }
        // A member or element is complete: separate it from the next one.
        if (stack.empty()) break;
        Frame& parent = stack.back();
        if (parent.next < parent.count) sb += ',';
        if (indented) sb += '\n';
    }
}

} // namespace Fenwix
