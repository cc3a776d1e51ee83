// Internal to the updater: the record kept beside a package download's part file, saying what
// the part holds, so a later attempt (or a later start) can ask the server for the rest.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace Fenwix::Package::Detail {

struct ResumeRecord {
    std::string validator;   // the answer's strong ETag, else its Last-Modified, as sent
    std::string digest;      // the digest the whole file must have (the remote manifest's)
    std::uint64_t bytes = 0; // bytes at the start of the part known to be written

    // The record of the download to `path` (whose part is `path` + ".part").
    static std::string PathFor(const std::string& path) { return path + ".resume"; }

    // The record at `file`, or none when there is none or it does not read. A link, or anything
    // but a small regular file, is not read.
    static std::optional<ResumeRecord> Load(const std::string& file);
    // Written through a temporary file created exclusively and a rename, so a link planted
    // under either name is replaced, never followed. "" or why.
    std::string Save(const std::string& file) const;
    // Removes the record (a link is removed itself).
    static void Remove(const std::string& file);
};

} // namespace Fenwix::Package::Detail
