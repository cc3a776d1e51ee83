// The demo game folder runs headless the way the desktop player runs it.
#include "support/ConsoleCapture.h"
#include "fenwix/engine/Player.h"
#include "fenwix/engine/SceneManager.h"
#include "support/Files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

using namespace Engine;
namespace fs = std::filesystem;

TEST(DemoFolder, BootsSwitchesToMainAndQuitsCleanly) {
    fs::path folder = fs::path(FENWIX_SOURCE_DIR) / "examples" / "demo";
    PlayerConfig config = PlayerConfig::FromGameFolder(folder);
    config.clock = ClockMode::Manual;
    // The manual clock moves on an eighth of a second per frame, so the two-second limit below is
    // reached after 2.0 / 0.125 = 16 frames on a machine of any speed. 0.125 is exact in binary,
    // so the sum does not drift.
    config.fixedDeltaTime = 0.125;
    const TestSupport::ScratchDir persistent;
    config.persistentDataPath = persistent.path();

    // Made before the player and destroyed after it, so the error count below also covers start-up
    // and shutdown.
    ConsoleCapture console;
    int code = 0;
    {
        Player player(config);
        code = player.RunFor(RunLimit{std::nullopt, 2.0});
        EXPECT_EQ(SceneManager::GetActiveScene().Name(), "Main");
        EXPECT_TRUE(GameObject::Find("Clock"));  // kept across the load
        EXPECT_TRUE(GameObject::Find("Crate"));
        EXPECT_FALSE(GameObject::Find("Boot"));
        EXPECT_EQ(player.FrameCount(), 16);
    }
    EXPECT_EQ(code, 0);
    EXPECT_EQ(console.Count(LogType::Error), 0u);
    for (const char* line : {"Boot scene started", "Main scene started", "Scene 'Main' is active",
                             "A crate was made from its template"}) {
        EXPECT_TRUE(console.Contains(line)) << line;
    }
    EXPECT_FALSE(console.Contains("never shown"));
}

// Tells three outcomes apart by code: 4 is the component's own exitCode, 0 a run that its limit
// ended, and 2 a folder that could not be run.
TEST(DemoFolder, PlayGameFolderReturnsTheQuitCodeOrReportsABadFolder) {
    const TestSupport::ScratchDir scratch;
    const fs::path& folder = scratch.path();
    TestSupport::WriteFile(folder / "game.json", R"({"bootScene": "Only"})");
    TestSupport::WriteFile(folder / "scenes" / "Only.json",
        R"({"objects": [{"name": "Q", "components": [{"type": "Engine.Demo.FrameCounter", "fields": {"quitAfterFrames": 3, "exitCode": 4}}]}]})");
    auto manual = [&](PlayerConfig& c) {
        c.clock = ClockMode::Manual;
        c.persistentDataPath = folder / "persistent";
    };
    ConsoleCapture console;
    // The component quits at frame 3, well inside the limit of 100, so its code comes back.
    EXPECT_EQ(PlayGameFolder(folder, manual, RunLimit{100, std::nullopt}), 4);
    EXPECT_TRUE(console.Contains("Q: quitting after 3 frames"));
    // Two frames end the run before the component's third, so its exit code plays no part.
    EXPECT_EQ(PlayGameFolder(folder, manual, RunLimit{2, std::nullopt}), 0);

    TestSupport::WriteFile(folder / "game.json", "{broken");
    EXPECT_EQ(PlayGameFolder(folder, manual, RunLimit{1, std::nullopt}), 2);
    EXPECT_EQ(PlayGameFolder(folder / "missing", manual, RunLimit{1, std::nullopt}), 2);
    // One error for the unparsable game.json and one for the missing folder.
    EXPECT_EQ(console.Count(LogType::Error, "cannot be run"), 2u);
}
