// UTF-8 encoding, the one text form inside the library.
#pragma once

#include "fenwix/Export.h"

#include <string>
#include <string_view>

namespace Base {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// Appends the code point's UTF-8 bytes; a surrogate or a value past U+10FFFF (which no UTF-8
// reader accepts) becomes U+FFFD instead.
FENWIX_API void AppendUtf8(std::string& out, char32_t c);

// ISO-8859-1 bytes are the first 256 code points.
FENWIX_API std::string Latin1ToUtf8(std::string_view latin1);

} // namespace Base
