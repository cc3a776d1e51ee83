// Square root, sine table and the inverse functions of Fix64. Figures are worked out by hand
// from the iteration and table rules (see the comments), or checked against exact integer math.
#include "fenwix/fixedpoint/Fix64.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>
#include <string>

// The table lookup is not public; the type lets this one test reach it.
struct Fenwix::Fix64TestAccess {
    static Fix64 sin_lookup(std::int64_t i, std::int64_t j) {
        return Fix64::sin_lookup(Fix64::FromRaw(i), Fix64::FromRaw(j));
    }
};

namespace {

constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

Fix64 R(std::int64_t raw) { return Fix64::FromRaw(raw); }

template <typename F>
std::string ArithmeticMessage(F&& call) {
    try {
        call();
    } catch (const Fenwix::ArithmeticException& e) {
        return e.what();
    }
    return "<no error>";
}

// Exact floor(sqrt(n)) by bisection on 128-bit squares.
std::int64_t ISqrt(std::int64_t n) {
    std::int64_t lo = 0, hi = 3037000500;
    while (lo < hi) {
        const std::int64_t mid = lo + (hi - lo + 1) / 2;
        if (static_cast<__int128>(mid) * mid <= n) lo = mid; else hi = mid - 1;
    }
    return lo;
}

TEST(Fix64Sqrt, IterationCounts) {
    const struct { std::int64_t raw; std::int32_t iterations; std::int64_t result; } cases[] = {
        // k: 10240, 8396, 8194, 8192, 8192, ...
        {16384, 8, 8192},
        {16384, 2, 8194},
        // Zero or fewer iterations leave the start value (rf + 4096) >> 1.
        {16384, 0, 10240},
        {16384, -5, 10240},
        {1, 0, 2048},
        // 1025 << 12 is 2049^2 - 1: after 2560, 2100 the estimate flips between 2049 and 2048
        // for ever, so the parity of the count decides.
        {1025, 7, 2048},
        {1025, 8, 2049},
        {1025, 1000000, 2049},
        {1025, std::numeric_limits<std::int32_t>::max(), 2048},
        // Large values need more steps than they get: 2^40 (the value 268435456) gives
        // 145220454 after 12 steps and 67108879 after 16, where the true root is 67108864.
        {1LL << 40, 12, 145220454},
        {1LL << 40, 16, 67108879},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Fix64::Sqrt(R(c.raw), c.iterations).RawValue(), c.result) << c.raw << " x" << c.iterations;
    }
}

TEST(Fix64Sqrt, CountFollowsTheSizeOfTheValue) {
    const struct { std::int64_t raw; std::int64_t result; } cases[] = {
        {0, 0},
        {4096, 4096},
        {16384, 8192},
        {1025, 2049},            // 8 steps below the value 100
        {409600, 40960},         // the value 100, still 8 steps
        {4096000, 129526},       // the value 1000, 12 steps
        {4096LL * 1000000, 4096000},
        {1LL << 40, 67108879},   // 16 steps
        {(1LL << 51) - 1, 17358454432},  // far from the true 3037000499, as the fixed count gives
    };
    for (const auto& c : cases) EXPECT_EQ(Fix64::Sqrt(R(c.raw)).RawValue(), c.result) << c.raw;
    EXPECT_EQ(Fix64::Sqrt(R(409600)).RawValue(), Fix64::Sqrt(R(409600), 8).RawValue());
    EXPECT_EQ(Fix64::Sqrt(R(4096000)).RawValue(), Fix64::Sqrt(R(4096000), 12).RawValue());
    EXPECT_EQ(Fix64::Sqrt(R(1LL << 40)).RawValue(), Fix64::Sqrt(R(1LL << 40), 16).RawValue());
}

TEST(Fix64Sqrt, WithinOneStepOfTheTrueRootWhileTheCountSuffices) {
    std::uint64_t state = 99;
    for (int i = 0; i < 3000; ++i) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        // Spread over [1, 2^38] on a log scale.
        const int bits = 1 + static_cast<int>((state >> 58) % 38);
        const std::int64_t raw = 1 + static_cast<std::int64_t>((state >> 8) & ((1ULL << bits) - 1));
        const std::int64_t root = ISqrt(raw << 12);
        const std::int64_t got = Fix64::Sqrt(R(raw)).RawValue();
        ASSERT_TRUE(got == root || got == root + 1) << raw << ": " << got << " vs " << root;
    }
}

// The step count taken literally, with wrapping on unsigned values. The code under test skips
// steps once the estimate settles or flips between two values; that must change no result.
std::optional<std::int64_t> LiteralSqrt(std::int64_t rf, std::int32_t iterations) {
    if (rf < 0) return std::nullopt;
    if (rf == 0) return 0;
    const auto n = static_cast<std::int64_t>(static_cast<std::uint64_t>(rf) << 12);
    std::int64_t k = static_cast<std::int64_t>(static_cast<std::uint64_t>(rf) + 4096) >> 1;
    for (std::int32_t i = 0; i < iterations; ++i) {
        if (k == 0) return std::nullopt;
        const std::int64_t q = (k == -1) ? static_cast<std::int64_t>(0 - static_cast<std::uint64_t>(n)) : n / k;
        k = static_cast<std::int64_t>(static_cast<std::uint64_t>(k) + static_cast<std::uint64_t>(q)) >> 1;
    }
    if (k < 0) return std::nullopt;
    return k;
}

