// Ed25519 keys and signatures of content catalogs (OpenSSL). Keys travel as text: the public
// half as 64 hex digits (raw key), the private half as a PEM (PKCS#8) file.
#pragma once

#include "fenwix/Export.h"

#include <string>
#include <string_view>

namespace Engine::ContentSigning {

struct KeyPair {
    std::string privatePem;
    std::string publicHex;
};

// A fresh key pair; throws std::runtime_error when OpenSSL fails.
FENWIX_API KeyPair GenerateKeyPair();
// The signature (128 hex digits) of `bytes`; throws std::runtime_error for a bad key.
FENWIX_API std::string Sign(std::string_view privatePem, std::string_view bytes);
// The public half (hex) of a private key; throws std::runtime_error for a bad key.
FENWIX_API std::string PublicKeyOf(std::string_view privatePem);
// "" when `signatureHex` is a valid signature of `bytes` by `publicHex`; else why.
FENWIX_API std::string Verify(std::string_view publicHex, std::string_view bytes, std::string_view signatureHex);

// SHA-256 of `bytes`, lowercase hex.
FENWIX_API std::string Sha256Hex(std::string_view bytes);

} // namespace Engine::ContentSigning
