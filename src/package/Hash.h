// MD5 digests as lowercase hex text: how manifests name the content of package files.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace Fenwix {

class Hash {
public:
    // Lowercase hex MD5 of the bytes (32 characters).
    static std::string MD5Sum(std::span<const std::uint8_t> buffer);
    static std::string MD5Sum(std::string_view text);

    // Each byte as two lowercase hex digits, in order; empty in, empty out.
    static std::string HexEncode(std::span<const std::uint8_t> bytes);

    // Lowercase hex MD5 of a file's whole content, read as a stream. IOException when the
    // file is missing or cannot be read.
    static std::string FileMD5(const std::string& filePath);
};

} // namespace Fenwix