TEST(Fix64Sqrt, SkippedStepsChangeNothing) {
    std::vector<std::int64_t> inputs = {1, 2, 1025, 4095, 4096, 16384, 409600, 409601, 4096000,
                                        1LL << 40, (1LL << 51) - 1, 1LL << 51, kMax, kMax - 4096};
    // s^2 - 1 = rf << 12 for odd s = 2048m +- 1: estimates that flip for ever.
    for (std::int64_t s : {2047LL, 4095LL, 6145LL, 1000000LL * 2048 + 1, 1000001LL * 2048 - 1}) {
        const __int128 square = static_cast<__int128>(s) * s - 1;
        if (square % 4096 == 0 && square / 4096 <= kMax) inputs.push_back(static_cast<std::int64_t>(square / 4096));
    }
    std::uint64_t state = 7;
    for (int i = 0; i < 60; ++i) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        inputs.push_back(static_cast<std::int64_t>(state >> 1));            // mostly wrapping
        inputs.push_back(static_cast<std::int64_t>((state >> 20) & 0xFFFFFFFFFFF));
    }
    for (std::int64_t rf : inputs) {
        for (std::int32_t n : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 12, 16, 17, 33, 64, 65}) {
            const auto expected = LiteralSqrt(rf, n);
            SCOPED_TRACE(testing::Message() << rf << " x" << n);
            if (expected) {
                EXPECT_EQ(Fix64::Sqrt(R(rf), n).RawValue(), *expected);
            } else {
                EXPECT_THROW(Fix64::Sqrt(R(rf), n), Fenwix::ArithmeticException);
            }
        }
    }
}

TEST(Fix64Sqrt, Errors) {
    EXPECT_EQ(ArithmeticMessage([] { Fix64::Sqrt(R(-1)); }), "sqrt error");
    EXPECT_EQ(ArithmeticMessage([] { Fix64::Sqrt(R(kMin), 0); }), "sqrt error");
    // rf + 4096 wraps negative, and so does every later estimate.
    EXPECT_EQ(ArithmeticMessage([] { Fix64::Sqrt(R(kMax)); }), "Overflow");
    EXPECT_EQ(ArithmeticMessage([] { Fix64::Sqrt(R(kMax - 4095), 0); }), "Overflow");
    EXPECT_NO_THROW(Fix64::Sqrt(R(kMax - 4096), 0));
    EXPECT_THROW(Fix64::Sqrt(R(-1)), Fenwix::ArithmeticException);
}

TEST(Fix64Sin, TableLookupInterpolatesTenths) {
    const struct { std::int64_t i, j, result; } cases[] = {
        {5, 3, 378},    // 357 + ((71 * 4096 / 10) * 3 >> 12)
        {5, 0, 357},
        {5, 9, 420},    // 357 + (29081 * 9 >> 12)
        {5, 10, 357},   // beyond nine tenths: the entry itself
        {5, -1, 357},
        {10, 5, 746},   // 711 + (28672 * 5 >> 12)
        {89, 9, 4095},  // 4095 + (409 * 9 >> 12)
        {90, 5, 4096},  // no entry after the last one to move towards
        {0, 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Fenwix::Fix64TestAccess::sin_lookup(c.i, c.j).RawValue(), c.result) << c.i << "," << c.j;
    }
    for (std::int64_t bad : {std::int64_t{-1}, std::int64_t{91}, kMax}) {
        EXPECT_THROW(Fenwix::Fix64TestAccess::sin_lookup(bad, 0), Fenwix::ArgumentOutOfRangeException) << bad;
    }
}

TEST(Fix64Sin, QuadrantsAndSpecialAngles) {
    // deg = ((r * 10^8) with its low 12 bits cleared) / 7145244444; j is deg itself, so only
    // degrees 1..9 interpolate.
    const struct { std::int64_t raw; std::int64_t result; const char* why; } cases[] = {
        {0, 0, "zero"},
        {1, 0, "degree 0"},
        {400, 392, "degree 5, moved 5 tenths: 357 + 35"},
        {1000, 921, "degree 13"},
        {6433, 4096, "degree 90"},
        {6434, 4096, "pi/2"},
        {6435, 4096, "degree 90"},
        {12000, 921, "degree 167: entry 13"},
        {12868, 0, "pi"},
        {13000, -71, "degree 181: minus entry 1, no tenths (j is 181)"},
        {19302, -4096, "3pi/2"},
        {20000, -4045, "degree 279: minus entry 81"},
        {25000, -781, "degree 349: minus entry 11"},
        {25735, 0, "degree 360"},
        {25736, 0, "exactly a full turn stays a full turn"},
        {25737, 0, "reduced to 1"},
        {25736 + 400, 392, "one turn plus the degree-5 angle"},
        {-1, 0, "reduced to 25735"},
        {-6434, -4096, "reduced to 19302"},
        {kMin, -2109, "reduced to 23512, degree 329: minus entry 31"},
        {kMax, 2109, "reduced to 2223, degree 31"},
    };
    for (const auto& c : cases) EXPECT_EQ(Fix64::Sin(R(c.raw)).RawValue(), c.result) << c.raw << ": " << c.why;
}

