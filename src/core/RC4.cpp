#include "core/RC4.h"

#include "core/Errors.h"

namespace Fenwix::Crypto {

RC4::RC4(std::span<const std::uint8_t> key) {
    if (key.empty()) {
        throw ArgumentOutOfRangeException("RC4 key must hold at least one byte");
    }
    for (int i = 0; i < 256; ++i) {
        s[i] = static_cast<std::uint8_t>(i);
    }
    std::uint8_t j = 0;
    const size_t len = key.size();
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
    // Indices and state live in locals for the loop; the byte-typed indices wrap by
    // themselves, and the state is copied so the compiler need not assume `out` aliases it.
    std::uint8_t i = m;
    std::uint8_t j = n;
    std::uint8_t st[256];
    for (int k = 0; k < 256; ++k) {
        st[k] = s[k];
    }
    const std::uint8_t* src = in.data();
    std::uint8_t* dst = out.data();
    size_t len = in.size();
    size_t k = 0;
    for (; k + 4 <= len; k += 4) {
        std::uint8_t a, b;
        i = static_cast<std::uint8_t>(i + 1); a = st[i]; j = static_cast<std::uint8_t>(j + a); b = st[j];
        st[i] = b; st[j] = a; dst[k] = src[k] ^ st[static_cast<std::uint8_t>(a + b)];
        i = static_cast<std::uint8_t>(i + 1); a = st[i]; j = static_cast<std::uint8_t>(j + a); b = st[j];
        st[i] = b; st[j] = a; dst[k + 1] = src[k + 1] ^ st[static_cast<std::uint8_t>(a + b)];
        i = static_cast<std::uint8_t>(i + 1); a = st[i]; j = static_cast<std::uint8_t>(j + a); b = st[j];
        st[i] = b; st[j] = a; dst[k + 2] = src[k + 2] ^ st[static_cast<std::uint8_t>(a + b)];
        i = static_cast<std::uint8_t>(i + 1); a = st[i]; j = static_cast<std::uint8_t>(j + a); b = st[j];
        st[i] = b; st[j] = a; dst[k + 3] = src[k + 3] ^ st[static_cast<std::uint8_t>(a + b)];
    }
    for (; k < len; ++k) {
        i = static_cast<std::uint8_t>(i + 1);
        std::uint8_t a = st[i];
        j = static_cast<std::uint8_t>(j + a);
        std::uint8_t b = st[j];
        st[i] = b;
        st[j] = a;
        dst[k] = src[k] ^ st[static_cast<std::uint8_t>(a + b)];
    }
    for (int q = 0; q < 256; ++q) {
        s[q] = st[q];
    }
    m = i;
    n = j;
}

} // namespace Fenwix::Crypto
