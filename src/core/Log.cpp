#include "fenwix/core/Log.h"

#include <atomic>
#include <climits>
#include <cstring>
#include <ctime>
#include <vector>

#include "fenwix/core/AtomicSharedPtr.h"
#include "fenwix/core/Errors.h"

namespace Fenwix {

namespace {

using LoggerList = std::vector<std::shared_ptr<Logger>>;

struct State {
    // Replaced as a whole on every AddLogger; a dispatch keeps the snapshot it started with.
    AtomicSharedPtr<const LoggerList> loggerList;
    std::shared_ptr<ConsoleLogger> console;
    std::atomic<std::int64_t> fixedNowNs{INT64_MIN}; // INT64_MIN: the real clock

    State() { Reset(); }
    void Reset() {
        console = std::make_shared<ConsoleLogger>();
        console->Level = LogLevel::Info;
        loggerList.store(std::make_shared<const LoggerList>(LoggerList{console}));
    }
};

// Never destroyed: code that runs during static destruction (a singleton's destructor, an
// atexit handler) may still log.
State& GetState() {
    static State* const state = new State;
    return *state;
}

// --- timestamps --------------------------------------------------------------------------

// Days since 1970-01-01 to a civil date (proleptic Gregorian); no time zone, no locale.
void CivilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2);
}

void Put2(char* p, unsigned v) {
    p[0] = static_cast<char>('0' + v / 10);
    p[1] = static_cast<char>('0' + v % 10);
}

// "yyyy-MM-ddTHH:mm:ss" for one second since the epoch.
void FormatSecond(char* out, std::int64_t seconds) {
    std::int64_t days = seconds / 86400;
    std::int64_t rest = seconds % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    std::int64_t year;
    unsigned month, day;
    CivilFromDays(days, year, month, day);
    // Four digits as the format asks; years outside 0..9999 cannot occur on a real clock.
    unsigned y = static_cast<unsigned>(year < 0 ? 0 : (year > 9999 ? 9999 : year));
    out[0] = static_cast<char>('0' + y / 1000);
    out[1] = static_cast<char>('0' + y / 100 % 10);
    out[2] = static_cast<char>('0' + y / 10 % 10);
    out[3] = static_cast<char>('0' + y % 10);
    out[4] = '-';
    Put2(out + 5, month);
    out[7] = '-';
    Put2(out + 8, day);
    out[10] = 'T';
    Put2(out + 11, static_cast<unsigned>(rest / 3600));
    out[13] = ':';
    Put2(out + 14, static_cast<unsigned>(rest / 60 % 60));
    out[16] = ':';
    Put2(out + 17, static_cast<unsigned>(rest % 60));
}

struct SecondCache {
    std::int64_t second = INT64_MIN;
    char text[19];
};

// Appends "yyyy-MM-ddTHH:mm:ss.fff " for now; the date part is reused within a second.
void AppendTimestamp(std::string& out) {
    std::int64_t seconds;
    unsigned millis;
    const std::int64_t fixed = GetState().fixedNowNs.load(std::memory_order_relaxed);
    if (fixed != INT64_MIN) {
        seconds = fixed / 1'000'000'000;
        std::int64_t ns = fixed % 1'000'000'000;
        if (ns < 0) {
            ns += 1'000'000'000;
            --seconds;
        }
        millis = static_cast<unsigned>(ns / 1'000'000);
    } else {
        timespec ts;
        clock_gettime(CLOCK_REALTIME, &ts);
        seconds = ts.tv_sec;
        millis = static_cast<unsigned>(ts.tv_nsec / 1'000'000); // truncated, never rounded
    }
    thread_local SecondCache cache;
    if (cache.second != seconds) {
        FormatSecond(cache.text, seconds);
        cache.second = seconds;
    }
    char tail[5] = {'.', static_cast<char>('0' + millis / 100), static_cast<char>('0' + millis / 10 % 10),
                    static_cast<char>('0' + millis % 10), ' '};
    out.append(cache.text, sizeof cache.text);
    out.append(tail, sizeof tail);
}

// --- line buffer -------------------------------------------------------------------------

// Set when this thread's buffer has been destroyed (thread exit, or the main thread's
// thread-locals going before static destructors); a plain bool stays readable until the end.
thread_local bool threadBufferGone = false;

// One reusable buffer per thread; a sink that logs from inside WriteLog gets a fresh one.
struct ThreadBuffer {
    std::string text;
    bool busy = false;
    ~ThreadBuffer() { threadBufferGone = true; }
};

class LineBuffer {
public:
    LineBuffer() {
        if (threadBufferGone) {
            text_ = &own_;
            return;
        }
        thread_local ThreadBuffer buffer;
        if (!buffer.busy) {
            shared_ = &buffer;
            buffer.busy = true;
            buffer.text.clear();
            text_ = &buffer.text;
        } else {
            text_ = &own_;
        }
    }
    ~LineBuffer() {
        if (shared_ != nullptr) {
            // Do not keep an unusually long line's memory for the rest of the thread.
            if (shared_->text.capacity() > 64 * 1024) {
                std::string().swap(shared_->text);
            }
            shared_->busy = false;
        }
    }
    LineBuffer(const LineBuffer&) = delete;
    LineBuffer& operator=(const LineBuffer&) = delete;

    std::string& Text() { return *text_; }

private:
    ThreadBuffer* shared_ = nullptr;
    std::string* text_;
    std::string own_;
};

} // namespace

void Log::WriteList(LogLevel level, std::span<const FormatArg> values) {
    LineBuffer line;
    std::string& out = line.Text();
    AppendTimestamp(out);
    if (!values.empty() && !values[0].IsNull()) {
        AppendText(out, values[0]);
        for (std::size_t i = 1; i < values.size(); ++i) {
            out.push_back(' ');
            AppendText(out, values[i]);
        }
    }
    Dispatch(level, out);
}

void Log::WriteFormatList(LogLevel level, std::string_view format, std::span<const FormatArg> args) {
    LineBuffer line;
    std::string& out = line.Text();
    AppendTimestamp(out);
    FormatTo(out, format, args); // throws before any sink sees the line
    Dispatch(level, out);
}

void Log::Dispatch(LogLevel level, std::string_view line) {
    const std::shared_ptr<const LoggerList> sinks = GetState().loggerList.load();
    for (const auto& sink : *sinks) {
        if (sink->Level.load(std::memory_order_relaxed) <= level) {
            sink->WriteLog(level, line);
        }
    }
}

void Log::AddLogger(std::shared_ptr<Logger> logger) {
    if (!logger) {
        throw ArgumentNullException("Log::AddLogger: logger is null.");
    }
    State& state = GetState();
    std::shared_ptr<const LoggerList> current = state.loggerList.load();
    std::shared_ptr<const LoggerList> next;
    do {
        auto copy = std::make_shared<LoggerList>(*current);
        copy->push_back(logger);
        next = std::move(copy);
    } while (!state.loggerList.compare_exchange(current, std::move(next)));
}

std::shared_ptr<ConsoleLogger> Log::DefaultConsoleLogger() { return GetState().console; }

void Log::ResetForTesting() {
    State& state = GetState();
    state.Reset();
    state.fixedNowNs.store(INT64_MIN);
}

void Log::SetNowForTesting(std::optional<std::chrono::system_clock::time_point> now) {
    GetState().fixedNowNs.store(
        now ? std::chrono::duration_cast<std::chrono::nanoseconds>(now->time_since_epoch()).count() : INT64_MIN);
}

} // namespace Fenwix
