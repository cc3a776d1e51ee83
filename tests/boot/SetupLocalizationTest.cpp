// The locale set-up against a real package set: packed locale files in the streaming folder,
// extracted into persistent storage as the boot needs them, in a manual-clock player.
#include "fenwix/boot/HotUpdateMain.h"
#include "fenwix/core/CoroutineRunner.h"
#include "fenwix/engine/PlayerPrefs.h"

#include "BootFixture.h"
#include "support/ConsoleCapture.h"
#include "support/TestPlayer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using Fenwix::HotUpdateMain;
using Fenwix::Locale::Localization;
using Fenwix::Package::PackageConfig;
using Fenwix::Package::PackageConfigBuilder;

// One row gives the state before the start (stored to alreadyExtracted) and what must hold after
// it (code to nothingExtracted). The table fills rows by position, so a field added or moved here
// shifts the meaning of the values in the rows.
struct Case {
    std::string name;
    std::optional<std::string> stored;  // the "LocaleCode" preference before the start
    std::string systemLanguage;
    bool packageMode = true;
    // Needs stored to have a value, because the test reads the code from it to find the package to
    // copy.
    bool alreadyExtracted = false;      // the stored code's package is in persistent storage
    std::string code;                   // applied and stored
    // Compared whole, but other lines may stand between them. A line listed twice would have to
    // appear twice.
    std::vector<std::string> lines;     // console lines, in this order
    std::vector<std::string> absent;    // no console line starts with these
    // Checked one by one, so further packages may be there too: the "xx" row names only "en".
    std::vector<std::string> extracted; // codes whose package must be in persistent storage
    bool nothingExtracted = false;      // persistent storage gains no package
};

class BootSetupLocalizationTest : public ::testing::Test {
protected:
    // Reset on both sides, so a test neither inherits boot state from an earlier one nor leaves
    // its own behind.
    void SetUp() override { BootTest::ResetBootState(); }
    void TearDown() override { BootTest::ResetBootState(); }
};

