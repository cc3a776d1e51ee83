/*
 * Provides DES-CBC encryption wrapped in Base64, the helpers that build its keys and vector, and
 * MD5 signatures over JSON bodies. EncryptData and DecryptData are mirror images that meet in
 * DesCbc, whose cipher comes from a DesLibrary built on first use. SignAndWrite and
 * HasValidSignature both go through Sign, so writer and checker derive the same sorted text.
 * Cipher and digest failures are thrown as CryptoError, a malformed hex vector as
 * std::invalid_argument, while Base64Decode reports bad input with an empty optional.
 */
#include "fenwix/mobile/ServicesCrypto.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

namespace Fenwix::ServicesCrypto {

namespace {

// DES in a library context of its own: loading the legacy provider into the default context
// would hand every other user of OpenSSL in the process its weak ciphers too.
struct DesLibrary {
    OSSL_LIB_CTX* context = nullptr;
    EVP_CIPHER* cipher = nullptr;
    std::string error;

    DesLibrary() {
        context = OSSL_LIB_CTX_new();
        if (!context) {
            error = "DES-CBC is unavailable: OpenSSL could not make a library context";
            return;
        }
        if (!OSSL_PROVIDER_load(context, "legacy")) {
            // Empties the thread's error queue, so this failure does not turn up later in an
            // unrelated LastOpenSslError message.
            ERR_clear_error();
            const char* modules = std::getenv("OPENSSL_MODULES");
            error = std::string("DES-CBC needs OpenSSL's legacy provider (legacy.so), which could not be loaded from ") +
                    (modules ? modules : "OpenSSL's module folder") +
                    "; install it or point OPENSSL_MODULES at the folder holding it";
            return;
        }
        // Once a provider has been loaded explicitly, OpenSSL no longer activates the default one
        // in that context by itself.
        if (!OSSL_PROVIDER_load(context, "default")) {
            ERR_clear_error();
            error = "DES-CBC is unavailable: OpenSSL's default provider could not be loaded";
            return;
        }
        cipher = EVP_CIPHER_fetch(context, "DES-CBC", nullptr);
        if (!cipher) {
            ERR_clear_error();
            error = "DES-CBC is unavailable: the legacy provider has no DES-CBC";
        }
    }
    // Kept for the life of the process: answers are decrypted until its very end.
};

// The constructor records its error instead of throwing, because a static whose constructor throws
// is built again on the next call. This way the load is tried once and later calls throw the same
// message.
const EVP_CIPHER& Des() {
    static const DesLibrary library;
    if (!library.cipher) {
        throw CryptoError(library.error);
    }
    return *library.cipher;
}

// Reports the oldest queued error and drops the rest. With an empty queue only the given text is
// returned.
std::string LastOpenSslError(const char* what) {
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) {
        return what;
    }
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return std::string(what) + " (" + text + ")";
}

std::string DesCbc(std::string_view input, std::string_view key, std::string_view iv, bool encrypt) {
    // OpenSSL gets bare pointers and reads as many bytes as the cipher needs, so both lengths must
    // be checked before the call.
    if (key.size() != 8) {
        throw CryptoError("the DES key must be 8 bytes, not " + std::to_string(key.size()));
    }
    if (iv.size() != 8) {
        throw CryptoError("the DES initialisation vector must be 8 bytes, not " + std::to_string(iv.size()));
    }
    const EVP_CIPHER& cipher = Des();
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    if (!ctx || EVP_CipherInit_ex2(ctx.get(), &cipher, reinterpret_cast<const unsigned char*>(key.data()),
                                   reinterpret_cast<const unsigned char*>(iv.data()), encrypt ? 1 : 0, nullptr) != 1) {
        throw CryptoError(LastOpenSslError("DES-CBC could not start"));
    }
    // Empty ciphertext is refused too: padding makes even an empty plaintext into one 8-byte
    // block.
    if (!encrypt && (input.empty() || input.size() % 8 != 0)) {
        throw CryptoError("the ciphertext is " + std::to_string(input.size()) + " bytes, not a whole number of 8-byte blocks");
    }
    // Padding adds 1 to 8 bytes: 5 bytes become 8, and 8 become 16, which is exactly input plus 8.
    std::string out(input.size() + 8, '\0');
    int written = 0;
    int last = 0;
    auto* dst = reinterpret_cast<unsigned char*>(out.data());
    if (EVP_CipherUpdate(ctx.get(), dst, &written, reinterpret_cast<const unsigned char*>(input.data()),
                         static_cast<int>(input.size())) != 1) {
        throw CryptoError(LastOpenSslError("DES-CBC failed"));
    }
    if (EVP_CipherFinal_ex(ctx.get(), dst + written, &last) != 1) {
        // A wrong key shows up here, as padding that does not read.
        throw CryptoError(LastOpenSslError(encrypt ? "DES-CBC failed" : "the padding is wrong (wrong key or damaged data)"));
    }
    // Update holds back the last block when decrypting, and Final writes what is left of it
    // without padding. For 16 bytes holding an 11-byte text, written is 8 and last is 3.
    out.resize(static_cast<size_t>(written + last));
    return out;
}

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// -1 for every byte outside the alphabet ('=' included: it is handled where it may stand).
struct SextetTable {
    // Filled at compile time. The value -1 matters because its sign bit survives the OR in
    // DecodeCompact.
    signed char value[256];
    constexpr SextetTable() : value() {
        for (int i = 0; i < 256; ++i) value[i] = -1;
        for (int i = 0; i < 64; ++i) value[static_cast<unsigned char>(kAlphabet[i])] = static_cast<signed char>(i);
    }
};
constexpr SextetTable kSextets;

inline int Sextet(unsigned char c) {
    return kSextets.value[c];
}

} // namespace