TEST(Fix64Sin, NegativeAngleEqualsItPlusFullTurns) {
    // The reduction adds 25736 until the angle is not negative; done literally here.
    for (std::int64_t raw : {-1LL, -400LL, -25735LL, -25736LL, -25737LL, -51472LL, -1000003LL, -777777LL}) {
        std::int64_t reduced = raw;
        while (reduced < 0) reduced += 25736;
        EXPECT_EQ(Fix64::Sin(R(raw)).RawValue(), Fix64::Sin(R(reduced)).RawValue()) << raw;
    }
}

TEST(Fix64Trig, CosAndTan) {
    const struct { std::int64_t raw; std::int64_t cos, tan; } cases[] = {
        {0, 4096, 0},          // cos is sin(6435)
        {12868, -4096, 0},     // sin(19303)
        {3217, 2896, 4096},    // sin 45 degrees over cos 45 degrees
        {6433, 0, 0},          // cos is sin(pi), so tan divides by zero and gives zero
        // kMax + 6435 wraps to kMin + 6434, reduced to 4210 (degree 58); sin(kMax) is 2109.
        {kMax, 3473, 2487},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Fix64::Cos(R(c.raw)).RawValue(), c.cos) << c.raw;
        EXPECT_EQ(Fix64::Tan(R(c.raw)).RawValue(), c.tan) << c.raw;
    }
}

TEST(Fix64Inverse, AsinAtanAtan2) {
    // Asin: h - ((sqrt(4096 - x) * p) >> 12) with p = 6433 - x*146/4096 + x*35/4096 + ...
    const struct { std::int64_t raw; std::int64_t result; } asin[] = {
        {0, 1},            // sqrt(1) is 4096 and p is 6433: 6434 - 6433
        {4096, 6434},
        {-4096, -6434},
        {2048, 2113},
        {2896, 3199},
        {-2896, -3199},
    };
    for (const auto& c : asin) EXPECT_EQ(Fix64::Asin(R(c.raw)).RawValue(), c.result) << c.raw;

    const struct { std::int64_t raw; std::int64_t result; } atan[] = {
        {4096, 3199},      // 4096 / sqrt(8192) = 2896
        {-4096, -3199},
        {0, 1},
    };
    for (const auto& c : atan) EXPECT_EQ(Fix64::Atan(R(c.raw)).RawValue(), c.result) << c.raw;

    const struct { std::int64_t y, x, result; } atan2[] = {
        {0, 0, 0},
        {4096, 0, 6434},
        {-4096, 0, -6434},
        {1, 0, 6434},
        {4096, 4096, 3199},
        {4096, -4096, 9669},     // PI - 3199
        {-4096, -4096, -9669},   // 3199 - PI
        {-4096, 4096, -3199},
        {0, -4096, 12867},       // PI - Atan(0)
        {0, 4096, 1},
        {8192, 4096, 4531},
    };
    for (const auto& c : atan2) EXPECT_EQ(Fix64::Atan2(R(c.y), R(c.x)).RawValue(), c.result) << c.y << "," << c.x;
}

TEST(Fix64Inverse, ErrorsNameTheInput) {
    const struct { std::int64_t raw; const char* message; } asin[] = {
        {4097, "Bad Asin Input:1.000244140625"},
        {-4097, "Bad Asin Input:1.000244140625"},
        {6144, "Bad Asin Input:1.5"},
        {4096LL * 1000000000000000LL, "Bad Asin Input:1E+15"},
        {4096LL * 123456789012345LL, "Bad Asin Input:123456789012345"},
        // The most negative value has no 64-bit magnitude; it is still out of range, not wrapped
        // into it.
        {kMin, "Bad Asin Input:2251799813685248"},
        {kMax, "Bad Asin Input:2251799813685248"},
    };
    for (const auto& c : asin) EXPECT_EQ(ArithmeticMessage([&] { Fix64::Asin(R(c.raw)); }), c.message) << c.raw;

    // F * F wraps negative, so the square root refuses it.
    EXPECT_EQ(ArithmeticMessage([] { Fix64::Atan(R(3037000500)); }), "sqrt error");
    EXPECT_EQ(ArithmeticMessage([] { Fix64::Atan2(R(3037000500), R(4096)); }), "sqrt error");
    // Here the wrapped square makes the quotient land above 1.
    EXPECT_EQ(ArithmeticMessage([] { Fix64::Atan(R(-1301310445009130458)); }),
              "Bad Asin Input:14975.36767578125");
}

} // namespace