TEST_F(BootSetupLocalizationTest, EachStartCase) {
    // In the Chinese row the first expected line ends in a space with nothing after it, since no
    // code is stored. The system language is then logged twice, first as the engine names it and
    // then as the code it maps to, zh-hans.
    const std::vector<Case> cases = {
        {"a stored code is used unchanged", "fr", "German", true, false, "fr",
         {"setuplocalization fr", "setuplocalization file Locales/fr.json", "setuplocalization setlocaleCode fr"},
         {"setuplocalization isnull", "setuplocalization systemLauguage", "setuplocalization not hasFile"},
         {"fr"}, false},
        {"generic Chinese means simplified Chinese", std::nullopt, "Chinese", true, false, "zh-hans",
         {"setuplocalization ", "setuplocalization isnull", "setuplocalization systemLauguage Chinese",
          "setuplocalization systemLauguage zh-hans", "setuplocalization file Locales/zh-hans.json",
          "setuplocalization setlocaleCode zh-hans"},
         {"setuplocalization not hasFile"}, {"zh-hans"}, false},
        {"the device language when nothing is stored", std::nullopt, "French", true, false, "fr",
         {"setuplocalization isnull", "setuplocalization systemLauguage French", "setuplocalization systemLauguage fr"},
         {}, {"fr"}, false},
        {"package mode off: nothing extracted or looked into", std::nullopt, "French", false, false, "fr",
         {"setuplocalization isnull", "setuplocalization systemLauguage fr", "setuplocalization setlocaleCode fr"},
         {"setuplocalization file", "setuplocalization not hasFile"}, {}, true},
        {"a code the packages lack falls back to English, which is stored", "xx", "French", true, false, "en",
         {"setuplocalization xx", "setuplocalization file Locales/xx.json", "setuplocalization not hasFile Locales/xx.json",
          "setuplocalization setlocaleCode en"},
         {"setuplocalization isnull"}, {"en"}, false},
        {"already in persistent storage: nothing extracted, done in the same step", "fr", "English", true, true, "fr",
         {"setuplocalization fr", "setuplocalization file Locales/fr.json", "setuplocalization setlocaleCode fr"},
         {"setuplocalization not hasFile"}, {"fr"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp runs once for the whole table, so the state has to be cleared again for each row.
        BootTest::ResetBootState();
        Engine::PlayerConfig config;
        config.systemLanguage = c.systemLanguage;
        Engine::TestPlayer player(config);
        player->Start();  // the stored preferences are read at the start
        PackageConfigBuilder::RefreshHashSalt();
        BootTest::PackLocales(player.Folder());
        // Set in every row, so the row that turns package mode off has no effect on the one after
        // it.
        PackageConfig::EnablePackageMode = c.packageMode;
        if (c.stored) Engine::PlayerPrefs::SetString("LocaleCode", *c.stored);

        const fs::path persistent = Engine::Application::PersistentDataPath();
        const fs::path streaming = Engine::Application::StreamingAssetsPath();
        std::optional<fs::file_time_type> before;
        // Puts the stored code's package in place by hand and dates it a day back. A second copy
        // made by the set-up would carry a newer time, which the check at the end would notice.
        if (c.alreadyExtracted) {
            const std::string package = BootTest::PackageOf(Localization::LocaleFile(*c.stored));
            // copy_file does not create missing directories and would throw without this.
            fs::create_directories((persistent / package).parent_path());
            fs::copy_file(streaming / package, persistent / package);
            before = fs::file_time_type::clock::now() - std::chrono::hours(24);
            fs::last_write_time(persistent / package, *before);
        }
        // Taken after the copy by hand, so that package does not count as one gained during the
        // set-up.
        const auto extractedBefore = BootTest::ExtractedPackages();

        Engine::ConsoleCapture console;
        auto routine = Fenwix::CoroutineRunner::Instance()->StartCoroutine(HotUpdateMain::SetupLocalization(), "setup");
        // Looked at before a frame has passed: with the package in place the coroutine must run to
        // its end inside StartCoroutine.
        if (c.alreadyExtracted) {
            EXPECT_FALSE(routine.IsRunning()) << "finished in the step it started";
        }
        // The clock is manual, so the coroutine advances only as frames are played. The limit of
        // 50 turns a set-up that hangs into a failure at the next line.
        for (int i = 0; i < 50 && routine.IsRunning(); ++i) player.Frames(1);
        ASSERT_FALSE(routine.IsRunning());

        EXPECT_EQ(Engine::PlayerPrefs::GetString("LocaleCode", "<none>"), c.code);
        EXPECT_EQ(Localization::LocaleCode(), std::optional<std::string>(c.code)) << "the code's table is loaded";

        // The lines in order, each exactly as written.
        std::vector<std::string> texts;
        for (const auto& e : console.Entries()) texts.push_back(e.text);
        // Where the next search begins. A match at index 0 moves it to 1, so a later line is not
        // satisfied by an entry already used or passed, which is what enforces the order.
        size_t at = 0;
        for (const auto& line : c.lines) {
            auto found = std::find(texts.begin() + static_cast<std::ptrdiff_t>(at), texts.end(), line);
            ASSERT_NE(found, texts.end()) << "missing or out of order: '" << line << "'";
            at = static_cast<size_t>(found - texts.begin()) + 1;
        }
        for (const auto& prefix : c.absent) {
            // rfind from position 0 can match only at the start of the text, so 0 means "starts
            // with". The prefix "setuplocalization file" thus catches "setuplocalization file
            // Locales/fr.json".
            for (const auto& t : texts) EXPECT_NE(t.rfind(prefix, 0), 0u) << "unexpected: " << t;
        }

        const auto extracted = BootTest::ExtractedPackages();
        if (c.nothingExtracted) {
            EXPECT_EQ(extracted, extractedBefore);
        }
        for (const auto& code : c.extracted) {
            EXPECT_TRUE(extracted.count(BootTest::PackageOf(Localization::LocaleFile(code)))) << code << "'s package";
        }
        // Set only in the row that was prepared by hand: the file must keep its old time and the
        // set of packages must be the same as before.
        if (before) {
            const std::string package = BootTest::PackageOf(Localization::LocaleFile(*c.stored));
            EXPECT_EQ(fs::last_write_time(persistent / package), *before) << "not copied again";
            EXPECT_EQ(extracted, extractedBefore);
        }
    }
}

// Two starts in one player folder. The first finds no usable language, falls back to English and
// stores it; the second must take the stored code and not ask for the system language.
TEST_F(BootSetupLocalizationTest, TheChosenCodeIsReusedAtTheNextStartWithoutTheSystemLanguage) {
    Engine::PlayerConfig config;
    config.systemLanguage = "Klingon";  // not a language the engine knows: Unknown, no code
    Engine::TestPlayer player(config);
    PackageConfigBuilder::RefreshHashSalt();
    BootTest::PackLocales(player.Folder());
    {
        Engine::ConsoleCapture console;
        auto routine = Fenwix::CoroutineRunner::Instance()->StartCoroutine(HotUpdateMain::SetupLocalization(), "first");
        for (int i = 0; i < 50 && routine.IsRunning(); ++i) player.Frames(1);
        EXPECT_TRUE(console.Contains("setuplocalization systemLauguage Unknown"));
        // An unknown language yields an empty code, so the path is built as "Locales/" + "" +
        // ".json". No such file is packed, which leads to the English fallback.
        EXPECT_TRUE(console.Contains("setuplocalization not hasFile Locales/.json"));
    }
    EXPECT_EQ(Engine::PlayerPrefs::GetString("LocaleCode"), "en");

    // The player ends before the boot state is cleared and then restarts with the same unknown
    // language. The preference is therefore what can supply "en" in the second run.
    player.End();
    BootTest::ResetBootState();
    player.Restart(config);
    player->Start();  // loads the stored preferences
    PackageConfigBuilder::RefreshHashSalt();
    Engine::ConsoleCapture console;
    auto routine = Fenwix::CoroutineRunner::Instance()->StartCoroutine(HotUpdateMain::SetupLocalization(), "second");
    for (int i = 0; i < 50 && routine.IsRunning(); ++i) player.Frames(1);
    EXPECT_TRUE(console.Contains("setuplocalization en"));
    // This line is logged when no code is stored, so its absence shows that the preference
    // outlived the restart.
    EXPECT_FALSE(console.Contains("setuplocalization isnull"));
    EXPECT_EQ(Localization::LocaleCode(), std::optional<std::string>("en"));
}

} // namespace
