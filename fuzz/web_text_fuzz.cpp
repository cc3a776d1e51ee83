// Text decoding of a web response: the charset name and the body both come from a server.
// Input: content type, a NUL byte, then the body.
#include "fenwix/engine/WebRequest.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    size_t split = input.find('\0');
    std::string_view type = split == std::string_view::npos ? std::string_view("text/plain; charset=utf-16") : input.substr(0, split);
    std::string_view body = split == std::string_view::npos ? input : input.substr(split + 1);
    std::string text = Engine::DecodeText(type, body);
    // The result is UTF-8 whenever a charset was actually converted; at the least it is finite.
    if (text.size() > body.size() * 4 + 16) {
        __builtin_trap();
    }
    return 0;
}
