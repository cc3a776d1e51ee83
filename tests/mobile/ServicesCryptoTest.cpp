// The services' signing and answer encryption against vectors made by OpenSSL's own command
// line, not by this code:
//   printf '%s' "$plain" | openssl enc -des-cbc -provider legacy -provider default
//       -K 3132333435363738 -iv 1234567890ABCDEF | base64 -w0   (one line)
//   printf '%s' "$joined" | openssl md5
#include "fenwix/mobile/ServicesCrypto.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

namespace Crypto = Fenwix::ServicesCrypto;
using Json = nlohmann::ordered_json;

const std::string kKey = "12345678";
const std::string kIv = "\x12\x34\x56\x78\x90\xAB\xCD\xEF";

struct DesVector {
    const char* plain;
    const char* base64;
};

// The case's plain text in the test's name, not its bytes.
void PrintTo(const DesVector& v, std::ostream* os) {
    *os << '"' << v.plain << '"';
}

class DesVectors : public testing::TestWithParam<DesVector> {};

TEST_P(DesVectors, DecryptsAndEncryptsLikeOpenSsl) {
    const DesVector v = GetParam();
    EXPECT_EQ(Crypto::DecryptData(v.base64, kKey, kIv), v.plain);
    EXPECT_EQ(Crypto::EncryptData(v.plain, kKey, kIv), v.base64);
}

// Empty text (a whole block of padding), shorter than a block, exactly one block (a second block
// of padding follows), multi-byte UTF-8, several blocks.
INSTANTIATE_TEST_SUITE_P(ServicesCrypto, DesVectors, testing::Values(
    DesVector{"", "F2Ex08uKu48="},
    DesVector{"hello", "6nzuR6EJ9bU="},
    DesVector{"ABCDEFGH", "NJ42tAsYJWZ5L4m8ZlJ+EA=="},
    DesVector{"订单状态", "T27N8R52vHxpqN1widuciA=="},
    DesVector{R"({"Archive":"save-1","Archiveversion":4})", "zThAnSEUtXueYDWeL2CiwnKRenidkAfVVlF979QY0trtD3Z6P07dOA=="}));

TEST(ServicesCryptoTest, TokenKeyIsFourTokenCharactersWithoutDashesThenFourOfTheSecret) {
    const std::string key = Crypto::TokenCipherKey("ab-cd-ef12", "Gkey-secret");
    EXPECT_EQ(key, "abcdGkey");
    // openssl enc -des-cbc ... -K 61626364476b6579 -iv 0102030405060708
    EXPECT_EQ(Crypto::DecryptData("JtWpBqHNMjACb8v98jFPnaf1UAD+CIzZ", key, "\x01\x02\x03\x04\x05\x06\x07\x08"),
              R"({"Orderstatus":1})");
    EXPECT_EQ(Crypto::GameCipherKey("Gkey-secret"), "Gkey-sec");
    // Characters, not bytes: a multi-byte character is taken whole.
    EXPECT_EQ(Crypto::FirstCharacters("密钥ab", 3), "密钥a");
    EXPECT_EQ(Crypto::FirstCharacters("ab", 8), "ab");
}

TEST(ServicesCryptoTest, UnreadableDataIsACryptoErrorSayingWhy) {
    struct Case {
        const char* what;
        std::string data;
        std::string key;
        const char* says;
    } cases[] = {
        {"not Base64", "%%not base64%%", kKey, "not Base64"},
        {"misplaced padding", "6nzu=6EJ9bU=", kKey, "not Base64"},
        {"not whole blocks", "6nzuR6EJ", kKey, "8-byte blocks"},
        {"wrong key", "6nzuR6EJ9bU=", "87654321", "padding"},
        {"short key", "6nzuR6EJ9bU=", "1234", "8 bytes"},
        // Eight characters of Chinese are 24 bytes of UTF-8: no DES key.
        {"wide key", "6nzuR6EJ9bU=", "订单状态订单状态", "8 bytes"},
    };
    for (const auto& c : cases) {
        try {
            Crypto::DecryptData(c.data, c.key, kIv);
            ADD_FAILURE() << c.what << ": decrypted";
        } catch (const Crypto::CryptoError& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << c.what << ": " << e.what();
            EXPECT_EQ(std::string(e.what()).find(c.key), std::string::npos) << c.what << ": the key is in the message";
        }
    }
}

TEST(ServicesCryptoTest, Base64RoundTripsEveryLengthAndRefusesWhatAnEncoderNeverWrites) {
    std::string bytes;
    for (int n = 0; n < 40; ++n) {
        EXPECT_EQ(Crypto::Base64Decode(Crypto::Base64Encode(bytes)), bytes) << n;
        bytes += static_cast<char>(n * 37 + 200);
    }
    EXPECT_EQ(Crypto::Base64Decode("aGVs\r\nbG8="), "hello");  // line breaks are skipped
    for (const char* bad : {"aGVsbG8", "aGVsbG9=", "aGVsbG8===", "aGV=bG8=", "aGVsbG-=", "aGVsbG9", "====", "A===", "aGVs\nbG8"}) {
        EXPECT_FALSE(Crypto::Base64Decode(bad).has_value()) << bad;
    }
}

TEST(ServicesCryptoTest, SignatureSortsTheValuesAndTheSecretByByteOrder) {
    struct Case {
        Json body;
        const char* joined;
        const char* md5;  // openssl md5 of `joined`
    } cases[] = {
        {Json{{"redeemcode", "X1"}, {"nonce", "42"}, {"timestamp", 1700000000}, {"gameid", "g1"}},
         "1700000000&42&X1&g1&k3y-Secret", "3D486AE5CBD1F05F67B82313E9EFAF30"},
        // Texts, not numbers: "10" before "9"; upper case before lower; an empty value first;
        // a number member reads as its decimal text; names take no part.
        {Json{{"zz", "abc"}, {"aa", 9}, {"token", ""}, {"n", "10"}, {"x", "ABD"}, {"gameid", "g1"}, {"m", "订单"}},
         "&10&9&ABD&abc&g1&k3y-Secret&订单", "48078C65CF61DA366AF999FFEE586E64"},
    };
    for (auto& c : cases) {
        EXPECT_EQ(Crypto::SignatureText(c.body, "k3y-Secret"), c.joined);
        EXPECT_EQ(Crypto::Sign(c.body, "k3y-Secret"), c.md5);
        c.body["sign"] = c.md5;
        EXPECT_TRUE(Crypto::HasValidSignature(c.body, "k3y-Secret"));
        EXPECT_FALSE(Crypto::HasValidSignature(c.body, "other-key"));
        c.body["sign"] = std::string(c.md5).replace(0, 1, "0");
        EXPECT_FALSE(Crypto::HasValidSignature(c.body, "k3y-Secret"));
    }
    EXPECT_FALSE(Crypto::HasValidSignature(Json{{"gameid", "g1"}}, "k3y-Secret"));  // unsigned
}

TEST(ServicesCryptoTest, IvIsSixteenHexDigits) {
    EXPECT_EQ(Crypto::IvFromHex(Crypto::kDefaultIvHex), kIv);
    EXPECT_EQ(Crypto::IvFromHex("0102030405060708"), "\x01\x02\x03\x04\x05\x06\x07\x08");
    for (const char* bad : {"", "01020304050607", "010203040506070809", "01020304050607zz"}) {
        EXPECT_THROW(Crypto::IvFromHex(bad), std::invalid_argument) << bad;
    }
}

} // namespace
