// MD5 digests as lowercase hex text: how manifests name the content of package files.
#pragma once

#include "fenwix/Export.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace Fenwix {

class FENWIX_API Hash {
public:
    // Lowercase hex MD5 of the bytes (32 characters).
    static std::string MD5Sum(std::span<const std::uint8_t> buffer);
    static std::string MD5Sum(std::string_view text);

    // Each byte as two lowercase hex digits, in order; empty in, empty out.
    static std::string HexEncode(std::span<const std::uint8_t> bytes);

    // Lowercase hex MD5 of a file's whole content, read as a stream. IOException when the
    // file is missing or cannot be read.
    static std::string FileMD5(const std::string& filePath);

    // MD5 fed piece by piece, for bytes that arrive in chunks (a download), so the digest is
    // ready when the last one is in. InvalidOperationException when MD5 is not available.
    class MD5Stream {
    public:
        MD5Stream();
        ~MD5Stream();
        MD5Stream(const MD5Stream&) = delete;
        MD5Stream& operator=(const MD5Stream&) = delete;

        void Update(std::string_view bytes);
        // Lowercase hex digest of everything fed; the stream starts over afterwards.
        std::string Finish();

    private:
        struct Context;
        std::unique_ptr<Context> context_;
    };
};

} // namespace Fenwix
