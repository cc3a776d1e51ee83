// The number formats behind format items: standard specifiers ("F2", "X8", "G") and custom
// patterns ("#,##0.00;(0)"). Internal to core; docs in core/Format.h.
#pragma once

#include "fenwix/core/TextForm.h"
#include "fenwix/core/detail/DecimalDigits.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace Fenwix::Detail {

// An integer argument (signed or unsigned) with its format specifier.
void AppendIntegerNumber(std::string& out, const FormatArg& arg, std::string_view specText);
void AppendFloatingNumber(std::string& out, float value, std::string_view specText);
void AppendFloatingNumber(std::string& out, double value, std::string_view specText);

// Lowercase or uppercase hexadecimal digits, at least `precision` of them.
void AppendHex(std::string& out, std::uint64_t bits, int precision, bool upper);

// 'E' or 'e', the sign (always '-' for negatives, '+' when asked), at least `minDigits` digits.
void AppendExponent(std::string& out, char e, int exponent, int minDigits, bool plusSign);

// A custom pattern, applied to the exact digits of the number (NumberPattern.cpp).
void AppendPattern(std::string& out, Decimal d, std::string_view specText);

} // namespace Fenwix::Detail
