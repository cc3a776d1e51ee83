// Composite formats from untrusted text (locale files, tips): any input must either format
// or throw FormatException, never crash, hang or allocate without bound.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "fenwix/core/Errors.h"
#include "fenwix/core/Format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first 8 bytes choose the numbers, the rest is the format.
    double d = 0;
    std::int64_t i = 0;
    if (size >= 8) {
        std::memcpy(&d, data, 8);
        std::memcpy(&i, data, 8);
        data += 8;
        size -= 8;
    }
    const std::string_view format(reinterpret_cast<const char*>(data), size);
    const float f = static_cast<float>(d);
    const std::uint8_t small = static_cast<std::uint8_t>(i);
    try {
        std::string out = Fenwix::Format(format, d, i, "text", f, small, nullptr, true,
                                         std::numeric_limits<double>::denorm_min());
        if (out.size() > 64 * 1024 * 1024) {
            __builtin_trap();
        }
    } catch (const Fenwix::FormatException&) {
    }
    return 0;
}
