// Diffie-Hellman key agreement on 64-bit numbers modulo the prime 2^64 - 59, generator 5.
// For game code that needs a shared secret with a peer; 64 bits is a toy strength, kept
// because peers speak it.
#pragma once

#include "fenwix/Export.h"

#include <cstdint>

namespace Fenwix::Crypto {

class FENWIX_API DH64 {
public:
    static constexpr std::uint64_t p = 0xFFFFFFFFFFFFFFC5ull; // 2^64 - 59
    static constexpr std::uint64_t g = 5;

    // A fresh private key from the system's secure random source (never zero).
    static std::uint64_t PrivateKey();

    // g^privKey mod p. ArgumentOutOfRangeException "must great than zero" for a zero key.
    static std::uint64_t PublicKey(std::uint64_t privKey);

    // pubKey^privKey mod p: both sides obtain the same value. Zero arguments fail as above;
    // a peer key that forces a known secret (p, 1, p - 1 or their equivalents) is refused
    // with ArgumentOutOfRangeException as well.
    static std::uint64_t Secret(std::uint64_t privKey, std::uint64_t pubKey);

private:
    friend struct DH64Internals;

    static std::uint64_t MulModP(std::uint64_t a, std::uint64_t b);
    static std::uint64_t PowModP(std::uint64_t a, std::uint64_t b);
    static std::uint64_t SafePowModP(std::uint64_t a, std::uint64_t b);
};

} // namespace Fenwix::Crypto
