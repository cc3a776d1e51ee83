#include "fenwix/base/DownloadFile.h"

#include "fenwix/base/File.h"
#include "fenwix/base/Path.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <unistd.h>

namespace Base {

namespace {

// Few large writes rather than one per received chunk.
constexpr size_t kBufferBytes = 256 * 1024;
// Kept bytes are read back in blocks of this size.
constexpr size_t kReadBlock = 1 << 20;

std::string Mebibytes(std::uint64_t bytes) {
    char text[48];
    std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1024.0 * 1024.0));
    return text;
}

} // namespace

DownloadFile::~DownloadFile() { Abandon(); }

void DownloadFile::Reset(std::string path, std::string partPath) {
    Abandon();
    path_ = std::move(path);
    partPath_ = partPath.empty() ? path_ + ".part" : std::move(partPath);
    written_ = 0;
    writtenBack_ = 0;
    flushed_ = 0;
    kept_ = 0;
    reserved_ = 0;
    checkedTo_ = 0;
    outOfSpace_ = false;
    error_.clear();
}

std::string DownloadFile::Open(std::string path, std::string partPath) {
    Reset(std::move(path), std::move(partPath));
    // Created afresh: a leftover part is replaced, and a link planted under the part name is
    // replaced too rather than followed to a file outside the folder.
    int fd = CreateFileExclusively(partPath_);
    // Locked like a reopened part, so a second process never continues a part being written.
    // New and ours alone, it cannot be held; a file system without locks just goes without.
    if (fd >= 0) {
        (void)::flock(fd, LOCK_EX | LOCK_NB);
    }
    file_ = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
    if (!file_) {
        const int err = errno;
        if (fd >= 0) {
            ::close(fd);
            std::remove(partPath_.c_str());
        }
        Fail(err);
        return error_;
    }
    havePart_ = true;
    Buffer();
    return {};
}

std::string DownloadFile::Reopen(std::string path, std::uint64_t keep, std::string partPath) {
    Reset(std::move(path), std::move(partPath));
    auto refuse = [this](const std::string& why) {
        if (file_) {
            std::fclose(file_);
            file_ = nullptr;
        }
        return "Cannot continue download file " + path_ + " (" + why + ")";
    };
    namespace fs = std::filesystem;
    if (!IsInsideFolder(fs::path(partPath_).parent_path(), fs::path(path_).parent_path())) {
        return refuse("the part file is outside the target's folder");
    }
    // No link is followed, and nothing but a plain file of ours with one name is written
    // through: a hard link planted there would lead the bytes to the file it shares.
    const int fd = ::open(partPath_.c_str(), O_RDWR | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return refuse(std::strerror(errno));
    }
    file_ = ::fdopen(fd, "wb"); // does not truncate
    if (!file_) {
        const int err = errno;
        ::close(fd);
        return refuse(std::strerror(err));
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        return refuse(std::strerror(errno));
    }
    if (!S_ISREG(st.st_mode)) {
        return refuse("not a regular file");
    }
    if (st.st_nlink != 1 || st.st_uid != ::geteuid()) {
        return refuse("not a file of this download alone");
    }
    if (static_cast<std::uint64_t>(st.st_size) < keep) {
        return refuse("shorter than the bytes it should hold");
    }
    // Held: another download writes it. A file system without locks (ENOLCK) goes without.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        return refuse("another download is writing it");
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 ||
        ::ftruncate(fd, static_cast<off_t>(keep)) != 0 || ::fseeko(file_, static_cast<off_t>(keep), SEEK_SET) != 0) {
        return refuse(std::strerror(errno));
    }
    havePart_ = true;
    kept_ = written_ = writtenBack_ = flushed_ = keep;
    Buffer();
    return {};
}

bool DownloadFile::ReadKept(const std::function<bool(std::string_view block)>& each) {
    if (!file_) {
        return Fail(EBADF);
    }
    std::string block(static_cast<size_t>(std::min<std::uint64_t>(kept_, kReadBlock)), '\0');
    for (std::uint64_t at = 0; at < kept_;) {
        const size_t want = static_cast<size_t>(std::min<std::uint64_t>(kept_ - at, block.size()));
        const ssize_t n = ::pread(::fileno(file_), block.data(), want, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return Fail(n == 0 ? EIO : errno);
        }
        at += static_cast<std::uint64_t>(n);
        if (!each(std::string_view(block.data(), static_cast<size_t>(n)))) {
            return true;
        }
    }
    return true;
}

bool DownloadFile::Restart() {
    if (!error_.empty()) {
        return false;
    }
    if (!file_) {
        return Fail(EBADF);
    }
    if (std::fflush(file_) != 0 || ::ftruncate(::fileno(file_), 0) != 0 || ::fseeko(file_, 0, SEEK_SET) != 0) {
        return Fail(errno);
    }
    kept_ = written_ = writtenBack_ = flushed_ = 0;
    reserved_ = checkedTo_ = 0;
    return true;
}

// Whether `bytes` more fit on the file system with the margin left free.
bool DownloadFile::HasRoomFor(std::uint64_t bytes) {
    struct statvfs st {};
    if (::fstatvfs(::fileno(file_), &st) != 0) {
        return true; // nothing to go by: the writes themselves will tell
    }
    const std::uint64_t free = static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
    if (free < bytes || free - bytes < margin_) {
        return FailForSpace(bytes, free);
    }
    return true;
}

