// Log: the one logging front end. Each message becomes a line "yyyy-MM-ddTHH:mm:ss.fff text"
// (UTC, milliseconds truncated; the level is not written) that is handed, in the order the
// sinks were added, to every sink whose Level is at or below the message's level.
//
//   Log::Info("Loaded", count, "packages");      // values joined by single spaces
//   Log::Errorf("Open {0} failed: {1}", path, e); // composite format (core/Format.h)
//
// Values of any kind are accepted (see core/TextForm.h). A null value gives empty text; when
// the first value is null the whole text is empty. Format errors of the f variants throw
// FormatException and nothing is logged. A sink that throws ends the dispatch of that line
// and its error leaves the Log call.
//
// A ConsoleLogger with Level Info is installed on first use. Sinks cannot be removed; adding
// one twice makes it receive each line twice.
//
// Threads: logging and AddLogger may run on any threads at once. The sink list is replaced
// as a whole (copy on write), so a line dispatched while a sink is being added may or may not
// reach it. Sinks are called on the logging thread; both built-in sinks are safe for that.
#pragma once

#include "fenwix/Export.h"

#include <chrono>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "fenwix/core/ConsoleLogger.h"
#include "fenwix/core/Format.h"
#include "fenwix/core/LogLevel.h"
#include "fenwix/core/Logger.h"
#include "fenwix/core/TextForm.h"

namespace Fenwix {

class FENWIX_API Log {
public:
    Log() = delete;

    template <class... Args>
    static void Debug(const Args&... values) { WriteValues(LogLevel::Debug, values...); }
    template <class... Args>
    static void Info(const Args&... values) { WriteValues(LogLevel::Info, values...); }
    template <class... Args>
    static void Notice(const Args&... values) { WriteValues(LogLevel::Notice, values...); }
    template <class... Args>
    static void Warn(const Args&... values) { WriteValues(LogLevel::Warn, values...); }
    template <class... Args>
    static void Error(const Args&... values) { WriteValues(LogLevel::Error, values...); }
    template <class... Args>
    static void Fatal(const Args&... values) { WriteValues(LogLevel::Fatal, values...); }

    template <class... Args>
    static void Debugf(FormatString format, const Args&... args) { WriteFormat(LogLevel::Debug, format.View(), args...); }
    template <class... Args>
    static void Infof(FormatString format, const Args&... args) { WriteFormat(LogLevel::Info, format.View(), args...); }
    template <class... Args>
    static void Noticef(FormatString format, const Args&... args) { WriteFormat(LogLevel::Notice, format.View(), args...); }
    template <class... Args>
    static void Warnf(FormatString format, const Args&... args) { WriteFormat(LogLevel::Warn, format.View(), args...); }
    template <class... Args>
    static void Errorf(FormatString format, const Args&... args) { WriteFormat(LogLevel::Error, format.View(), args...); }
    template <class... Args>
    static void Fatalf(FormatString format, const Args&... args) { WriteFormat(LogLevel::Fatal, format.View(), args...); }

    // Appends a sink to the end of the list. The list shares ownership, so a sink the caller
    // also holds stays valid for both. Throws ArgumentNullException for an empty pointer.
    static void AddLogger(std::shared_ptr<Logger> logger);

    // The console sink installed on first use, so a game can change its Level (e.g. quiet it
    // in a benchmark or raise it in a release build).
    static std::shared_ptr<ConsoleLogger> DefaultConsoleLogger();

    // Test support: back to the state of first use (one fresh console sink at Info), and a
    // fixed "now" for timestamps (none restores the real clock). Not for concurrent use.
    static void ResetForTesting();
    static void SetNowForTesting(std::optional<std::chrono::system_clock::time_point> now);

private:
    template <class... Args>
    static void WriteValues(LogLevel level, const Args&... values) {
        if constexpr (sizeof...(Args) == 0) {
            WriteList(level, {});
        } else {
            const FormatArg list[] = {FormatArg(values)...};
            WriteList(level, list);
        }
    }
    template <class... Args>
    static void WriteFormat(LogLevel level, std::string_view format, const Args&... args) {
        if constexpr (sizeof...(Args) == 0) {
            WriteFormatList(level, format, {});
        } else {
            const FormatArg list[] = {FormatArg(args)...};
            WriteFormatList(level, format, list);
        }
    }

    static void WriteList(LogLevel level, std::span<const FormatArg> values);
    static void WriteFormatList(LogLevel level, std::string_view format, std::span<const FormatArg> args);
    static void Dispatch(LogLevel level, std::string_view line);
};

} // namespace Fenwix
