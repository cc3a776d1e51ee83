/*
 * Appends lines to a log file that it holds under an exclusive lock, with a mutex keeping lines
 * from different threads apart. Open must come before the first write, because a write without a
 * descriptor counts as failed. A failed write closes the file and sets stopWrite_, after which
 * WriteLog drops messages silently instead of throwing at the caller.
 */
#include "fenwix/core/StaticFileLogger.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/uio.h>
#include <unistd.h>

#include "fenwix/core/Errors.h"

namespace Fenwix {

StaticFileLogger::~StaticFileLogger() {
    Dispose(false);
    // A finalizer leaves the writer to its own finalization; here nobody else would close it.
    CloseWriter();
}

// Takes no lock: Open, WriteLog and Dispose call it with mutex_ already held, and locking a
// std::mutex twice on one thread is undefined. The -1 makes a repeated call harmless.
void StaticFileLogger::CloseWriter() {
    if (streamWriter_ >= 0) {
        ::close(streamWriter_);
        streamWriter_ = -1;
    }
}

void StaticFileLogger::Open(const std::string& logFile) {
    std::lock_guard<std::mutex> lock(mutex_);
    CloseWriter();

    const std::filesystem::path path(logFile);
    if (logFile.empty()) {
        throw ArgumentException("The log file path is empty.");
    }
    const std::filesystem::path directory = path.parent_path();
    // A bare name such as "app.log" is refused here, while "./app.log" passes with "." as its
    // directory.
    if (directory.empty()) {
        throw ArgumentException("The log file path \"" + logFile + "\" has no directory part.");
    }
    std::error_code ec;
    if (!std::filesystem::is_directory(directory, ec)) {
        std::filesystem::create_directories(directory, ec);
        if (ec) {
            throw IOException("Could not create the log directory \"" + directory.string() + "\": " + ec.message());
        }
    }

    const int fd = ::open(logFile.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        throw IOException("Could not open the log file \"" + logFile + "\": " + std::strerror(errno));
    }
    // Readers may open the file; a second writer may not.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved first, because close may overwrite errno.
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK) {
            throw IOException("The log file \"" + logFile + "\" is being written by another logger.");
        }
        throw IOException("Could not lock the log file \"" + logFile + "\": " + std::strerror(error));
    }
    // Stored only after the lock is held, so an Open that throws leaves no file open: the earlier
    // one was closed at the start.
    streamWriter_ = fd;
    logFile_ = logFile;
}

void StaticFileLogger::WriteLog(LogLevel, std::string_view message) { WriteLog(message); }

void StaticFileLogger::WriteLog(std::string_view message) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopWrite_) {
        return;
    }
    bool ok = streamWriter_ >= 0;
    // The line and its line feed in one system call: the file is always flushed per line.
    char newline = '\n';
    iovec parts[2] = {{const_cast<char*>(message.data()), message.size()}, {&newline, 1}};
    int first = 0;
    // writev may accept only part of the data. If 3 bytes of "hello" are taken, the first entry
    // moves on to "lo" and the next round sends that and the line feed. An interrupted call is
    // repeated; a result of 0 counts as failure, which keeps the loop from spinning.
    while (ok && first < 2) {
        const ssize_t written = ::writev(streamWriter_, parts + first, 2 - first);
        if (written <= 0) {
            if (written < 0 && errno == EINTR) {
                continue;
            }
            ok = false;
            break;
        }
        std::size_t left = static_cast<std::size_t>(written);
        while (first < 2 && left >= parts[first].iov_len) {
            left -= parts[first].iov_len;
            ++first;
        }
        if (first < 2) {
            parts[first].iov_base = static_cast<char*>(parts[first].iov_base) + left;
            parts[first].iov_len -= left;
        }
    }
    if (!ok) {
        CloseWriter();
        stopWrite_ = true;
    }
}

void StaticFileLogger::Close() { Dispose(); }

void StaticFileLogger::Dispose() { Dispose(true); }

void StaticFileLogger::Dispose(bool disposing) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (disposed_) {
        return;
    }
    // The destructor passes false and then calls CloseWriter itself.
    if (disposing) {
        CloseWriter();
    }
    disposed_ = true;
}

std::optional<std::string> StaticFileLogger::LogFile() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return logFile_;
}

} // namespace Fenwix
