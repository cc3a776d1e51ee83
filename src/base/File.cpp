/*
 * Reads whole files into memory and replaces files in one step. The three readers share ReadInto
 * and differ only in the buffer they fill. WriteFileAtomically and CopyFileAtomically follow one
 * path: create a temporary file beside the target, fill it, optionally fsync it, close it, then
 * rename it over the target, so a failure before the rename leaves the target as it was. Readers
 * report failure as nullopt with optional text, writers as a message that is empty on success.
 */
#include "fenwix/base/File.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace Base {

namespace {

// Buffer needs resize, data, size and insert. On failure it may hold partial data, which the
// callers discard; error may be null.
template <class Buffer>
bool ReadInto(const std::string& path, Buffer& bytes, std::string* error) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (error) *error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    // Closes the descriptor on each return below.
    struct Close {
        int fd;
        ~Close() { ::close(fd); }
    } closer{fd};
    // Only regular files: a folder opens too, and its "size" would be believed.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (error) *error = "cannot read " + path + ": " + (S_ISDIR(st.st_mode) ? "is a folder" : "not a regular file");
        return false;
    }
    // Sized once from the file's length and read straight into place; a file that grows while
    // we read is still read to its end.
    bytes.resize(static_cast<size_t>(st.st_size));
    // For a file of 100 bytes, the first read can fill the buffer and the next, into chunk,
    // returns 0 and ends the loop. If 30 bytes were added meanwhile, that read returns them and
    // the buffer grows to 130. A reported length of 0 sends all data through chunk.
    size_t at = 0;
    char chunk[1 << 16];
    for (;;) {
        // Past the expected end, read aside first, so a file of the size it claimed is never
        // copied to a larger buffer only to find nothing more.
        const bool full = at == bytes.size();
        ssize_t got = full ? ::read(fd, chunk, sizeof chunk) : ::read(fd, bytes.data() + at, bytes.size() - at);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            if (error) *error = "cannot read " + path + ": " + std::strerror(errno);
            return false;
        }
        if (got == 0) break;
        if (full) {
            // Growing by exactly got keeps the size equal to at after the addition below, so later
            // reads stay on this branch.
            bytes.insert(bytes.end(), chunk, chunk + got);
        }
        at += static_cast<size_t>(got);
    }
    // Trims the unused tail when the file shrank after fstat: 60 bytes read of an expected 100
    // leave 60.
    bytes.resize(at);
    return true;
}

// write may accept fewer bytes than asked, so it is repeated from where it stopped. On false,
// errno holds the reason; a write of 0 bytes sets none, hence EIO.
bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

std::string Why(const std::string& what, const std::string& path, int err) {
    return what + " " + path + ": " + std::strerror(err);
}

} // namespace

// An empty file gives an empty vector; nullopt means only that reading failed.
std::optional<std::vector<std::uint8_t>> ReadWholeFile(const std::string& path, std::string* error) {
    std::vector<std::uint8_t> bytes;
    if (!ReadInto(path, bytes, error)) return std::nullopt;
    return bytes;
}

std::optional<PageBuffer> ReadWholeFilePageAligned(const std::string& path, std::string* error) {
    PageBuffer bytes;
    if (!ReadInto(path, bytes, error)) return std::nullopt;
    return bytes;
}

std::optional<std::string> ReadWholeText(const std::string& path, std::string* error) {
    std::string text;
    if (!ReadInto(path, text, error)) return std::nullopt;
    return text;
}

void SyncFolderOf(const std::string& path) {
    fs::path folder = fs::path(path).parent_path();
    // A bare name such as "data.bin" has an empty parent path, which stands for the current
    // folder. Failures are ignored, since the rename has already happened.
    int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

// Returns the descriptor, which the caller must close, or -1 with errno set. A missing old file is
// no error.
int CreateFileExclusively(const std::string& path, int mode) {
    // unlink removes a link itself, not what it points at; O_EXCL and O_NOFOLLOW refuse one
    // planted again between the two calls.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        return -1;
    }
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
}

std::string WriteFileAtomically(const std::string& path, std::string_view bytes, const AtomicWrite& how) {
    const std::string temp = path + how.tempSuffix;
    int fd = CreateFileExclusively(temp);
    if (fd < 0) {
        return Why("cannot write", temp, errno);
    }
    if (!WriteAll(fd, bytes.data(), bytes.size()) || (how.fsync && ::fsync(fd) != 0)) {
        // Saved first, because close and unlink may overwrite errno.
        int err = errno;
        ::close(fd);
        ::unlink(temp.c_str());
        return Why("cannot write", temp, err);
    }
    // Some file systems report a failed write only at close, so the result is checked before the
    // rename.
    if (::close(fd) != 0) {
        int err = errno;
        ::unlink(temp.c_str());
        return Why("cannot write", temp, err);
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        int err = errno;
        ::unlink(temp.c_str());
        return Why("cannot replace", path, err);
    }
    // The rename changes the folder, not the file, so the folder needs its own fsync to make the
    // new entry durable.
    if (how.fsync) {
        SyncFolderOf(path);
    }
    return {};
}

std::string CopyFileAtomically(const std::string& from, const std::string& to, const AtomicWrite& how) {
    const std::string temp = to + how.tempSuffix;
    // The source is opened and checked before the temporary file is created, so a bad source
    // leaves nothing to remove.
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        return "cannot copy " + from + " to " + temp + ": " + std::strerror(errno);
    }
    struct stat st {};
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(in);
        return "cannot copy " + from + " to " + temp + ": not a regular file";
    }
    int out = CreateFileExclusively(temp);
    if (out < 0) {
        int err = errno;
        ::close(in);
        return "cannot copy " + from + " to " + temp + ": " + std::strerror(err);
    }
    // The kernel copies without a trip through our memory where it can; a file system that
    // cannot gets plain reads and writes.
    bool copied = true;
    bool kernelCopy = true;
    std::vector<char> buffer;
    for (;;) {
        if (kernelCopy) {
            // Null offsets make the call advance both descriptors' own positions. If it stops
            // being usable partway, the read and write loop carries on from the same place.
            ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
            if (n > 0) continue;
            if (n == 0) break;
            if (errno == EINTR) continue;
            // These codes mean the call does not work for this pair of files. Others, such as
            // ENOSPC, would hit plain writes too and end the copy.
            if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) {
                copied = false;
                break;
            }
            kernelCopy = false;
            buffer.resize(1 << 20);
        }
        ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) break;
        if (n < 0 || !WriteAll(out, buffer.data(), static_cast<size_t>(n))) {
            copied = false;
            break;
        }
    }
    if (copied && how.fsync && ::fsync(out) != 0) {
        int err = errno;
        ::close(in);
        ::close(out);
        ::unlink(temp.c_str());
        return Why("cannot write", temp, err);
    }
    // Taken before closing the source, which may change errno.
    int err = copied ? 0 : errno;
    ::close(in);
    // close comes first in the condition so that it runs even after a failed copy; the earlier
    // error is then kept.
    if (::close(out) != 0 && copied) {
        copied = false;
        err = errno;
    }
    if (!copied) {
        ::unlink(temp.c_str());
        return "cannot copy " + from + " to " + temp + ": " + std::strerror(err);
    }
    std::error_code ec;
    fs::rename(temp, to, ec);
    if (ec) {
        // The message is built before the removal, which reuses ec and would overwrite the reason.
        std::string why = "cannot replace " + to + ": " + ec.message();
        fs::remove(temp, ec);
        return why;
    }
    if (how.fsync) {
        SyncFolderOf(to);
    }
    return {};
}

} // namespace Base
