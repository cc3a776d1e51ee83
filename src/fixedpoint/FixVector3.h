// A 3D vector of Fix64 components; every component operation is the Fix64 one.
#pragma once

#include "fenwix/Export.h"

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <type_traits>

#include "fenwix/fixedpoint/Fix64.h"

namespace Fenwix {

struct FENWIX_API FixVector3 {
    Fix64 x;
    Fix64 y;
    Fix64 z;

    // Defined after the struct, since a constexpr object of this type needs the complete type.
    static const FixVector3 Zero;

    constexpr FixVector3() = default;
    constexpr FixVector3(Fix64 x_, Fix64 y_, Fix64 z_) : x(x_), y(y_), z(z_) {}

    // Index 0 is x, 1 is y; every other index is z.
    constexpr Fix64& operator[](std::int32_t index) { return index == 0 ? x : (index == 1 ? y : z); }
    // Gives the component by value; only the non-const overload lets a caller write through the
    // index.
    constexpr Fix64 operator[](std::int32_t index) const { return index == 0 ? x : (index == 1 ? y : z); }

    // For (1, 2, 2) this is 1 + 4 + 4 = 9, so Magnitude gives 3. Comparing squared lengths avoids
    // the root, as long as the sums stay within the Fix64 range.
    static constexpr Fix64 SqrMagnitude(const FixVector3& a) { return a.x * a.x + a.y * a.y + a.z * a.z; }
    static constexpr Fix64 Magnitude(const FixVector3& a) { return Fix64::Sqrt(SqrMagnitude(a)); }
    // from * (1 - factor) + to * factor.
    static constexpr FixVector3 Lerp(const FixVector3& from, const FixVector3& to, Fix64 factor);

    // Scales to unit length in place; left as it is when the squared length is zero or wrapped
    // negative.
    constexpr void Normalize();
    // Leaves this vector untouched; when Normalize returns early, the result is simply an equal
    // copy.
    constexpr FixVector3 GetNormalized() const {
        FixVector3 copy = *this;
        copy.Normalize();
        return copy;
    }

    template <typename T>
    constexpr bool Equals(const T& other) const {
        // A T other than FixVector3 is never compared or converted; the discarded branch is not
        // even instantiated for it.
        if constexpr (std::is_same_v<T, FixVector3>) return x == other.x && y == other.y && z == other.z;
        else return false;
    }
    // Sum of the component hashes, wrapping at 32 bits.
    constexpr std::int32_t GetHashCode() const {
        // Unsigned arithmetic makes the wrap well defined. Being a plain sum, it gives every
        // permutation of the same three components the same hash.
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(x.GetHashCode()) +
                                         static_cast<std::uint32_t>(y.GetHashCode()) +
                                         static_cast<std::uint32_t>(z.GetHashCode()));
    }
    // "x:<x> y:<y> z:<z>" with each component's ToString().
    std::string ToString() const;
};

inline constexpr FixVector3 FixVector3::Zero{};

constexpr FixVector3 operator+(const FixVector3& a, const FixVector3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
constexpr FixVector3 operator-(const FixVector3& a, const FixVector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
constexpr FixVector3 operator*(const FixVector3& a, Fix64 d) { return {a.x * d, a.y * d, a.z * d}; }
constexpr FixVector3 operator*(Fix64 d, const FixVector3& a) { return {a.x * d, a.y * d, a.z * d}; }
constexpr FixVector3 operator/(const FixVector3& a, Fix64 d) { return {a.x / d, a.y / d, a.z / d}; }
constexpr bool operator==(const FixVector3& a, const FixVector3& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z;
}
// Derived from ==, so the two cannot disagree when a component comparison changes.
constexpr bool operator!=(const FixVector3& a, const FixVector3& b) { return !(a == b); }

constexpr FixVector3& operator+=(FixVector3& a, const FixVector3& b) { return a = a + b; }
constexpr FixVector3& operator-=(FixVector3& a, const FixVector3& b) { return a = a - b; }
constexpr FixVector3& operator*=(FixVector3& a, Fix64 d) { return a = a * d; }
constexpr FixVector3& operator/=(FixVector3& a, Fix64 d) { return a = a / d; }

FENWIX_API std::ostream& operator<<(std::ostream& out, const FixVector3& value);

constexpr FixVector3 FixVector3::Lerp(const FixVector3& from, const FixVector3& to, Fix64 factor) {
    // The factor is not clamped: 0 gives from and 1 gives to, while 2 runs past the end. From x 0
    // to x 10 with factor 2, x is 0 * -1 + 10 * 2 = 20.
    return from * (1 - factor) + to * factor;
}

constexpr void FixVector3::Normalize() {
    const Fix64 s = SqrMagnitude(*this);
    // Tests for negative as well as zero, so a wrapped sum never reaches Sqrt; the 2D version
    // returns early only for zero.
    if (s <= Fix64::Zero) return;
    // The shared factor keeps the direction up to rounding: (1, 2, 2) has s = 9 and k about 0.333,
    // giving about (0.333, 0.667, 0.667).
    const Fix64 k = 1 / Fix64::Sqrt(s);
    x = x * k;
    y = y * k;
    z = z * k;
}

} // namespace Fenwix

template <>
struct std::hash<Fenwix::FixVector3> {
    std::size_t operator()(const Fenwix::FixVector3& value) const noexcept {
        // Goes through uint32_t first so that a negative hash is zero-extended, not sign-extended,
        // where size_t is wider.
        return static_cast<std::size_t>(static_cast<std::uint32_t>(value.GetHashCode()));
    }
};

#ifndef FENWIX_NO_GLOBAL_FIXEDPOINT
using Fenwix::FixVector3;
#endif
