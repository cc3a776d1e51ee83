// `fenwix demo` as the whole game start: its embedded servers on 127.0.0.1, the player from the
// splash to the first scene of the game's downloaded module, and the same game folder played
// again once those servers are gone.
#include "UpdateToolSupport.h"
#include "support/Files.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Log lines carry a time stamp before the text; console lines are the text alone.
bool IsLine(const std::string& line, const std::string& text) {
    return line == text || line.ends_with(" " + text);
}

TEST(DemoBoot, StartsTheGameFromTheSplashToTheModulesSceneAndReportsEachLaunchStep) {
    const TestSupport::ScratchDir scratch;
    const fs::path work = scratch.path() / "work";
    UpdateToolTest::ToolProcess demo({"demo", std::string(FENWIX_SOURCE_DIR) + "/examples/demo", "--work", work.string(),
                                      "--manual-clock"},
                                     scratch.path() / "demo");
    ASSERT_EQ(demo.Wait(), 0) << demo.Err();

    // In this order, each after the one before; a text ending in ' ' is a line's start.
    const std::vector<std::string> expected = {
        "Scene Splash loaded (single)",
        "Scene HotUpdateMain loaded (single)",
        "think prefferedServer ",
        "SetupLocalization",
        "setuplocalization setlocaleCode en",
        "CheckAddressablesUpdate",
        "Clicked Confirm",
        "Content.DownloadDependenciesAsync Success",
        "AOTMetadataAssembly",
        "LoadMetadataForAOTAssembly Fenwix OK",
        "HotUpdateDlls",
        "Assembly.Load DemoGame success",
        "Scene GameMain.scene loaded (single)",
        "Demo game: welcome, Ada - 120 points, the game's own code is running",
    };
    const auto lines = Lines(demo.Err());
    size_t at = 0;
    for (const auto& text : expected) {
        while (at < lines.size() && !(text.ends_with(' ') ? lines[at].starts_with(text) : IsLine(lines[at], text))) ++at;
        ASSERT_LT(at, lines.size()) << "no \"" << text << "\" after the lines before it:\n" << demo.Err();
        ++at;
    }
    EXPECT_EQ(demo.Err().find(" failed"), std::string::npos) << demo.Err();

    // The ingest server the demo ran got the four steps, in order.
    UpdateToolTest::ToolProcess ls({"ingest", "ls", "--db", (work / "ingest.db").string(), "--event", "gt_launch_step"},
                                   scratch.path() / "ls");
    ASSERT_EQ(ls.Wait(), 0) << ls.Err();
    std::vector<std::string> steps;
    for (const auto& line : Lines(ls.Out())) steps.push_back(nlohmann::json::parse(line)["properties"]["launch_step"]);
    EXPECT_EQ(steps, (std::vector<std::string>{"SetupLocalization", "CheckAddressablesUpdate", "AOTMetadataAssembly",
                                               "HotUpdateDlls"}));

    // The same folder without its servers: the content check fails, the retry panel is the
    // screen, and the player keeps running to its frame limit.
    std::string key = TestSupport::ReadFile(work / "content-key.pub");
    key = key.substr(0, key.find('\n'));
    const std::string out = demo.Out();
    const std::string servedAt = "served at ";
    const size_t urlAt = out.find(servedAt);
    ASSERT_NE(urlAt, std::string::npos) << out;
    const std::string content = out.substr(urlAt + servedAt.size(), out.find('\n', urlAt) - urlAt - servedAt.size());
    UpdateToolTest::ToolProcess again({"play", (work / "game").string(), "--scene", "Splash", "--persistent",
                                       (work / "game-persistent").string(), "--catalog", content + "/catalog.json",
                                       "--content-key", key, "--click",
                                       "Confirm", "--manual-clock", "--frames", "600"},
                                      scratch.path() / "again");
    ASSERT_EQ(again.Wait(), 0) << again.Err();
    EXPECT_NE(again.Err().find("Content.CheckForCatalogUpdates failed"), std::string::npos) << again.Err();
    EXPECT_NE(again.Err().find("Stopped after 600 frames"), std::string::npos) << again.Err();
    EXPECT_EQ(again.Err().find("Assembly.Load"), std::string::npos) << again.Err();
}

// A scripted press names an object and, after '@', when; anything else is refused at the start.
TEST(DemoBoot, PlayRefusesAClickItCannotRead) {
    const TestSupport::ScratchDir scratch;
    for (const char* click : {"@2", "Confirm@", "Confirm@soon", "Confirm@-1"}) {
        UpdateToolTest::ToolProcess play({"play", std::string(FENWIX_SOURCE_DIR) + "/examples/demo", "--manual-clock",
                                          "--frames", "1", "--click", click},
                                         scratch.path() / "play");
        EXPECT_EQ(play.Wait(), 2) << click;
        EXPECT_NE(play.Err().find("--click"), std::string::npos) << click << "\n" << play.Err();
    }
}

} // namespace
