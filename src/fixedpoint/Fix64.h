// Deterministic fixed-point numbers for game code: a signed value with 12 fractional bits held in
// one 64-bit integer. Every result is a pure function of the raw integers involved, so two devices
// that run the same operations on the same values get the same bits. Integer overflow wraps
// around (two's complement) and never traps; division and remainder by zero do not raise.
//
// The types live in namespace Fenwix so that the library's exported symbols cannot clash with a
// game's own; game code can name them without it, as Fix64, FixVector2 and FixVector3 (define
// FENWIX_NO_GLOBAL_FIXEDPOINT to keep the global names free).
#pragma once

#include "fenwix/Export.h"

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <type_traits>

#include "fenwix/core/Errors.h"

namespace Fenwix {

class Fix64;
struct Fix64TestAccess;  // lets the unit tests reach the private table lookup

// Raw-integer helpers shared by the fixed-point types. Signed overflow is undefined in C++, so the
// wrapping operations go through unsigned arithmetic, which wraps by definition.
namespace FixedDetail {
constexpr std::int64_t Add(std::int64_t a, std::int64_t b) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}
constexpr std::int64_t Sub(std::int64_t a, std::int64_t b) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b));
}
constexpr std::int64_t Mul(std::int64_t a, std::int64_t b) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) * static_cast<std::uint64_t>(b));
}
constexpr std::int64_t Neg(std::int64_t a) {
    return static_cast<std::int64_t>(std::uint64_t{0} - static_cast<std::uint64_t>(a));
}
// Shift counts are taken modulo 64, as the 64-bit shift instructions of the game's original
// runtime do; a count of 64 or more is otherwise undefined in C++.
constexpr std::int64_t Shl(std::int64_t a, std::int32_t n) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) << (n & 63));
}
constexpr std::int64_t Shr(std::int64_t a, std::int32_t n) { return a >> (n & 63); }  // arithmetic
// Truncating division; the most negative value divided by -1 wraps to itself instead of
// trapping. b must not be 0.
constexpr std::int64_t Div(std::int64_t a, std::int64_t b) { return b == -1 ? Neg(a) : a / b; }

// Error paths, out of line so the arithmetic stays small enough to inline.
[[noreturn]] FENWIX_API void ThrowSqrtError();
[[noreturn]] FENWIX_API void ThrowSqrtOverflow();
[[noreturn]] FENWIX_API void ThrowSqrtDivideByZero();
[[noreturn]] FENWIX_API void ThrowBadAsinInput(std::uint64_t magnitudeRaw);
[[noreturn]] FENWIX_API void ThrowTableIndex();
[[noreturn]] FENWIX_API void ThrowRoundingDigits();

// float/double to integer with a defined result everywhere: truncation toward zero, saturated at
// the 64-bit range, NaN giving 0 (what ARM64 devices do natively).
constexpr std::int64_t SaturatingTruncate(double t) {
    if (!(t == t)) return 0;
    if (t >= 9223372036854775808.0) return INT64_MAX;
    if (t < -9223372036854775808.0) return INT64_MIN;
    return static_cast<std::int64_t>(t);
}
} // namespace FixedDetail

// A fixed-point number: the value times 4096 in a signed 64-bit integer.
class FENWIX_API Fix64 {
public:
    static constexpr std::int32_t FRACTIONAL_PLACES = 12;
    static constexpr std::int64_t ONE = 4096;
    static constexpr std::int64_t Pi = 12868;
    static constexpr std::int64_t PiTimes2 = 25736;

    static const Fix64 One;        // raw 4096
    static const Fix64 Zero;       // raw 0
    static const Fix64 PI;         // raw 12868
    static const Fix64 PITimes2;   // raw 25736
    static const Fix64 PIOver180;  // raw 72 (pi/180 * 4096 is 71.49; results depend on 72)

