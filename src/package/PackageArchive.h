// One package after deciphering: a zip archive held in memory, opened with libzip, with an
// index for case-insensitive entry lookup. Not thread-safe; the loader uses it on the main
// thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct zip;

namespace Fenwix::Package {

class PackageArchive {
public:
    struct Entry {
        std::string name;
        std::uint64_t index = 0;
        std::uint64_t size = 0;           // uncompressed, as the archive states it
        std::uint64_t compressedSize = 0;
        bool isFolder = false;
        std::uint16_t method = 0;         // zip compression method
        bool encrypted = false;
    };

    // Takes the zip bytes. IOException when they are not a readable zip archive.
    static std::unique_ptr<PackageArchive> Open(std::vector<std::uint8_t> zipBytes);
    ~PackageArchive();
    PackageArchive(const PackageArchive&) = delete;
    PackageArchive& operator=(const PackageArchive&) = delete;

    // The first entry, in archive order, whose name equals `name` ignoring ASCII case; null
    // when there is none. The pointer lives as long as the archive.
    const Entry* Find(std::string_view name) const;

    // The entry's whole content. IOException when the data is damaged (bad CRC, truncated)
    // or not stored or deflated without encryption, the only forms packages use (others
    // would let a crafted package pick a decoder and its memory appetite).
    std::vector<std::uint8_t> Read(const Entry& entry) const;

    // Every entry in archive order, folders included.
    const std::vector<Entry>& Entries() const { return entries_; }

    // Bytes held for the archive (the deciphered file).
    size_t StoredSize() const { return bytes_.size(); }

private:
    PackageArchive() = default;

    struct NoCaseHash {
        using is_transparent = void;
        size_t operator()(std::string_view text) const;
    };
    struct NoCaseEqual {
        using is_transparent = void;
        bool operator()(std::string_view a, std::string_view b) const;
    };

    std::vector<std::uint8_t> bytes_;
    zip* archive_ = nullptr;
    std::vector<Entry> entries_;
    std::unordered_map<std::string, size_t, NoCaseHash, NoCaseEqual> byName_;
};

} // namespace Fenwix::Package
