#include "fenwix/core/DH64.h"

#include "fenwix/core/Errors.h"

#include <openssl/rand.h>

namespace Fenwix::Crypto {

std::uint64_t DH64::MulModP(std::uint64_t a, std::uint64_t b) {
    // Shift-and-add keeps every intermediate below p, so no 128-bit product is needed.
    std::uint64_t r = 0;
    while (b != 0) {
        if (b & 1) {
            if (r >= p - a) {
                r -= p - a;
            } else {
                r += a;
            }
        }
        b >>= 1;
        if (a >= p - a) {
            a = a + a + 59; // 2a - p in wrapping arithmetic
        } else {
            a = a + a;
        }
    }
    return r;
}

std::uint64_t DH64::PowModP(std::uint64_t a, std::uint64_t b) {
    if (b == 1) {
        return a;
    }
    std::uint64_t t = PowModP(a, b >> 1);
    t = MulModP(t, t);
    if (b & 1) {
        t = MulModP(t, a);
    }
    return t;
}

std::uint64_t DH64::SafePowModP(std::uint64_t a, std::uint64_t b) {
    if (a == 0 || b == 0) {
        throw ArgumentOutOfRangeException("must great than zero");
    }
    if (a > p) {
        a -= p;
    }
    return PowModP(a, b);
}

std::uint64_t DH64::PrivateKey() {
    for (;;) {
        std::uint32_t parts[2];
        if (RAND_bytes(reinterpret_cast<unsigned char*>(parts), sizeof parts) != 1) {
            throw InvalidOperationException("DH64: the secure random source failed");
        }
        // Two draws below 2^31 each, as peers expect of the key's shape.
        std::uint64_t key = (static_cast<std::uint64_t>(parts[0] & 0x7FFFFFFFu) << 32) |
                            (parts[1] & 0x7FFFFFFFu);
        if (key != 0) {
            return key;
        }
    }
}

std::uint64_t DH64::PublicKey(std::uint64_t privKey) {
    return SafePowModP(g, privKey);
}

std::uint64_t DH64::Secret(std::uint64_t privKey, std::uint64_t pubKey) {
    if (privKey == 0 || pubKey == 0) {
        throw ArgumentOutOfRangeException("must great than zero");
    }
    // A peer key of p (0 mod p), 1 or p - 1 pins the secret to 0, 1 or +-1 whatever our key is.
    std::uint64_t reduced = pubKey >= p ? pubKey - p : pubKey;
    if (reduced <= 1 || reduced == p - 1) {
        throw ArgumentOutOfRangeException("DH64: the peer's public key is not a valid key");
    }
    return SafePowModP(pubKey, privKey);
}

} // namespace Fenwix::Crypto
