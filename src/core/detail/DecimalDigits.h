// The decimal digits of a number, exact or shortest, for the number formats. Internal to core.
#pragma once

#include <array>
#include <cstdint>

namespace Fenwix::Detail {

struct Decimal;
Decimal FromExact(double value);

// A decimal number 0.d1d2...dn x 10^scale; no trailing zeros in the digits, zero has none.
struct Decimal {
    std::array<char, 800> digits;
    int count = 0;
    int scale = 0;
    bool negative = false;
    // When non-zero, only this many significant digits were asked of the binary value (the
    // last one rounded); RoundTo fetches every digit when that is not enough to decide.
    int fetched = 0;
    double source = 0;
    int shift = 0; // powers of ten applied since fetching (percent, thousands scaling)

    void Shift(int powers) {
        if (count > 0) {
            scale += powers;
        }
        shift += powers;
    }

    bool IsZero() const { return count == 0; }
    char At(int i) const { return i >= 0 && i < count ? digits[i] : '0'; }

    void Trim() {
        while (count > 0 && digits[count - 1] == '0') {
            --count;
        }
        if (count == 0) {
            scale = 0;
        }
    }

    // Keeps the first `keep` digits, rounding the midpoint away from zero.
    void RoundTo(int keep);
};

Decimal FromUnsigned(std::uint64_t value, bool negative);
Decimal FromSigned(std::int64_t value);
// The shortest digits that read back as the same value of the type.
Decimal FromShortest(float value);
Decimal FromShortest(double value);
// The first `digits` significant digits plus a margin; exact enough for most roundings, and
// RoundTo falls back to every digit when it cannot decide.
Decimal FromDouble(double value, int digits);
// `value` rounded to `decimals` fraction digits, midpoints away from zero.
Decimal FromFixed(double value, int decimals);

// An upper bound of the decimal scale of `value` (digits before the point).
int ScaleEstimate(double value);

} // namespace Fenwix::Detail
