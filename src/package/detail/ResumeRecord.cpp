/*
 * Turns the state of a partial download into a short text of keyed lines and back, and keeps such
 * a file current as its count changes. Loading is strict: one malformed line or missing key yields
 * no record at all. TextOf builds the text for both Save and Write, so the two paths produce the
 * same bytes. Write overwrites through the descriptor it kept from its last save while it can, and
 * otherwise saves afresh and reopens.
 */
#include "fenwix/package/detail/ResumeRecord.h"

#include "fenwix/base/File.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Fenwix::Package::Detail {

namespace {

// With each key once, the longest text Load accepts is 1102 bytes: 1035 for the line of a
// 1024-byte validator, 40 for the digest and 27 for a 20-digit count.
constexpr size_t kMaxRecordBytes = 4096;

bool IsDigest(std::string_view text) {
    return text.size() == 32 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

// A header value as a record line can hold it: printable, no line break.
bool IsValidator(std::string_view text) {
    return !text.empty() && text.size() <= 1024 &&
           std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x20 && c != 0x7F; });
}

} // namespace

std::optional<ResumeRecord> ResumeRecord::Load(const std::string& file) {
    // O_NONBLOCK keeps the open from waiting on a FIFO under this name; the fstat check then
    // refuses it.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    std::string text;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
        static_cast<std::uint64_t>(st.st_size) <= kMaxRecordBytes) {
        text.resize(static_cast<size_t>(st.st_size));
        size_t got = 0;
        while (got < text.size()) {
            const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        text.resize(got);
    }
    ::close(fd);

    // Three lines: "validator <text>", "digest <hex>", "bytes <count>".
    ResumeRecord record;
    bool haveValidator = false, haveDigest = false, haveBytes = false;
    std::string_view rest = text;
    while (!rest.empty()) {
        const size_t end = rest.find('\n');
        if (end == std::string_view::npos) {
            return std::nullopt; // cut short
        }
        const std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end + 1);
        // Only the first space splits the line, so a validator that is a date keeps its own
        // spaces.
        const size_t space = line.find(' ');
        if (space == std::string_view::npos) {
            return std::nullopt;
        }
        const std::string_view key = line.substr(0, space);
        const std::string_view value = line.substr(space + 1);
        if (key == "validator" && IsValidator(value)) {
            record.validator = std::string(value);
            haveValidator = true;
        } else if (key == "digest" && IsDigest(value)) {
            record.digest = std::string(value);
            haveDigest = true;
        } else if (key == "bytes") {
            // The count must fill the value: "12x" stops early, and an empty or overflowing one
            // sets ec. Either leaves haveBytes false, which the check after the loop refuses.
            const auto [at, ec] = std::from_chars(value.data(), value.data() + value.size(), record.bytes);
            haveBytes = ec == std::errc() && at == value.data() + value.size();
        } else {
            return std::nullopt;
        }
    }
    if (!haveValidator || !haveDigest || !haveBytes) {
        return std::nullopt;
    }
    return record;
}

namespace {

std::string HeadOf(const ResumeRecord& record) {
    return "validator " + record.validator + "\ndigest " + record.digest + "\n";
}

std::string TextOf(const ResumeRecord& record) {
    return HeadOf(record) + "bytes " + std::to_string(record.bytes) + "\n";
}

} // namespace

std::string ResumeRecord::Save(const std::string& file) const {
    return Base::WriteFileAtomically(file, TextOf(*this));
}

void ResumeRecordFile::Write(const ResumeRecord& record) {
    const std::string text = TextOf(record);
    // Equal leading lines and no shrinking make the overwrite complete. Going from 1000 to 999 in
    // place would leave a stray newline at the end, an empty line that Load refuses, so a shorter
    // text takes the full save.
    if (fd_ >= 0 && text.size() >= size_ && text.compare(0, head_.size(), head_) == 0 &&
        ::pwrite(fd_, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size())) {
        size_ = text.size();
        return;
    }
    // Save renames a new file over the name, so the old descriptor would write to a file no longer
    // reachable there. If Save fails, fd_ stays -1 and the next Write saves in full again.
    Close();
    if (!record.Save(file_).empty()) {
        return;
    }
    // The file just renamed into place, taken only as the plain file of ours it must be.
    fd_ = ::open(file_.c_str(), O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    struct stat st {};
    if (fd_ >= 0 && (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 ||
                     static_cast<size_t>(st.st_size) != text.size())) {
        Close();
        return;
    }
    head_ = HeadOf(record);
    size_ = text.size();
}

void ResumeRecordFile::Remove() {
    Close();
    ResumeRecord::Remove(file_);
}

void ResumeRecordFile::Close() {
    if (fd_ >= 0) {
        ::close(fd_);
        // Close runs again from the destructor; without the reset it could close an unrelated file
        // that reused the number.
        fd_ = -1;
    }
}

void ResumeRecord::Remove(const std::string& file) {
    ::unlink(file.c_str());
}

} // namespace Fenwix::Package::Detail
