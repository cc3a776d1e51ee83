// The mobile SDK's compact JSON: no white space, members in the order given, and every
// character outside printable ASCII escaped, so the text crosses to Java and into logs as plain
// ASCII whatever the game put in it.
#pragma once

#include "fenwix/Export.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Fenwix {

struct FENWIX_API CompactJson {
    // A JSON string: \" \\ \b \f \n \r \t, other characters outside 32-126 as \u and four
    // lower-case hex digits of their UTF-16 units (a broken UTF-8 byte counts as U+FFFD).
    static std::string Quote(std::string_view text);
    // ["a","b"]; null for no array.
    static std::string Array(const std::optional<std::vector<std::string>>& items);
    // {"k":"v",...} in the order given.
    static std::string Object(const std::vector<std::pair<std::string, std::string>>& members);
};

} // namespace Fenwix