bool DownloadFile::Reserve(std::uint64_t size) {
    if (!error_.empty()) {
        return false;
    }
    if (!file_) {
        return Fail(EBADF);
    }
    if (size <= std::max(written_, reserved_)) {
        return true;
    }
    const std::uint64_t needed = size - written_;
    if (checkSpace_ && !HasRoomFor(needed)) {
        return false;
    }
#ifdef __linux__
    // Blocks taken now are counted by every later check, of this download and the others.
    if (::fallocate(::fileno(file_), FALLOC_FL_KEEP_SIZE, static_cast<off_t>(written_), static_cast<off_t>(needed)) != 0 &&
        (errno == ENOSPC || errno == EDQUOT)) {
        return Fail(errno);
    }
#endif
    reserved_ = size;
    return true;
}

bool DownloadFile::Append(std::string_view bytes) {
    if (!error_.empty()) {
        return false;
    }
    if (!file_) {
        return Fail(EBADF);
    }
    // Past the reserved size (the length was not known) the space is checked a step ahead.
    const std::uint64_t end = written_ + bytes.size();
    if (checkSpace_ && end > reserved_ && end > checkedTo_) {
        if (!HasRoomFor(bytes.size() + kWriteBackStep)) {
            return false;
        }
        checkedTo_ = end + kWriteBackStep;
    }
    if (bytes.size() >= kBufferBytes) {
        // A block as large as the buffer goes straight to the file, not copied through it.
        if (std::fflush(file_) != 0) {
            return Fail(errno);
        }
        for (std::string_view rest = bytes; !rest.empty();) {
            const ssize_t n = ::write(::fileno(file_), rest.data(), rest.size());
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                return Fail(n == 0 ? EIO : errno);
            }
            rest.remove_prefix(static_cast<size_t>(n));
        }
        written_ += bytes.size();
        flushed_ = written_;
    } else {
        if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
            return Fail(errno);
        }
        written_ += bytes.size();
    }
    if (written_ - writtenBack_ >= kWriteBackStep) {
        return StartWriteBack();
    }
    if (written_ - flushed_ >= kFlushStep) {
        if (std::fflush(file_) != 0) {
            return Fail(errno);
        }
        flushed_ = written_;
    }
    return true;
}

// Starts writing the new data to the disk without waiting for it. Best effort: a file system
// without the call just keeps its usual write-back.
bool DownloadFile::StartWriteBack() {
    if (std::fflush(file_) != 0) {
        return Fail(errno);
    }
#ifdef __linux__
    ::sync_file_range(::fileno(file_), static_cast<off64_t>(writtenBack_),
                      static_cast<off64_t>(written_ - writtenBack_), SYNC_FILE_RANGE_WRITE);
#endif
    writtenBack_ = flushed_ = written_;
    return true;
}

std::string DownloadFile::Finish(const DownloadFinishing& how) {
    if (!file_) {
        return error_;
    }
    if (error_.empty() && StartWriteBack() && how.fsync && ::fsync(::fileno(file_)) != 0) {
        Fail(errno);
    }
    const bool closedWell = std::fclose(file_) == 0;
    const int err = errno;
    file_ = nullptr;
    if (!closedWell) {
        Fail(err);
    }
    return error_;
}

std::string DownloadFile::Commit(const DownloadFinishing& how) {
    if (!havePart_) { // never opened, or committed or abandoned already
        Fail(ENOENT);
        return error_;
    }
    if (Finish(how).empty() && std::rename(partPath_.c_str(), path_.c_str()) != 0) {
        Fail(errno);
    }
    if (!error_.empty()) {
        Abandon();
        return error_;
    }
    havePart_ = false;
    if (how.fsync) {
        SyncFolderOf(path_);
    }
    return {};
}

std::string DownloadFile::Keep() {
    Finish();
    havePart_ = false;
    return error_;
}

void DownloadFile::Abandon() {
    if (file_) {
        std::fclose(file_);
        file_ = nullptr;
    }
    if (havePart_) {
        std::remove(partPath_.c_str());
        havePart_ = false;
    }
}

void DownloadFile::Buffer() {
    if (!buffer_) {
        buffer_ = std::make_unique_for_overwrite<char[]>(kBufferBytes);
    }
    std::setvbuf(file_, buffer_.get(), _IOFBF, kBufferBytes);
}

bool DownloadFile::Fail(int err) {
    if (error_.empty()) {
        error_ = "Cannot write download file " + path_ + " (" + std::strerror(err ? err : EIO) + ")";
        outOfSpace_ = err == ENOSPC || err == EDQUOT;
    }
    return false;
}

bool DownloadFile::FailForSpace(std::uint64_t needed, std::uint64_t free) {
    if (error_.empty()) {
        error_ = "Cannot write download file " + path_ + " (" + std::strerror(ENOSPC) + ": " + Mebibytes(needed) +
                 " to write, " + Mebibytes(free) + " free, " + Mebibytes(margin_) + " to keep free)";
        outOfSpace_ = true;
    }
    return false;
}

} // namespace Base
