#include "fenwix/fixedpoint/Fix64.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <ostream>
#include <system_error>

namespace Fenwix {

namespace {

// Shortest round-trip digits of a float or double, as the digit string and the decimal exponent
// of its first digit. to_chars never looks at the locale.
template <typename F>
void ShortestDigits(F value, std::string& digits, int& exponent, bool& negative) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
    negative = !text.empty() && text.front() == '-';
    if (negative) text.remove_prefix(1);
    const std::size_t e = text.find('e');
    digits.clear();
    for (char c : text.substr(0, e)) {
        if (c != '.') digits.push_back(c);
    }
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    exponent = std::atoi(std::string(text.substr(e + 1)).c_str());
}

// General-format text of a binary floating-point number: positional while the exponent is
// modest, otherwise "d.dddE+XX". `precision` is the type's usual digit count (7 for float, 15 for
// double): values with more integer digits than that and than their own digits switch to the
// exponent form, and so do values below 0.0001.
template <typename F>
std::string FormatGeneral(F value, int precision) {
    std::string digits;
    int exponent = 0;
    bool negative = false;
    ShortestDigits(value, digits, exponent, negative);
    std::string out;
    if (negative) out.push_back('-');
    if (digits == "0") {
        out.push_back('0');
        return out;
    }
    const int count = static_cast<int>(digits.size());
    int position = exponent + 1;  // digits before the decimal point
    const bool scientific = position > std::max(count, precision) || position < -3;
    if (scientific) position = 1;
    std::size_t next = 0;
    if (position > 0) {
        for (; position > 0; --position) out.push_back(next < digits.size() ? digits[next++] : '0');
    } else {
        out.push_back('0');
    }
    if (next < digits.size() || position < 0) {
        out.push_back('.');
        for (; position < 0; ++position) out.push_back('0');
        out.append(digits, next, std::string::npos);
    }
    if (scientific) {
        out.push_back('E');
        out.push_back(exponent < 0 ? '-' : '+');
        const int magnitude = std::abs(exponent);
        if (magnitude < 10) out.push_back('0');
        out += std::to_string(magnitude);
    }
    return out;
}

// Rounds to a whole number, ties to the even neighbour, keeping the sign of zero; independent
// of the floating-point environment's rounding mode.
double RoundHalfEven(double a) {
    if (!(std::fabs(a) < 4503599627370496.0)) return a;  // 2^52: already whole (or not a number)
    double whole = std::floor(a);
    const double fraction = a - whole;  // exact below 2^52
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(whole, 2.0) != 0.0)) whole += 1.0;
    return std::copysign(whole, a);
}

constexpr double kPowersOfTen[16] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                     1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

[[noreturn]] void ThrowFormat() { throw FormatException("Input string was not in a correct format."); }

[[noreturn]] void ThrowInt64Overflow() {
    throw OverflowException("Value was either too large or too small for an Int64.");
}

} // namespace

namespace FixedDetail {
void ThrowSqrtError() { throw ArithmeticException("sqrt error"); }
void ThrowSqrtOverflow() { throw ArithmeticException("Overflow"); }
void ThrowSqrtDivideByZero() { throw DivideByZeroException("Attempted to divide by zero."); }
void ThrowBadAsinInput(std::uint64_t magnitudeRaw) {
    const double value = static_cast<double>(magnitudeRaw) * (1.0 / 4096.0);
    throw ArithmeticException("Bad Asin Input:" + FormatGeneral(value, 15));
}
void ThrowTableIndex() { throw ArgumentOutOfRangeException("Index was outside the bounds of the array."); }
void ThrowRoundingDigits() {
    throw ArgumentOutOfRangeException("Rounding digits must be between 0 and 15, inclusive.");
}
} // namespace FixedDetail

std::string Fix64::ToString() const {
    const bool negative = m_rawValue < 0;
    const std::uint64_t magnitude = negative ? std::uint64_t{0} - static_cast<std::uint64_t>(m_rawValue)
                                             : static_cast<std::uint64_t>(m_rawValue);
    std::string out;
    if (negative) out.push_back('-');
    out += std::to_string(magnitude >> FRACTIONAL_PLACES);
    // n/4096 = n * 244140625 / 10^12: exactly twelve decimals.
    std::uint64_t fraction = (magnitude & (ONE - 1)) * 244140625u;
    if (fraction != 0) {
        char decimals[12];
        for (int d = 11; d >= 0; --d) {
            decimals[d] = static_cast<char>('0' + fraction % 10);
            fraction /= 10;
        }
        int used = 12;
        while (decimals[used - 1] == '0') --used;
        out.push_back('.');
        out.append(decimals, static_cast<std::size_t>(used));
    }
    return out;
}

