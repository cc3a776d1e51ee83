// Decoding file bytes to UTF-8 text for the loader's text reads; the decoders are the base
// layer's (fenwix/base/TextDecoding.h).
#pragma once

#include "fenwix/Export.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace Fenwix::Package {

enum class TextEncoding {
    UTF8,
    Unicode,          // UTF-16 little endian
    BigEndianUnicode, // UTF-16 big endian
    UTF32,            // UTF-32 little endian
    BigEndianUTF32,
    ASCII,            // bytes above 127 become '?'
    Latin1,
};

// Decodes every byte as `encoding` says (a byte-order mark is not special and stays in the
// text as U+FEFF). Invalid sequences become U+FFFD.
FENWIX_API std::string DecodeText(std::span<const std::uint8_t> bytes, TextEncoding encoding);

// Decodes as a text reader does: UTF-8 unless a leading UTF-8, UTF-16 or UTF-32 byte-order
// mark says otherwise (the mark is dropped), then splits at CR, LF and CR LF. A last line
// without an end is a line; an empty input has no lines.
FENWIX_API std::vector<std::string> SplitLines(std::span<const std::uint8_t> bytes);

} // namespace Fenwix::Package
