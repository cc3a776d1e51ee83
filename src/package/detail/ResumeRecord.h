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

// The record of one download while its part grows, rewritten every few hundred KB: the first
// write (and one naming another validator) goes through Save, the later ones overwrite that
// same file in place with one small write, at a fraction of the cost of a new file and a
// rename. A count only grows, so the text never gets shorter; a process killed around the
// write leaves the old record or the new one (a record that does not read only costs the
// resume). Best effort throughout; not thread-safe.
class ResumeRecordFile {
public:
    explicit ResumeRecordFile(std::string file) : file_(std::move(file)) {}
    ~ResumeRecordFile() { Close(); }
    ResumeRecordFile(const ResumeRecordFile&) = delete;
    ResumeRecordFile& operator=(const ResumeRecordFile&) = delete;

    void Write(const ResumeRecord& record);
    void Remove();

private:
    void Close();

    const std::string file_;
    int fd_ = -1;       // the file Save wrote, open for rewriting
    std::string head_;  // the lines before the count, as written
    size_t size_ = 0;   // the text's length
};

} // namespace Fenwix::Package::Detail