std::string Fix64::ToStringRound(std::int32_t round) const {
    if (round < 0 || round > 15) FixedDetail::ThrowRoundingDigits();
    double value = static_cast<double>(static_cast<float>(*this));
    if (std::fabs(value) < 1e16) {
        const double scale = kPowersOfTen[round];
        value = RoundHalfEven(value * scale) / scale;
    }
    return FormatGeneral(static_cast<float>(value), 7);
}

Fix64 Fix64::FromDecimalString(std::string_view text) {
    std::size_t pos = 0;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }
    const std::size_t intStart = pos;
    while (pos < text.size() && IsDigit(text[pos])) ++pos;
    const std::string_view intDigits = text.substr(intStart, pos - intStart);
    std::string_view fracDigits;
    if (pos < text.size() && text[pos] == '.') {
        const std::size_t fracStart = ++pos;
        while (pos < text.size() && IsDigit(text[pos])) ++pos;
        fracDigits = text.substr(fracStart, pos - fracStart);
    }
    if (intDigits.empty() && fracDigits.empty()) ThrowFormat();
    std::int64_t exponent = 0;
    if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
        ++pos;
        bool negativeExponent = false;
        if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
            negativeExponent = text[pos] == '-';
            ++pos;
        }
        if (pos >= text.size() || !IsDigit(text[pos])) ThrowFormat();
        for (; pos < text.size() && IsDigit(text[pos]); ++pos) {
            // Far beyond any digit count: the value is then zero or out of range either way.
            if (exponent < 1000000000) exponent = exponent * 10 + (text[pos] - '0');
        }
        if (negativeExponent) exponent = -exponent;
    }
    if (pos != text.size()) ThrowFormat();

    // The digits as one sequence with the decimal point `point` places from its start.
    const std::size_t total = intDigits.size() + fracDigits.size();
    auto digitAt = [&](std::size_t i) -> int {
        return (i < intDigits.size() ? intDigits[i] : fracDigits[i - intDigits.size()]) - '0';
    };
    std::size_t first = 0;
    while (first < total && digitAt(first) == 0) ++first;
    if (first == total) return Zero;
    const std::int64_t point = static_cast<std::int64_t>(intDigits.size()) + exponent - static_cast<std::int64_t>(first);
    const std::int64_t significant = static_cast<std::int64_t>(total - first);
    // 10^16 * 4096 is already beyond 2^63.
    if (point > 16) ThrowInt64Overflow();

    std::uint64_t whole = 0;
    for (std::int64_t i = 0; i < point; ++i) {
        whole = whole * 10 + static_cast<std::uint64_t>(i < significant ? digitAt(first + static_cast<std::size_t>(i)) : 0);
    }
    // floor(fraction * 4096) by long multiplication from the last digit; leading zeros of the
    // fraction only divide the carry by ten each, so a few of them bring it to zero.
    std::uint64_t carry = 0;
    for (std::int64_t i = significant - 1; i >= std::max<std::int64_t>(point, 0); --i) {
        carry = (static_cast<std::uint64_t>(digitAt(first + static_cast<std::size_t>(i))) * 4096 + carry) / 10;
    }
    for (std::int64_t zeros = std::min<std::int64_t>(-point, 8); zeros > 0; --zeros) carry /= 10;

    const std::uint64_t limit = negative ? (std::uint64_t{1} << 63) : (std::uint64_t{1} << 63) - 1;
    if (whole > (std::uint64_t{1} << 51)) ThrowInt64Overflow();
    const std::uint64_t magnitude = whole * 4096 + carry;
    if (magnitude > limit) ThrowInt64Overflow();
    return Fix64(static_cast<std::int64_t>(negative ? std::uint64_t{0} - magnitude : magnitude));
}

std::ostream& operator<<(std::ostream& out, Fix64 value) { return out << value.ToString(); }

} // namespace Fenwix
