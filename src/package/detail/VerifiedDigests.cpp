/*
 * Keeps a map from package file name to file identity and digest, and moves it to and from a text
 * file with a header, one line per entry and an end line. Load reads the file within a size bound
 * and hands the text to Parse, which accepts all of it or nothing, so a damaged cache costs fresh
 * hashing and never yields a partial map. Changes made through Remember stay in memory until Save
 * writes them. Find does not compare identities; callers pair it with IdentityOfFile or
 * FileIdentity::Of.
 */
#include "fenwix/package/detail/VerifiedDigests.h"

#include "fenwix/base/File.h"
#include "fenwix/package/PackagePipeline.h"
#include "fenwix/package/PackageWriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <vector>

namespace Fenwix::Package::Detail {

namespace {

constexpr std::string_view kHeader = "fenwix-verified 1\n";
constexpr std::string_view kEnd = "end\n";

bool IsDigest(std::string_view text) {
    return text.size() == 32 &&
           std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The whole field must be the number, so "12x" fails. T decides the sign: "-5" reads into the
// signed times, which may lie before 1970, but not into the unsigned fields.
template <class T>
bool ReadNumber(std::string_view text, T& value) {
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end && !text.empty();
}

// Empty fields are kept, so a doubled or trailing space raises the count and Parse refuses the
// line: "a  b" gives three fields. The views point into the caller's text and must not outlive it.
std::vector<std::string_view> Fields(std::string_view line) {
    std::vector<std::string_view> fields;
    size_t start = 0;
    while (start <= line.size()) {
        const size_t space = line.find(' ', start);
        const size_t stop = space == std::string_view::npos ? line.size() : space;
        fields.push_back(line.substr(start, stop - start));
        if (space == std::string_view::npos) {
            break;
        }
        start = space + 1;
    }
    return fields;
}

} // namespace

FileIdentity FileIdentity::Of(const struct stat& st) {
    FileIdentity id;
    id.size = static_cast<std::uint64_t>(st.st_size);
    // Seconds are widened before the multiplication, so a 32-bit time_t cannot overflow; 2 s and 5
    // ns become 2000000005.
    id.modifiedNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    id.changedNs = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    id.inode = static_cast<std::uint64_t>(st.st_ino);
    id.device = static_cast<std::uint64_t>(st.st_dev);
    return id;
}

std::optional<FileIdentity> IdentityOfFile(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return std::nullopt;
    }
    return FileIdentity::Of(st);
}

VerifiedDigests VerifiedDigests::Load(const std::string& persistent) {
    // Not through a link: whatever one points at is not a cache we wrote.
    const std::string path = JoinPath(persistent, kFileName);
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return {};
    }
    std::string text;
    struct stat st {};
    bool whole = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) <= kMaxFileBytes;
    if (whole) {
        // The extra byte exposes growth during the read. For a size of 100, an unchanged file
        // gives 100 bytes and then end of file, a grown one fills all 101, and a shortened one
        // stops below 100; only the first passes the comparison after the loop.
        text.resize(static_cast<size_t>(st.st_size) + 1);
        size_t got = 0;
        while (got < text.size()) {
            const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                // Zero is the end of the file, while a negative result is a read error and
                // discards what was read so far.
                whole = n == 0;
                break;
            }
            got += static_cast<size_t>(n);
        }
        // One byte more than the size said means it grew under us: not trusted.
        whole = whole && got == static_cast<size_t>(st.st_size);
        text.resize(got);
    }
    ::close(fd);
    if (!whole) {
        return {};
    }
    return Parse(text).value_or(VerifiedDigests{});
}

std::string VerifiedDigests::Save(const std::string& persistent) const {
    return Base::WriteFileAtomically(JoinPath(persistent, kFileName), Serialize());
}

// The pointer stays valid until that entry is forgotten or the map goes away; remembering the same
// name again changes the entry it points to.
const VerifiedDigests::Entry* VerifiedDigests::Find(const std::string& name) const {
    auto it = entries_.find(name);
    return it == entries_.end() ? nullptr : &it->second;
}

void VerifiedDigests::Remember(const std::string& name, const FileIdentity& identity, std::string digest) {
    entries_[name] = Entry{identity, std::move(digest)};
}

// The field order must match the indexes Parse uses. The map is sorted by name, so equal caches
// give equal text.
std::string VerifiedDigests::Serialize() const {
    std::string text(kHeader);
    for (const auto& [name, entry] : entries_) {
        const FileIdentity& id = entry.identity;
        text += name + ' ' + std::to_string(id.size) + ' ' + std::to_string(id.modifiedNs) + ' ' +
                std::to_string(id.changedNs) + ' ' + std::to_string(id.inode) + ' ' + std::to_string(id.device) + ' ' +
                entry.digest + '\n';
    }
    text += kEnd;
    return text;
}

std::optional<VerifiedDigests> VerifiedDigests::Parse(std::string_view text) {
    // The header cannot overlap the end line, since it does not finish in "end\n", so the length
    // computed for the body below cannot wrap around.
    if (!text.starts_with(kHeader) || !text.ends_with(kEnd)) {
        return std::nullopt;
    }
    std::string_view body = text.substr(kHeader.size(), text.size() - kHeader.size() - kEnd.size());
    VerifiedDigests cache;
    while (!body.empty()) {
        const size_t lineEnd = body.find('\n');
        if (lineEnd == std::string_view::npos) {
            return std::nullopt;
        }
        const std::vector<std::string_view> f = Fields(body.substr(0, lineEnd));
        body.remove_prefix(lineEnd + 1);
        Entry entry;
        FileIdentity& id = entry.identity;
        // The count is tested first because the later tests index up to f[6].
        if (f.size() != 7 || !PackageWriter::IsPackageFileName(f[0]) || !ReadNumber(f[1], id.size) ||
            !ReadNumber(f[2], id.modifiedNs) || !ReadNumber(f[3], id.changedNs) || !ReadNumber(f[4], id.inode) ||
            !ReadNumber(f[5], id.device) || !IsDigest(f[6])) {
            return std::nullopt;
        }
        entry.digest = std::string(f[6]);
        if (!cache.entries_.emplace(std::string(f[0]), std::move(entry)).second) {
            return std::nullopt; // a name twice: not something we wrote
        }
    }
    return cache;
}

} // namespace Fenwix::Package::Detail