    // The value of raw 1, as exact decimal text (C++ has no decimal type).
    static constexpr std::string_view Precision = "0.000244140625";

    // Sine of 0..90 whole degrees times 4096. These are the table's own values, not all of them
    // the rounded sine (entry 2 is 142, entry 16 is 1128); results depend on them bit for bit.
    static constexpr std::int32_t SIN_TABLE[91] = {
        0,    71,   142,  214,  285,  357,  428,  499,  570,  641,  711,  781,  851,  921,
        990,  1060, 1128, 1197, 1265, 1333, 1400, 1468, 1534, 1600, 1665, 1730, 1795, 1859,
        1922, 1985, 2048, 2109, 2170, 2230, 2290, 2349, 2407, 2464, 2521, 2577, 2632, 2686,
        2740, 2793, 2845, 2896, 2946, 2995, 3043, 3091, 3137, 3183, 3227, 3271, 3313, 3355,
        3395, 3434, 3473, 3510, 3547, 3582, 3616, 3649, 3681, 3712, 3741, 3770, 3797, 3823,
        3849, 3872, 3895, 3917, 3937, 3956, 3974, 3991, 4006, 4020, 4033, 4045, 4056, 4065,
        4073, 4080, 4086, 4090, 4093, 4095, 4096};

    constexpr Fix64() = default;
    // From a raw value, unchanged. Note that a 32-bit integer selects the scaling constructor
    // below: Fix64(int64_t{3}) is 3/4096, Fix64(3) is 3.
    constexpr explicit Fix64(std::int64_t rawValue) : m_rawValue(rawValue) {}
    // From a whole number n: raw n * 4096.
    constexpr explicit Fix64(std::int32_t value) : m_rawValue(std::int64_t{value} * ONE) {}
    // value * 4096 in single precision, truncated toward zero (saturated outside the range).
    constexpr explicit Fix64(float value)
        : m_rawValue(FixedDetail::SaturatingTruncate(static_cast<double>(value * 4096.0f))) {}
    // value * 4096 in double precision, truncated toward zero (saturated outside the range).
    constexpr explicit Fix64(double value) : m_rawValue(FixedDetail::SaturatingTruncate(value * 4096.0)) {}

    static constexpr Fix64 FromRaw(std::int64_t rawValue) { return Fix64(rawValue); }
    // The conversion of a 64-bit integer n: raw n << 12 (wrapping).
    static constexpr Fix64 FromInt64(std::int64_t value) { return Fix64(FixedDetail::Shl(value, 12)); }
    // Exact conversion of decimal text ("-12.345", "1e-3"; '.' whatever the locale): the value
    // times 4096, truncated toward zero. Throws FormatException for anything else and
    // OverflowException when the result does not fit 64 bits.
    static Fix64 FromDecimalString(std::string_view text);

    constexpr std::int64_t RawValue() const { return m_rawValue; }

    // raw >> 12, so -1.5 gives -2.
    constexpr explicit operator std::int64_t() const { return m_rawValue >> FRACTIONAL_PLACES; }
    constexpr explicit operator float() const {
        return static_cast<float>(m_rawValue) * (1.0f / 4096.0f);
    }
    constexpr explicit operator double() const {
        return static_cast<double>(m_rawValue) * (1.0 / 4096.0);
    }
    // The exact value raw / 4096 as decimal text; the same text as ToString().
    std::string ToDecimalString() const { return ToString(); }

