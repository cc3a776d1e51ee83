// The package format in one place: how a logical path becomes a package file and an entry
// name, how a package file is keyed and enciphered, and what its zip archive may hold. The
// writer encodes with it and the loader decodes with it, so the two cannot drift apart.
//
// A logical path (e.g. "Locales/en.json") is hashed with the salt: SHA-1 over the path (with
// "/" for "\") followed by the salt, as 40 lowercase hex digits. Its first digit d picks the
// package file, named HashPath(d); the rest, split as "h1h2/h3..h39", is the entry name in
// that zip. Each package file is enciphered as a whole with RC4 keyed by the split HashPath
// of its name. Without a salt nothing is hashed: "a/b.txt" is entry "b.txt" of package "a".
//
// Every call takes the salt it works with ("" for none), so the codec holds no state and
// serves the writer's threads and the loader alike.
#pragma once

#include "fenwix/Export.h"
#include "fenwix/base/PageBuffer.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Fenwix::Package {

class PackageArchive;

class FENWIX_API PackageCodec {
public:
    // ---- Names

    // The salted path hash: 40 lowercase hex digits, or 42 with split (a slash after the first
    // digit of each of the first two bytes: "a/bc/def..."). Without a salt the path comes
    // back unchanged, backslashes included.
    static std::string HashPath(std::string_view path, std::string_view salt, bool split);

    // Where a logical path is stored: a package digit and an entry name in that package.
    class EntryPlace {
    public:
        // False when the path has no place in any package: without a salt, a path shorter
        // than three characters leaves no entry name after the package digit and its slash.
        bool Exists() const { return split_.size() >= 3; }
        // The first character of the split hash; PackageFileName turns it into the file name.
        char PackageDigit() const { return split_[0]; }
        // Valid as long as this place is.
        std::string_view EntryName() const { return std::string_view(split_).substr(2); }

    private:
        friend class PackageCodec;
        std::string split_;
    };
    static EntryPlace PlaceOf(std::string_view logicalPath, std::string_view salt);

    // The package file name (no folder) of a package digit.
    static std::string PackageFileName(char digit, std::string_view salt);
    // The package file name that holds a logical path ("" for "" without a salt).
    static std::string PackageFileNameOf(std::string_view logicalPath, std::string_view salt);

    // Package files a salted set can have: one per first hex digit of a path hash.
    static constexpr std::size_t kMaxPackageFiles = 16;

    // True for exactly 40 lowercase hex digits: how a salted package is named, and the only
    // names taken from a manifest as file names.
    static bool IsPackageFileName(std::string_view name);
    // False for a name that would leave the package folder (empty, ".", "..", a separator,
    // NUL or ':'), as the first character of an unsalted path could.
    static bool StaysInPackageFolder(std::string_view name);

    // ---- Cipher

    // The RC4 key text of a package file: the split HashPath of its name.
    static std::string CipherKey(std::string_view packageFileName, std::string_view salt);
    // Enciphers, or deciphers (RC4 is its own inverse), a whole package file in place.
    static void ApplyCipher(std::string_view packageFileName, std::string_view salt, std::span<std::uint8_t> bytes);

    // ---- Zip archive

    struct ArchiveEntry {
        std::string name;
        std::span<const std::uint8_t> bytes;
    };

    // Entries smaller than this are stored: deflate gains nothing on them.
    static constexpr std::size_t kStoreBelow = 64;
    // 1980-01-01 00:00 in DOS form, so an archive never depends on the clock or the time zone.
    static constexpr std::uint16_t kDosTime = 0;
    static constexpr std::uint16_t kDosDate = (0 << 9) | (1 << 5) | 1;
    // rw-r--r--, a regular file, recorded as made on Unix.
    static constexpr std::uint32_t kUnixFileMode = 0100644u;

    // The deflate level of the entries BuildArchive deflates, 1 (fastest) to 9 (smallest).
    // libzip's own default behaves like 9, which takes about 1.5 times the time of 6 for 0.1%
    // less; the level is part of the output, so a changed level changes every digest.
    static constexpr int kDefaultDeflateLevel = 6;
    // 0 puts the default back; other values are held to 1..9. Set before building, not while
    // other threads build.
    static void SetDeflateLevel(int level) {
        deflateLevel_ = level == 0 ? kDefaultDeflateLevel : std::clamp(level, 1, 9);
    }
    static int DeflateLevel() { return deflateLevel_; }

    // A plain zip of the entries, in the order given, with the conventions above: stored
    // below kStoreBelow bytes, deflated at DeflateLevel() otherwise (also when that does not
    // shrink them). IOException when libzip fails.
    static std::vector<std::uint8_t> BuildArchive(const std::vector<ArchiveEntry>& entries);

    // Stored or deflated without encryption: the only entries read. Other methods would let a
    // crafted package pick a decoder and its memory appetite.
    static bool IsReadableMethod(std::uint16_t method, bool encrypted);
    // Folder entries are not files: a name ending in '/' or '\', or (checked separately, it
    // costs a lookup) the DOS folder attribute on an archive made on DOS or NTFS.
    static bool IsFolderName(std::string_view entryName);
    static bool HasFolderAttribute(std::uint8_t madeBy, std::uint32_t externalAttributes);

    // ---- Whole package files

    // The stored bytes of a package file: the archive of the entries, enciphered.
    static std::vector<std::uint8_t> EncodePackage(std::string_view packageFileName, std::string_view salt,
                                                   const std::vector<ArchiveEntry>& entries);
    // Deciphers the stored bytes and opens the archive. IOException when they are not a zip
    // archive then (a wrong salt looks the same as damage).
    static std::unique_ptr<PackageArchive> DecodePackage(std::string_view packageFileName, std::string_view salt,
                                                         Base::PageBuffer stored);
    static std::unique_ptr<PackageArchive> DecodePackage(std::string_view packageFileName, std::string_view salt,
                                                         const std::vector<std::uint8_t>& stored);

private:
    static inline int deflateLevel_ = kDefaultDeflateLevel;
};

} // namespace Fenwix::Package
