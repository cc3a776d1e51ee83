// Preferences: values by type, the store file, damaged files, and saves that survive a kill.
#include "support/ConsoleCapture.h"
#include "fenwix/engine/PlayerPrefs.h"
#include "support/TestPlayer.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cmath>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

using namespace Engine;
namespace fs = std::filesystem;

namespace {
std::string ReadText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream b;
    b << in.rdbuf();
    return b.str();
}
} // namespace

TEST(PlayerPrefs, ValuesByKeyAndType) {
    TestPlayer player;
    PlayerPrefs::SetString("LocaleCode", "zh-Hans");
    PlayerPrefs::SetInt("PreviewMode", 1);
    PlayerPrefs::SetFloat("Volume", 0.75f);
    EXPECT_EQ(PlayerPrefs::GetString("LocaleCode"), "zh-Hans");
    EXPECT_EQ(PlayerPrefs::GetInt("PreviewMode"), 1);
    EXPECT_EQ(PlayerPrefs::GetFloat("Volume"), 0.75f);
    // Another type, or no key: the default.
    EXPECT_EQ(PlayerPrefs::GetInt("LocaleCode", -1), -1);
    EXPECT_EQ(PlayerPrefs::GetString("PreviewMode", "none"), "none");
    EXPECT_EQ(PlayerPrefs::GetFloat("Missing", 2.5f), 2.5f);
    EXPECT_TRUE(PlayerPrefs::HasKey("Volume"));
    PlayerPrefs::DeleteKey("Volume");
    EXPECT_FALSE(PlayerPrefs::HasKey("Volume"));
    PlayerPrefs::SetInt("LocaleCode", 5);  // a key changes type when set again
    EXPECT_EQ(PlayerPrefs::GetInt("LocaleCode"), 5);
    PlayerPrefs::DeleteAll();
    EXPECT_FALSE(PlayerPrefs::HasKey("PreviewMode"));
}

TEST(PlayerPrefs, SavedStoreIsLoadedByTheNextPlayerAndShutdownSavesChanges) {
    TestPlayer player;
    PlayerPrefs::SetString("text", "line\nwith \"quotes\" and ünïcode");
    PlayerPrefs::SetInt("min", INT32_MIN);
    PlayerPrefs::SetFloat("tiny", 1e-30f);
    EXPECT_TRUE(PlayerPrefs::Save());
    PlayerPrefs::SetInt("unsaved", 9);  // saved by the shutdown
    player.Restart();
    player->Start();
    EXPECT_EQ(PlayerPrefs::GetString("text"), "line\nwith \"quotes\" and ünïcode");
    EXPECT_EQ(PlayerPrefs::GetInt("min"), INT32_MIN);
    EXPECT_EQ(PlayerPrefs::GetFloat("tiny"), 1e-30f);
    EXPECT_EQ(PlayerPrefs::GetInt("unsaved"), 9);
    EXPECT_FALSE(fs::exists(player->Preferences().File().string() + ".tmp"));
}

// Values that JSON cannot carry as they are must neither stop the save (at shutdown that
// would end the process) nor make the next start treat the whole store as damaged.
TEST(PlayerPrefs, ValuesJsonCannotCarryDirectlyStillSaveAndLoad) {
    const float inf = std::numeric_limits<float>::infinity();
    TestPlayer player;
    PlayerPrefs::SetFloat("nan", std::numeric_limits<float>::quiet_NaN());
    PlayerPrefs::SetFloat("inf", inf);
    PlayerPrefs::SetFloat("-inf", -inf);
    PlayerPrefs::SetString("bytes", std::string("ok\xff\xfe"));
    PlayerPrefs::SetString(std::string("key\xc3"), "value");
    PlayerPrefs::SetInt("kept", 7);
    {
        ConsoleCapture console;
        EXPECT_TRUE(PlayerPrefs::Save());
        EXPECT_EQ(console.Count(LogType::Error), 0u);
    }
    PlayerPrefs::SetInt("at shutdown", 1);
    player.Restart();
    ConsoleCapture console;
    player->Start();
    EXPECT_EQ(console.Count(LogType::Error, "damaged"), 0u);
    EXPECT_TRUE(std::isnan(PlayerPrefs::GetFloat("nan")));
    EXPECT_EQ(PlayerPrefs::GetFloat("inf"), inf);
    EXPECT_EQ(PlayerPrefs::GetFloat("-inf"), -inf);
    // Bytes that are not UTF-8 become U+FFFD; the rest of the store is whole.
    EXPECT_EQ(PlayerPrefs::GetString("bytes"), "ok\xef\xbf\xbd\xef\xbf\xbd");
    EXPECT_EQ(PlayerPrefs::GetString("key\xef\xbf\xbd"), "value");
    EXPECT_EQ(PlayerPrefs::GetInt("kept"), 7);
    EXPECT_EQ(PlayerPrefs::GetInt("at shutdown"), 1);
}