    template <typename T>
    constexpr bool Equals(const T& other) const {
        if constexpr (std::is_same_v<T, Fix64>) return m_rawValue == other.m_rawValue;
        else return false;
    }
    // Low 32 bits of the raw value XOR its high 32 bits.
    constexpr std::int32_t GetHashCode() const {
        const auto u = static_cast<std::uint64_t>(m_rawValue);
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(u ^ (u >> 32)));
    }
    constexpr std::int32_t CompareTo(Fix64 other) const {
        return m_rawValue < other.m_rawValue ? -1 : (m_rawValue > other.m_rawValue ? 1 : 0);
    }

    // The exact decimal value (at most 12 decimals, no trailing zeros), '.' as separator.
    std::string ToString() const;
    // The value as a float, rounded to `round` decimals (0..15, ties to even), written as the
    // shortest text that reads back as the same float. Throws ArgumentOutOfRangeException for
    // other digit counts.
    std::string ToStringRound(std::int32_t round) const;

    // -1, 0 or 1.
    static constexpr std::int32_t Sign(Fix64 value) {
        return value.m_rawValue < 0 ? -1 : (value.m_rawValue == 0 ? 0 : 1);
    }
    // Magnitude; the most negative value wraps to itself.
    static constexpr Fix64 Abs(Fix64 value) {
        return Fix64(value.m_rawValue < 0 ? FixedDetail::Neg(value.m_rawValue) : value.m_rawValue);
    }
    static constexpr Fix64 Floor(Fix64 value) { return Fix64(value.m_rawValue & ~(ONE - 1)); }
    static constexpr Fix64 Ceiling(Fix64 value) {
        if ((value.m_rawValue & (ONE - 1)) == 0) return value;
        return Fix64(FixedDetail::Add(Floor(value).m_rawValue, ONE));
    }
    // x to the power y by repeated squaring. Exponent 0 gives One; a negative exponent gives
    // One / Pow(x, -y).
    static constexpr Fix64 Pow(Fix64 x, std::int32_t y);
    // Newton's iteration from (raw + 4096) / 2, a count chosen by the size of f. Throws
    // ArithmeticException "sqrt error" for a negative f and "Overflow" when the estimate
    // wrapped negative.
    static constexpr Fix64 Sqrt(Fix64 f);
    static constexpr Fix64 Sqrt(Fix64 f, std::int32_t numberIterations);
    // Table-driven trigonometry on angles in radians (raw 25736 is a full turn).
    static constexpr Fix64 Sin(Fix64 i);
    static constexpr Fix64 Cos(Fix64 i);
    static constexpr Fix64 Tan(Fix64 i);
    // Throws ArithmeticException "Bad Asin Input:<value>" for a magnitude above 1.
    static constexpr Fix64 Asin(Fix64 F);
    static constexpr Fix64 Atan(Fix64 F);
    // Angle of the point (x = F2, y = F1).
    static constexpr Fix64 Atan2(Fix64 F1, Fix64 F2);

private:
    friend struct Fix64TestAccess;

    static constexpr Fix64 PowPositive(Fix64 x, std::uint32_t y);
    // Table entry i moved by j tenths of the step to the next entry; i and j are plain integers
    // carried as raw values, and so is the result.
    static constexpr Fix64 sin_lookup(Fix64 i, Fix64 j);

    std::int64_t m_rawValue = 0;
};

// Game code stores and sends these as their raw 8 bytes.
static_assert(sizeof(Fix64) == 8 && std::is_trivially_copyable_v<Fix64> && std::is_standard_layout_v<Fix64>);

inline constexpr Fix64 Fix64::One{Fix64::ONE};
inline constexpr Fix64 Fix64::Zero{};
inline constexpr Fix64 Fix64::PI{Fix64::Pi};
inline constexpr Fix64 Fix64::PITimes2{Fix64::PiTimes2};
inline constexpr Fix64 Fix64::PIOver180{std::int64_t{72}};

