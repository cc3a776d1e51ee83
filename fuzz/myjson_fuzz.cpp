// Parses arbitrary bytes, writes back whatever parsed in all four notations, and checks that
// the compact and the indented JSON read back to the same tree.
#include "fenwix/sdk/MyJson.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

using namespace Fenwix;

namespace {

bool SameTree(const IJsonNode& a, const IJsonNode& b) {
    std::vector<std::pair<const IJsonNode*, const IJsonNode*>> pending{{&a, &b}};
    while (!pending.empty()) {
        auto [x, y] = pending.back();
        pending.pop_back();
        if (x->type() != y->type()) return false;
        switch (x->type()) {
        case jsontype::Value_Number: {
            const auto& m = static_cast<const JsonNode_ValueNumber&>(*x);
            const auto& n = static_cast<const JsonNode_ValueNumber&>(*y);
            bool bothNaN = std::isnan(m.value) && std::isnan(n.value);
            if (m.isBool != n.isBool || m.isNull != n.isNull) return false;
            if (!bothNaN && (m.value != n.value || std::signbit(m.value) != std::signbit(n.value))) return false;
            break;
        }
        case jsontype::Value_String:
            if (x->AsString() != y->AsString()) return false;
            break;
        case jsontype::Array: {
            const auto& l = x->AsList();
            const auto& r = y->AsList();
            if (l.size() != r.size()) return false;
            for (size_t i = 0; i < l.size(); ++i) pending.push_back({l[i].get(), r[i].get()});
            break;
        }
        case jsontype::Object: {
            const auto& l = x->asDict();
            const auto& r = y->asDict();
            if (l.size() != r.size()) return false;
            for (size_t i = 0; i < l.size(); ++i) {
                if (l[i].key != r[i].key) return false;
                pending.push_back({l[i].value.get(), r[i].value.get()});
            }
            break;
        }
        }
    }
    return true;
}

void ReadsBack(const IJsonNode& tree, const std::string& text) {
    JsonNodePtr again;
    try {
        again = MyJson::Parse(text);
    } catch (const std::exception&) {
        std::abort();  // our own output must read back
    }
    if (!again || !SameTree(tree, *again)) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    JsonNodePtr tree;
    try {
        tree = MyJson::Parse(input);
    } catch (const FormatException& e) {
        if (std::string_view(e.what()).substr(0, 10) != "parse err:") std::abort();
        return 0;
    }
    if (!tree) return 0;

    // A plain decimal must read exactly as the standard library reads it.
    if (!input.empty() && input.find_first_not_of("0123456789.-") == std::string_view::npos) {
        double expected = 0;
        auto [end, ec] = std::from_chars(input.data(), input.data() + input.size(), expected);
        if (ec == std::errc() && end == input.data() + input.size()) {
            double got = tree->AsDouble();
            if (got != expected || std::signbit(got) != std::signbit(expected)) std::abort();
        }
    }

    std::string compact, indented, php, phpIndented;
    tree->ConvertToString(compact);
    tree->ConvertToStringWithFormat(indented, 0);
    tree->ConvertToStringPhp(php);
    tree->ConvertToStringPhpWithFormat(phpIndented, 2);
    ReadsBack(*tree, compact);
    ReadsBack(*tree, indented);
    if (tree->type() == jsontype::Array || tree->type() == jsontype::Object)
        if (tree->ToString() != compact) std::abort();
    // Numbers take a shorter route inside a tree than alone; the digits must not differ.
    if (tree->type() == jsontype::Value_Number && tree->ToString() != compact) std::abort();

    // Path lookups must never fail except on an array index that is not an integer.
    std::string_view path = input.substr(0, std::min<size_t>(input.size(), 64));
    try {
        tree->Get(path);
    } catch (const FormatException&) {
    } catch (const OverflowException&) {
    }
    return 0;
}
