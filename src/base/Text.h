// ASCII text helpers. Protocol and file-format names (header names, charsets, package entry
// names) compare without case only over ASCII; locale-aware case would make "I" and "i" differ
// by the user's language.
#pragma once

#include "fenwix/Export.h"

#include <string>
#include <string_view>

namespace Base {

constexpr char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

FENWIX_API std::string ToLowerAscii(std::string_view s);
FENWIX_API std::string ToUpperAscii(std::string_view s);

FENWIX_API bool EqualsNoCase(std::string_view a, std::string_view b);
FENWIX_API bool StartsWithNoCase(std::string_view s, std::string_view prefix);

// Without the spaces, tabs, carriage returns and line feeds at both ends.
FENWIX_API std::string_view Trim(std::string_view s);

} // namespace Base
