/*
 * Tests the signer from two sides: HmacSha256Hex against published results, then the properties a
 * provider makes on each call. The provider tests rebuild the signed text from the returned
 * properties (app id, time in seconds and nonce, joined by dots) and sign it again with
 * HmacSha256Hex, so a changed order or separator fails them. As their expected signature comes
 * from that same function, only the tests with fixed results can show that the hash itself is
 * right.
 */
#include "fenwix/analytics/ThinkingAnalyticsIngestAuthProperties.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Fenwix::ThinkingAnalyticsIngestAuthProperties;

// Reads two digits per byte, so "0102" gives the bytes 1 and 2. The text must be hex digits in
// pairs: std::stoi throws on a pair that starts with none, and an odd last digit would become a
// byte of its own.
std::string FromHex(const std::string& hex) {
    std::string bytes;
    for (size_t i = 0; i < hex.size(); i += 2) bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

struct Vector {
    const char* name;
    std::string key, data;
    const char* mac;
};

// RFC 4231, the HMAC-SHA256 results of its test cases (case 5 is a truncated one and left out).
TEST(HmacSha256Hex, MatchesTheRfc4231Vectors) {
    // The 131-byte keys are longer than SHA-256's 64-byte block and so must be hashed first, while
    // the 4-byte key of case 2 is padded up to the block.
    const std::vector<Vector> vectors = {
        {"1", std::string(20, '\x0b'), "Hi There", "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {"2", "Jefe", "what do ya want for nothing?", "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {"3", std::string(20, '\xaa'), std::string(50, '\xdd'), "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
        {"4", FromHex("0102030405060708090a0b0c0d0e0f10111213141516171819"), std::string(50, '\xcd'),
         "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
        {"6", std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
        {"7", std::string(131, '\xaa'),
         "This is a test using a larger than block-size key and a larger than block-size data. The key needs to be "
         "hashed before being used by the HMAC algorithm.",
         "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
    };
    for (const auto& v : vectors) {
        EXPECT_EQ(ThinkingAnalyticsIngestAuthProperties::HmacSha256Hex(v.key, v.data), v.mac) << "test case " << v.name;
    }
}

TEST(HmacSha256Hex, AnEmptyKeyStillSigns) {
    // HMAC-SHA256 with an empty key over an empty message, a published value.
    EXPECT_EQ(ThinkingAnalyticsIngestAuthProperties::HmacSha256Hex("", ""),
              "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad");
}

TEST(ThinkingAnalyticsIngestAuthProperties, GivesTimeNonceAndSignatureInThatOrder) {
    ThinkingAnalyticsIngestAuthProperties provider("app-1", "s3cret");
    // Read on both sides of the call and cut to whole seconds, so the bounds hold even when the
    // second turns in between.
    const auto before = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    auto p = provider.GetDynamicSuperProperties();
    const auto after = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();

    std::vector<std::string> keys;
    // Walks the object instead of looking names up, since the order is under test: an object that
    // sorted its keys would give nonce, sig, ts.
    for (const auto& [key, value] : p.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"ta_auth_ts", "ta_auth_nonce", "ta_auth_sig"}));
    ASSERT_TRUE(p["ta_auth_ts"].is_number_integer()) << "a number, not text";
    EXPECT_GE(p["ta_auth_ts"].get<long long>(), before);
    EXPECT_LE(p["ta_auth_ts"].get<long long>(), after);
    const std::string nonce = p["ta_auth_nonce"], sig = p["ta_auth_sig"];
    EXPECT_TRUE(std::regex_match(nonce, std::regex("[0-9a-f]{32}"))) << nonce;
    EXPECT_TRUE(std::regex_match(sig, std::regex("[0-9a-f]{64}"))) << sig;
    // With the time 1700000000 the signed text is "app-1.1700000000." followed by the nonce.
    EXPECT_EQ(sig, ThinkingAnalyticsIngestAuthProperties::HmacSha256Hex(
                       "s3cret", "app-1." + std::to_string(p["ta_auth_ts"].get<long long>()) + "." + nonce));
}

TEST(ThinkingAnalyticsIngestAuthProperties, TwoCallsInOneSecondShareTheTimeButNotNonceOrSignature) {
    ThinkingAnalyticsIngestAuthProperties provider("app-1", "s3cret");
    // Retried until both calls fell into one second (nearly always the first time).
    for (int tries = 0; tries < 10; ++tries) {
        auto a = provider.GetDynamicSuperProperties();
        auto b = provider.GetDynamicSuperProperties();
        if (a["ta_auth_ts"] != b["ta_auth_ts"]) continue;
        // App id, secret and time are equal here, so the nonce alone must make the signatures
        // differ.
        EXPECT_NE(a["ta_auth_nonce"], b["ta_auth_nonce"]);
        EXPECT_NE(a["ta_auth_sig"], b["ta_auth_sig"]);
        return;
    }
    FAIL() << "no two calls within one second";
}

TEST(ThinkingAnalyticsIngestAuthProperties, AnEmptyAppIdStillSigns) {
    ThinkingAnalyticsIngestAuthProperties provider("", "s3cret");
    auto p = provider.GetDynamicSuperProperties();
    // The first dot stays when the app id is empty: ".1700000000." and then the nonce.
    const std::string signedText = "." + std::to_string(p["ta_auth_ts"].get<long long>()) + "." + p["ta_auth_nonce"].get<std::string>();
    EXPECT_EQ(p["ta_auth_sig"], ThinkingAnalyticsIngestAuthProperties::HmacSha256Hex("s3cret", signedText));
}

TEST(ThinkingAnalyticsIngestAuthPropertiesThreads, CallsFromManyThreadsAtOnceAllSign) {
    ThinkingAnalyticsIngestAuthProperties provider("app-1", "s3cret");
    std::vector<std::thread> threads;
    std::atomic<int> good{0};
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                auto p = provider.GetDynamicSuperProperties();
                const std::string text = "app-1." + std::to_string(p["ta_auth_ts"].get<long long>()) + "." +
                                         p["ta_auth_nonce"].get<std::string>();
                // Each thread only counts its matches, and the total is judged once on the main
                // thread.
                if (p["ta_auth_sig"] == ThinkingAnalyticsIngestAuthProperties::HmacSha256Hex("s3cret", text)) ++good;
            }
        });
    }
    // The threads hold references to the provider and the counter, so they must end before either
    // goes away, and the count is final only then.
    for (auto& t : threads) t.join();
    EXPECT_EQ(good.load(), 8 * 200);
}

} // namespace
