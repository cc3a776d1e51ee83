// ASCII text helpers. Protocol and file-format names (header names, charsets, package entry
// names) compare without case only over ASCII; locale-aware case would make "I" and "i" differ
// by the user's language.
#pragma once

#include <string>
#include <string_view>

namespace Base {

constexpr char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string ToLowerAscii(std::string_view s);
std::string ToUpperAscii(std::string_view s);

bool EqualsNoCase(std::string_view a, std::string_view b);
bool StartsWithNoCase(std::string_view s, std::string_view prefix);

// Without the spaces, tabs, carriage returns and line feeds at both ends.
std::string_view Trim(std::string_view s);

} // namespace Base
