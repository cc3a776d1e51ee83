/*
 * XORs data with a key stream drawn from a table of the 256 byte values that the key has shuffled,
 * so one operation both enciphers and deciphers. The constructor builds the table; the two-span
 * XORKeyStream does the work, and the vector overload only allocates for it. The table and both
 * indices are stored back after each call, so a message may be cut into chunks at any point if
 * they are passed in order.
 */
#include "fenwix/core/RC4.h"

#include "fenwix/core/Errors.h"

#include <bit>
#include <cstring>

namespace Fenwix::Crypto {

RC4::RC4(std::span<const std::uint8_t> key) {
    if (key.empty()) {
        throw ArgumentOutOfRangeException("RC4 key must hold at least one byte");
    }
    // The table starts as a permutation of 0..255 and stays one, because from here on entries are
    // only swapped.
    for (int i = 0; i < 256; ++i) {
        s[i] = static_cast<std::uint8_t>(i);
    }
    std::uint8_t j = 0;
    const size_t len = key.size();
    // A short key is repeated: with 5 bytes, step 7 uses key[2]. The cast makes j wrap at 256.
    for (size_t i = 0; i < 256; ++i) {
        j = static_cast<std::uint8_t>(j + s[i] + key[i % len]);
        std::swap(s[i], s[j]);
    }
}

std::vector<std::uint8_t> RC4::XORKeyStream(std::span<const std::uint8_t> data) {
    std::vector<std::uint8_t> out(data.size());
    XORKeyStream(data, out);
    return out;
}

void RC4::XORKeyStream(std::span<const std::uint8_t> in, std::span<std::uint8_t> out) {
    if (out.size() < in.size()) {
        throw ArgumentException("RC4 output buffer is shorter than its input");
    }
    // The state is widened to 32-bit words for the loop: byte loads and stores into the same
    // table stall on partial registers, word ones do not. Eight key-stream bytes are gathered
    // into one 64-bit word and combined with the input at once. The locals also tell the
    // compiler that `out` cannot alias the state.
    std::uint32_t x = m;
    std::uint32_t y = n;
    std::uint32_t d[256];
    for (int k = 0; k < 256; ++k) {
        d[k] = s[k];
    }
    const std::uint8_t* src = in.data();
    std::uint8_t* dst = out.data();
    const size_t len = in.size();
    size_t k = 0;
#define FENWIX_RC4_STEP(shift)                                                                 \
    {                                                                                          \
        x = (x + 1) & 0xff;                                                                    \
        std::uint32_t tx = d[x];                                                               \
        y = (y + tx) & 0xff;                                                                   \
        std::uint32_t ty = d[y];                                                               \
        d[x] = ty;                                                                             \
        d[y] = tx;                                                                             \
        stream |= static_cast<std::uint64_t>(d[(tx + ty) & 0xff]) << (shift);                  \
    }
    for (; k + 8 <= len; k += 8) {
        std::uint64_t stream = 0;
        FENWIX_RC4_STEP(0) FENWIX_RC4_STEP(8) FENWIX_RC4_STEP(16) FENWIX_RC4_STEP(24)
        FENWIX_RC4_STEP(32) FENWIX_RC4_STEP(40) FENWIX_RC4_STEP(48) FENWIX_RC4_STEP(56)
        std::uint64_t word;
        std::memcpy(&word, src + k, 8);
        // The first key-stream byte sits in the low 8 bits of stream, which lines up with src[k]
        // only in a little-endian load; a big-endian word is swapped before the XOR and back after
        // it.
        if constexpr (std::endian::native == std::endian::big) {
            word = __builtin_bswap64(word);
            word ^= stream;
            word = __builtin_bswap64(word);
        } else {
            word ^= stream;
        }
        std::memcpy(dst + k, &word, 8);
    }
    // The last 0 to 7 bytes: an input of 20 takes two rounds above and four here.
    for (; k < len; ++k) {
        std::uint64_t stream = 0;
        FENWIX_RC4_STEP(0)
        dst[k] = static_cast<std::uint8_t>(src[k] ^ stream);
    }
#undef FENWIX_RC4_STEP
    // Without this write-back the next call would repeat the same key stream.
    for (int q = 0; q < 256; ++q) {
        s[q] = static_cast<std::uint8_t>(d[q]);
    }
    m = static_cast<std::uint8_t>(x);
    n = static_cast<std::uint8_t>(y);
}

} // namespace Fenwix::Crypto
