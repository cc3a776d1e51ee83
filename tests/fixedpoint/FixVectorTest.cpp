// FixVector2 and FixVector3: indexers, component arithmetic, lengths and normalisation.
#include "fenwix/fixedpoint/FixVector2.h"
#include "fenwix/fixedpoint/FixVector3.h"

#include <gtest/gtest.h>

#include <limits>
#include <sstream>
#include <unordered_set>

namespace {

// Values in these tests are raw, with 12 fractional bits: R(4096) is 1 and R(6144) is 1.5. Plain
// integers given to a vector constructor are scaled instead, so 3 turns into raw 12288.
Fix64 R(std::int64_t raw) { return Fix64::FromRaw(raw); }

struct Raw2 { std::int64_t x, y; };
struct Raw3 { std::int64_t x, y, z; };
// The expected numbers are compared as raw integers, so a result that is off by a single unit of
// 1/4096 fails. EXPECT rather than ASSERT lets one wrong component be reported together with the
// others.
void ExpectRaw(const FixVector2& v, Raw2 e) {
    EXPECT_EQ(v.x.RawValue(), e.x);
    EXPECT_EQ(v.y.RawValue(), e.y);
}
void ExpectRaw(const FixVector3& v, Raw3 e) {
    EXPECT_EQ(v.x.RawValue(), e.x);
    EXPECT_EQ(v.y.RawValue(), e.y);
    EXPECT_EQ(v.z.RawValue(), e.z);
}

TEST(FixVectorIndexer, ZeroIsXAndEveryOtherIndexTheLastComponent) {
    const struct { std::int32_t index; std::int64_t v2, v3; } cases[] = {
        {0, 1, 1}, {1, 2, 2}, {2, 2, 3}, {5, 2, 3}, {-1, 2, 3}, {std::numeric_limits<std::int32_t>::min(), 2, 3},
    };
    // Both vectors are const, so the reads go through the const indexer; the writes further down
    // use copies that are not const.
    const FixVector2 a(R(1), R(2));
    const FixVector3 b(R(1), R(2), R(3));
    for (const auto& c : cases) {
        EXPECT_EQ(a[c.index].RawValue(), c.v2) << c.index;
        EXPECT_EQ(b[c.index].RawValue(), c.v3) << c.index;
    }
    // Writes go to the same components.
    const struct { std::int32_t index; Raw2 v2; Raw3 v3; } writes[] = {
        {0, {9, 2}, {9, 2, 3}}, {1, {1, 9}, {1, 9, 3}}, {2, {1, 9}, {1, 2, 9}}, {7, {1, 9}, {1, 2, 9}},
    };
    for (const auto& w : writes) {
        SCOPED_TRACE(w.index);
        // Fresh copies for each case, so a write to the wrong component shows up against the
        // untouched 1, 2 and 3.
        FixVector2 v2 = a;
        FixVector3 v3 = b;
        v2[w.index] = R(9);
        v3[w.index] = R(9);
        ExpectRaw(v2, w.v2);
        ExpectRaw(v3, w.v3);
    }
}

TEST(FixVector2Test, ConstructorsAndArithmetic) {
    ExpectRaw(FixVector2(3, -4), {12288, -16384});
    // The two argument kinds mix: R(5) is kept as it is, while the integer 2 is scaled to 8192.
    ExpectRaw(FixVector2(R(5), 2), {5, 8192});
    ExpectRaw(FixVector2(), {0, 0});
    ExpectRaw(FixVector2::Zero, {0, 0});
    const FixVector2 a(R(6144), R(-4096));   // (1.5, -1)
    const FixVector2 b(R(2048), R(8192));    // (0.5, 2)
    ExpectRaw(a + b, {8192, 4096});
    ExpectRaw(a - b, {4096, -12288});
    // The integer counts as a whole 1 and is taken from both components: 6144 - 4096 = 2048 and
    // -4096 - 4096 = -8192.
    ExpectRaw(a - 1, {2048, -8192});
    ExpectRaw(a * R(8192), {12288, -8192});
    ExpectRaw(R(8192) * a, {12288, -8192});
    ExpectRaw(a / R(8192), {3072, -2048});
    // Dividing by zero gives zero components and throws nothing.
    ExpectRaw(a / Fix64::Zero, {0, 0});
    ExpectRaw(FixVector2(R(-1), R(1)) * R(2048), {-1, 0});  // each product floors
    // Step by step: (8192, 4096), then (2048, 8192), doubled to (4096, 16384), and divided by 4 to
    // (1024, 4096).
    FixVector2 c = a;
    c += b;
    c -= a;
    c *= R(8192);
    c /= R(16384);
    ExpectRaw(c, {1024, 4096});
}

TEST(FixVector3Test, ConstructorsAndArithmetic) {
    const FixVector3 a(R(4096), R(-8192), R(1));
    const FixVector3 b(R(1), R(1), R(1));
    ExpectRaw(FixVector3::Zero, {0, 0, 0});
    ExpectRaw(a + b, {4097, -8191, 2});
    ExpectRaw(a - b, {4095, -8193, 0});
    // The last component shows the rounding: 1 * 6144 >> 12 is 1, not 1.5 rounded up to 2.
    ExpectRaw(a * R(6144), {6144, -12288, 1});
    ExpectRaw(R(6144) * a, {6144, -12288, 1});
    ExpectRaw(a / R(2048), {8192, -16384, 2});
    ExpectRaw(a / Fix64::Zero, {0, 0, 0});
}

TEST(FixVectorIdentity, EqualityHashAndText) {
    const FixVector2 a(R(6144), R(-8192));
    EXPECT_TRUE(a == FixVector2(R(6144), R(-8192)));
    EXPECT_FALSE(a != FixVector2(R(6144), R(-8192)));
    EXPECT_TRUE(a != FixVector2(R(6144), R(-8191)));
    EXPECT_TRUE(a.Equals(FixVector2(R(6144), R(-8192))));
    // A 3D vector with the same x and y and a zero z is still a different type, so it is not
    // equal.
    EXPECT_FALSE(a.Equals(FixVector3(R(6144), R(-8192), R(0))));
    EXPECT_FALSE(a.Equals(R(6144)));

    const FixVector3 b(R(1), R(2), R(3));
    EXPECT_TRUE(b == FixVector3(R(1), R(2), R(3)));
    EXPECT_TRUE(b != FixVector3(R(1), R(2), R(4)));
    EXPECT_TRUE(b.Equals(FixVector3(R(1), R(2), R(3))));
    EXPECT_FALSE(b.Equals(a));

    // The sum of the component hashes wraps at 32 bits.
    EXPECT_EQ(FixVector2(R(5), R(7)).GetHashCode(), 12);
    EXPECT_EQ(FixVector2(R(0x7FFFFFFF), R(1)).GetHashCode(), std::numeric_limits<std::int32_t>::min());
    // The third component has only bit 32 set and still adds 1 to the sum 1 + 2 + 1, so the high
    // half of a raw value counts in its hash.
    EXPECT_EQ(FixVector3(R(1), R(2), R(0x0000000100000000LL)).GetHashCode(), 4);
    // A sum ignores order, so (1, 2) and (2, 1) share a GetHashCode value; the set must drop the
    // duplicate yet keep the swapped pair apart.
    std::unordered_set<FixVector2> set{FixVector2(1, 2), FixVector2(1, 2), FixVector2(2, 1)};
    EXPECT_EQ(set.size(), 2u);

    EXPECT_EQ(a.ToString(), "x:1.5 y:-2");
    EXPECT_EQ(FixVector3(R(1), R(0), R(-2048)).ToString(), "x:0.000244140625 y:0 z:-0.5");
    std::ostringstream out;
    out << a << ' ' << b;
    EXPECT_EQ(out.str(), "x:1.5 y:-2 x:0.000244140625 y:0.00048828125 z:0.000732421875");
}

TEST(FixVectorLength, MagnitudeDistanceAndLerp) {
    const FixVector2 a(3, 4);
    // 9 + 16 = 25, which is raw 25 * 4096 = 102400; the root 5 is raw 20480.
    EXPECT_EQ(FixVector2::SqrMagnitude(a).RawValue(), 102400);
    EXPECT_EQ(FixVector2::Magnitude(a).RawValue(), 20480);
    EXPECT_EQ(FixVector2::Distance(FixVector2(4, 6), FixVector2(1, 2)).RawValue(), 20480);
    const FixVector3 b(R(8192), R(4096), R(-8192));  // (2, 1, -2), length 3
    EXPECT_EQ(FixVector3::SqrMagnitude(b).RawValue(), 36864);
    EXPECT_EQ(FixVector3::Magnitude(b).RawValue(), 12288);

    // from * (1 - factor) + to * factor, with 1 - factor = 4096 - raw factor.
    const FixVector3 to(R(16384), R(32768), R(-16384));
    ExpectRaw(FixVector3::Lerp(FixVector3::Zero, to, R(1024)), {4096, 8192, -4096});
    // With a factor of one half, each side adds exactly half of the vector, so nothing is lost to
    // rounding.
    ExpectRaw(FixVector3::Lerp(to, to, R(2048)), {16384, 32768, -16384});
    // Each product floors: 1 * 4095 >> 12 is 0, -1 * 4095 >> 12 is -1.
    ExpectRaw(FixVector3::Lerp(FixVector3(R(1), R(1), R(-1)), FixVector3::Zero, R(1)), {0, 0, -1});
}

TEST(FixVectorNormalize, ScalesByOneOverTheRoot) {
    // k = 1 / sqrt(25) = (4096 << 12) / 20480 = 819; 12288 * 819 >> 12 = 2457, 16384 * 819 >> 12 = 3276.
    FixVector2 a(3, 4);
    const FixVector2 copy = a.GetNormalized();
    // Both the factor and the products are cut off, so the result is slightly shorter than 1:
    // exact values would be 2457.6 and 3276.8.
    ExpectRaw(copy, {2457, 3276});
    ExpectRaw(a, {12288, 16384});  // GetNormalized leaves the vector alone
    a.Normalize();
    ExpectRaw(a, {2457, 3276});

    // k = (4096 << 12) / 12288 = 1365.
    FixVector3 b(R(8192), R(4096), R(-8192));
    ExpectRaw(b.GetNormalized(), {2730, 1365, -2730});
    b.Normalize();
    ExpectRaw(b, {2730, 1365, -2730});

    // A zero vector has no direction; it must stay zero without an error.
    FixVector2 zero2;
    zero2.Normalize();
    ExpectRaw(zero2, {0, 0});
    FixVector3 zero3;
    zero3.Normalize();
    ExpectRaw(zero3, {0, 0, 0});
}

TEST(FixVectorNormalize, SquaredLengthThatWrapped) {
    // 3037000500^2 passes 2^63, so the square wraps negative.
    const std::int64_t big = 3037000500;
    FixVector3 v3(R(big), R(0), R(0));
    // Checks the premise: if the square did not wrap to a negative value, the rest of the test
    // would prove nothing.
    ASSERT_LT(FixVector3::SqrMagnitude(v3).RawValue(), 0);
    v3.Normalize();  // the 3D vector leaves a non-positive squared length alone
    ExpectRaw(v3, {big, 0, 0});

    FixVector2 v2(R(big), R(0));
    try {
        v2.Normalize();  // the 2D vector only skips zero, so the root sees the negative value
        // Without this line, a Normalize that returned normally would pass unnoticed.
        ADD_FAILURE() << "no error";
    } catch (const Fenwix::ArithmeticException& e) {
        EXPECT_STREQ(e.what(), "sqrt error");
    }
    // The error comes before either component is written, so the vector keeps its old value.
    ExpectRaw(v2, {big, 0});
}

} // namespace
