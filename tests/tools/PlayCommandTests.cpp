// `fenwix play` as a user runs it: the demo folder, headless, for a bounded time.
#include "ToolRunSupport.h"
#include "support/Files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

using ToolRunTest::Result;
using ToolRunTest::RunTool;

// Starts the built tool with one command line per run and judges it by exit status and captured
// output, and where a log file is asked for, by that file too. Runs that start a game send its
// persistent data to a scratch folder, so one test's state does not reach another. Status 0 stands
// for a good run, 2 for arguments the tool cannot use, and 1 for a game that outlives its limit
// under --expect-quit.
TEST(PlayCommand, RunsTheDemoForBoundedFramesAndWritesTheLogFile) {
    const TestSupport::ScratchDir scratch;
    const fs::path& dir = scratch.path();
    fs::path log = dir / "logs" / "play.log";
    // The arguments travel as one string, so each path sits in single quotes to stay one argument
    // even with spaces in it.
    Result r = RunTool("play '" FENWIX_SOURCE_DIR "/examples/demo' --manual-clock --frames 90 --persistent '" +
                       (dir / "persistent").string() + "' --log-file '" + log.string() + "'");
    ASSERT_EQ(r.status, 0) << r.output;

    std::string text = TestSupport::ReadFile(log);
    ASSERT_FALSE(text.empty()) << "no log file written";
    // A stamp such as 2026-01-02T03:04:05.678, a space, then the message. A message that broke
    // over two lines would fail here, since its second line has no stamp.
    std::regex line(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3} .*$)");
    std::istringstream lines(text);
    std::string l;
    int count = 0;
    while (std::getline(lines, l)) {
        EXPECT_TRUE(std::regex_match(l, line)) << "not a log line: " << l;
        ++count;
    }
    // A lower bound only, so the tool may log more without breaking the test.
    EXPECT_GE(count, 3);
    EXPECT_NE(text.find("Scene Boot loaded (single)"), std::string::npos) << text;
    EXPECT_NE(text.find("Stopped after 90 frames"), std::string::npos) << text;
    // The same lines reach the terminal.
    EXPECT_NE(r.output.find("Scene Boot loaded (single)"), std::string::npos) << r.output;
}

// A bare file name is a file in the working folder, as for any other tool.
TEST(PlayCommand, LogFileNamedWithoutAFolderIsWrittenInTheWorkingFolder) {
    const TestSupport::ScratchDir scratch;
    const fs::path& dir = scratch.path();
    // Both paths are relative and resolve against the folder passed as RunTool's second argument.
    Result r = RunTool("play '" FENWIX_SOURCE_DIR "/examples/demo' --manual-clock --frames 3 --persistent persistent "
                       "--log-file play.log",
                       dir.string());
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(TestSupport::ReadFile(dir / "play.log").find("Stopped after 3 frames"), std::string::npos) << r.output;
}

TEST(PlayCommand, RejectsWhatItCannotRun) {
    struct Case {
        std::string args;
        int status;
        std::string message;
    };
    const Case cases[] = {
        {"play /nonexistent/game", 2, "is not a game folder"},
        {"play", 2, "GAME_DIR is required"},
        {"play . --frames many", 2, "--frames"},
        {"nosuchcommand", 2, "unknown command 'nosuchcommand'"},
    };
    // Status and message are both checked, so a command refused for another reason does not pass.
    for (const auto& c : cases) {
        Result r = RunTool(c.args);
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << c.args << "\n" << r.output;
    }
}

TEST(Tool, HelpAndVersion) {
    Result help = RunTool("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.output.find("play"), std::string::npos) << help.output;
    Result version = RunTool("--version");
    EXPECT_EQ(version.status, 0);
    // The search is anchored at the start only: text may follow the three numbers, but nothing may
    // precede the name.
    EXPECT_TRUE(std::regex_search(version.output, std::regex(R"(^fenwix \d+\.\d+\.\d+)"))) << version.output;
}

// With --expect-quit a run the limit ends is a failure; a game that quits keeps its own status.
TEST(PlayCommand, ExpectQuitFailsARunTheLimitEnds) {
    const TestSupport::ScratchDir scratch;
    const fs::path game = scratch.path() / "game";
    TestSupport::WriteFile(game / "game.json", R"({"bootScene": "Q"})");
    TestSupport::WriteFile(game / "scenes" / "Q.json", R"({"objects": [{"name": "Clock", "components": [
        {"type": "Engine.Demo.FrameCounter", "fields": {"quitAfterFrames": 5, "exitCode": 0}}]}]})");
    struct Case {
        const char* frames;
        int status;
        bool says;
    };
    // The game quits at frame 5. A limit of 20 lets it end itself with exit code 0; a limit of 3
    // comes first and gives status 1 with the message.
    for (const Case& c : {Case{"20", 0, false}, Case{"3", 1, true}}) {
        SCOPED_TRACE(c.frames);
        Result r = RunTool("play '" + game.string() + "' --manual-clock --expect-quit --persistent '" +
                           (scratch.path() / "p").string() + "' --frames " + c.frames);
        EXPECT_EQ(r.status, c.status) << r.output;
        // Comparing with says also checks that the message is absent when the game quit by itself.
        EXPECT_EQ(r.output.find("the game did not quit within the limit") != std::string::npos, c.says) << r.output;
    }
}
