// A 2D vector of Fix64 components; every component operation is the Fix64 one.
#pragma once

#include "fenwix/Export.h"

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <type_traits>

#include "fenwix/fixedpoint/Fix64.h"

namespace Fenwix {

struct FENWIX_API FixVector2 {
    Fix64 x;
    Fix64 y;

    // Only declared here, because the struct is still incomplete inside its own body; the
    // constexpr definition follows it.
    static const FixVector2 Zero;

    constexpr FixVector2() = default;
    constexpr FixVector2(Fix64 x_, Fix64 y_) : x(x_), y(y_) {}
    constexpr FixVector2(Fix64 x_, std::int32_t y_) : x(x_), y(y_) {}
    constexpr FixVector2(std::int32_t x_, std::int32_t y_) : x(x_), y(y_) {}

    // Index 0 is x; every other index is y.
    constexpr Fix64& operator[](std::int32_t index) { return index == 0 ? x : y; }
    // Returns a copy, so a const vector's component can be read but not assigned through the
    // index.
    constexpr Fix64 operator[](std::int32_t index) const { return index == 0 ? x : y; }

    // For (3, 4) this is 9 + 16 = 25, and Magnitude takes the root, 5. The squares leave the Fix64
    // range long before the components do.
    static constexpr Fix64 SqrMagnitude(const FixVector2& a) { return a.x * a.x + a.y * a.y; }
    static constexpr Fix64 Magnitude(const FixVector2& a) { return Fix64::Sqrt(SqrMagnitude(a)); }
    static constexpr Fix64 Distance(const FixVector2& a, const FixVector2& b);

    // Scales to unit length in place; a zero vector stays as it is. A squared length that
    // wrapped negative raises Sqrt's "sqrt error".
    constexpr void Normalize();
    // Normalizes a copy, so this vector keeps its length and Normalize's rules for zero and
    // wrapped lengths apply here too.
    constexpr FixVector2 GetNormalized() const {
        FixVector2 copy = *this;
        copy.Normalize();
        return copy;
    }

    template <typename T>
    constexpr bool Equals(const T& other) const {
        // Decided at compile time: for another type the comparison is discarded, so T needs no x
        // or y, and the answer is false.
        if constexpr (std::is_same_v<T, FixVector2>) return x == other.x && y == other.y;
        else return false;
    }
    // Sum of the component hashes, wrapping at 32 bits.
    constexpr std::int32_t GetHashCode() const {
        // Added as unsigned because signed overflow is undefined. The order of the components does
        // not count: (1, 2) and (2, 1) share a hash.
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(x.GetHashCode()) +
                                         static_cast<std::uint32_t>(y.GetHashCode()));
    }
    // "x:<x> y:<y>" with each component's ToString().
    std::string ToString() const;
};

inline constexpr FixVector2 FixVector2::Zero{};

constexpr FixVector2 operator+(const FixVector2& a, const FixVector2& b) { return {a.x + b.x, a.y + b.y}; }
constexpr FixVector2 operator-(const FixVector2& a, const FixVector2& b) { return {a.x - b.x, a.y - b.y}; }
// Takes n from both components: (5, 7) - 2 is (3, 5).
constexpr FixVector2 operator-(const FixVector2& a, std::int32_t n) { return {a.x - n, a.y - n}; }
constexpr FixVector2 operator*(const FixVector2& a, Fix64 d) { return {a.x * d, a.y * d}; }
constexpr FixVector2 operator*(Fix64 d, const FixVector2& a) { return {a.x * d, a.y * d}; }
constexpr FixVector2 operator/(const FixVector2& a, Fix64 d) { return {a.x / d, a.y / d}; }
constexpr bool operator==(const FixVector2& a, const FixVector2& b) { return a.x == b.x && a.y == b.y; }
constexpr bool operator!=(const FixVector2& a, const FixVector2& b) { return a.x != b.x || a.y != b.y; }

// The sum is complete before it is assigned, so a += a is fine.
constexpr FixVector2& operator+=(FixVector2& a, const FixVector2& b) { return a = a + b; }
constexpr FixVector2& operator-=(FixVector2& a, const FixVector2& b) { return a = a - b; }
constexpr FixVector2& operator*=(FixVector2& a, Fix64 d) { return a = a * d; }
constexpr FixVector2& operator/=(FixVector2& a, Fix64 d) { return a = a / d; }

FENWIX_API std::ostream& operator<<(std::ostream& out, const FixVector2& value);

constexpr Fix64 FixVector2::Distance(const FixVector2& a, const FixVector2& b) { return Magnitude(a - b); }

constexpr void FixVector2::Normalize() {
    const Fix64 s = SqrMagnitude(*this);
    // Must come before the reciprocal, which would otherwise divide by a zero root.
    if (s == Fix64::Zero) return;
    // One division serves both components. For (3, 4), s is 25 and k about 0.2, giving about (0.6,
    // 0.8).
    const Fix64 k = 1 / Fix64::Sqrt(s);
    x = x * k;
    y = y * k;
}

} // namespace Fenwix

template <>
struct std::hash<Fenwix::FixVector2> {
    std::size_t operator()(const Fenwix::FixVector2& value) const noexcept {
        // Passing through 32 unsigned bits keeps a negative hash from being sign-extended in a
        // 64-bit size_t: -1 becomes 0xFFFFFFFF.
        return static_cast<std::size_t>(static_cast<std::uint32_t>(value.GetHashCode()));
    }
};

#ifndef FENWIX_NO_GLOBAL_FIXEDPOINT
using Fenwix::FixVector2;
#endif
