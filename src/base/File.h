// Whole-file reads and atomic writes. Errors come back as text, not exceptions: each layer
// above raises or logs them in its own way.
#pragma once

#include "fenwix/Export.h"
#include "fenwix/base/PageBuffer.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Base {

// The file's bytes, or none; `error` (when given) then says why, naming the path.
FENWIX_API std::optional<std::vector<std::uint8_t>> ReadWholeFile(const std::string& path, std::string* error = nullptr);
FENWIX_API std::optional<std::string> ReadWholeText(const std::string& path, std::string* error = nullptr);
// The same into page-aligned memory: for large files read once and kept (packages).
FENWIX_API std::optional<PageBuffer> ReadWholeFilePageAligned(const std::string& path, std::string* error = nullptr);

struct AtomicWrite {
    // Force the data and the new folder entry to the disk before returning. Off by default:
    // on ext4 an fsync also forces out every file renamed just before (a frame stall), and a
    // rename alone already keeps a killed process from leaving half a file.
    bool fsync = false;
    std::string tempSuffix = ".tmp";
};

// Creates `path` afresh for writing and returns its descriptor, or -1 with errno set. Whatever
// had the name is removed first, so a symbolic link planted there is replaced, never followed,
// and the file is made only by us (O_EXCL). For the fixed names of temporary files.
FENWIX_API int CreateFileExclusively(const std::string& path, int mode = 0644);

// Writes `bytes` to path + tempSuffix and renames that over `path`, so a reader or a crash
// sees the old file or the whole new one. The temporary name keeps no leftover and follows no
// link (CreateFileExclusively). Returns "" on success, else one line ("cannot write
// X: why", "cannot replace X: why"); the temporary file is gone either way.
FENWIX_API std::string WriteFileAtomically(const std::string& path, std::string_view bytes, const AtomicWrite& how = {});
inline std::string WriteFileAtomically(const std::string& path, const std::vector<std::uint8_t>& bytes,
                                       const AtomicWrite& how = {}) {
    return WriteFileAtomically(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), how);
}

// Copies `from` over `to` the same way. Returns "" or why.
FENWIX_API std::string CopyFileAtomically(const std::string& from, const std::string& to, const AtomicWrite& how = {});

// Makes a finished rename durable: the folder holding `path` is synced.
FENWIX_API void SyncFolderOf(const std::string& path);

} // namespace Base
