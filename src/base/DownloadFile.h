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
//
// An interrupted download's part can be kept (Keep) and continued later (Reopen), with room
// made for the rest before it arrives (SetSpaceMargin, Reserve).
#pragma once

#include "fenwix/Export.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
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
    // And flushed out of stdio at least this often, so what a killed process loses is small
    // (Flushed() says what survives).
    static constexpr std::uint64_t kFlushStep = 256 * 1024;

    DownloadFile() = default;
    // Abandons a file that was not committed.
    ~DownloadFile();
    DownloadFile(const DownloadFile&) = delete;
    DownloadFile& operator=(const DownloadFile&) = delete;

    // Creates `partPath` afresh, by default `path` + ".part": a fixed name, so the leftover of a
    // killed process is replaced by the next download of the same file. Whatever has the name
    // is removed first, never followed: a link planted there does not lead the bytes outside. The
    // file is locked (flock) while open. The folder must exist. Returns "" or why. Abandons a
    // file opened before.
    std::string Open(std::string path, std::string partPath = {});

    // Opens the part file an interrupted download left, to continue it: its first `keep` bytes
    // stay (anything after them is cut off) and Append writes after them. Only a regular file
    // with a single link, owned by this user, inside the target's folder, is taken; it is
    // opened without following a link and locked (flock) against a second writer, as Open()
    // locks its file. Returns "" or why not; then nothing is open and the part is left as it
    // was (Open() replaces it).
    std::string Reopen(std::string path, std::uint64_t keep, std::string partPath = {});

    // Bytes kept by Reopen (0 after Open or Restart).
    std::uint64_t Kept() const { return kept_; }
    // Reads the kept bytes back in order, block by block, through the open descriptor (never by
    // name again); stops early, with true, when `each` returns false. False when a read fails
    // (Error() says why).
    bool ReadKept(const std::function<bool(std::string_view block)>& each);
    // Drops every byte written or kept: the part is empty again, for a body sent from its start.
    bool Restart();

    // Free space on the part's file system. With a margin set (SetSpaceMargin), Reserve() and
    // every Append past the reserved size check that the bytes still to come fit with `margin`
    // bytes left free; too little fails as "No space left on device: ..." (OutOfSpace()).
    void SetSpaceMargin(std::uint64_t margin) {
        checkSpace_ = true;
        margin_ = margin;
    }
    // Makes room for the file to grow to `size` bytes before they arrive: checks the free space
    // (see SetSpaceMargin) and allocates the blocks (fallocate, keeping the file's size), so a
    // disk too full fails now, not halfway through. A file system that cannot allocate ahead
    // only gets the check. False once failed.
    bool Reserve(std::uint64_t size);
    // Whether writing failed for want of space (the margin, or the disk itself full).
    bool OutOfSpace() const { return outOfSpace_; }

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

    // Finishes and leaves the part file under its name, for a later Reopen. Returns "" or why.
    std::string Keep();

    const std::string& Path() const { return path_; }
    const std::string& PartPath() const { return partPath_; }
    bool IsOpen() const { return file_ != nullptr; }
    // Bytes in the file so far: kept and appended.
    std::uint64_t Size() const { return written_; }
    // Of those, the bytes handed to the system (they survive a killed process).
    std::uint64_t Flushed() const { return flushed_; }
    // Why writing failed; empty while it has not.
    const std::string& Error() const { return error_; }

private:
    void Reset(std::string path, std::string partPath);
    bool Fail(int err);
    bool FailForSpace(std::uint64_t needed, std::uint64_t free);
    bool HasRoomFor(std::uint64_t bytes);
    bool StartWriteBack();
    void Buffer();

    std::string path_;
    std::string partPath_;
    std::FILE* file_ = nullptr;
    // stdio's buffer, ours: given no buffer, glibc ignores the size asked for and buffers one
    // block (4 KB), two writes per received chunk. Freed only after the file is closed.
    std::unique_ptr<char[]> buffer_;
    bool havePart_ = false;     // the part file exists and is ours to remove
    std::uint64_t written_ = 0;     // bytes handed to stdio
    std::uint64_t writtenBack_ = 0; // bytes whose write-back has been started
    std::uint64_t flushed_ = 0;     // bytes out of stdio, in the system's hands
    std::uint64_t kept_ = 0;        // bytes a Reopen kept
    bool checkSpace_ = false;
    std::uint64_t margin_ = 0;
    std::uint64_t reserved_ = 0;    // the size Reserve made room for
    std::uint64_t checkedTo_ = 0;   // past the reservation, the size the last check covered
    bool outOfSpace_ = false;
    std::string error_;
};

} // namespace Base
