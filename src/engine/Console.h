// The engine console: where the player's log entries go. The default sink writes each entry
// as one line to standard error (standard output stays free for tools that print data).
#pragma once

#include "fenwix/base/Guard.h"

#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Engine {

// Severity of a console entry.
enum class LogType { Log, Warning, Error };

// Whether an entry carries a stack trace. Entries never carry one here; the option is kept so
// callers can say what they asked for.
enum class LogOption { None, NoStacktrace };

struct ConsoleEntry {
    LogType type;
    std::string text;
};

class Console {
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
};

// Collects every console entry while it lives (and also writes them to the terminal when
// asked to); the terminal sink is back once it goes. Used by tests; one at a time.
class ConsoleCapture {
public:
    explicit ConsoleCapture(bool forward = false);
    ~ConsoleCapture();
    ConsoleCapture(const ConsoleCapture&) = delete;
    ConsoleCapture& operator=(const ConsoleCapture&) = delete;

    std::vector<ConsoleEntry> Entries() const;
    // Entries of one severity whose text contains `needle`.
    size_t Count(LogType type, std::string_view needle = {}) const;
    bool Contains(std::string_view needle) const;
    void Clear();

private:
    mutable std::mutex mutex_;
    std::vector<ConsoleEntry> entries_;
    bool forward_;
};

// Calls `fn`, logging (not passing on) any error, so a callback never takes the frame loop
// down. The entry reads "<what> failed: <error>", or "<what> failed" when what was thrown is
// not a standard exception.
template <class F>
void InvokeSafely(F&& fn, std::string_view what) {
    Base::CallGuarded(std::forward<F>(fn), [what](std::exception_ptr error) {
        auto text = Base::StandardErrorText(error);
        Console::LogError(std::string(what) + (text ? " failed: " + *text : std::string(" failed")));
    });
}

} // namespace Engine
