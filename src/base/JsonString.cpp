#include "fenwix/base/JsonString.h"

#include "fenwix/base/Utf8.h"

#include <cstdint>

namespace Base {

namespace {

void AppendUnit(std::string& out, std::uint32_t unit) {
    static const char* hex = "0123456789abcdef";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += hex[(unit >> shift) & 0xF];
}

// The next code point of `text` from `i`; a byte that starts no valid sequence is U+FFFD and
// takes one byte, so the writer always moves on.
char32_t NextCodePoint(std::string_view text, size_t& i) {
    const auto byte = [&](size_t at) { return static_cast<unsigned char>(text[at]); };
    const unsigned char lead = byte(i);
    int length = 0;
    char32_t c = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, c = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, c = lead & 0x07;
    }
    if (length == 0 || i + length > text.size()) {
        ++i;
        return kReplacementCharacter;
    }
    for (int k = 1; k < length; ++k) {
        const unsigned char next = byte(i + k);
        if ((next & 0xC0) != 0x80) {
            ++i;
            return kReplacementCharacter;
        }
        c = (c << 6) | (next & 0x3F);
    }
    const bool overlong = (length == 3 && c < 0x800) || (length == 4 && c < 0x10000);
    if (overlong || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        ++i;
        return kReplacementCharacter;
    }
    i += length;
    return c;
}

} // namespace

void AppendJsonEscaped(std::string& out, std::string_view text, JsonEscapes escapes) {
    const bool asciiOnly = escapes == JsonEscapes::AllButPrintableAscii;
    for (size_t i = 0; i < text.size();) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        if (b >= 0x80 && asciiOnly) {
            const char32_t c = NextCodePoint(text, i);
            if (c >= 0x10000) {
                const char32_t v = c - 0x10000;
                AppendUnit(out, 0xD800 + (v >> 10));
                AppendUnit(out, 0xDC00 + (v & 0x3FF));
            } else {
                AppendUnit(out, c);
            }
            continue;
        }
        ++i;
        switch (b) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (b < 0x20 || (b == 0x7F && asciiOnly)) {
                    AppendUnit(out, b);
                } else {
                    out += static_cast<char>(b);
                }
        }
    }
}

void AppendJsonString(std::string& out, std::string_view text, JsonEscapes escapes) {
    out += '"';
    AppendJsonEscaped(out, text, escapes);
    out += '"';
}

} // namespace Base
