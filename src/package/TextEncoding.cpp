/*
 * Turns raw file bytes into UTF-8 strings by viewing them as characters and handing them to the
 * base decoders. DecodeText takes the encoding from its caller, while SplitLines picks one from
 * the leading mark and cuts lines only after decoding.
 */
#include "fenwix/package/TextEncoding.h"

#include "fenwix/base/TextDecoding.h"

#include <string_view>

namespace Fenwix::Package {

namespace {

// The view borrows the caller's bytes, so it must not outlive them.
std::string_view AsText(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

Base::Encoding ToBase(TextEncoding encoding) {
    switch (encoding) {
    case TextEncoding::UTF8: return Base::Encoding::Utf8;
    case TextEncoding::Unicode: return Base::Encoding::Utf16LE;
    case TextEncoding::BigEndianUnicode: return Base::Encoding::Utf16BE;
    case TextEncoding::UTF32: return Base::Encoding::Utf32LE;
    case TextEncoding::BigEndianUTF32: return Base::Encoding::Utf32BE;
    case TextEncoding::ASCII: return Base::Encoding::Ascii;
    case TextEncoding::Latin1: return Base::Encoding::Latin1;
    }
    // Reached only by a value outside the enumerators, such as a cast integer.
    return Base::Encoding::Utf8;
}

} // namespace

std::string DecodeText(std::span<const std::uint8_t> bytes, TextEncoding encoding) {
    return Base::DecodeToUtf8(AsText(bytes), ToBase(encoding));
}

std::vector<std::string> SplitLines(std::span<const std::uint8_t> bytes) {
    std::string_view raw = AsText(bytes);
    std::string text;
    if (auto mark = Base::FindByteOrderMark(raw)) {
        text = Base::DecodeToUtf8(raw.substr(mark->length), mark->encoding);
    } else {
        text = Base::DecodeToUtf8(raw, Base::Encoding::Utf8);
    }
    std::vector<std::string> lines;
    size_t start = 0;
    size_t i = 0;
    // The decoded text is split, not the raw bytes: in UTF-16 a 0x0A byte can be half of another
    // character.
    while (i < text.size()) {
        char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(text.substr(start, i - start));
            // CR LF is skipped as one end, so "a\r\n\nb" gives "a", "" and "b".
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