// Arithmetic. Mixed operands are converted to Fix64 first (an integer n becomes n << 12, a float
// or double is scaled and truncated) and keep their written order.
constexpr Fix64 operator+(Fix64 x, Fix64 y) { return Fix64(FixedDetail::Add(x.RawValue(), y.RawValue())); }
constexpr Fix64 operator-(Fix64 x, Fix64 y) { return Fix64(FixedDetail::Sub(x.RawValue(), y.RawValue())); }
constexpr Fix64 operator*(Fix64 x, Fix64 y) {
    return Fix64(FixedDetail::Shr(FixedDetail::Mul(x.RawValue(), y.RawValue()), Fix64::FRACTIONAL_PLACES));
}
// (rx << 12) / ry; a zero divisor gives zero.
constexpr Fix64 operator/(Fix64 x, Fix64 y) {
    if (y.RawValue() == 0) return Fix64::Zero;
    return Fix64(FixedDetail::Div(FixedDetail::Shl(x.RawValue(), Fix64::FRACTIONAL_PLACES), y.RawValue()));
}
// rx - (rx / ry) * ry; a zero divisor gives x.
constexpr Fix64 operator%(Fix64 x, Fix64 y) {
    if (y.RawValue() == 0) return x;
    if (y.RawValue() == -1) return Fix64::Zero;
    return Fix64(x.RawValue() % y.RawValue());
}
constexpr Fix64 operator-(Fix64 x) { return Fix64(FixedDetail::Neg(x.RawValue())); }
constexpr Fix64 operator<<(Fix64 x, std::int32_t n) { return Fix64(FixedDetail::Shl(x.RawValue(), n)); }
constexpr Fix64 operator>>(Fix64 x, std::int32_t n) { return Fix64(FixedDetail::Shr(x.RawValue(), n)); }

constexpr Fix64 operator+(Fix64 x, std::int32_t y) { return x + Fix64(y); }
constexpr Fix64 operator+(std::int32_t x, Fix64 y) { return Fix64(x) + y; }
constexpr Fix64 operator+(Fix64 x, float y) { return x + Fix64(y); }
constexpr Fix64 operator+(float x, Fix64 y) { return Fix64(x) + y; }
constexpr Fix64 operator+(Fix64 x, double y) { return x + Fix64(y); }
constexpr Fix64 operator+(double x, Fix64 y) { return Fix64(x) + y; }
constexpr Fix64 operator-(Fix64 x, std::int32_t y) { return x - Fix64(y); }
constexpr Fix64 operator-(std::int32_t x, Fix64 y) { return Fix64(x) - y; }
constexpr Fix64 operator-(Fix64 x, float y) { return x - Fix64(y); }
constexpr Fix64 operator-(float x, Fix64 y) { return Fix64(x) - y; }
constexpr Fix64 operator-(Fix64 x, double y) { return x - Fix64(y); }
constexpr Fix64 operator-(double x, Fix64 y) { return Fix64(x) - y; }
constexpr Fix64 operator*(Fix64 x, std::int32_t y) { return x * Fix64(y); }
constexpr Fix64 operator*(std::int32_t x, Fix64 y) { return Fix64(x) * y; }
constexpr Fix64 operator*(Fix64 x, float y) { return x * Fix64(y); }
constexpr Fix64 operator*(float x, Fix64 y) { return Fix64(x) * y; }
constexpr Fix64 operator*(Fix64 x, double y) { return x * Fix64(y); }
constexpr Fix64 operator*(double x, Fix64 y) { return Fix64(x) * y; }
constexpr Fix64 operator/(Fix64 x, std::int32_t y) { return x / Fix64(y); }
constexpr Fix64 operator/(std::int32_t x, Fix64 y) { return Fix64(x) / y; }
constexpr Fix64 operator/(Fix64 x, float y) { return x / Fix64(y); }
constexpr Fix64 operator/(float x, Fix64 y) { return Fix64(x) / y; }
constexpr Fix64 operator/(Fix64 x, double y) { return x / Fix64(y); }
constexpr Fix64 operator/(double x, Fix64 y) { return Fix64(x) / y; }

