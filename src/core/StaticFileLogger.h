// A sink that appends lines to a file, flushed line by line.
//
// Life cycle: created (no file) -> Open -> writing. Any failed write, including a write while
// no file is open (before Open or after Close), stops the logger for good and silently: it
// never writes again, not even after another Open. Close/Dispose closes the file once; a
// second Close does nothing. Open after Close opens a new file (if nothing stopped the
// logger, it writes there), but the logger stays disposed, so a later Close does nothing.
//
// While open, the file is held with an exclusive advisory lock (flock): another
// StaticFileLogger, in this process or another, cannot open the same file, while readers can.
// Tools that ignore advisory locks are not kept out; POSIX offers nothing stronger.
//
// Each line is one write(2) in append mode, so lines from several processes never interleave
// within a line. Calls on one logger are serialized by an internal mutex.
#pragma once

#include "fenwix/Export.h"

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "fenwix/core/Logger.h"

namespace Fenwix {

class FENWIX_API StaticFileLogger : public Logger {
public:
    StaticFileLogger() = default;
    // Closes the file if still open; marks the logger disposed as a finalizer would.
    ~StaticFileLogger() override;

    // (Re)opens `logFile` for appending, creating it and any missing directories. Throws
    // ArgumentException for a path without a directory part (e.g. "log.txt"; use "./log.txt"),
    // IOException when the directory or file cannot be made or opened, or another writer holds
    // it. Any previously open file is closed first, even when opening fails.
    void Open(const std::string& logFile);

    // Ignores `level`: Log has already filtered.
    void WriteLog(LogLevel level, std::string_view message) override;
    // Appends `message` and a line feed; failures are swallowed and stop the logger.
    void WriteLog(std::string_view message);

    // Same as Dispose().
    void Close();
    void Dispose();

    // The path of the last successful Open; none before.
    std::optional<std::string> LogFile() const;

protected:
    // Closes the file when `disposing`; in every case marks the logger disposed, once.
    virtual void Dispose(bool disposing);

private:
    void CloseWriter();

    mutable std::mutex mutex_;
    int streamWriter_ = -1; // file descriptor, -1 when none
    bool stopWrite_ = false;
    bool disposed_ = false;
    std::optional<std::string> logFile_;
};

} // namespace Fenwix
