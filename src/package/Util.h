// Small helpers the package system and game code share: version order, relative paths, gzip.
#pragma once

#include "fenwix/Export.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Fenwix {

class FENWIX_API Util {
public:
    // Negative, zero or positive as v1 is lower than, equal to or higher than v2. A version
    // text is 2 to 4 dot-separated decimal integers (1.0, 1.0.3, 1.0.3.1); an absent build or
    // revision is lower than any present one (1.2 < 1.2.0). FormatException for anything
    // else, OverflowException for a component beyond 32 bits.
    static std::int32_t VersionCompare(std::string_view v1, std::string_view v2);

    // filePath relative to startPath, with "/" separators. Both are made absolute and
    // normalised first. ArgumentException when filePath is startPath or one of its ancestors.
    static std::string MakeRelativePath(const std::string& filePath, const std::string& startPath);

    // The same strings as a read-only view; no copy. Valid as long as `args` is.
    static std::span<const std::string> ToEnumerableString(const std::vector<std::string>& args) {
        return args;
    }

    // One gzip stream (RFC 1952) of the whole input at the fastest level.
    static std::vector<std::uint8_t> GZipCompress(std::span<const std::uint8_t> buffer);
};

} // namespace Fenwix
