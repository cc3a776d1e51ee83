// Internal to the updater: digests of unchanged packages already checked, remembered by file
// identity so a later start need not read the file again.
//
// "PackageDigests.cache" in the persistent folder holds, per package file name, the identity the
// file had when it was hashed (size, modification and change times in nanoseconds, inode,
// device) and the digest found. An entry only vouches for a file whose identity is the same
// now; any change (a write, a rename over it, a copy, a touch) forces the full hash. Anything
// but a whole cache of this form (a damaged file, a link, something too large) reads as empty.
// Its limit: bytes changed with every part of the identity restored (writing the device
// directly, or a clock set back for the change time) are not seen; a full check
// (PackageUpdater::SetFullCheck, `fenwix update --full-check`) hashes every file regardless.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace Fenwix::Package::Detail {

struct FileIdentity {
    std::uint64_t size = 0;
    std::int64_t modifiedNs = 0;
    std::int64_t changedNs = 0;
    std::uint64_t inode = 0;
    std::uint64_t device = 0;

    static FileIdentity Of(const struct stat& st);
    bool operator==(const FileIdentity&) const = default;
};

// The identity of the regular file at `path` (links followed, as reading it would), or none.
std::optional<FileIdentity> IdentityOfFile(const std::string& path);

class VerifiedDigests {
public:
    static constexpr const char* kFileName = "PackageDigests.cache";
    // A cache of 16 packages is under 2 KiB; anything much larger is not ours.
    static constexpr std::uint64_t kMaxFileBytes = 64 << 10;

    struct Entry {
        FileIdentity identity;
        std::string digest;
        bool operator==(const Entry&) const = default;
    };

    // The cache in `persistent`, or an empty one when it is missing, a link, too large or not
    // whole. Never throws.
    static VerifiedDigests Load(const std::string& persistent);
    // Written through a temporary file created afresh and renamed over it. "" or why.
    std::string Save(const std::string& persistent) const;

    // The entry for `name`, whatever its identity; the caller compares.
    const Entry* Find(const std::string& name) const;
    void Remember(const std::string& name, const FileIdentity& identity, std::string digest);
    void Forget(const std::string& name) { entries_.erase(name); }
    bool Empty() const { return entries_.empty(); }
    bool operator==(const VerifiedDigests&) const = default;

    std::string Serialize() const;
    // None when the text is not a whole cache naming package files only.
    static std::optional<VerifiedDigests> Parse(std::string_view text);

private:
    std::map<std::string, Entry> entries_;
};

} // namespace Fenwix::Package::Detail
