// The engine console: where the player's log entries go. The default sink writes each entry
// as one line to standard error (standard output stays free for tools that print data).
// Engine code writes here; Fenwix code writes through Fenwix::Log, which forwards here by default
// (docs/ARCHITECTURE.md says which to use when).
#pragma once

#include "fenwix/Export.h"
#include "fenwix/base/Guard.h"

#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace Engine {

// Severity of a console entry.
enum class LogType { Log, Warning, Error };

// Whether an entry carries a stack trace. Entries never carry one here; the option is kept so
// callers can say what they asked for.
enum class LogOption { None, NoStacktrace };

class FENWIX_API Console {
public:
    using Sink = std::function<void(LogType, std::string_view)>;

    static void Log(std::string_view text) { Write(LogType::Log, text); }
    static void LogWarning(std::string_view text) { Write(LogType::Warning, text); }
    static void LogError(std::string_view text) { Write(LogType::Error, text); }

    // One entry, shown exactly as given (no formatting is applied to the text).
    static void Write(LogType type, std::string_view text, LogOption option = LogOption::NoStacktrace);

    // Replaces the sink; an empty function restores the terminal sink. Thread-safe.
    static void SetSink(Sink sink);

    // The terminal sink, for sinks that want to forward to it as well.
    static void WriteToTerminal(LogType type, std::string_view text);

    // An error the engine's guard caught (a callback, a routine or a frame phase threw): written
    // as an Error entry, then handed to every listener (crash reporting). Thread-safe.
    static void LogCaughtError(std::string_view text);
    using CaughtErrorListener = std::function<void(std::string_view)>;
    // Returns an id for RemoveCaughtErrorListener. A listener must not throw. Thread-safe.
    static int AddCaughtErrorListener(CaughtErrorListener listener);
    static void RemoveCaughtErrorListener(int id);
};

// Calls `fn`, logging (not passing on) any error, so a callback never takes the frame loop
// down. The entry reads "<what> failed: <error>", or "<what> failed" when what was thrown is
// not a standard exception.
template <class F>
void InvokeSafely(F&& fn, std::string_view what) {
    Base::CallGuarded(std::forward<F>(fn), [what](std::exception_ptr error) {
        auto text = Base::StandardErrorText(error);
        Console::LogCaughtError(std::string(what) + (text ? " failed: " + *text : std::string(" failed")));
    });
}

} // namespace Engine