template <typename T>
constexpr Fix64& operator+=(Fix64& x, T y) { return x = x + y; }
template <typename T>
constexpr Fix64& operator-=(Fix64& x, T y) { return x = x - y; }
template <typename T>
constexpr Fix64& operator*=(Fix64& x, T y) { return x = x * y; }
template <typename T>
constexpr Fix64& operator/=(Fix64& x, T y) { return x = x / y; }
constexpr Fix64& operator%=(Fix64& x, Fix64 y) { return x = x % y; }

// Comparisons are on raw values; an integer or float on the right is converted as above.
constexpr bool operator==(Fix64 x, Fix64 y) { return x.RawValue() == y.RawValue(); }
constexpr bool operator!=(Fix64 x, Fix64 y) { return x.RawValue() != y.RawValue(); }
constexpr bool operator<(Fix64 x, Fix64 y) { return x.RawValue() < y.RawValue(); }
constexpr bool operator>(Fix64 x, Fix64 y) { return x.RawValue() > y.RawValue(); }
constexpr bool operator<=(Fix64 x, Fix64 y) { return x.RawValue() <= y.RawValue(); }
constexpr bool operator>=(Fix64 x, Fix64 y) { return x.RawValue() >= y.RawValue(); }
constexpr bool operator<(Fix64 x, std::int32_t y) { return x < Fix64(y); }
constexpr bool operator>(Fix64 x, std::int32_t y) { return x > Fix64(y); }
constexpr bool operator<(Fix64 x, float y) { return x < Fix64(y); }
constexpr bool operator>(Fix64 x, float y) { return x > Fix64(y); }

// Writes ToString().
FENWIX_API std::ostream& operator<<(std::ostream& out, Fix64 value);

// ---- class-level functions ----

constexpr Fix64 Fix64::PowPositive(Fix64 x, std::uint32_t y) {
    if (y == 1) return x;
    const Fix64 t = PowPositive(x, y / 2);
    return (y % 2 == 0) ? t * t : (t * x) * t;
}

constexpr Fix64 Fix64::Pow(Fix64 x, std::int32_t y) {
    if (y == 0) return One;
    if (y < 0) return One / PowPositive(x, std::uint32_t{0} - static_cast<std::uint32_t>(y));
    return PowPositive(x, static_cast<std::uint32_t>(y));
}

constexpr Fix64 Fix64::Sqrt(Fix64 f, std::int32_t numberIterations) {
    using namespace FixedDetail;
    const std::int64_t rf = f.m_rawValue;
    if (rf < 0) ThrowSqrtError();
    if (rf == 0) return Zero;
    const std::int64_t n = Shl(rf, FRACTIONAL_PLACES);
    std::int64_t k = Shr(Add(rf, ONE), 1);
    std::int64_t previous = k;
    for (std::int32_t done = 0; done < numberIterations; ++done) {
        // Only an input whose shifted value wrapped can drive the estimate to zero.
        if (k == 0) ThrowSqrtDivideByZero();
        const std::int64_t next = Shr(Add(k, Div(n, k)), 1);
        // The step is a pure function of k: once it settles on a value, or flips between two,
        // the rest of the count is known without running it.
        if (next == k) break;
        if (next == previous && done > 0) {
            const std::int32_t left = numberIterations - done - 1;
            k = (left % 2 == 0) ? next : k;
            break;
        }
        previous = k;
        k = next;
    }
    if (k < 0) ThrowSqrtOverflow();
    return Fix64(k);
}

constexpr Fix64 Fix64::Sqrt(Fix64 f) {
    const std::int64_t rf = f.m_rawValue;
    const std::int32_t iterations = rf <= 409600 ? 8 : (rf <= 4096000 ? 12 : 16);
    return Sqrt(f, iterations);
}

constexpr Fix64 Fix64::sin_lookup(Fix64 i, Fix64 j) {
    const std::int64_t index = i.m_rawValue;
    const std::int64_t tenths = j.m_rawValue;
    if (index < 0 || index > 90) FixedDetail::ThrowTableIndex();
    const std::int64_t here = SIN_TABLE[index];
    if (tenths > 0 && tenths <= 9 && index <= 89) {
        const std::int64_t step = SIN_TABLE[index + 1] - here;
        return Fix64(here + (((step * ONE) / 10) * tenths >> FRACTIONAL_PLACES));
    }
    return Fix64(here);
}

