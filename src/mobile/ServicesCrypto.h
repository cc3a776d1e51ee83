// The game-service backend's request signing and answer encryption, shared by the client
// (BrenmoorServices) and the development double (`fenwix servicesserver`), so the two can never
// drift apart.
//
//   nlohmann::ordered_json body = {{"redeemcode", "X1"}, {"nonce", "42"}, {"timestamp", 1700000000}, {"gameid", "g"}};
//   body["sign"] = ServicesCrypto::Sign(body, gameKey);        // 32 upper-case hex digits
//   std::string plain = ServicesCrypto::DecryptData(answer["data"], ServicesCrypto::GameCipherKey(gameKey), iv);
//
// DES lives in OpenSSL 3's legacy provider. It is loaded into a library context of our own, so
// the process's default context (and whoever else uses it) is left exactly as it was.
#pragma once

#include "fenwix/Export.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace Fenwix::ServicesCrypto {

// A cipher that is missing or refuses its input (bad length, bad padding, wrong key, no legacy
// provider). what() is one line meant for the log; it never holds the key.
class FENWIX_API CryptoError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The initialisation vector both ends use unless configured otherwise, as 16 hex digits.
inline constexpr const char* kDefaultIvHex = "1234567890ABCDEF";

// MD5 of the bytes, as 32 upper-case hexadecimal characters.
FENWIX_API std::string Md5UpperHex(std::string_view bytes);

// Standard Base64 with padding. Decoding skips ASCII white space and refuses anything else
// outside the alphabet, a bad length or misplaced padding (nullopt).
FENWIX_API std::string Base64Encode(std::string_view bytes);
FENWIX_API std::optional<std::string> Base64Decode(std::string_view text);

// DES-CBC with PKCS#7 padding. `key` and `iv` must be exactly 8 bytes. CryptoError on any failure.
FENWIX_API std::string DesCbcEncrypt(std::string_view plain, std::string_view key, std::string_view iv);
FENWIX_API std::string DesCbcDecrypt(std::string_view cipher, std::string_view key, std::string_view iv);

// The answers' "data": Base64 of the DES-CBC ciphertext of UTF-8 text.
FENWIX_API std::string EncryptData(std::string_view plain, std::string_view key, std::string_view iv);
// CryptoError (saying whether the Base64 or the cipher failed) when it cannot be read.
FENWIX_API std::string DecryptData(std::string_view base64, std::string_view key, std::string_view iv);

// The first `count` characters (code points) of UTF-8 text, or all of it when shorter.
FENWIX_API std::string FirstCharacters(std::string_view text, std::size_t count);
// Key for answers encrypted with the game's secret: its first 8 characters, as UTF-8.
FENWIX_API std::string GameCipherKey(std::string_view gameKey);
// Key for answers encrypted for a logged-in user: the first 4 characters of the token without
// its dashes, then the first 4 of the game's secret.
FENWIX_API std::string TokenCipherKey(std::string_view token, std::string_view gameKey);

// "1234567890ABCDEF" -> 8 bytes; std::invalid_argument unless exactly 16 hex digits.
FENWIX_API std::string IvFromHex(std::string_view hex);

// A body member's value as the signature reads it: texts as they are, integers in decimal,
// null as nothing, anything else as its compact JSON.
FENWIX_API std::string SignedValueText(const nlohmann::ordered_json& value);
// Every member's value except "sign", plus the secret, sorted by byte (ordinal) order and joined
// with "&". This is what the signature digests; it holds the secret, so it is never logged.
FENWIX_API std::string SignatureText(const nlohmann::ordered_json& body, std::string_view gameKey);
// MD5 of SignatureText, upper-case hex. Member names take no part.
FENWIX_API std::string Sign(const nlohmann::ordered_json& body, std::string_view gameKey);
// Adds "sign" to the body and gives its compact text, as it is posted.
FENWIX_API std::string SignAndWrite(nlohmann::ordered_json& body, std::string_view gameKey);
// Whether the body carries a "sign" text equal to Sign of its other members (case-sensitive).
FENWIX_API bool HasValidSignature(const nlohmann::ordered_json& body, std::string_view gameKey);

} // namespace Fenwix::ServicesCrypto