std::string Md5UpperHex(std::string_view bytes) {
    // Fetched once and kept for the process, from the default context and not from the one made
    // for DES.
    static EVP_MD* const md5 = EVP_MD_fetch(nullptr, "MD5", nullptr);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (!md5 || EVP_Digest(bytes.data(), bytes.size(), digest, &size, md5, nullptr) != 1) {
        throw CryptoError(LastOpenSslError("MD5 is unavailable"));
    }
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out(size * 2, '0');
    for (unsigned int i = 0; i < size; ++i) {
        // High half first: byte 0x3F gives "3F", and the 16-byte digest gives 32 characters.
        out[2 * i] = hex[digest[i] >> 4];
        out[2 * i + 1] = hex[digest[i] & 15];
    }
    return out;
}

// Packs 3 bytes into 24 bits and cuts them into four 6-bit indexes. "Man" gives "TWFu".
std::string Base64Encode(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    auto at = [&](size_t k) { return static_cast<unsigned>(static_cast<unsigned char>(bytes[k])); };
    for (; i + 3 <= bytes.size(); i += 3) {
        const unsigned v = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    // One byte left over: 'M' is 0x4D, whose bits give indexes 19 and 16, hence "TQ==". Two left
    // over, "Ma", give "TWE=".
    if (bytes.size() - i == 1) {
        const unsigned v = at(i) << 16;
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += "==";
    } else if (bytes.size() - i == 2) {
        const unsigned v = at(i) << 16 | at(i + 1) << 8;
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

namespace {

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::optional<std::string> DecodeCompact(std::string_view text);

} // namespace

std::optional<std::string> Base64Decode(std::string_view text) {
    if (auto out = DecodeCompact(text)) {
        return out;
    }
    // Answers are large and rarely broken into lines: white space is looked for only when the
    // text did not read as it is.
    std::string compact;
    compact.reserve(text.size());
    for (char c : text) {
        if (!IsSpace(c)) compact += c;
    }
    // Equal sizes mean no white space was dropped, so a second attempt would fail just like the
    // first.
    if (compact.size() == text.size()) {
        return std::nullopt;
    }
    return DecodeCompact(compact);
}

namespace {

// Strict decoder: the length must be a multiple of 4 and padding may stand only at the end. Empty
// text is valid and gives an empty string, not an empty optional.
std::optional<std::string> DecodeCompact(std::string_view text) {
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    size_t padding = 0;
    if (!text.empty() && text.back() == '=') {
        padding = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
    }
    std::string out(text.size() / 4 * 3, '\0');
    auto* dst = reinterpret_cast<unsigned char*>(out.data());
    const auto* src = reinterpret_cast<const unsigned char*>(text.data());
    const size_t groups = text.size() / 4;
    // Every group but the last is four symbols of the alphabet; one check for all of them.
    int bad = 0;
    // Written as g + 1 < groups because groups - 1 would wrap around for empty text.
    for (size_t g = 0; g + 1 < groups; ++g, src += 4, dst += 3) {
        const int a = Sextet(src[0]), b = Sextet(src[1]), c = Sextet(src[2]), d = Sextet(src[3]);
        // One invalid symbol makes the accumulated value negative for good, so the loop needs no
        // branch per symbol. Bytes written from bad input are discarded with the buffer.
        bad |= a | b | c | d;
        const unsigned v = unsigned(a) << 18 | unsigned(b) << 12 | unsigned(c) << 6 | unsigned(d);
        dst[0] = static_cast<unsigned char>(v >> 16);
        dst[1] = static_cast<unsigned char>(v >> 8);
        dst[2] = static_cast<unsigned char>(v);
    }
    if (groups > 0) {
        const int a = Sextet(src[0]);
        const int b = Sextet(src[1]);
        // '=' is -1 in the table, so padded places are read as 0 instead of being looked up.
        const int c = padding == 2 ? 0 : Sextet(src[2]);
        const int d = padding >= 1 ? 0 : Sextet(src[3]);
        bad |= a | b | c | d;
        // The bits the padding drops must be the zero fill an encoder writes.
        if ((padding == 1 && (c & 3) != 0) || (padding == 2 && (b & 15) != 0)) {
            // "TQ==" passes, since Q is 16 and its low four bits are 0; "TR==" is refused, since R
            // is 17.
            return std::nullopt;
        }
        const unsigned v = unsigned(a) << 18 | unsigned(b) << 12 | unsigned(c) << 6 | unsigned(d);
        dst[0] = static_cast<unsigned char>(v >> 16);
        dst[1] = static_cast<unsigned char>(v >> 8);
        dst[2] = static_cast<unsigned char>(v);
    }
    // Outside the alphabet, or padding anywhere but at the end.
    if (bad < 0) {
        return std::nullopt;
    }
    // Each group wrote 3 bytes, so "TQ==" keeps 3 - 2 = 1.
    out.resize(out.size() - padding);
    return out;
}

} // namespace

std::string DesCbcEncrypt(std::string_view plain, std::string_view key, std::string_view iv) {
    return DesCbc(plain, key, iv, true);
}

std::string DesCbcDecrypt(std::string_view cipher, std::string_view key, std::string_view iv) {
    return DesCbc(cipher, key, iv, false);
}

// Base64 makes the binary ciphertext plain ASCII, so it can travel as text.
std::string EncryptData(std::string_view plain, std::string_view key, std::string_view iv) {
    return Base64Encode(DesCbcEncrypt(plain, key, iv));
}

std::string DecryptData(std::string_view base64, std::string_view key, std::string_view iv) {
    auto cipher = Base64Decode(base64);
    if (!cipher) {
        throw CryptoError("the data is not Base64");
    }
    return DesCbcDecrypt(*cipher, key, iv);
}

// Counts UTF-8 characters, not bytes, by taking the continuation bytes (10xxxxxx) along with their
// lead byte. Two characters of "aéb" are 3 bytes. Shorter text comes back whole.
std::string FirstCharacters(std::string_view text, std::size_t count) {
    size_t end = 0;
    for (size_t taken = 0; end < text.size() && taken < count; ++taken) {
        ++end;
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
            ++end;
        }
    }
    return std::string(text.substr(0, end));
}

// Eight ASCII characters make the 8 bytes DES needs. A shorter key, or one with multi-byte
// characters, has another length, which DesCbc rejects.
std::string GameCipherKey(std::string_view gameKey) {
    return FirstCharacters(gameKey, 8);
}

// Dashes are removed before counting: token "12-3456" with game key "abcdefgh" gives "1234abcd".
std::string TokenCipherKey(std::string_view token, std::string_view gameKey) {
    std::string bare;
    bare.reserve(token.size());
    for (char c : token) {
        if (c != '-') bare += c;
    }
    return FirstCharacters(bare, 4) + FirstCharacters(gameKey, 4);
}

std::string IvFromHex(std::string_view hex) {
    if (hex.size() != 16) {
        throw std::invalid_argument("the initialisation vector must be 16 hex digits (8 bytes)");
    }
    std::string out;
    for (size_t i = 0; i < 16; i += 2) {
        auto digit = [&](char c) -> int {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            if (c >= 'A' && c <= 'F') return c - 'A' + 10;
            throw std::invalid_argument("the initialisation vector must be 16 hex digits (8 bytes)");
        };
        // Two digits make one byte: "1F" is 1 * 16 + 15 = 31. The length check above keeps i + 1
        // in range.
        out += static_cast<char>(digit(hex[i]) * 16 + digit(hex[i + 1]));
    }
    return out;
}

// Strings are used without quotes and null as empty text; the rest is compact JSON, such as 5,
// true or a nested object.
std::string SignedValueText(const nlohmann::ordered_json& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_null()) return {};
    return value.dump();
}

// Joins the values, not their names, together with the game key in sorted order. {"b":"x","n":5}
// with key "k" gives "5&k&x". A body that is not an object leaves just the key.
std::string SignatureText(const nlohmann::ordered_json& body, std::string_view gameKey) {
    // Views into the body's own texts; only numbers and the like are written out.
    std::vector<std::string> written;
    std::vector<std::string_view> values;
    if (body.is_object()) {
        written.reserve(body.size());
        values.reserve(body.size() + 1);
        for (auto it = body.begin(); it != body.end(); ++it) {
            // Skipping the signature lets a signed body yield the same text as before it was
            // signed.
            if (it.key() == "sign") continue;
            if (it->is_string()) {
                values.emplace_back(it->get_ref<const std::string&>());
            } else {
                written.push_back(SignedValueText(*it));
            }
        }
        // Views of the written texts are taken only now that the vector has stopped growing; a
        // reallocation would leave views of short strings dangling.
        values.insert(values.end(), written.begin(), written.end());
    }
    values.push_back(gameKey);
    // string_view compares bytes, which for UTF-8 is code point order.
    std::sort(values.begin(), values.end());
    size_t size = values.size();
    for (auto v : values) size += v.size();
    std::string joined;
    joined.reserve(size);
    for (size_t i = 0; i < values.size(); ++i) {
        if (i) joined += '&';
        joined += values[i];
    }
    return joined;
}

std::string Sign(const nlohmann::ordered_json& body, std::string_view gameKey) {
    return Md5UpperHex(SignatureText(body, gameKey));
}

// Changes the caller's body: sign is added, or replaced if it was there, before the whole is
// written on one line.
std::string SignAndWrite(nlohmann::ordered_json& body, std::string_view gameKey) {
    std::string sign = Sign(body, gameKey);
    body["sign"] = std::move(sign);
    return body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// A missing or non-string sign gives false, not an exception. The comparison is exact, so a
// lower-case digest does not match.
bool HasValidSignature(const nlohmann::ordered_json& body, std::string_view gameKey) {
    if (!body.is_object()) return false;
    auto sign = body.find("sign");
    if (sign == body.end() || !sign->is_string()) return false;
    return sign->get<std::string>() == Sign(body, gameKey);
}

} // namespace Fenwix::ServicesCrypto
