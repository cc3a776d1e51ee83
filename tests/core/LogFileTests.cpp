/*
 * Checks the logger that appends lines to a file, both used directly and added to Log as a sink.
 * Its state depends on the order of calls: a write with no file open stops it for good, while
 * closing it without such a write still lets it be opened again. An open file is held against
 * other writers until it is switched, closed or destroyed. Each test works in its own scratch
 * directory and reads the file back to see what arrived.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "LogTestSupport.h"
#include "fenwix/core/Errors.h"
#include "fenwix/core/Log.h"
#include "fenwix/core/StaticFileLogger.h"
#include "support/ConsoleCapture.h"
#include "support/Files.h"

namespace fs = std::filesystem;
using Fenwix::Log;
using Fenwix::LogLevel;
using Fenwix::StaticFileLogger;
using LogTesting::SampleStamp;

namespace {

class LogFileTest : public testing::Test {
protected:
    static std::string Read(const fs::path& p) { return TestSupport::ReadFile(p); }

    LogTesting::FreshLog fresh_;  // sinks and the fixed clock some tests add
    TestSupport::ScratchDir scratch_;
    // Initialised from scratch_, so it has to be declared after it.
    fs::path root = scratch_.path();
};

} // namespace

TEST_F(LogFileTest, OpenCreatesDirectoriesAndWritesOneLinePerCall) {
    const fs::path file = root / "a" / "b" / "game.log";
    StaticFileLogger logger;
    EXPECT_FALSE(logger.LogFile().has_value());
    logger.Open(file.string());
    EXPECT_EQ(logger.LogFile(), file.string());
    logger.WriteLog("first");
    // The level is not written: a direct call puts down the message and a line end, nothing else.
    logger.WriteLog(LogLevel::Fatal, "second \xC3\xA9");
    logger.WriteLog("");
    // Flushed per line: readable while the logger is still open, no byte-order mark.
    EXPECT_EQ(Read(file), "first\nsecond \xC3\xA9\n\n");
}

TEST_F(LogFileTest, OpenAppendsToAnExistingFile) {
    const fs::path file = root / "game.log";
    std::ofstream(file) << "old line\n";
    StaticFileLogger logger;
    logger.Open(file.string());
    logger.WriteLog("new line");
    logger.Close();
    StaticFileLogger again;
    again.Open(file.string());
    // The second logger continues after the first one's text, so opening does not truncate a file
    // written earlier in the same process.
    again.WriteLog("third");
    EXPECT_EQ(Read(file), "old line\nnew line\nthird\n");
}

TEST_F(LogFileTest, OpenAgainSwitchesFiles) {
    StaticFileLogger logger;
    logger.Open((root / "one.log").string());
    logger.WriteLog("1");
    // Opening another path closes the current file first.
    logger.Open((root / "two.log").string());
    logger.WriteLog("2");
    EXPECT_EQ(Read(root / "one.log"), "1\n");
    EXPECT_EQ(Read(root / "two.log"), "2\n");
    // The first file is no longer held: another logger may write it now.
    StaticFileLogger other;
    EXPECT_NO_THROW(other.Open((root / "one.log").string()));
}

TEST_F(LogFileTest, AddedToLogItGetsDebugLinesByDefault) {
    Engine::ConsoleCapture console;
    Log::SetNowForTesting(LogTesting::SampleNow());
    auto logger = std::make_shared<StaticFileLogger>();
    logger->Open((root / "game.log").string());
    Log::AddLogger(logger);
    Log::Debug("debug", 1);
    Log::Errorf("error {0}", 2);
    // The fixed clock makes the stamp predictable, so the whole file can be compared. Both lines
    // arrive, including the debug one that the console does not show.
    EXPECT_EQ(Read(root / "game.log"), std::string(SampleStamp) + " debug 1\n" + SampleStamp + " error 2\n");
    EXPECT_EQ(console.Entries().size(), 1u); // the console sink still takes Info and above only
}

// The first line reaches the logger while it has no file, and that stops it permanently. Opening
// the file later creates it, but neither Log nor a direct call can write to it any more.
TEST_F(LogFileTest, AddedBeforeOpenItStopsAtTheFirstLineForGood) {
    Engine::ConsoleCapture console;
    auto logger = std::make_shared<StaticFileLogger>();
    Log::AddLogger(logger);
    Log::Info("before open"); // fails silently: no file yet
    logger->Open((root / "game.log").string());
    Log::Info("after open");
    logger->WriteLog("direct");
    EXPECT_TRUE(fs::exists(root / "game.log"));
    EXPECT_EQ(Read(root / "game.log"), "");
    EXPECT_EQ(console.Entries().size(), 2u); // the other sinks go on
}

// Closing and disposing may be repeated without an exception. The write after them is what stops
// the logger, so opening the file again does not bring it back.
TEST_F(LogFileTest, CloseTwiceAndWritesAfterClose) {
    const fs::path file = root / "game.log";
    StaticFileLogger logger;
    logger.Open(file.string());
    logger.WriteLog("kept");
    logger.Close();
    EXPECT_NO_THROW(logger.Close());
    EXPECT_NO_THROW(logger.Dispose());
    logger.WriteLog("dropped"); // no writer: silently stops the logger
    logger.Open(file.string());
    logger.WriteLog("still dropped");
    EXPECT_EQ(Read(file), "kept\n");
}

// Differs from the test above only in that nothing is written while the file is closed, so the
// logger is not stopped and the second Open works.
TEST_F(LogFileTest, OpenAfterCloseWritesAgainButStaysDisposed) {
    const fs::path file = root / "game.log";
    StaticFileLogger logger;
    logger.Open(file.string());
    logger.Close();
    logger.Open(file.string()); // nothing was written in between, so it is not stopped
    logger.WriteLog("reopened");
    // Closing takes effect once. This second call does nothing, which is why the next line still
    // reaches the file.
    logger.Close(); // already disposed: keeps the file open
    logger.WriteLog("after the second close");
    EXPECT_EQ(Read(file), "reopened\nafter the second close\n");
}

// The refusal applies even between two loggers in one process. A plain input stream can still read
// the file, and sees the line while the writer has it open.
TEST_F(LogFileTest, SecondWriterIsRefusedWhileReadersAreNot) {
    const fs::path file = root / "game.log";
    StaticFileLogger first;
    first.Open(file.string());
    StaticFileLogger second;
    EXPECT_THROW(second.Open(file.string()), Fenwix::IOException);
    first.WriteLog("mine");
    std::ifstream reader(file);
    std::string line;
    ASSERT_TRUE(std::getline(reader, line));
    EXPECT_EQ(line, "mine");
    first.Close();
    // The failed attempt did not stop the second logger; it can take the file as soon as the first
    // lets go.
    EXPECT_NO_THROW(second.Open(file.string())); // free again once closed
}

TEST_F(LogFileTest, OpenErrors) {
    std::ofstream(root / "plain-file") << "x";
    fs::create_directories(root / "a-directory");
    struct Case {
        std::string path;
        bool argumentError; // otherwise an IOException
    };
    const Case cases[] = {
        {"game.log", true},                                     // no directory part
        {"", true},                                             // nothing at all
        {(root / "plain-file" / "sub" / "game.log").string(), false}, // a file is in the way
        {(root / "a-directory").string(), false},               // the path is a directory
    };
    for (const Case& c : cases) {
        StaticFileLogger logger;
        // Each case gets a new logger on the same file. The one from the previous round was
        // destroyed at the end of the loop body and has released it.
        logger.Open((root / "previous.log").string());
        if (c.argumentError) {
            EXPECT_THROW(logger.Open(c.path), Fenwix::ArgumentException) << c.path;
        } else {
            EXPECT_THROW(logger.Open(c.path), Fenwix::IOException) << c.path;
        }
        // The previous file was closed before the failure.
        logger.WriteLog("lost");
        // The file is opened for appending, so a line leaked by one case would also show up in
        // those after it.
        EXPECT_EQ(Read(root / "previous.log"), "") << c.path;
        // A failed Open leaves the reported path at the last file that was opened, although that
        // file is closed.
        EXPECT_EQ(logger.LogFile(), (root / "previous.log").string());
    }
}

TEST_F(LogFileTest, DestroyedLoggerReleasesTheFile) {
    const fs::path file = root / "game.log";
    {
        // The inner scope ends without a call to Close, so only the destructor can have released
        // the file.
        StaticFileLogger logger;
        logger.Open(file.string());
        logger.WriteLog("x");
    }
    StaticFileLogger next;
    EXPECT_NO_THROW(next.Open(file.string()));
}
