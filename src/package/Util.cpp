/*
 * Orders version texts, derives relative paths and compresses buffers in memory, with no state
 * kept between calls. Versions are parsed into four numbers and compared from the left; paths are
 * normalised to one form and then compared part by part. Bad input and compressor failures are
 * reported by exceptions.
 */
#include "fenwix/package/Util.h"

#include "fenwix/core/Errors.h"

#include <zlib.h>

#include <array>
#include <filesystem>

namespace Fenwix {

namespace {

struct ParsedVersion {
    std::array<std::int64_t, 4> parts{-1, -1, -1, -1}; // -1: absent
};

// Fills the parts from the left and leaves the rest at -1, so "1.2" becomes {1, 2, -1, -1} and
// sorts below "1.2.0". Signs and spaces are refused; leading zeros are accepted, so "1.02" equals
// "1.2".
ParsedVersion ParseVersion(std::string_view text) {
    ParsedVersion v;
    int count = 0;
    size_t pos = 0;
    for (;;) {
        size_t dot = text.find('.', pos);
        std::string_view part = text.substr(pos, dot == std::string_view::npos ? std::string_view::npos : dot - pos);
        // Tested before the store below, so a fifth component throws instead of writing past the
        // array.
        if (count == 4) {
            throw FormatException("'" + std::string(text) + "' is not a version text (more than four components)");
        }
        if (part.empty()) {
            throw FormatException("'" + std::string(text) + "' is not a version text (empty component)");
        }
        std::int64_t value = 0;
        for (char c : part) {
            if (c < '0' || c > '9') {
                throw FormatException("'" + std::string(text) + "' is not a version text");
            }
            value = value * 10 + (c - '0');
            // Checked after each digit, so the 64-bit value cannot overflow however long the
            // component is.
            if (value > INT32_MAX) {
                throw OverflowException("'" + std::string(text) + "': a version component is too large");
            }
        }
        v.parts[count++] = value;
        if (dot == std::string_view::npos) {
            break;
        }
        pos = dot + 1;
    }
    if (count < 2) {
        throw FormatException("'" + std::string(text) + "' is not a version text (fewer than two components)");
    }
    return v;
}

// A relative path is resolved against the current directory. The normalising is purely textual:
// "." and ".." are folded without following symbolic links.
std::string Normalised(const std::string& path) {
    std::string text = std::filesystem::absolute(path).lexically_normal().generic_string();
    // A trailing separator would make "/a/b/" a prefix that swallows the next character.
    while (text.size() > 1 && text.back() == '/') {
        text.pop_back();
    }
    return text;
}

// A leading slash yields an empty first part: "/a/b" gives "", "a" and "b".
std::vector<std::string> SplitSlash(const std::string& path) {
    std::vector<std::string> parts;
    size_t pos = 0;
    for (;;) {
        size_t slash = path.find('/', pos);
        parts.push_back(path.substr(pos, slash == std::string::npos ? std::string::npos : slash - pos));
        if (slash == std::string::npos) {
            return parts;
        }
        pos = slash + 1;
    }
}

} // namespace

std::int32_t Util::VersionCompare(std::string_view v1, std::string_view v2) {
    ParsedVersion a = ParseVersion(v1);
    ParsedVersion b = ParseVersion(v2);
    for (int i = 0; i < 4; ++i) {
        if (a.parts[i] != b.parts[i]) {
            return a.parts[i] < b.parts[i] ? -1 : 1;
        }
    }
    return 0;
}

std::string Util::MakeRelativePath(const std::string& filePath, const std::string& startPath) {
    const std::string file = Normalised(filePath);
    const std::string start = Normalised(startPath);
    if (file == start) {
        throw ArgumentException("MakeRelativePath: '" + filePath + "' is the start path itself");
    }
    // The prefix must end at a folder boundary: /a/bc/f.txt is not inside /a/b.
    if (file.size() > start.size() && file.compare(0, start.size(), start) == 0 &&
        (file[start.size()] == '/' || start == "/")) {
        // The root already ends in its separator, so one character is skipped; otherwise the start
        // and the slash after it go.
        return file.substr(start == "/" ? 1 : start.size() + 1);
    }
    const auto fileParts = SplitSlash(file);
    const auto startParts = SplitSlash(start);
    // Different first parts, such as two drive letters on Windows, have no relative path between
    // them, so the absolute one is returned.
    if (fileParts[0] != startParts[0]) {
        return file;
    }
    size_t i = 1;
    while (i < startParts.size()) {
        // The file path ran out while still matching, as "/a" does against "/a/b".
        if (i >= fileParts.size()) {
            throw ArgumentException("MakeRelativePath: '" + filePath + "' is an ancestor of '" + startPath + "'");
        }
        if (startParts[i] != fileParts[i]) {
            break;
        }
        ++i;
    }
    if (i >= fileParts.size()) {
        throw ArgumentException("MakeRelativePath: '" + filePath + "' is an ancestor of '" + startPath + "'");
    }
    std::string result;
    // One step up for each start part past the shared ones. From "/a/b/d" to "/a/c/f.txt" the
    // parts split at i = 2, giving "../../" and then "c/f.txt".
    for (size_t k = i; k < startParts.size(); ++k) {
        result += "../";
    }
    for (size_t k = i; k + 1 < fileParts.size(); ++k) {
        result += fileParts[k];
        result += '/';
    }
    result += fileParts.back();
    return result;
}

std::vector<std::uint8_t> Util::GZipCompress(std::span<const std::uint8_t> buffer) {
    // Keeps the length within zlib's 32-bit input counter, which the cast below would otherwise
    // cut short.
    if (buffer.size() > 0xFFFFFFF0u) {
        throw ArgumentOutOfRangeException("gzip: input larger than 4 GB");
    }
    // Zeroed so that zlib finds null allocator fields and uses its own defaults.
    z_stream zs{};
    // 15 + 16: a gzip header and trailer around the deflate stream.
    if (deflateInit2(&zs, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw InvalidOperationException("gzip: cannot start the compressor");
    }
    // The bound depends on the stream's settings, so it is asked for after the set-up. Room for
    // the worst case lets one deflate call finish.
    std::vector<std::uint8_t> out(deflateBound(&zs, static_cast<uLong>(buffer.size())) + 32);
    zs.next_in = const_cast<Bytef*>(buffer.data());
    zs.avail_in = static_cast<uInt>(buffer.size());
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    int rc = deflate(&zs, Z_FINISH);
    // Read before deflateEnd, which in turn runs before the result is tested so that the throw
    // does not leak the compressor's state.
    size_t written = zs.total_out;
    deflateEnd(&zs);
    if (rc != Z_STREAM_END) {
        throw InvalidOperationException("gzip: compression did not finish");
    }
    out.resize(written);
    return out;
}

} // namespace Fenwix
