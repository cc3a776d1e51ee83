#include "fenwix/base/TextDecoding.h"

#include "fenwix/base/Text.h"
#include "fenwix/base/Utf8.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <vector>

namespace Base {

namespace {

using Byte = std::uint8_t;

Byte At(std::string_view b, size_t i) { return static_cast<Byte>(b[i]); }

void DecodeUtf8(std::string_view b, std::string& out) {
    out.reserve(out.size() + b.size());
    size_t i = 0;
    while (i < b.size()) {
        Byte c = At(b, i);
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
            for (; k < length && i + k < b.size() && (At(b, i + k) & 0xC0) == 0x80; ++k) {
                cp = (cp << 6) | (At(b, i + k) & 0x3F);
            }
        }
        if (length == 0) {
            AppendUtf8(out, kReplacementCharacter);
            i += 1;
        } else if (k < length || cp < min) {
            // One replacement for the broken sequence, then resume at the byte that broke it.
            AppendUtf8(out, kReplacementCharacter);
            i += k;
        } else {
            AppendUtf8(out, cp);
            i += length;
        }
    }
}

void DecodeUtf16(std::string_view b, bool bigEndian, std::string& out) {
    auto unit = [&](size_t i) -> char32_t {
        return bigEndian ? (At(b, i) << 8) | At(b, i + 1) : At(b, i) | (At(b, i + 1) << 8);
    };
    size_t i = 0;
    while (i + 1 < b.size()) {
        char32_t u = unit(i);
        i += 2;
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < b.size()) {
            char32_t low = unit(i);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                i += 2;
                continue;
            }
        }
        AppendUtf8(out, u); // a lone surrogate becomes U+FFFD there
    }
    if (i < b.size()) {
        AppendUtf8(out, kReplacementCharacter);
    }
}

void DecodeUtf32(std::string_view b, bool bigEndian, std::string& out) {
    size_t i = 0;
    for (; i + 3 < b.size(); i += 4) {
        char32_t cp = bigEndian ? (char32_t(At(b, i)) << 24) | (At(b, i + 1) << 16) | (At(b, i + 2) << 8) | At(b, i + 3)
                                : At(b, i) | (At(b, i + 1) << 8) | (At(b, i + 2) << 16) | (char32_t(At(b, i + 3)) << 24);
        AppendUtf8(out, cp);
    }
    if (i < b.size()) {
        AppendUtf8(out, kReplacementCharacter);
    }
}

// Converts with iconv; a byte the charset cannot decode becomes U+FFFD. None when iconv does
// not know the charset.
std::optional<std::string> IconvToUtf8(const std::string& charset, std::string_view in) {
    iconv_t cd = iconv_open("UTF-8", charset.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return std::nullopt;
    }
    std::string out;
    std::vector<char> input(in.begin(), in.end());
    char* src = input.data();
    size_t srcLeft = input.size();
    char buffer[4096];
    while (srcLeft > 0) {
        char* dst = buffer;
        size_t dstLeft = sizeof buffer;
        size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        out.append(buffer, sizeof buffer - dstLeft);
        if (r == static_cast<size_t>(-1)) {
            if (errno == E2BIG) {
                continue;
            }
            // EILSEQ or a truncated sequence at the end: replace one byte and go on.
            out.append("\xEF\xBF\xBD");
            ++src;
            --srcLeft;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    iconv_close(cd);
    return out;
}

bool IsKnownCharset(std::string_view charset) {
    static constexpr std::string_view kNames[] = {
        "iso-8859-2", "iso-8859-3", "iso-8859-4", "iso-8859-5", "iso-8859-6", "iso-8859-7",
        "iso-8859-8", "iso-8859-9", "iso-8859-10", "iso-8859-13", "iso-8859-14", "iso-8859-15",
        "iso-8859-16", "windows-1250", "windows-1251", "windows-1252", "windows-1253",
        "windows-1254", "windows-1255", "windows-1256", "windows-1257", "windows-1258",
        "cp1250", "cp1251", "cp1252", "koi8-r", "koi8-u", "shift_jis", "euc-jp", "euc-kr",
        "gbk", "gb2312", "gb18030", "big5", "utf-16", "utf-16le", "utf-16be", "utf-32",
        "utf-32le", "utf-32be",
    };
    return std::find(std::begin(kNames), std::end(kNames), charset) != std::end(kNames);
}

bool StartsWith(std::string_view b, std::string_view mark) { return b.substr(0, mark.size()) == mark; }

} // namespace

std::string DecodeToUtf8(std::string_view bytes, Encoding encoding) {
    std::string out;
    switch (encoding) {
    case Encoding::Utf8: DecodeUtf8(bytes, out); break;
    case Encoding::Utf16LE: DecodeUtf16(bytes, false, out); break;
    case Encoding::Utf16BE: DecodeUtf16(bytes, true, out); break;
    case Encoding::Utf32LE: DecodeUtf32(bytes, false, out); break;
    case Encoding::Utf32BE: DecodeUtf32(bytes, true, out); break;
    case Encoding::Ascii:
        out.reserve(bytes.size());
        for (char c : bytes) out += static_cast<Byte>(c) < 0x80 ? c : '?';
        break;
    case Encoding::Latin1: out = Latin1ToUtf8(bytes); break;
    }
    return out;
}

std::optional<ByteOrderMark> FindByteOrderMark(std::string_view bytes) {
    using namespace std::string_view_literals;
    // UTF-32 little endian first: its mark starts with that of UTF-16 little endian.
    static constexpr std::pair<std::string_view, Encoding> kMarks[] = {
        {"\xEF\xBB\xBF"sv, Encoding::Utf8},
        {"\xFF\xFE\x00\x00"sv, Encoding::Utf32LE},
        {"\x00\x00\xFE\xFF"sv, Encoding::Utf32BE},
        {"\xFF\xFE"sv, Encoding::Utf16LE},
        {"\xFE\xFF"sv, Encoding::Utf16BE},
    };
    for (const auto& [mark, encoding] : kMarks) {
        if (StartsWith(bytes, mark)) {
            return ByteOrderMark{encoding, mark.size()};
        }
    }
    return std::nullopt;
}

std::string CharsetOf(std::string_view contentType) {
    size_t pos = 0;
    while ((pos = contentType.find(';', pos)) != std::string_view::npos) {
        ++pos;
        std::string_view param = contentType.substr(pos);
        size_t end = param.find(';');
        param = Trim(param.substr(0, end));
        size_t eq = param.find('=');
        if (eq == std::string_view::npos || !EqualsNoCase(Trim(param.substr(0, eq)), "charset")) {
            continue;
        }
        std::string_view value = Trim(param.substr(eq + 1));
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
            value = value.substr(1, value.size() - 2);
        }
        return ToLowerAscii(value);
    }
    return {};
}

std::string DecodeCharset(std::string_view charset, std::string_view bytes) {
    if (charset.empty() || charset == "utf-8" || charset == "utf8" || charset == "us-ascii") {
        return std::string(bytes);
    }
    if (charset == "iso-8859-1" || charset == "latin1" || charset == "iso8859-1" || charset == "l1") {
        return Latin1ToUtf8(bytes);
    }
    if (IsKnownCharset(charset)) {
        if (auto converted = IconvToUtf8(std::string(charset), bytes)) {
            return *converted;
        }
    }
    return std::string(bytes);
}

} // namespace Base
