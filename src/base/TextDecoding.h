// Bytes of some text encoding to UTF-8, the one text form inside the library: the Unicode
// encodings and Latin-1 by our own decoders, the charsets web servers name by iconv.
#pragma once

#include "fenwix/Export.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace Base {

enum class Encoding {
    Utf8,
    Utf16LE,
    Utf16BE,
    Utf32LE,
    Utf32BE,
    Ascii,  // bytes above 127 become '?'
    Latin1, // ISO-8859-1
};

// Decodes every byte as `encoding` says (a byte-order mark is not special and stays in the
// text as U+FEFF). Invalid sequences become U+FFFD, a broken UTF-8 sequence one U+FFFD.
FENWIX_API std::string DecodeToUtf8(std::string_view bytes, Encoding encoding);

// The Unicode encoding a leading byte-order mark names, and the mark's length in bytes; none
// when the bytes start with no mark. FF FE 00 00 is read as UTF-32 little endian.
struct ByteOrderMark {
    Encoding encoding;
    std::size_t length;
};
FENWIX_API std::optional<ByteOrderMark> FindByteOrderMark(std::string_view bytes);

// The charset parameter of a Content-Type value, lower-cased and unquoted; empty when it names
// none.
FENWIX_API std::string CharsetOf(std::string_view contentType);

// `bytes` in `charset` (lower case, as CharsetOf gives it) as UTF-8. Empty, "utf-8" and
// "us-ascii" give the bytes unchanged; ISO-8859-1 is decoded by hand; only common web charsets
// go to iconv (ISO-8859-x, windows-125x, KOI8, the CJK ones, UTF-16/32): the name comes from a
// server, so it never picks an arbitrary converter. Bytes the charset cannot decode become
// U+FFFD; an unknown charset gives the bytes unchanged.
FENWIX_API std::string DecodeCharset(std::string_view charset, std::string_view bytes);

} // namespace Base
