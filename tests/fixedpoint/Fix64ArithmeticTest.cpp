// Construction, conversions, the operators and the simple class-level functions of Fix64.
// Expected raw values are worked out by hand from the rules, or by a reference computation on
// 128-bit integers below; never by calling the code under test.
#include "fenwix/fixedpoint/Fix64.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <unordered_set>
#include <vector>

namespace {

constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// Takes the raw value, not the number it stands for: R(4096) is 1 and R(6144) is 1.5.
Fix64 R(std::int64_t raw) { return Fix64::FromRaw(raw); }

// Two's-complement wrap of a wide result to 64 bits.
std::int64_t Wrap(__int128 v) { return static_cast<std::int64_t>(static_cast<unsigned __int128>(v)); }

// The rules on wide integers: products and shifts are formed exactly, then wrapped to 64 bits.
std::int64_t RefMul(std::int64_t a, std::int64_t b) { return Wrap(static_cast<__int128>(a) * b) >> 12; }
// The dividend is scaled by 4096 first so that the quotient keeps 12 fractional bits: 4096 over
// 2048 becomes 16777216 / 2048 = 8192, which is 2. The division truncates toward zero, unlike the
// shift in RefMul, which rounds down. A zero divisor gives 0.
std::int64_t RefDiv(std::int64_t a, std::int64_t b) {
    if (b == 0) return 0;
    // The scaled dividend is wrapped before dividing, not after. For a = 2^51 it is 2^63, which
    // wraps to kMin, so the quotient takes its sign and size from the wrapped value.
    const __int128 shifted = Wrap(static_cast<__int128>(a) * 4096);
    return Wrap(shifted / b);  // no trap in 128 bits; the wrap makes MIN / -1 come back as MIN
}
// Both operands have the same scale, so no shift is needed. For -10000 and 4096 the quotient
// truncates to -2 and the remainder is -10000 + 8192 = -1808, with the dividend's sign.
std::int64_t RefRem(std::int64_t a, std::int64_t b) {
    if (b == 0) return a;
    // For kMin and -1 the quotient 2^63 wraps to kMin, its product with -1 wraps to kMin again,
    // and the difference is 0.
    const __int128 q = Wrap(static_cast<__int128>(a) / b);
    return Wrap(static_cast<__int128>(a) - Wrap(q * b));
}

// A fixed mix of edge values and pseudo-random ones (splitmix64), the same on every run.
std::vector<std::int64_t> Operands() {
    // Several entries sit on an overflow boundary: 2^51 is the first positive value whose scaling
    // by 4096 leaves 64 bits, while 2^51 - 1 and -2^51 still fit. The square of 3037000499 fits in
    // 64 bits and that of 3037000500 does not.
    std::vector<std::int64_t> v = {0,       1,       -1,      2,        -2,           4095,        4096,
                                   -4096,   4097,    6144,    -6144,    12868,        1 << 20,     -(1 << 20),
                                   kMax,    kMin,    kMax - 1, kMin + 1, 1LL << 51,   -(1LL << 51), (1LL << 51) - 1,
                                   1LL << 32, -(1LL << 32), 3037000499, 3037000500};
    std::uint64_t state = 0x2545F4914F6CDD1DULL;
    for (int i = 0; i < 40; ++i) {
        // The state and the mixing are unsigned, so their overflow wraps by definition; signed
        // arithmetic here would be undefined.
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        z ^= z >> 31;
        // Alternate full-range values with ones small enough not to wrap.
        v.push_back(i % 2 == 0 ? static_cast<std::int64_t>(z) : static_cast<std::int64_t>(z % 20000001) - 10000000);
    }
    return v;
}

TEST(Fix64Constants, HaveTheirFixedValues) {
    EXPECT_EQ(Fix64::FRACTIONAL_PLACES, 12);
    // With 12 fractional bits, 1 is 1 << 12 and one raw step is 1/4096, the value that Precision
    // spells out. ONE and Pi are raw integers, while One and PI are Fix64 values holding the same
    // raws.
    EXPECT_EQ(Fix64::ONE, 4096);
    EXPECT_EQ(Fix64::Pi, 12868);
    EXPECT_EQ(Fix64::PiTimes2, 25736);
    EXPECT_EQ(Fix64::One.RawValue(), 4096);
    EXPECT_EQ(Fix64::Zero.RawValue(), 0);
    EXPECT_EQ(Fix64::PI.RawValue(), 12868);
    EXPECT_EQ(Fix64::PITimes2.RawValue(), 25736);
    EXPECT_EQ(Fix64::PIOver180.RawValue(), 72);
    EXPECT_EQ(Fix64::Precision, "0.000244140625");
    EXPECT_EQ(Fix64().RawValue(), 0);
}

TEST(Fix64Constants, SinTableIsTheTableAsItStands) {
    // One entry for each whole degree from 0 to 90, both ends included, scaled by 4096: sin 30 is
    // 0.5, stored as 2048.
    static_assert(std::size(Fix64::SIN_TABLE) == 91);
    const struct { int degree; std::int32_t entry; } pins[] = {
        {0, 0}, {1, 71}, {2, 142}, {16, 1128}, {30, 2048}, {45, 2896}, {60, 3547}, {89, 4095}, {90, 4096}};
    for (const auto& p : pins) EXPECT_EQ(Fix64::SIN_TABLE[p.degree], p.entry) << "degree " << p.degree;
    std::int64_t sum = 0;
    for (std::int32_t e : Fix64::SIN_TABLE) sum += e;
    // The sum also covers the entries that are not pinned above. Two edits that cancel out would
    // pass it, and the rising order checked next narrows that gap.
    EXPECT_EQ(sum, 236679);  // guards the transcription of the list against stray edits
    for (int d = 1; d <= 90; ++d) EXPECT_GT(Fix64::SIN_TABLE[d], Fix64::SIN_TABLE[d - 1]) << d;
}

// The argument's type picks the meaning: a 64-bit integer is taken as the raw value, a 32-bit one
// is shifted by 12. Fix64(3) has raw 12288, but the same 3 as std::int64_t would have raw 3, so
// widening a variable changes the number; FromInt64 is the shifting form for 64 bits. Out-of-range
// input also differs by type: integer shifts wrap, floating-point values saturate, and NaN becomes
// 0.
TEST(Fix64Conversion, ConstructorsAndNamedConversions) {
    const struct { const char* what; Fix64 value; std::int64_t raw; } cases[] = {
        {"raw constructor keeps the raw value", Fix64(std::int64_t{6144}), 6144},
        {"FromRaw", Fix64::FromRaw(-5), -5},
        {"32-bit integer is shifted", Fix64(3), 12288},
        {"negative 32-bit integer", Fix64(-2), -8192},
        {"largest 32-bit integer", Fix64(std::numeric_limits<std::int32_t>::max()), 2147483647LL * 4096},
        {"64-bit integer is shifted", Fix64::FromInt64(5), 20480},
        {"64-bit integer shift wraps", Fix64::FromInt64(1LL << 51), kMin},
        {"64-bit integer shift wraps to zero", Fix64::FromInt64(1LL << 52), 0},
        {"float truncates toward zero", Fix64(2.5f), 10240},
        {"float below one step is zero", Fix64(0.0002f), 0},
        {"negative float truncates toward zero", Fix64(-0.0002f), 0},
        {"negative float just over one step", Fix64(-0.000245f), -1},
        {"float 1/3", Fix64(1.0f / 3.0f), 1365},
        {"double truncates toward zero", Fix64(-1.9999), -8191},
        {"double exact step", Fix64(0.000244140625), 1},
        {"double NaN", Fix64(std::nan("")), 0},
        {"float NaN", Fix64(std::numeric_limits<float>::quiet_NaN()), 0},
        {"double above range saturates", Fix64(1e300), kMax},
        {"double below range saturates", Fix64(-1e300), kMin},
        {"float infinity saturates", Fix64(std::numeric_limits<float>::infinity()), kMax},
        {"double exactly -2^51 is the minimum", Fix64(-2251799813685248.0), kMin},
    };
    for (const auto& c : cases) EXPECT_EQ(c.value.RawValue(), c.raw) << c.what;
}

// Converting to an integer rounds down, while building from a float truncates toward zero, so the
// two directions differ below zero: -1.5 is held exactly as -6144 and comes out as -2.
TEST(Fix64Conversion, ToIntegerFloatAndDouble) {
    const struct { std::int64_t raw; std::int64_t integer; float f; double d; } cases[] = {
        {-6144, -2, -1.5f, -1.5},  // -1.5 rounds toward minus infinity
        {6144, 1, 1.5f, 1.5},
        {-1, -1, -0.000244140625f, -0.000244140625},
        {4095, 0, 0.999755859375f, 0.999755859375},
        {0, 0, 0.0f, 0.0},
        // 16777217 has no float; it rounds to 16777216 before the scaling.
        {16777217, 4096, 4096.0f, 4096.000244140625},
        {kMin, -2251799813685248LL, -2251799813685248.0f, -2251799813685248.0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(static_cast<std::int64_t>(R(c.raw)), c.integer) << c.raw;
        EXPECT_EQ(static_cast<float>(R(c.raw)), c.f) << c.raw;
        EXPECT_EQ(static_cast<double>(R(c.raw)), c.d) << c.raw;
    }
}

// Pairs each operand with each other and with itself, in both orders, so zero divisors and kMin
// with -1 are covered for all five operators.
TEST(Fix64Arithmetic, MatchesWideIntegerReference) {
    const auto values = Operands();
    for (std::int64_t a : values) {
        for (std::int64_t b : values) {
            SCOPED_TRACE(testing::Message() << a << " op " << b);
            // The operands are widened before the addition, because a signed 64-bit overflow in
            // the expected value would itself be undefined.
            EXPECT_EQ((R(a) + R(b)).RawValue(), Wrap(static_cast<__int128>(a) + b));
            EXPECT_EQ((R(a) - R(b)).RawValue(), Wrap(static_cast<__int128>(a) - b));
            EXPECT_EQ((R(a) * R(b)).RawValue(), RefMul(a, b));
            EXPECT_EQ((R(a) / R(b)).RawValue(), RefDiv(a, b));
            EXPECT_EQ((R(a) % R(b)).RawValue(), RefRem(a, b));
        }
        EXPECT_EQ((-R(a)).RawValue(), Wrap(-static_cast<__int128>(a))) << a;
    }
}

// Products and quotients round differently below zero. Raw -1 times raw 1 is -1 >> 12 = -1, but
// raw -1 over 8192 is -4096 / 8192, which truncates to 0.
TEST(Fix64Arithmetic, WorkedCases) {
    const struct { const char* what; Fix64 result; std::int64_t raw; } cases[] = {
        {"One * One", Fix64::One * Fix64::One, 4096},
        {"One / 0.5", Fix64::One / R(2048), 8192},
        {"product truncates toward minus infinity", R(-1) * R(1), -1},
        {"positive product truncates down", R(1) * R(4095), 0},
        {"quotient truncates toward zero", R(-1) / R(8192), 0},
        {"x / 0 is zero", R(123456) / Fix64::Zero, 0},
        {"most negative / 0 is zero", R(kMin) / Fix64::Zero, 0},
        {"x % 0 is x", R(-123456) % Fix64::Zero, -123456},
        {"remainder keeps the dividend's sign", R(-10000) % R(4096), -1808},
        // (2^51 << 12) wraps to the most negative value, and dividing that by -1 wraps back.
        {"most negative quotient / -1 wraps", R(1LL << 51) / R(-1), kMin},
        {"most negative % -1", R(kMin) % R(-1), 0},
        {"negating the most negative wraps", -R(kMin), kMin},
        {"sum wraps", R(kMax) + R(1), kMin},
        {"difference wraps", R(kMin) - R(1), kMax},
        {"product wraps before the shift", R(1LL << 40) * R(1LL << 30), 0},
    };
    for (const auto& c : cases) EXPECT_EQ(c.result.RawValue(), c.raw) << c.what;
}

// Subtraction and division have a row for each side, since swapping the operands would go
// unnoticed in a sum or product. The plain operand is converted to Fix64 before the operation, so
// its own truncation comes first.
TEST(Fix64Arithmetic, MixedOperandsAreConvertedInWrittenOrder) {
    const Fix64 x = R(10240);  // 2.5
    const struct { const char* what; Fix64 result; std::int64_t raw; } cases[] = {
        {"2.5 - 1.0f", x - 1.0f, 6144},
        {"1.0f - 2.5", 1.0f - x, -6144},
        {"2.5 + 1", x + 1, 14336},
        {"1 + 2.5", 1 + x, 14336},
        {"2.5 - 0.25 (double)", x - 0.25, 9216},
        {"0.25 - 2.5 (double)", 0.25 - x, -9216},
        {"2.5 * 3", x * 3, 30720},
        {"3 * 2.5", 3 * x, 30720},
        {"2.5 * 0.5f", x * 0.5f, 5120},
        {"0.5 * 2.5", 0.5 * x, 5120},
        {"2.5 / 2", x / 2, 5120},
        {"3 / 2.5", 3 / x, 4915},       // ((3 << 12) << 12) / 10240 = 4915.2
        {"1.0f / 2.5", 1.0f / x, 1638},
        {"2.5 / 0.5", x / 0.5, 20480},
        {"x / 0 (int)", x / 0, 0},
        {"0.3f is truncated first", R(0) + 0.3f, 1228},  // 0.3f * 4096 = 1228.8
        // x * 3 is (rx * 12288) >> 12, so it wraps where rx * 3 would not.
        {"x * 3 wraps in the scaled product", R(1LL << 52) * 3, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(c.result.RawValue(), c.raw) << c.what;

    // The raw value goes 4096, 8192, 6144, 12288, 4096, 0, each step working on the result of the
    // one before.
    Fix64 y = R(4096);
    y += 1;
    y -= 0.5;
    y *= R(8192);
    y /= 3;
    y %= R(4096);
    EXPECT_EQ(y.RawValue(), 0);  // ((1 + 1 - 0.5) * 2) / 3 = 1, and 1 % 1 = 0
}

// The built-in shifts are undefined for a count of 64 or more or below 0, so the operators have to
// reduce it first: 65 becomes 1 and 64 becomes 0.
TEST(Fix64Arithmetic, ShiftsMoveTheRawValue) {
    const struct { Fix64 result; std::int64_t raw; } cases[] = {
        {R(3) << 4, 48},
        {R(-48) >> 4, -3},
        {R(-1) >> 1, -1},      // arithmetic shift
        {R(1) << 63, kMin},
        {R(5) << 64, 5},       // counts are taken modulo 64
        {R(kMin) >> 65, kMin / 2},
        {R(1) << -1, kMin},    // -1 is 63
    };
    for (const auto& c : cases) EXPECT_EQ(c.result.RawValue(), c.raw);
}

TEST(Fix64Comparison, RawOrderAndConvertedRightHandSides) {
    EXPECT_TRUE(R(1) == R(1));
    EXPECT_TRUE(R(1) != R(2));
    EXPECT_TRUE(R(kMin) < R(kMax));
    EXPECT_TRUE(R(kMax) > R(kMin));
    EXPECT_TRUE(R(5) <= R(5));
    EXPECT_TRUE(R(5) >= R(5));
    EXPECT_FALSE(R(6) <= R(5));
    EXPECT_FALSE(R(4) >= R(5));
    // The integer 2 becomes raw 8192, so 8191, one step below it, is less and 8192 itself is not.
    EXPECT_TRUE(R(8191) < 2);
    EXPECT_FALSE(R(8192) < 2);
    EXPECT_TRUE(R(8193) > 2);
    EXPECT_TRUE(R(-4097) < -1);
    // 0.99999f becomes raw 4095 before comparing, so 4095 is neither above nor below it.
    EXPECT_FALSE(R(4095) < 0.99999f);
    EXPECT_FALSE(R(4095) > 0.99999f);
    EXPECT_TRUE(R(4096) > 0.99999f);
}

// The hash is the low 32 bits XORed with the high 32 bits: 0x0000000100000002 gives 1 ^ 2 = 3.
// Distinct values can share a hash, as 0 and -1 do here, so a match does not prove equality.
TEST(Fix64Identity, EqualsHashAndCompare) {
    const struct { std::int64_t raw; std::int32_t hash; } hashes[] = {
        {0, 0},
        {0x0000000100000002LL, 3},
        {-1, 0},
        {kMin, std::numeric_limits<std::int32_t>::min()},
        {kMax, std::numeric_limits<std::int32_t>::min()},  // 0xFFFFFFFF ^ 0x7FFFFFFF
        {0x12345678LL, 0x12345678},
        {-2, 1},  // 0xFFFFFFFE ^ 0xFFFFFFFF
    };
    for (const auto& h : hashes) EXPECT_EQ(R(h.raw).GetHashCode(), h.hash) << h.raw;

    EXPECT_TRUE(R(7).Equals(R(7)));
    EXPECT_FALSE(R(7).Equals(R(8)));
    EXPECT_FALSE(R(7).Equals(std::int64_t{7}));  // another type is never equal
    // Equals does not convert its argument: raw 4096 stands for 1, yet it is not equal to the
    // integer 1. The comparison operators above do convert.
    EXPECT_FALSE(R(4096).Equals(1));

    EXPECT_EQ(R(-5).CompareTo(R(5)), -1);
    EXPECT_EQ(R(5).CompareTo(R(5)), 0);
    // Taking the sign of a difference would fail here, since kMax - kMin wraps to -1 in 64 bits.
    EXPECT_EQ(R(kMax).CompareTo(R(kMin)), 1);

    // Needs both the std::hash specialization and ==; the second R(1) is dropped as a duplicate.
    std::unordered_set<Fix64> set{R(1), R(2), R(1)};
    EXPECT_EQ(set.size(), 2u);
}

// Floor goes down to a multiple of 4096, so -1 becomes -4096. Ceiling leaves whole numbers alone
// and otherwise adds 4096 to the floor. Callers cannot count on Abs being non-negative, because
// kMin stays kMin.
TEST(Fix64Functions, SignAbsFloorCeiling) {
    const struct { std::int64_t raw; std::int32_t sign; std::int64_t abs, floor, ceiling; } cases[] = {
        {0, 0, 0, 0, 0},
        {1, 1, 1, 0, 4096},
        {-1, -1, 1, -4096, 0},
        {4096, 1, 4096, 4096, 4096},
        {-4096, -1, 4096, -4096, -4096},
        {6144, 1, 6144, 4096, 8192},
        {-6144, -1, 6144, -8192, -4096},
        {kMin, -1, kMin, kMin, kMin},                    // the magnitude wraps to itself
        {kMax, 1, kMax, kMax - 4095, kMin},              // Floor + 4096 wraps
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(Fix64::Sign(R(c.raw)), c.sign);
        EXPECT_EQ(Fix64::Abs(R(c.raw)).RawValue(), c.abs);
        EXPECT_EQ(Fix64::Floor(R(c.raw)).RawValue(), c.floor);
        EXPECT_EQ(Fix64::Ceiling(R(c.raw)).RawValue(), c.ceiling);
    }
}

// The order of the multiplications shows in the last digit, because each product drops its low 12
// bits. For 4125^5 the exponent is 101 in binary: squaring gives 4154, times x gives 4183, and
// times 4154 again gives 4242. Squaring 4154 first gives 4212, and times 4125 that ends at 4241.
// The last row uses the lowest 32-bit exponent, which has no positive counterpart in 32 bits.
TEST(Fix64Functions, PowSquaresLeftToRight) {
    const struct { std::int64_t x; std::int32_t y; std::int64_t raw; } cases[] = {
        {6144, 1, 6144},
        {6144, 3, 13824},      // 1.5^3 = 3.375 exactly
        {8192, 10, 4194304},   // 2^10
        {4097, 2, 4098},       // 16785409 >> 12
        {4097, 3, 4099},       // (4098 * 4097) >> 12
        // Odd powers are (t * x) * t: here 4242, where (t * t) * x and plain repeated
        // multiplication both give 4241.
        {4125, 5, 4242},
        {-4096, 3, -4096},
        {0, 7, 0},
        // Outside the defined range: exponent 0 is One, a negative one the reciprocal.
        {12345, 0, 4096},
        {8192, -1, 2048},
        {8192, -2, 1024},
        {0, -3, 0},            // One / 0 follows the zero-divisor rule
        {4096, std::numeric_limits<std::int32_t>::min(), 4096},
    };
    for (const auto& c : cases) EXPECT_EQ(Fix64::Pow(R(c.x), c.y).RawValue(), c.raw) << c.x << "^" << c.y;
}

// These are checked while compiling, so a function that stops being constexpr breaks the build
// instead of failing a test. The std::int64_t argument to Sqrt selects the raw constructor, making
// it the root of 4, and 6434 is half of the raw Pi, where the sine is 1.
TEST(Fix64Functions, UsableInConstantExpressions) {
    static_assert((Fix64(3) * Fix64(2)).RawValue() == 24576);
    static_assert(Fix64::Sqrt(Fix64(std::int64_t{16384}), 8).RawValue() == 8192);
    static_assert(Fix64::Sin(Fix64::FromRaw(6434)).RawValue() == 4096);
    SUCCEED();
}

} // namespace
