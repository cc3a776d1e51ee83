// JSON string escaping, one writer for every layer that writes JSON by hand (request bodies,
// records for Java, the mobile SDK's texts).
#pragma once

#include "fenwix/Export.h"

#include <string>
#include <string_view>

namespace Base {

// What becomes a \u escape besides the control characters U+0000-U+001F.
enum class JsonEscapes {
    // Nothing more: every other byte, UTF-8 among them, goes as it is.
    ControlsOnly,
    // DEL and every code point past ASCII too, as their UTF-16 units, so the text is printable
    // ASCII; a byte that starts no valid UTF-8 sequence counts as U+FFFD.
    AllButPrintableAscii,
};

// Appends `text` as the inside of a JSON string, without the quotes: \" \\ \b \f \n \r \t, the
// other escapes as \u and four lower-case hex digits.
FENWIX_API void AppendJsonEscaped(std::string& out, std::string_view text,
                                  JsonEscapes escapes = JsonEscapes::ControlsOnly);

// The same between double quotes.
FENWIX_API void AppendJsonString(std::string& out, std::string_view text,
                                 JsonEscapes escapes = JsonEscapes::ControlsOnly);

} // namespace Base