constexpr Fix64 Fix64::Sin(Fix64 i) {
    std::int64_t r = i.m_rawValue;
    // Same as adding full turns until the angle is not negative, without looping for ages on a
    // huge negative angle. An angle of exactly one full turn stays as it is.
    if (r < 0) {
        r %= PiTimes2;
        if (r < 0) r += PiTimes2;
    } else if (r > PiTimes2) {
        r %= PiTimes2;
    }
    // Whole degrees, with pi taken as 3.14: 7145244444 is 4096 * 3.14e8 / 180, truncated.
    const std::int64_t s = (r * 100000000) & ~(ONE - 1);
    const std::int64_t deg = s / 7145244444;
    const bool quarter = r == 0 || r == 6434 || r == 12868 || r == 19302 || r == 25736;
    const Fix64 j(quarter ? std::int64_t{0} : deg - ((deg * 10) >> FRACTIONAL_PLACES));
    if (deg <= 90) return sin_lookup(Fix64(deg), j);
    if (deg <= 180) return sin_lookup(Fix64(180 - deg), j);
    if (deg <= 270) return -sin_lookup(Fix64(deg - 180), j);
    return -sin_lookup(Fix64(360 - deg), j);
}

constexpr Fix64 Fix64::Cos(Fix64 i) { return Sin(Fix64(FixedDetail::Add(i.m_rawValue, 6435))); }

constexpr Fix64 Fix64::Tan(Fix64 i) { return Sin(i) / Cos(i); }

constexpr Fix64 Fix64::Asin(Fix64 F) {
    const std::int64_t rF = F.m_rawValue;
    const bool neg = rF < 0;
    // The magnitude is taken unsigned so that the most negative value is rejected like any other
    // input above 1 instead of wrapping into range.
    const std::uint64_t magnitude = neg ? std::uint64_t{0} - static_cast<std::uint64_t>(rF)
                                        : static_cast<std::uint64_t>(rF);
    if (magnitude > static_cast<std::uint64_t>(ONE)) FixedDetail::ThrowBadAsinInput(magnitude);
    const std::int64_t x = static_cast<std::int64_t>(magnitude);
    const std::int64_t p = 6433 - ((x * 146) >> 12) + ((x * 35) >> 12) + ((x * 346) >> 12) - ((x * 877) >> 12);
    const std::int64_t h = (PI / Fix64(2)).m_rawValue;
    const std::int64_t root = Sqrt(Fix64(ONE - x)).m_rawValue;
    const Fix64 result(h - ((root * p) >> FRACTIONAL_PLACES));
    return neg ? -result : result;
}

constexpr Fix64 Fix64::Atan(Fix64 F) { return Asin(F / Sqrt(One + F * F)); }

constexpr Fix64 Fix64::Atan2(Fix64 F1, Fix64 F2) {
    const std::int64_t y = F1.m_rawValue;
    const std::int64_t x = F2.m_rawValue;
    if (y == 0 && x == 0) return Zero;
    if (x > 0) return Atan(F1 / F2);
    if (x < 0) {
        if (y >= 0) return PI - Atan(Abs(F1 / F2));
        return Atan(Abs(F1 / F2)) - PI;
    }
    return y > 0 ? PI / 2 : -PI / 2;
}

} // namespace Fenwix

template <>
struct std::hash<Fenwix::Fix64> {
    std::size_t operator()(Fenwix::Fix64 value) const noexcept {
        return std::hash<std::int64_t>{}(value.RawValue());
    }
};

#ifndef FENWIX_NO_GLOBAL_FIXEDPOINT
using Fenwix::Fix64;
#endif