TEST(PlayerPrefs, DamagedStoreIsReportedKeptAsideAndNotOverwritten) {
    const std::vector<std::string> damaged = {
        "{\"format\": \"engine-prefs\", \"values\": {\"a\": {\"int\": 1}",  // cut short
        "[]",
        "{\"format\": \"other\", \"values\": {}}",
        "{\"format\": \"engine-prefs\", \"values\": {\"a\": {\"int\": \"x\"}}}",
        std::string("\0\0\0", 3),
    };
    for (size_t i = 0; i < damaged.size(); ++i) {
        SCOPED_TRACE(i);
        TestPlayer player;
        auto file = player->Preferences().File();
        std::ofstream(file, std::ios::binary) << damaged[i];
        // A file kept aside earlier is not replaced either.
        std::ofstream(file.string() + ".corrupt") << "older";
        ConsoleCapture console;
        player->Start();
        EXPECT_EQ(console.Count(LogType::Error, "damaged"), 1u);
        EXPECT_FALSE(PlayerPrefs::HasKey("a"));
        EXPECT_EQ(ReadText(file.string() + ".corrupt"), "older");
        EXPECT_EQ(ReadText(file.string() + ".corrupt-2"), damaged[i]);
        PlayerPrefs::SetInt("b", 2);
        EXPECT_TRUE(PlayerPrefs::Save());
        EXPECT_EQ(ReadText(file.string() + ".corrupt-2"), damaged[i]);
    }
}

TEST(PlayerPrefs, SaveFailureIsReportedAndKeepsTheOldFile) {
    PreferenceStore store(fs::path("/proc/engine-cannot-write-here/prefs.json"));
    ConsoleCapture console;
    store.SetInt("a", 1);
    EXPECT_FALSE(store.Save());
    EXPECT_EQ(console.Count(LogType::Error, "could not be saved"), 1u);
    EXPECT_TRUE(store.IsDirty());
}

// A child process saves big stores in a loop (each store holds one generation number in every
// value) and is killed at random moments. After each kill the file must load, whole, as one
// generation: the last one written or the one being written.
TEST(PlayerPrefs, SaveSurvivesKillAtAnyMoment) {
    TestPlayer player;
    fs::path file = player.Folder() / "crash" / "prefs.json";
    fs::create_directories(file.parent_path());
    std::mt19937 rng(12345);
    int lastSeen = -1;
    for (int round = 0; round < 40; ++round) {
        int pipefd[2];
        ASSERT_EQ(pipe(pipefd), 0);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(pipefd[0]);
            PreferenceStore store(file);
            store.Load();
            int gen = store.GetInt("generation", 0);
            bool told = false;
            for (;;) {
                ++gen;
                store.SetInt("generation", gen);
                for (int k = 0; k < 2000; ++k) {
                    store.SetString("key" + std::to_string(k), std::string(40, 'a' + gen % 26) + std::to_string(gen));
                }
                store.Save();
                if (!told) {
                    // The first save is done: the parent may start its clock.
                    (void)!write(pipefd[1], "x", 1);
                    told = true;
                }
            }
        }
        close(pipefd[1]);
        char c;
        ASSERT_EQ(read(pipefd[0], &c, 1), 1);
        close(pipefd[0]);
        usleep(std::uniform_int_distribution<int>(0, 30000)(rng));
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);

        PreferenceStore loaded(file);
        ASSERT_TRUE(loaded.Load()) << "round " << round;
        int gen = loaded.GetInt("generation", -1);
        ASSERT_GT(gen, lastSeen) << "round " << round;
        lastSeen = gen;
        ASSERT_EQ(loaded.Count(), 2001u);
        const std::string expected = std::string(40, 'a' + gen % 26) + std::to_string(gen);
        for (int k = 0; k < 2000; k += 97) {
            ASSERT_EQ(loaded.GetString("key" + std::to_string(k)), expected) << "round " << round;
        }
    }
    // Nothing was moved aside as damaged.
    EXPECT_FALSE(fs::exists(file.string() + ".corrupt"));
}
