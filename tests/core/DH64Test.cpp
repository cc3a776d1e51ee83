/*
 * Checks a Diffie-Hellman key exchange on 64-bit numbers with generator 5. The modular multiply
 * and power are tested first, against known values and a 128-bit reference. The exchange built on
 * them then has to give both sides the same secret. Last come the inputs that PublicKey and Secret
 * must refuse by throwing.
 */
#include "fenwix/core/DH64.h"
#include "fenwix/core/Errors.h"

#include <gtest/gtest.h>

#include <random>

namespace Fenwix::Crypto {
// The private arithmetic, opened to the tests.
struct DH64Internals {
    // DH64 keeps these functions private, so the struct's name and namespace must match what DH64
    // grants access to.
    static std::uint64_t MulModP(std::uint64_t a, std::uint64_t b) { return DH64::MulModP(a, b); }
    static std::uint64_t SafePowModP(std::uint64_t a, std::uint64_t b) { return DH64::SafePowModP(a, b); }
};
} // namespace Fenwix::Crypto

using Fenwix::Crypto::DH64;
using Fenwix::Crypto::DH64Internals;

namespace {
std::uint64_t MulMod128(std::uint64_t a, std::uint64_t b) {
    // Widening a before the multiplication keeps the whole product; in plain 64-bit arithmetic it
    // would wrap before the remainder is taken.
    return static_cast<std::uint64_t>((static_cast<unsigned __int128>(a) * b) % DH64::p);
}
} // namespace

TEST(DH64Test, ArithmeticTable) {
    constexpr std::uint64_t p = DH64::p;
    EXPECT_EQ(DH64::PublicKey(1), 5u);
    EXPECT_EQ(DH64::PublicKey(2), 25u);
    // p - 1 is -1 modulo p, and its square is 1.
    EXPECT_EQ(DH64Internals::MulModP(p - 1, p - 1), 1u);
    EXPECT_EQ(DH64Internals::MulModP(12345, 0), 0u);
    // The base may be p or more: p + 5 has to reduce to 5.
    EXPECT_EQ(DH64Internals::SafePowModP(p + 5, 1), 5u);
    // Fermat: g^(p-1) = 1.
    EXPECT_EQ(DH64::PublicKey(p - 1), 1u);
}

TEST(DH64Test, MulModPEqualsWideArithmetic) {
    // A fixed seed makes a failing pair come up again on the next run.
    std::mt19937_64 rng(11);
    for (int i = 0; i < 2000; ++i) {
        std::uint64_t a = rng() % DH64::p;
        // Unlike a, b is not reduced, so factors above p are covered as well.
        std::uint64_t b = rng();
        ASSERT_EQ(DH64Internals::MulModP(a, b), MulMod128(a, b)) << a << " * " << b;
    }
}

TEST(DH64Test, BothSidesAgree) {
    for (int i = 0; i < 20; ++i) {
        std::uint64_t a = DH64::PrivateKey();
        std::uint64_t b = DH64::PrivateKey();
        ASSERT_NE(a, 0u);
        EXPECT_EQ(a >> 63, 0u);
        EXPECT_EQ((a >> 31) & 1, 0u) << "each half is drawn below 2^31";
        // Both sides reach 5^(a*b) mod p. With a = 2 and b = 3, that is 125^2 = 25^3 = 15625
        // before reduction.
        EXPECT_EQ(DH64::Secret(a, DH64::PublicKey(b)), DH64::Secret(b, DH64::PublicKey(a)));
    }
}

TEST(DH64Test, RefusesZeroAndDegenerateKeys) {
    struct Case {
        std::uint64_t priv, pub;
    };
    for (auto [priv, pub] : {Case{0, 7}, Case{7, 0}}) {
        try {
            DH64::Secret(priv, pub);
            // Reached only when Secret returned normally; the loop still goes on to the other
            // case.
            ADD_FAILURE() << "no error for " << priv << ", " << pub;
        } catch (const Fenwix::ArgumentOutOfRangeException& e) {
            EXPECT_STREQ(e.what(), "must great than zero");
        }
    }
    EXPECT_THROW(DH64::PublicKey(0), Fenwix::ArgumentOutOfRangeException);
    // Peer keys that would pin the secret to a value anyone can guess.
    for (std::uint64_t pub : {DH64::p, std::uint64_t{1}, DH64::p - 1, DH64::p + 1}) {
        // Modulo p these keys are 0, 1, -1 and 1, whose powers can only be 0, 1 or p - 1 whatever
        // the private key is.
        EXPECT_THROW(DH64::Secret(12345, pub), Fenwix::ArgumentOutOfRangeException) << pub;
    }
}
