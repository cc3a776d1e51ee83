// RC4 stream cipher. Packages are enciphered with it as a whole, so it sits on the path of
// every cold package read and is written for throughput.
#pragma once

#include "fenwix/Export.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace Fenwix::Crypto {

// One key stream. Successive calls continue the same stream; one object serves one thread.
class FENWIX_API RC4 {
public:
    // `key` must hold at least one byte (ArgumentOutOfRangeException otherwise).
    explicit RC4(std::span<const std::uint8_t> key);

    // A new buffer: `data` combined with the next data.size() bytes of the key stream.
    std::vector<std::uint8_t> XORKeyStream(std::span<const std::uint8_t> data);

    // The same without allocating. `out` must be at least as long as `in`; it may be `in`
    // itself (deciphering in place).
    void XORKeyStream(std::span<const std::uint8_t> in, std::span<std::uint8_t> out);

private:
    std::array<std::uint8_t, 256> s;
    std::uint8_t m = 0;
    std::uint8_t n = 0;
};

} // namespace Fenwix::Crypto
