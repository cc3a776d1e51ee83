#include "fenwix/package/TextEncoding.h"

namespace Fenwix::Package {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

void Append(std::string& out, char32_t cp) {
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        cp = kReplacement;
    }
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

void DecodeUtf8(std::span<const std::uint8_t> b, std::string& out) {
    out.reserve(out.size() + b.size());
    size_t i = 0;
    while (i < b.size()) {
        std::uint8_t c = b[i];
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        int length = 0;
        char32_t cp = 0, min = 0;
        if ((c & 0xE0) == 0xC0) { length = 2; cp = c & 0x1F; min = 0x80; }
        else if ((c & 0xF0) == 0xE0) { length = 3; cp = c & 0x0F; min = 0x800; }
        else if ((c & 0xF8) == 0xF0) { length = 4; cp = c & 0x07; min = 0x10000; }
        int k = 1;
        if (length > 0) {
            for (; k < length && i + k < b.size() && (b[i + k] & 0xC0) == 0x80; ++k) {
                cp = (cp << 6) | (b[i + k] & 0x3F);
            }
        }
        if (length == 0) {
            Append(out, kReplacement);
            i += 1;
        } else if (k < length || cp < min) {
            // One replacement for the broken sequence, then resume at the byte that broke it.
            Append(out, kReplacement);
            i += k;
        } else {
            Append(out, cp);
            i += length;
        }
    }
}

void DecodeUtf16(std::span<const std::uint8_t> b, bool bigEndian, std::string& out) {
    auto unit = [&](size_t i) -> char32_t {
        return bigEndian ? (b[i] << 8) | b[i + 1] : b[i] | (b[i + 1] << 8);
    };
    size_t i = 0;
    while (i + 1 < b.size()) {
        char32_t u = unit(i);
        i += 2;
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < b.size()) {
            char32_t low = unit(i);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                Append(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                i += 2;
                continue;
            }
        }
        Append(out, u);
    }
    if (i < b.size()) {
        Append(out, kReplacement);
    }
}

void DecodeUtf32(std::span<const std::uint8_t> b, bool bigEndian, std::string& out) {
    size_t i = 0;
    for (; i + 3 < b.size(); i += 4) {
        char32_t cp = bigEndian ? (char32_t(b[i]) << 24) | (b[i + 1] << 16) | (b[i + 2] << 8) | b[i + 3]
                                : b[i] | (b[i + 1] << 8) | (b[i + 2] << 16) | (char32_t(b[i + 3]) << 24);
        Append(out, cp);
    }
    if (i < b.size()) {
        Append(out, kReplacement);
    }
}

bool StartsWith(std::span<const std::uint8_t> b, std::initializer_list<std::uint8_t> mark) {
    if (b.size() < mark.size()) return false;
    size_t i = 0;
    for (auto m : mark) {
        if (b[i++] != m) return false;
    }
    return true;
}

} // namespace

std::string DecodeText(std::span<const std::uint8_t> bytes, TextEncoding encoding) {
    std::string out;
    switch (encoding) {
    case TextEncoding::UTF8: DecodeUtf8(bytes, out); break;
    case TextEncoding::Unicode: DecodeUtf16(bytes, false, out); break;
    case TextEncoding::BigEndianUnicode: DecodeUtf16(bytes, true, out); break;
    case TextEncoding::UTF32: DecodeUtf32(bytes, false, out); break;
    case TextEncoding::BigEndianUTF32: DecodeUtf32(bytes, true, out); break;
    case TextEncoding::ASCII:
        for (auto c : bytes) out += c < 0x80 ? static_cast<char>(c) : '?';
        break;
    case TextEncoding::Latin1:
        for (auto c : bytes) Append(out, c);
        break;
    }
    return out;
}

std::vector<std::string> SplitLines(std::span<const std::uint8_t> bytes) {
    std::string text;
    if (StartsWith(bytes, {0xEF, 0xBB, 0xBF})) {
        DecodeUtf8(bytes.subspan(3), text);
    } else if (StartsWith(bytes, {0xFF, 0xFE, 0x00, 0x00})) {
        DecodeUtf32(bytes.subspan(4), false, text);
    } else if (StartsWith(bytes, {0x00, 0x00, 0xFE, 0xFF})) {
        DecodeUtf32(bytes.subspan(4), true, text);
    } else if (StartsWith(bytes, {0xFF, 0xFE})) {
        DecodeUtf16(bytes.subspan(2), false, text);
    } else if (StartsWith(bytes, {0xFE, 0xFF})) {
        DecodeUtf16(bytes.subspan(2), true, text);
    } else {
        DecodeUtf8(bytes, text);
    }
    std::vector<std::string> lines;
    size_t start = 0;
    size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(text.substr(start, i - start));
            i += (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
            start = i;
        } else {
            ++i;
        }
    }
    if (start < text.size()) {
        lines.push_back(text.substr(start));
    }
    return lines;
}

} // namespace Fenwix::Package
