#include "fenwix/core/detail/DecimalDigits.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace Fenwix::Detail {

namespace {

void ParseScientific(Decimal& d, const char* first, const char* last) {
    // "d.dddde+XX" as written by to_chars.
    d.count = 0;
    const char* p = first;
    int exponent = 0;
    for (; p < last && *p != 'e'; ++p) {
        if (*p >= '0' && *p <= '9') {
            d.digits[d.count++] = *p;
        }
    }
    if (p < last) {
        std::from_chars(p + 1 + (p[1] == '+'), last, exponent);
    }
    d.scale = exponent + 1;
    // Leading zero only for the value zero.
    if (d.count > 0 && d.digits[0] == '0') {
        d.count = 0;
    }
    d.Trim();
}

// The digits to_chars writes in scientific form: the shortest without a precision, else
// precision + 1 significant ones.
template <class F, class... Precision>
Decimal FromScientific(F value, Precision... precision) {
    Decimal d;
    d.negative = std::signbit(value);
    char buf[800];
    auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific, precision...);
    ParseScientific(d, buf, r.ptr);
    return d;
}

} // namespace

void Decimal::RoundTo(int keep) {
    // With fewer digits than exist, a digit string ending in exactly 5 at the cut may be
    // a rounding of the true value on either side of the midpoint.
    if (fetched > 0 && (keep >= fetched || (count == keep + 1 && keep >= 0 && digits[keep] == '5'))) {
        const int powers = shift;
        *this = FromExact(source);
        Shift(powers);
    }
    if (keep >= count) {
        return;
    }
    if (keep < 0) {
        count = 0;
        scale = 0;
        return;
    }
    bool up = digits[keep] >= '5';
    count = keep;
    if (up) {
        int i = keep - 1;
        while (i >= 0 && digits[i] == '9') {
            --i;
        }
        if (i < 0) {
            digits[0] = '1';
            count = 1;
            ++scale;
        } else {
            ++digits[i];
            count = i + 1;
        }
    }
    Trim();
}

Decimal FromUnsigned(std::uint64_t value, bool negative) {
    Decimal d;
    d.negative = negative;
    if (value != 0) {
        auto r = std::to_chars(d.digits.data(), d.digits.data() + d.digits.size(), value);
        d.count = static_cast<int>(r.ptr - d.digits.data());
        d.scale = d.count;
        d.Trim();
        if (d.count == 0) {
            d.scale = 0;
        }
    }
    return d;
}

Decimal FromSigned(std::int64_t value) {
    std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    return FromUnsigned(magnitude, value < 0);
}

Decimal FromShortest(float value) { return FromScientific(value); }

Decimal FromShortest(double value) { return FromScientific(value); }

// Every digit of the binary value (at most 767 significant digits for a double).
Decimal FromExact(double value) { return FromScientific(value, 770); }

Decimal FromDouble(double value, int digits) {
    const int wanted = digits + 20;
    if (wanted >= 767 || value == 0) {
        return FromExact(value);
    }
    Decimal d = FromScientific(value, wanted - 1);
    d.fetched = wanted;
    d.source = value;
    return d;
}

// A midpoint needs a binary fraction of at most decimals+1 bits, which then prints exactly
// with one more digit; any other value is already rounded right by to_chars (ties are the
// only case where its round-half-even differs).
Decimal FromFixed(double value, int decimals) {
    Decimal d;
    d.negative = std::signbit(value);
    const double magnitude = std::fabs(value);
    const double shifted = std::ldexp(magnitude, decimals + 1);
    const bool maybeMidpoint = shifted == std::floor(shifted);
    char buf[128];
    auto r = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::fixed,
                           maybeMidpoint ? decimals + 1 : decimals);
    int intDigits = -1;
    for (const char* p = buf; p < r.ptr; ++p) {
        if (*p == '.') {
            intDigits = d.count;
        } else if (d.count == 0 && *p == '0') {
            if (intDigits >= 0) {
                --d.scale; // leading zero after the point
            }
        } else {
            d.digits[d.count++] = *p;
        }
    }
    // Leading zeros before the point were skipped without counting; digits counted after
    // the first significant one give the scale.
    if (intDigits < 0) {
        intDigits = d.count;
    }
    d.scale += intDigits;
    d.Trim();
    if (maybeMidpoint) {
        d.RoundTo(d.scale + decimals);
    }
    return d;
}

int ScaleEstimate(double value) {
    int e2 = 0;
    std::frexp(value, &e2);
    return std::max(0, static_cast<int>(std::ceil(e2 * 0.30103)) + 1);
}

} // namespace Fenwix::Detail
