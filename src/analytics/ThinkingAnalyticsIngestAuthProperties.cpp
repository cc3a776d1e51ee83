/*
 * Signs analytics events with a time, a random nonce and an HMAC-SHA256 over both and the app id.
 * Each call makes a fresh set, and the same time and nonce go into the signed text and the
 * returned properties, so a receiver holding the secret can recompute the signature. The secret
 * serves as the HMAC key and is not among the properties. A failure in the random source or the
 * HMAC throws, so no partial set is returned.
 */
#include "fenwix/analytics/ThinkingAnalyticsIngestAuthProperties.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <stdexcept>

namespace Fenwix {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// Writes two lowercase digits per byte, high half first: 0xA7 becomes "a7".
std::string Hex(const unsigned char* bytes, size_t size) {
    std::string text;
    text.reserve(size * 2);
    for (size_t i = 0; i < size; ++i) {
        text.push_back(kHex[bytes[i] >> 4]);
        text.push_back(kHex[bytes[i] & 15]);
    }
    return text;
}

} // namespace

ThinkingAnalyticsIngestAuthProperties::ThinkingAnalyticsIngestAuthProperties(std::string appId, std::string secret)
    : appId_(std::move(appId)), secret_(std::move(secret)) {}

nlohmann::ordered_json ThinkingAnalyticsIngestAuthProperties::GetDynamicSuperProperties() {
    using namespace std::chrono;
    const double seconds = duration<double>(system_clock::now().time_since_epoch()).count();
    // The cast drops the fraction, leaving whole Unix seconds.
    const auto ts = static_cast<std::int64_t>(seconds);
    unsigned char guid[16];
    if (RAND_bytes(guid, sizeof guid) != 1) {
        throw std::runtime_error("no random bytes for the ingest nonce");
    }
    // Sets the version and variant bits and keeps the other bits random: 0xff in byte 6 becomes
    // 0x4f, in byte 8 0xbf. The nonce is then 32 hex digits without dashes.
    guid[6] = static_cast<unsigned char>((guid[6] & 0x0f) | 0x40);  // a version-4 GUID, as a GUID source gives
    guid[8] = static_cast<unsigned char>((guid[8] & 0x3f) | 0x80);
    const std::string nonce = Hex(guid, sizeof guid);
    // Order, dots and decimal time are part of the signature: app id "app" at second 1700000000
    // signs "app.1700000000." followed by the nonce. Changing any of them changes the result.
    const std::string signature = HmacSha256Hex(secret_, appId_ + "." + std::to_string(ts) + "." + nonce);
    nlohmann::ordered_json properties;
    properties["ta_auth_ts"] = ts;
    properties["ta_auth_nonce"] = nonce;
    properties["ta_auth_sig"] = signature;
    return properties;
}

std::string ThinkingAnalyticsIngestAuthProperties::HmacSha256Hex(const std::string& key, const std::string& text) {
    // The algorithm is looked up once (an immutable, shared object); the keyed instance is made
    // per call and released on every path.
    static EVP_MAC* const mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    if (!mac) throw std::runtime_error("HMAC is not available");
    std::unique_ptr<EVP_MAC_CTX, decltype(&EVP_MAC_CTX_free)> ctx(EVP_MAC_CTX_new(mac), EVP_MAC_CTX_free);
    if (!ctx) throw std::runtime_error("cannot make an HMAC instance");
    char digest[] = "SHA256";
    // The parameter points at the digest array instead of copying it, so the array must live until
    // init has run. Size 0 means the length is taken from the terminating NUL.
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string("digest", digest, 0), OSSL_PARAM_construct_end()};
    unsigned char out[EVP_MAX_MD_SIZE];
    size_t size = 0;
    // The || chain stops at the first failing step. Explicit lengths let key and text contain NUL
    // bytes.
    if (EVP_MAC_init(ctx.get(), reinterpret_cast<const unsigned char*>(key.data()), key.size(), params) != 1 ||
        EVP_MAC_update(ctx.get(), reinterpret_cast<const unsigned char*>(text.data()), text.size()) != 1 ||
        EVP_MAC_final(ctx.get(), out, &size, sizeof out) != 1) {
        throw std::runtime_error("HMAC-SHA256 failed");
    }
    // SHA-256 gives 32 bytes, so the text has 64 digits; size, not the larger buffer, sets the
    // length.
    return Hex(out, size);
}

} // namespace Fenwix
