/*
 * Checks the RC4 class against known results, against OpenSSL, and for its handling of stream
 * position and bad arguments. An RC4 object takes its key when constructed and advances through
 * the keystream with each XORKeyStream call. Enciphering and deciphering are the same XOR, so
 * going back needs a new object with the same key, starting again at the beginning of the stream.
 */
#include "fenwix/core/Errors.h"
#include "fenwix/core/RC4.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

using Fenwix::Crypto::RC4;

namespace {

std::vector<std::uint8_t> Bytes(std::string_view text) {
    return {text.begin(), text.end()};
}

// Reads two digits per byte, so "bbf3" gives 0xbb, 0xf3. An odd digit at the end is ignored.
std::vector<std::uint8_t> FromHex(std::string_view hex) {
    std::vector<std::uint8_t> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    }
    return out;
}

} // namespace

// Published vectors: the classic three, and RFC 6229's 40-bit key at stream offsets 0 and 16.
TEST(RC4Test, MatchesPublishedVectors) {
    struct Case {
        std::vector<std::uint8_t> key;
        std::vector<std::uint8_t> plain;
        std::string cipherHex;
    };
    // The last case enciphers 32 zero bytes, and since XOR with zero changes nothing, its expected
    // value is the keystream itself.
    const std::vector<Case> cases = {
        {Bytes("Key"), Bytes("Plaintext"), "bbf316e8d940af0ad3"},
        {Bytes("Wiki"), Bytes("pedia"), "1021bf0420"},
        {Bytes("Secret"), Bytes("Attack at dawn"), "4543cb48deea40ac797757fb1333"},
        {FromHex("0102030405"), std::vector<std::uint8_t>(32, 0),
         "b2396305f03dc027ccc3524a0a1118a86982944f18fc82d589c403a47a0d0919"},
    };
    for (const auto& c : cases) {
        RC4 rc4(c.key);
        EXPECT_EQ(rc4.XORKeyStream(c.plain), FromHex(c.cipherHex)) << c.cipherHex;
    }
}

// Against OpenSSL's RC4 over many keys and lengths, split into pieces at odd boundaries.
// The providers are loaded into a library context of the test's own: loading one into the
// process-wide context would stop OpenSSL from loading its defaults there, and unloading it
// would then leave the process's random source (which DH64 draws from) without a provider.
TEST(RC4Test, EqualsOpenSslForRandomKeysAndSplits) {
    std::unique_ptr<OSSL_LIB_CTX, decltype(&OSSL_LIB_CTX_free)> lib(OSSL_LIB_CTX_new(), &OSSL_LIB_CTX_free);
    ASSERT_TRUE(lib);
    using Provider = std::unique_ptr<OSSL_PROVIDER, decltype(&OSSL_PROVIDER_unload)>;
    // If the legacy provider cannot be loaded this holds null, which unique_ptr does not pass to
    // the deleter. The fetch below then finds no RC4 and the test is skipped.
    Provider legacy(OSSL_PROVIDER_load(lib.get(), "legacy"), &OSSL_PROVIDER_unload);
    Provider deflt(OSSL_PROVIDER_load(lib.get(), "default"), &OSSL_PROVIDER_unload);
    std::unique_ptr<EVP_CIPHER, decltype(&EVP_CIPHER_free)> cipher(EVP_CIPHER_fetch(lib.get(), "RC4", nullptr),
                                                                    &EVP_CIPHER_free);
    if (!cipher) {
        GTEST_SKIP() << "OpenSSL's legacy provider is not available";
    }
    // The fixed seed repeats the same keys, lengths and splits on each run, so a failing round can
    // be reproduced.
    std::mt19937 rng(7);
    for (int round = 0; round < 40; ++round) {
        // From 1 to 64 bytes, never 0, because RC4 refuses an empty key. The data below may be
        // empty, and then both results are empty too.
        std::vector<std::uint8_t> key(1 + rng() % 64);
        for (auto& b : key) b = static_cast<std::uint8_t>(rng());
        std::vector<std::uint8_t> data(rng() % 3000);
        for (auto& b : data) b = static_cast<std::uint8_t>(rng());

        std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                            &EVP_CIPHER_CTX_free);
        // Initialised in two steps: the cipher is chosen without a key, the length is set, and
        // only then is the key given. OpenSSL reads as many key bytes as the current length says,
        // so a key passed first would be read at the cipher's default length.
        ASSERT_EQ(EVP_CipherInit_ex2(ctx.get(), cipher.get(), nullptr, nullptr, 1, nullptr), 1);
        ASSERT_EQ(EVP_CIPHER_CTX_set_key_length(ctx.get(), static_cast<int>(key.size())), 1);
        ASSERT_EQ(EVP_CipherInit_ex2(ctx.get(), nullptr, key.data(), nullptr, 1, nullptr), 1);
        std::vector<std::uint8_t> expected(data.size());
        int outLen = 0;
        ASSERT_EQ(EVP_CipherUpdate(ctx.get(), expected.data(), &outLen, data.data(), static_cast<int>(data.size())),
                  1);

        RC4 rc4(key);
        std::vector<std::uint8_t> got;
        size_t pos = 0;
        while (pos < data.size()) {
            // A piece is 1 to 37 bytes, cut to what remains: with 10 bytes left and a draw of 25
            // it is 10. It is never 0, so the loop always advances.
            size_t piece = std::min<size_t>(data.size() - pos, 1 + rng() % 37);
            auto part = rc4.XORKeyStream(std::span(data).subspan(pos, piece));
            got.insert(got.end(), part.begin(), part.end());
            pos += piece;
        }
        ASSERT_EQ(got, expected) << "key length " << key.size() << ", data length " << data.size();
    }
    // Freed in reverse order: the cipher, its providers, their context.
}

TEST(RC4Test, StreamContinuesAcrossCallsAndDeciphersBack) {
    std::vector<std::uint8_t> data(30);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
    const auto key = Bytes("package key");

    RC4 whole(key);
    auto once = whole.XORKeyStream(data);

    RC4 pieces(key);
    auto first = pieces.XORKeyStream(std::span(data).first(10));
    // Has to resume at keystream byte 10; starting over would make these 20 bytes differ from the
    // single call.
    auto second = pieces.XORKeyStream(std::span(data).subspan(10));
    first.insert(first.end(), second.begin(), second.end());
    EXPECT_EQ(first, once);

    EXPECT_NE(once, data) << "input must not be changed, output must differ";
    RC4 back(key);
    EXPECT_EQ(back.XORKeyStream(once), data);

    // In place, as the package reader uses it.
    RC4 inPlace(key);
    // Input and output are the same buffer, which turns the ciphertext in once into plaintext.
    // This must stay last, as the checks above still need the ciphertext.
    inPlace.XORKeyStream(once, once);
    EXPECT_EQ(once, data);
}

TEST(RC4Test, RefusesEmptyKeyAndShortOutput) {
    EXPECT_THROW(RC4(std::span<const std::uint8_t>{}), Fenwix::ArgumentOutOfRangeException);
    RC4 rc4(Bytes("k"));
    std::vector<std::uint8_t> in(4), out(3);
    // Three bytes of room for four of input is refused with an exception, not cut short.
    EXPECT_THROW(rc4.XORKeyStream(in, out), Fenwix::ArgumentException);
    EXPECT_TRUE(rc4.XORKeyStream(std::span<const std::uint8_t>{}).empty());
}
