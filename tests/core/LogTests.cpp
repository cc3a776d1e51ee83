/*
 * Checks the static Log front end by what reaches its sinks: a call such as Log::Info makes one
 * stamped line, and a RecordingLogger or the captured console shows what arrived. Sinks and clock
 * are state shared by the whole process, so the fixtures reset Log before and after each of their
 * tests. LogTest also fixes the clock, which lets expected lines be compared as exact strings. The
 * remaining tests cover stamp formatting, sinks added while threads log, and logging after main
 * has returned.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "LogTestSupport.h"
#include "fenwix/core/ConsoleLogger.h"
#include "fenwix/core/Errors.h"
#include "fenwix/core/Log.h"
#include "support/ConsoleCapture.h"

using Fenwix::Log;
using Fenwix::LogLevel;
using LogTesting::RecordingLogger;
using LogTesting::SampleStamp;

namespace {

class LogTest : public testing::Test {
protected:
    // The reset has to come first: it restores the real clock and the lone console sink, so run
    // later it would undo the two settings below. The recording sink therefore stands after the
    // console sink in dispatch order.
    void SetUp() override {
        Log::ResetForTesting();
        Log::SetNowForTesting(LogTesting::SampleNow());
        sink = std::make_shared<RecordingLogger>();
        Log::AddLogger(sink);
    }
    void TearDown() override { Log::ResetForTesting(); }

    // With the fixed clock, Stamped("Load 3") is "2026-05-01T08:09:10.123 Load 3". Empty text
    // still leaves the separating space at the end.
    std::string Stamped(const std::string& text) const { return std::string(SampleStamp) + " " + text; }

    // As a member it is constructed before SetUp and destroyed after TearDown, so it spans both
    // resets.
    Engine::ConsoleCapture console; // keeps the default sink's lines off the terminal
    std::shared_ptr<RecordingLogger> sink;
};

// The timestamp and thread tests start from Log as at first use and leave it so.
class LogTimestampTest : public testing::Test {
    // Tests on this fixture declare their captures and sinks as locals, which are gone when this
    // member's destructor resets Log.
    LogTesting::FreshLog fresh_;
};
class LogThreadsTest : public testing::Test {
    LogTesting::FreshLog fresh_;
};

} // namespace

// Values are joined with single spaces. A null first value empties the whole text, whatever
// follows it, while a later null counts as an empty value: "a", "", "b" gives "a  b" with two
// spaces. Null is passed both as the literal and as a const char*, which are different argument
// types.
TEST_F(LogTest, PlainVariantsJoinValues) {
    const char* none = nullptr;
    Log::Info("Load", 3);
    Log::Info();
    Log::Info(nullptr, "ignored", 5);
    Log::Info(none, "ignored");
    Log::Info("a", nullptr, "b");
    Log::Info("{0} {{", 1.5, true);
    Log::Info(std::string("text"), 'c', -2);
    EXPECT_EQ(sink->Lines(), (std::vector<std::string>{
                                 Stamped("Load 3"),
                                 Stamped(""), // no values: timestamp and one trailing space
                                 Stamped(""), // null first value: empty text
                                 Stamped(""),
                                 Stamped("a  b"),
                                 Stamped("{0} {{ 1.5 True"), // braces as they are
                                 Stamped("text c -2"),
                             }));
}

TEST_F(LogTest, FormatVariants) {
    Log::Infof("{0} of {1}", 2, "three");
    // 2.25 is exact in binary, so one decimal is a true tie. The expected 2.3 rounds it away from
    // zero; rounding half to even would give 2.2.
    Log::Infof("{{literal}} {0:F1}", 2.25);
    Log::Infof("no arguments");
    // A null argument formats as empty text and is then padded to the width of 4.
    Log::Infof("[{0,4}]", nullptr);
    EXPECT_EQ(sink->Lines(), (std::vector<std::string>{
                                 Stamped("2 of three"),
                                 Stamped("{literal} 2.3"),
                                 Stamped("no arguments"),
                                 Stamped("[    ]"),
                             }));
}

// Covers an index without an argument, an unclosed brace, a stray closing brace and a null format.
// Formatting fails before dispatch starts, so neither the recording sink nor the console gets a
// partial line.
TEST_F(LogTest, FormatErrorLeavesTheCallAndLogsNothing) {
    EXPECT_THROW(Log::Errorf("{1}", "only one"), Fenwix::FormatException);
    EXPECT_THROW(Log::Errorf("{0", 1), Fenwix::FormatException);
    EXPECT_THROW(Log::Errorf("}"), Fenwix::FormatException);
    const char* none = nullptr;
    // Null is an error here, unlike in the plain variants, where a null first value gives empty
    // text.
    EXPECT_THROW(Log::Errorf(none, 1), Fenwix::ArgumentNullException);
    EXPECT_TRUE(sink->Lines().empty());
    EXPECT_TRUE(console.Entries().empty());
    // The failed calls leave nothing behind for the next line.
    Log::Errorf("after {0}", 1);
    EXPECT_EQ(sink->Lines(), std::vector<std::string>{Stamped("after 1")});
}

TEST_F(LogTest, EachVariantUsesItsLevel) {
    Log::Debug("d");
    Log::Info("i");
    Log::Notice("n");
    Log::Warn("w");
    Log::Error("e");
    Log::Fatal("f");
    Log::Debugf("d");
    Log::Infof("i");
    Log::Noticef("n");
    Log::Warnf("w");
    Log::Errorf("e");
    Log::Fatalf("f");
    const std::vector<LogLevel> six = {LogLevel::Debug, LogLevel::Info,  LogLevel::Notice,
                                       LogLevel::Warn,  LogLevel::Error, LogLevel::Fatal};
    std::vector<LogLevel> expected = six;
    // Copies from six, not from expected itself, because inserting a vector's own range into it is
    // undefined behaviour.
    expected.insert(expected.end(), six.begin(), six.end());
    EXPECT_EQ(sink->Levels(), expected);
}

// Seven calls give six entries, since the console sink drops Debug. Notice shares the Warning type
// with Warn, and Fatal shares Error with Error.
TEST_F(LogTest, DefaultConsoleSinkShowsInfoAndAboveWithSeverities) {
    Log::Debug("debug line");
    Log::Info("info line");
    Log::Notice("notice line");
    Log::Warn("warn line");
    Log::Error("error line");
    Log::Fatal("fatal line");
    Log::Infof("{{braces}}");
    const std::vector<Engine::ConsoleEntry> entries = console.Entries();
    // Must stop the test on a mismatch: the loop below indexes two six-element arrays by the
    // number of entries.
    ASSERT_EQ(entries.size(), 6u);
    const Engine::LogType expected[] = {Engine::LogType::Log,     Engine::LogType::Warning, Engine::LogType::Warning,
                                        Engine::LogType::Error,   Engine::LogType::Error,   Engine::LogType::Log};
    const char* texts[] = {"info line", "notice line", "warn line", "error line", "fatal line", "{braces}"};
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].type, expected[i]) << i;
        EXPECT_EQ(entries[i].text, Stamped(texts[i])) << i;
    }
    // The recording sink, added with the default level, got the Debug line too.
    EXPECT_EQ(sink->Lines().front(), Stamped("debug line"));
}

TEST_F(LogTest, DefaultConsoleSinkLevelCanBeChanged) {
    Log::DefaultConsoleLogger()->Level = LogLevel::Error;
    Log::Warn("quiet");
    Log::Error("loud");
    EXPECT_EQ(console.Entries().size(), 1u);
    EXPECT_TRUE(console.Contains("loud"));
}

// Calls the sink directly, so there is no stamp and the text is the bare message. A value that
// names no level is dropped instead of being given some console type, and braces are not treated
// as placeholders.
TEST(ConsoleLoggerTest, LevelsOutsideTheRangeWriteNothing) {
    Engine::ConsoleCapture console;
    Fenwix::ConsoleLogger logger;
    logger.WriteLog(static_cast<LogLevel>(-1), "below");
    logger.WriteLog(static_cast<LogLevel>(6), "above");
    logger.WriteLog(LogLevel::Fatal, "{0} shown as is");
    const auto entries = console.Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].text, "{0} shown as is");
    EXPECT_EQ(entries[0].type, Engine::LogType::Error);
}

TEST_F(LogTest, SinksInOrderOfAdditionAndTwiceWhenAddedTwice) {
    // Both sinks keep only a pointer to this list, so it has to outlive the last line logged to
    // them.
    std::vector<std::string> order;
    auto a = std::make_shared<RecordingLogger>("a");
    auto b = std::make_shared<RecordingLogger>("b");
    a->RecordOrderIn(&order);
    b->RecordOrderIn(&order);
    Log::AddLogger(a);
    Log::AddLogger(b);
    Log::AddLogger(a);
    Log::Info("x");
    EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "a"}));
    EXPECT_EQ(a->Lines(), (std::vector<std::string>{Stamped("x"), Stamped("x")}));
    EXPECT_EQ(b->Lines(), std::vector<std::string>{Stamped("x")});
}

// The level is an inclusive minimum: Warn passes a sink set to Warn, Notice does not. Lowering it
// after AddLogger lets the next Debug line through, so Log cannot be using a copy taken when the
// sink was added.
TEST_F(LogTest, SinkLevelFiltersAndIsReadAtEachLine) {
    auto warnings = std::make_shared<RecordingLogger>();
    warnings->Level = LogLevel::Warn;
    Log::AddLogger(warnings);
    Log::Notice("n");
    Log::Warn("w");
    Log::Fatal("f");
    warnings->Level = LogLevel::Debug;
    Log::Debug("d");
    EXPECT_EQ(warnings->Lines(), (std::vector<std::string>{Stamped("w"), Stamped("f"), Stamped("d")}));
}

namespace {
class ThrowingLogger : public Fenwix::Logger {
public:
    void WriteLog(LogLevel, std::string_view) override { throw std::runtime_error("sink failed"); }
};
} // namespace

// Dispatch runs console, sink, thrower, later. The first two already have the line when the
// exception passes out of Log::Info, and the last is not reached.
TEST_F(LogTest, ThrowingSinkStopsTheDispatchAndTheErrorLeavesTheCall) {
    auto later = std::make_shared<RecordingLogger>();
    Log::AddLogger(std::make_shared<ThrowingLogger>());
    Log::AddLogger(later);
    EXPECT_THROW(Log::Info("lost"), std::runtime_error);
    EXPECT_EQ(sink->Lines(), std::vector<std::string>{Stamped("lost")}); // before the thrower
    EXPECT_TRUE(later->Lines().empty());
    EXPECT_EQ(console.Entries().size(), 1u);
}

// The line logged afterwards shows that the refused null did not end up in the sink list.
TEST_F(LogTest, AddingANullSinkIsRefused) {
    EXPECT_THROW(Log::AddLogger(nullptr), Fenwix::ArgumentNullException);
    Log::Info("still fine");
    EXPECT_EQ(sink->Lines().size(), 1u);
}

namespace {
// Logs from inside WriteLog, as a sink that reports its own trouble would.
class ReentrantLogger : public Fenwix::Logger {
public:
    void WriteLog(LogLevel, std::string_view message) override {
        // The inner call is dispatched to this sink as well, so without the flag it would recurse
        // without end.
        if (!inside_) {
            inside_ = true;
            Log::Debug("inner line that is much longer than the outer one, to reuse the buffer");
            inside_ = false;
        }
        // Read only after the nested call, on purpose: message is a view, and it would show
        // altered text if the inner line had overwritten the outer one's storage.
        seen.emplace_back(message);
    }
    std::vector<std::string> seen;

private:
    bool inside_ = false;
};
} // namespace

// The inner line is dispatched completely while the outer one is still at the reentrant sink, so
// both sinks see inner first. It also means Log cannot hold a plain mutex while it calls a sink,
// or the nested call would block.
TEST_F(LogTest, SinkThatLogsDoesNotCorruptTheLineBeingDispatched) {
    auto reentrant = std::make_shared<ReentrantLogger>();
    auto after = std::make_shared<RecordingLogger>();
    Log::AddLogger(reentrant);
    Log::AddLogger(after);
    Log::Info("outer");
    const std::string inner = Stamped("inner line that is much longer than the outer one, to reuse the buffer");
    EXPECT_EQ(after->Lines(), (std::vector<std::string>{inner, Stamped("outer")}));
    EXPECT_EQ(reentrant->seen, (std::vector<std::string>{inner, Stamped("outer")}));
}

TEST_F(LogTimestampTest, UtcInvariantAndTruncated) {
    using namespace std::chrono;
    struct Case {
        system_clock::time_point now;
        const char* expected;
    };
    // Besides truncation, the cases cover a leap day and zero padding (7 ms is .007, 50 ms is
    // .050). One millisecond before the epoch needs rounding down: second 59 of the previous day
    // with 999 ms, not second 0 with -1 ms.
    const Case cases[] = {
        {LogTesting::SampleNow(), "2026-05-01T08:09:10.123"},
        {system_clock::time_point{}, "1970-01-01T00:00:00.000"},
        {sys_days{year{2024} / 2 / 29} + hours{23} + minutes{59} + seconds{59} + microseconds{999999},
         "2024-02-29T23:59:59.999"},
        {system_clock::time_point{} - milliseconds{1}, "1969-12-31T23:59:59.999"},
        {sys_days{year{2000} / 3 / 1} + milliseconds{7}, "2000-03-01T00:00:00.007"},
        {sys_days{year{2100} / 12 / 31} + hours{12} + milliseconds{50}, "2100-12-31T12:00:00.050"},
    };
    Engine::ConsoleCapture console;
    auto sink = std::make_shared<RecordingLogger>();
    Log::AddLogger(sink);
    for (const Case& c : cases) {
        Log::SetNowForTesting(c.now);
        Log::Info("x");
    }
    const auto lines = sink->Lines();
    ASSERT_EQ(lines.size(), std::size(cases));
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i], std::string(cases[i].expected) + " x");
    }
}

TEST_F(LogTimestampTest, RealClockGivesTheCurrentUtcTime) {
    Engine::ConsoleCapture console;
    auto sink = std::make_shared<RecordingLogger>();
    Log::AddLogger(sink);
    // Floored because the stamp drops everything below a millisecond. With a raw reading of
    // 10.1239 s, a stamp of 10.123 logged right after it would seem to come earlier.
    const auto before = std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now());
    Log::Info("now");
    const auto after = std::chrono::system_clock::now();
    ASSERT_EQ(sink->Lines().size(), 1u);
    const std::string line = sink->Lines()[0];
    ASSERT_EQ(line.size(), std::string("2026-05-01T08:09:10.123 now").size());
    // Read the stamp back and check it lies between the two clock reads.
    int y, mo, d, h, mi, sec, ms;
    // All seven fields must be read before they are used, as the variables start uninitialised.
    ASSERT_EQ(std::sscanf(line.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%3d", &y, &mo, &d, &h, &mi, &sec, &ms), 7);
    using namespace std::chrono;
    // sys_days counts in UTC, so a stamp in local time would miss the window by the zone's offset.
    const auto parsed = sys_days{year{y} / month(static_cast<unsigned>(mo)) / day(static_cast<unsigned>(d))} +
                        hours{h} + minutes{mi} + seconds{sec} + milliseconds{ms};
    EXPECT_GE(parsed, before);
    EXPECT_LE(parsed, after);
}

TEST_F(LogThreadsTest, LoggingWhileSinksAreAdded) {
    Engine::ConsoleCapture console;
    Log::DefaultConsoleLogger()->Level = LogLevel::Fatal;
    auto first = std::make_shared<RecordingLogger>();
    // Added before the threads start, so it must receive all 3 * 500 = 1500 lines. The sinks added
    // later get a share that depends on timing, so only their final line is checked.
    Log::AddLogger(first);
    constexpr int Lines = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < Lines; ++i) {
                Log::Infof("thread {0} line {1}", t, i);
            }
        });
    }
    std::vector<std::shared_ptr<RecordingLogger>> added;
    for (int i = 0; i < 50; ++i) {
        added.push_back(std::make_shared<RecordingLogger>());
        Log::AddLogger(added.back());
    }
    for (auto& th : threads) {
        th.join();
    }
    EXPECT_EQ(first->Lines().size(), 3u * Lines);
    // Logged after the joins, so no thread can put a line behind it.
    Log::Info("last");
    for (const auto& sink : added) {
        // The stamp is 23 characters and the space one more, so the text starts at index 24.
        EXPECT_EQ(sink->Lines().back().substr(24), "last");
    }
}

namespace {
// Made before any test touches Log and destroyed after main returns, after every
// function-local static created during the tests: Log must still work then.
struct LogsAtExit {
    // No test assertion can report from here. A failure shows as a crash at exit, or as
    // std::terminate if an exception leaves this implicitly noexcept destructor.
    ~LogsAtExit() {
        Log::ResetForTesting(); // drop sinks that tests left behind
        Log::DefaultConsoleLogger()->Level = LogLevel::Fatal;
        Log::Info("logged during static destruction");
    }
} logsAtExit;
} // namespace
