// One package after deciphering: a zip archive held in memory, opened with libzip, with an
// index for case-insensitive entry lookup. Not thread-safe; the loader uses it on the main
// thread only.
#pragma once

#include "fenwix/Export.h"
#include "fenwix/base/PageBuffer.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct zip;

namespace Fenwix::Package {

class FENWIX_API PackageArchive {
public:
    struct Entry {
        std::string name;
        std::uint64_t index = 0;
        std::uint64_t size = 0;           // uncompressed, as the archive states it
        std::uint64_t compressedSize = 0;
        std::uint32_t crc = 0;            // CRC-32 of the content, as the archive states it
        std::uint16_t method = 0;         // zip compression method
        bool isFolder = false;
        bool encrypted = false;
    };
    // One cache line per entry: a lookup reads the entry it found.
    static_assert(sizeof(Entry) <= 64);

    // Takes the zip bytes. IOException when they are not a readable zip archive (no bytes at
    // all are not one either, although libzip would open them as an empty archive).
    static std::unique_ptr<PackageArchive> Open(Base::PageBuffer zipBytes);
    // The same from a vector, copied once into page-aligned memory.
    static std::unique_ptr<PackageArchive> Open(const std::vector<std::uint8_t>& zipBytes);
    ~PackageArchive();
    PackageArchive(const PackageArchive&) = delete;
    PackageArchive& operator=(const PackageArchive&) = delete;

    // The first entry, in archive order, whose name equals `name` ignoring ASCII case; null
    // when there is none. The pointer lives as long as the archive.
    const Entry* Find(std::string_view name) const;

    // The entry's whole content. IOException when the data is damaged (bad deflate data, a CRC
    // that does not match, fewer bytes than stated, data past the package's end, or inflating
    // past the size the archive states: the content is inflated at once into a buffer of
    // exactly that size, so a small entry cannot unpack to gigabytes), when the stated size is
    // over MaxEntryBytes() or more than its compressed bytes can hold, or when it is not stored
    // or deflated without encryption, the only forms packages use (others would let a crafted
    // package pick a decoder and its memory appetite).
    std::vector<std::uint8_t> Read(const Entry& entry) const;

    // The largest entry Read() takes, by its stated size; default 512 MiB, 0 puts it back.
    static constexpr std::uint64_t kDefaultMaxEntryBytes = 512ull << 20;
    // Held below the address space, so one byte past it can always be asked for.
    static void SetMaxEntryBytes(std::uint64_t bytes) {
        maxEntryBytes_ = bytes ? std::min<std::uint64_t>(bytes, SIZE_MAX / 2) : kDefaultMaxEntryBytes;
    }
    static std::uint64_t MaxEntryBytes() { return maxEntryBytes_; }

    // Every entry in archive order, folders included.
    const std::vector<Entry>& Entries() const { return entries_; }

    // Bytes held for the archive (the deciphered file).
    size_t StoredSize() const { return bytes_.size(); }

private:
    PackageArchive() = default;

    static std::uint64_t NoCaseHash(std::string_view text);
    static inline std::uint64_t maxEntryBytes_ = kDefaultMaxEntryBytes;

    Base::PageBuffer bytes_;
    zip* archive_ = nullptr;
    // The compressed bytes of the entry being read, kept between reads.
    mutable std::vector<std::uint8_t> raw_;
    std::vector<Entry> entries_;
    // Open-addressing index over entries_: a lookup touches one slot run and one name, which
    // matters when thousands of entries are looked up in no particular order.
    // Names are copied side by side into one buffer so the comparison does not chase each
    // entry's own string.
    struct Slot {
        std::uint32_t hash = 0;
        std::uint32_t indexPlusOne = 0; // 0: empty
        std::uint32_t nameOffset = 0;
        std::uint32_t nameLength = 0;
    };
    std::vector<Slot> slots_;
    std::string names_;
    size_t slotMask_ = 0;
};

} // namespace Fenwix::Package
