// What Application answers, from the player's configuration and the game folder.
#include "fenwix/engine/Console.h"
#include "fenwix/engine/Player.h"
#include "support/TestPlayer.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace Engine;
namespace fs = std::filesystem;

// Checks Application's static answers against the player that is up. A test builds a PlayerConfig
// or a game folder, starts a player on it and reads the answers back. TestPlayer brings a folder
// of its own; tests that need one folder for several players take its path, end the TestPlayer and
// then build plain Player objects on that path, so the folder is what carries state from one to
// the next.
TEST(Application, AnswersFromTheConfiguration) {
    PlayerConfig config;
    config.version = "1.4.2";
    config.identifier = "com.fenwix.demo";
    config.platform = "Android";
    config.operatingSystem = "Android OS 13 / API-33";
    config.systemLanguage = "ChineseSimplified";
    config.deviceUniqueIdentifier = "abc123";
    TestPlayer player(config);
    EXPECT_EQ(Application::Version(), "1.4.2");
    EXPECT_EQ(Application::Identifier(), "com.fenwix.demo");
    EXPECT_EQ(Application::Platform(), "Android");
    EXPECT_EQ(Application::OperatingSystem(), "Android OS 13 / API-33");
    EXPECT_EQ(Application::SystemLanguage(), "ChineseSimplified");
    EXPECT_EQ(Application::DeviceUniqueIdentifier(), "abc123");
    // The test sets no paths in config, so the expected ones hang off the player's own folder. The
    // persistent folder must also exist on disk by now, before the first frame.
    EXPECT_EQ(Application::DataPath(), player.Folder().string());
    EXPECT_EQ(Application::PersistentDataPath(), (player.Folder() / "persistent").string());
    EXPECT_EQ(Application::StreamingAssetsPath(), (player.Folder() / "streaming").string());
    EXPECT_TRUE(fs::is_directory(Application::PersistentDataPath()));
    EXPECT_FALSE(Application::IsPlaying());  // not started yet
    player.Frames(1);
    EXPECT_TRUE(Application::IsPlaying());
}

// Application answers from the player that is up, so this test needs the players of the tests
// before it to be gone.
TEST(Application, WithoutAPlayerAnswersAreEmpty) {
    EXPECT_EQ(Application::Version(), "");
    EXPECT_FALSE(Application::IsPlaying());
    EXPECT_EQ(Time::FrameCount(), 0);
    Application::Quit();  // nothing to quit: no effect
}

TEST(Application, DeviceIdIsMadeOnceAndKeptInThePersistentFolder) {
    TestPlayer holder;
    PlayerConfig config;
    config.dataPath = holder.Folder();
    config.persistentDataPath = holder.Folder() / "kept";
    // The path is already in config; holder ends here so that it is not up together with the
    // players built on its folder below.
    holder.End();
    std::string first;
    {
        // The inner scope destroys this player before the next is built, so the second answer has
        // to come from the folder and not from memory.
        Player p(config);
        first = Application::DeviceUniqueIdentifier();
    }
    EXPECT_EQ(first.size(), 32u);
    Player again(config);
    EXPECT_EQ(Application::DeviceUniqueIdentifier(), first);
}

// A link planted under the id's name is replaced, never written through to what it points at.
TEST(Application, DeviceIdIsNotWrittenThroughAPlantedLink) {
    TestPlayer holder;
    PlayerConfig config;
    config.dataPath = holder.Folder();
    config.persistentDataPath = holder.Folder() / "kept";
    holder.End();
    // No player has run on this path yet, so the test makes the folder itself to have a place for
    // the link.
    fs::create_directories(config.persistentDataPath);
    const fs::path outside = config.dataPath / "outside.txt";
    std::ofstream(outside) << "";  // empty: the player reads no id through the link and makes one
    fs::create_symlink(outside, config.persistentDataPath / "device-id");
    std::string made;
    {
        Player p(config);
        made = Application::DeviceUniqueIdentifier();
    }
    EXPECT_EQ(made.size(), 32u);
    // Still zero bytes, so the new id did not go through the link. The name must stop being a
    // link, and a second player must find the same id there.
    EXPECT_EQ(fs::file_size(outside), 0u);
    EXPECT_FALSE(fs::is_symlink(config.persistentDataPath / "device-id"));
    Player again(config);
    EXPECT_EQ(Application::DeviceUniqueIdentifier(), made);
}

TEST(Application, GameFolderSettingsAndTheirErrors) {
    TestPlayer holder;
    fs::path folder = holder.Folder();
    holder.End();
    // productName is read by no check below; it is there to show that a further key does not make
    // the load fail.
    std::ofstream(folder / "game.json") << R"({"version": "2.0", "identifier": "com.x.y", "bootScene": "Boot",
        "targetFrameRate": 30, "productName": "X"})";
    PlayerConfig config = PlayerConfig::FromGameFolder(folder);
    EXPECT_EQ(config.version, "2.0");
    EXPECT_EQ(config.identifier, "com.x.y");
    EXPECT_EQ(config.bootScene, "Boot");
    EXPECT_EQ(config.targetFrameRate, 30);
    EXPECT_EQ(config.dataPath, folder);

    // In order: broken JSON, an array where an object is needed, a number for version and a string
    // for targetFrameRate. Each pass overwrites the file of the one before.
    for (const char* bad : {"{", "[]", R"({"version": 2})", R"({"targetFrameRate": "fast"})"}) {
        SCOPED_TRACE(bad);
        std::ofstream(folder / "game.json") << bad;
        EXPECT_THROW(PlayerConfig::FromGameFolder(folder), std::runtime_error);
    }
    // A folder without game.json is accepted, unlike one with a malformed file, and version comes
    // out as 0.0.0.
    fs::remove(folder / "game.json");
    EXPECT_EQ(PlayerConfig::FromGameFolder(folder).version, "0.0.0");
}
