// The file a download streams into: written to a part file beside its target and renamed over
// the target only once the caller says the body is complete and right, so the target holds its
// old content or the whole new body, never half of one. Errors come back as text, one line
// naming the target: "Cannot write download file <path> (<why>)".
//
// Not thread-safe; one thread at a time (a helper thread may write while another opened it,
// given the usual hand-off between them).
//
//   Base::DownloadFile file;
//   if (auto error = file.Open(path); !error.empty()) fail(error);
//   while (more) if (!file.Append(chunk)) fail(file.Error());
//   if (auto error = file.Commit(); !error.empty()) fail(error);   // else: file.Abandon()
#pragma once

#include "fenwix/Export.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace Base {

struct DownloadFinishing {
    // Force the data (and, on commit, the folder entry) to the disk. Off by default: on ext4 it
    // also forces out every file renamed just before, a stall a frame cannot take, and the
    // rename alone already keeps a killed process from leaving a partial body at the path.
    bool fsync = false;
};

class FENWIX_API DownloadFile {
public:
    // The data is handed to the disk in steps of this size while it arrives (write-back is
    // started, never waited for): renamed over a live file with all its data still dirty,
    // ext4 would write it out inside rename().
    static constexpr std::uint64_t kWriteBackStep = 4 * 1024 * 1024;

    DownloadFile() = default;
    // Abandons a file that was not committed.
    ~DownloadFile();
    DownloadFile(const DownloadFile&) = delete;
    DownloadFile& operator=(const DownloadFile&) = delete;

    // Creates `partPath` afresh, by default `path` + ".part": a fixed name, so the leftover of a
    // killed process is replaced by the next download of the same file. Whatever has the name
    // is removed first, never followed: a link planted there does not lead the bytes outside. The
    // folder must exist. Returns "" or why. Abandons a file opened before.
    std::string Open(std::string path, std::string partPath = {});

    // Writes the bytes after the ones before. False once writing has failed (Error() says why);
    // later calls then write nothing.
    bool Append(std::string_view bytes);

    // Hands everything written so far to the disk and closes the part file, which stays under
    // its part name. Returns "" or why (the first error, when an Append had failed already).
    std::string Finish(const DownloadFinishing& how = {});

    // Finishes (when not done yet) and renames the part file over the path. Returns "" or why;
    // on failure the part file is removed and the path keeps what it had.
    std::string Commit(const DownloadFinishing& how = {});

    // Closes and removes the part file; the path keeps what it had. Nothing when not open.
    void Abandon();

    const std::string& Path() const { return path_; }
    const std::string& PartPath() const { return partPath_; }
    bool IsOpen() const { return file_ != nullptr; }
    // Bytes appended so far.
    std::uint64_t Size() const { return written_; }
    // Why writing failed; empty while it has not.
    const std::string& Error() const { return error_; }

private:
    bool Fail(int err);
    bool StartWriteBack();

    std::string path_;
    std::string partPath_;
    std::FILE* file_ = nullptr;
    bool havePart_ = false;     // the part file exists and is ours to remove
    std::uint64_t written_ = 0;     // bytes handed to stdio
    std::uint64_t writtenBack_ = 0; // bytes whose write-back has been started
    std::string error_;
};

} // namespace Base
