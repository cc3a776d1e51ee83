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
            ERR_clear_error();
            const char* modules = std::getenv("OPENSSL_MODULES");
            error = std::string("DES-CBC needs OpenSSL's legacy provider (legacy.so), which could not be loaded from ") +
                    (modules ? modules : "OpenSSL's module folder") +
                    "; install it or point OPENSSL_MODULES at the folder holding it";
            return;
        }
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

const EVP_CIPHER& Des() {
    static const DesLibrary library;
    if (!library.cipher) {
        throw CryptoError(library.error);
    }
    return *library.cipher;
}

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
    if (!encrypt && (input.empty() || input.size() % 8 != 0)) {
        throw CryptoError("the ciphertext is " + std::to_string(input.size()) + " bytes, not a whole number of 8-byte blocks");
    }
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
    out.resize(static_cast<size_t>(written + last));
    return out;
}

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int Sextet(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

} // namespace

std::string Md5UpperHex(std::string_view bytes) {
    static EVP_MD* const md5 = EVP_MD_fetch(nullptr, "MD5", nullptr);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (!md5 || EVP_Digest(bytes.data(), bytes.size(), digest, &size, md5, nullptr) != 1) {
        throw CryptoError(LastOpenSslError("MD5 is unavailable"));
    }
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out(size * 2, '0');
    for (unsigned int i = 0; i < size; ++i) {
        out[2 * i] = hex[digest[i] >> 4];
        out[2 * i + 1] = hex[digest[i] & 15];
    }
    return out;
}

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

std::optional<std::string> Base64Decode(std::string_view text) {
    std::string out;
    out.reserve(text.size() / 4 * 3);
    unsigned buffer = 0;
    int bits = 0;
    int symbols = 0;
    int padding = 0;
    for (unsigned char c : text) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            continue;
        }
        if (c == '=') {
            ++padding;
            ++symbols;
            if (padding > 2) return std::nullopt;
            continue;
        }
        const int v = Sextet(c);
        if (v < 0 || padding > 0) {
            return std::nullopt;  // outside the alphabet, or data after the padding
        }
        ++symbols;
        buffer = (buffer << 6) | static_cast<unsigned>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((buffer >> bits) & 0xFF);
        }
    }
    if (symbols % 4 != 0) {
        return std::nullopt;
    }
    // The bits left over must be the zero fill of the last symbol, as an encoder writes them.
    if (bits > 0 && (buffer & ((1u << bits) - 1)) != 0) {
        return std::nullopt;
    }
    if ((padding == 1 && bits != 2) || (padding == 2 && bits != 4)) {
        return std::nullopt;
    }
    return out;
}

std::string DesCbcEncrypt(std::string_view plain, std::string_view key, std::string_view iv) {
    return DesCbc(plain, key, iv, true);
}

std::string DesCbcDecrypt(std::string_view cipher, std::string_view key, std::string_view iv) {
    return DesCbc(cipher, key, iv, false);
}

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

std::string GameCipherKey(std::string_view gameKey) {
    return FirstCharacters(gameKey, 8);
}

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
        out += static_cast<char>(digit(hex[i]) * 16 + digit(hex[i + 1]));
    }
    return out;
}

std::string SignedValueText(const nlohmann::ordered_json& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_null()) return {};
    return value.dump();
}

std::string SignatureText(const nlohmann::ordered_json& body, std::string_view gameKey) {
    std::vector<std::string> values;
    if (body.is_object()) {
        values.reserve(body.size() + 1);
        for (auto it = body.begin(); it != body.end(); ++it) {
            if (it.key() != "sign") values.push_back(SignedValueText(it.value()));
        }
    }
    values.emplace_back(gameKey);
    // std::string compares bytes, which for UTF-8 is code point order.
    std::sort(values.begin(), values.end());
    std::string joined;
    for (size_t i = 0; i < values.size(); ++i) {
        if (i) joined += '&';
        joined += values[i];
    }
    return joined;
}

std::string Sign(const nlohmann::ordered_json& body, std::string_view gameKey) {
    return Md5UpperHex(SignatureText(body, gameKey));
}

std::string SignAndWrite(nlohmann::ordered_json& body, std::string_view gameKey) {
    std::string sign = Sign(body, gameKey);
    body["sign"] = std::move(sign);
    return body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

bool HasValidSignature(const nlohmann::ordered_json& body, std::string_view gameKey) {
    if (!body.is_object()) return false;
    auto sign = body.find("sign");
    if (sign == body.end() || !sign->is_string()) return false;
    return sign->get<std::string>() == Sign(body, gameKey);
}

} // namespace Fenwix::ServicesCrypto
