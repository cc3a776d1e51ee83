/*
 * Wraps OpenSSL to make Ed25519 keys, sign bytes, check signatures and hash with SHA-256, turning
 * raw bytes into hex text on the way out and back on the way in. No state is kept between calls:
 * each one parses its key text afresh, and unique_ptr deleters free the OpenSSL objects on return
 * or throw. Key generation and signing report failure with std::runtime_error, while Verify hands
 * back a reason as text, empty for a match.
 */
#include "fenwix/engine/content/ContentSigning.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>
#include <stdexcept>
#include <vector>

namespace Engine::ContentSigning {
namespace {

// Lets unique_ptr release a key through OpenSSL's own function, so the throwing paths below need
// no cleanup code.
struct PkeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
struct BioFree {
    void operator()(BIO* b) const { BIO_free(b); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

// High nibble first: byte 0x4f gives 4 then 15, written "4f". Output is lowercase, the form the
// catalog parser demands of a digest.
std::string Hex(const unsigned char* data, size_t size) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (size_t i = 0; i < size; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}

// Reverses Hex and also takes uppercase: "4F" gives 4 * 16 + 15 = 79. Empty input succeeds with no
// bytes, so callers check the length themselves. After a false return `out` may hold the bytes
// decoded before the bad digit.
bool Unhex(std::string_view hex, std::vector<unsigned char>& out) {
    if (hex.size() % 2) return false;
    out.clear();
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (size_t i = 0; i < hex.size(); i += 2) {
        int hi = nibble(hex[i]), lo = nibble(hex[i + 1]);
        if (hi < 0 || lo < 0) return false;
        out.push_back(static_cast<unsigned char>(hi * 16 + lo));
    }
    return true;
}

// Returns a view into the caller's text, so that text must outlive the result. Lets key or
// signature text end in a newline.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\n' || s.front() == '\r' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\n' || s.back() == '\r' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

Pkey ReadPrivate(std::string_view pem) {
    // The BIO reads straight from `pem` without copying it, so the view has to stay valid until
    // the key is parsed.
    std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    Pkey key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    // A PEM holding another kind of key, such as RSA, parses well but is refused here, as the
    // fixed 32 and 64 byte buffers below fit Ed25519.
    if (!key || EVP_PKEY_id(key.get()) != EVP_PKEY_ED25519) {
        throw std::runtime_error("not an Ed25519 private key (PEM)");
    }
    return key;
}

std::string RawPublic(EVP_PKEY* key) {
    unsigned char raw[32];
    // Goes in as the buffer's capacity and comes back as the length written; 32 bytes become 64
    // hex digits.
    size_t size = sizeof raw;
    if (EVP_PKEY_get_raw_public_key(key, raw, &size) != 1 || size != sizeof raw) {
        throw std::runtime_error("cannot read the public key");
    }
    return Hex(raw, size);
}

} // namespace

KeyPair GenerateKeyPair() {
    EVP_PKEY* raw = nullptr;
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr),
                                                                     EVP_PKEY_CTX_free);
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_keygen(ctx.get(), &raw) != 1) {
        throw std::runtime_error("cannot make an Ed25519 key pair");
    }
    Pkey key(raw);
    std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
    // The null cipher and passphrase mean the private key is written as unencrypted PEM.
    if (!bio || PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1) {
        throw std::runtime_error("cannot write the private key");
    }
    char* data = nullptr;
    // `data` points into memory the BIO owns, so it is copied into a string before `bio` is
    // destroyed.
    long size = BIO_get_mem_data(bio.get(), &data);
    return KeyPair{std::string(data, static_cast<size_t>(size)), RawPublic(key.get())};
}

std::string PublicKeyOf(std::string_view privatePem) {
    return RawPublic(ReadPrivate(privatePem).get());
}

std::string Sign(std::string_view privatePem, std::string_view bytes) {
    auto key = ReadPrivate(privatePem);
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    unsigned char sig[64];
    size_t size = sizeof sig;
    // No digest is named because Ed25519 hashes the message itself; it also has no update step,
    // hence the one-shot call over all bytes.
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestSign(ctx.get(), sig, &size, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) != 1) {
        throw std::runtime_error("cannot sign");
    }
    return Hex(sig, size);
}

std::string Verify(std::string_view publicHex, std::string_view bytes, std::string_view signatureHex) {
    std::vector<unsigned char> pub, sig;
    if (!Unhex(Trim(publicHex), pub) || pub.size() != 32) {
        return "the public key is not 64 hex digits";
    }
    // Tested ahead of decoding, since Unhex accepts empty text and the length message would then
    // hide that there is no signature at all.
    if (Trim(signatureHex).empty()) {
        return "the signature is missing";
    }
    if (!Unhex(Trim(signatureHex), sig) || sig.size() != 64) {
        return "the signature is not 128 hex digits";
    }
    Pkey key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, pub.data(), pub.size()));
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    if (!key || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) {
        return "the public key cannot be used";
    }
    // OpenSSL returns 1 for a match, 0 for a mismatch and possibly a negative value on error, so
    // anything but 1 counts as a failure.
    if (EVP_DigestVerify(ctx.get(), sig.data(), sig.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                         bytes.size()) != 1) {
        return "the signature does not match the catalog";
    }
    return {};
}

// For SHA-256 `size` becomes 32, so the result has 64 digits.
std::string Sha256Hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
    return Hex(digest, size);
}

} // namespace Engine::ContentSigning
