#include "fenwix/base/DownloadFile.h"

#include "fenwix/base/File.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>

#include <unistd.h>

namespace Base {

namespace {

// Few large writes rather than one per received chunk.
constexpr size_t kBufferBytes = 256 * 1024;

} // namespace

DownloadFile::~DownloadFile() { Abandon(); }

std::string DownloadFile::Open(std::string path, std::string partPath) {
    Abandon();
    path_ = std::move(path);
    partPath_ = partPath.empty() ? path_ + ".part" : std::move(partPath);
    written_ = 0;
    writtenBack_ = 0;
    error_.clear();
    // Created afresh: a leftover part is replaced, and a link planted under the part name is
    // replaced too rather than followed to a file outside the folder.
    int fd = CreateFileExclusively(partPath_);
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
    std::setvbuf(file_, nullptr, _IOFBF, kBufferBytes);
    return {};
}

bool DownloadFile::Append(std::string_view bytes) {
    if (!error_.empty()) {
        return false;
    }
    if (!file_) {
        return Fail(EBADF);
    }
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
        return Fail(errno);
    }
    written_ += bytes.size();
    if (written_ - writtenBack_ >= kWriteBackStep) {
        return StartWriteBack();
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
    writtenBack_ = written_;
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

bool DownloadFile::Fail(int err) {
    if (error_.empty()) {
        error_ = "Cannot write download file " + path_ + " (" + std::strerror(err ? err : EIO) + ")";
    }
    return false;
}

} // namespace Base
