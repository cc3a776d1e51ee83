/*
 * Checks how Localization turns a locale code into a logical file path, loads that JSON table and
 * answers lookups from it. The fixture replaces package reading with an in-memory map: a test puts
 * a file's text in the map, sets a code, then looks at the returned texts, the event count and the
 * paths asked for. Localization is used through static calls that share one state, so a reset runs
 * before and after the tests that set a code. The last test leaves the default source in place and
 * reads from a package set written to a scratch folder.
 */
#include "fenwix/locale/LocaleCode.h"
#include "fenwix/locale/Localization.h"

#include "support/ConsoleCapture.h"
#include "fenwix/package/PackageConfig.h"
#include "fenwix/package/PackageLoader.h"
#include "fenwix/package/PackageWriter.h"
#include "support/Files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>

using Fenwix::Locale::LocaleCode;
using Fenwix::Locale::Localization;

namespace {

// Locale files by logical path, and the paths asked for.
struct FakePackages {
    std::map<std::string, std::string> files;
    // Filled before the lookup, so paths that turn out missing are recorded too, in the order of
    // the loads.
    std::vector<std::string> asked;

    void Install() {
        // The closure keeps a raw this, so the object must outlive the source. It reads the map
        // when called, so a file added after Install is seen by the next load.
        Localization::SetTableSource([this](std::string_view path) -> std::optional<std::string> {
            asked.emplace_back(path);
            auto it = files.find(std::string(path));
            if (it == files.end()) {
                return std::nullopt;
            }
            return it->second;
        });
    }
};

class LocalizationTest : public ::testing::Test {
protected:
    void SetUp() override {
        Localization::ResetForTests();
        // OnlyEnglish has no counterpart in the zh-hans table, which lets a test tell a replaced
        // table from a merged one.
        packages.files["Locales/en.json"] =
            R"({"CheckPackageUpdate":"Checking for updates","UpdatePackage":"Updating to {0}",)"
            R"("DownloadFileFail":"Download {0} failed: {1}","Percent":"{0}%","OnlyEnglish":"x"})";
        packages.files["Locales/zh-hans.json"] = "{\"CheckPackageUpdate\":\"\xE6\xA3\x80\xE6\x9F\xA5\xE6\x9B\xB4\xE6\x96\xB0\"}";
        packages.Install();
        // The handler captures this and counts into events, so it must be unsubscribed before the
        // fixture goes away.
        token = Localization::OnLocalize.Subscribe([this] { ++events; });
    }
    void TearDown() override {
        Localization::OnLocalize.Unsubscribe(token);
        Localization::ResetForTests();  // the table source points into this fixture
    }

    FakePackages packages;
    Fenwix::EventToken token;
    int events = 0;
};

TEST_F(LocalizationTest, LookupsBeforeAnyTableFindNothing) {
    // Starts filled, so the check after TryGet shows that a miss also empties the output.
    std::optional<std::string> value = "stale";
    EXPECT_FALSE(Localization::Ready());
    EXPECT_FALSE(Localization::LocaleCode().has_value());
    EXPECT_FALSE(Localization::TryGet("CheckPackageUpdate", value));
    EXPECT_FALSE(value.has_value());
    EXPECT_FALSE(Localization::Get("CheckPackageUpdate").has_value());
    // Without arguments a miss is an empty optional; with arguments there is no text to format, so
    // it throws.
    EXPECT_THROW(Localization::Get("UpdatePackage", 3), Fenwix::ArgumentNullException);
}

TEST_F(LocalizationTest, SettingACodeLoadsItsFileAndRaisesTheEvent) {
    Localization::SetLocaleCode("en");
    EXPECT_TRUE(Localization::Ready());
    EXPECT_EQ(Localization::LocaleCode(), "en");
    EXPECT_EQ(events, 1);
    EXPECT_EQ(packages.asked, std::vector<std::string>{"Locales/en.json"});
    EXPECT_EQ(Localization::Get("CheckPackageUpdate"), "Checking for updates");

    // The same code again: no load, no event. Reload: both.
    Localization::SetLocaleCode("en");
    EXPECT_EQ(events, 1);
    EXPECT_EQ(packages.asked.size(), 1u);
    Localization::Reload();
    EXPECT_EQ(events, 2);
    EXPECT_EQ(packages.asked.size(), 2u);

    // Another language replaces the table as a whole.
    Localization::SetLocaleCode("zh-hans");
    EXPECT_EQ(events, 3);
    EXPECT_EQ(Localization::Get("CheckPackageUpdate"), "\xE6\xA3\x80\xE6\x9F\xA5\xE6\x9B\xB4\xE6\x96\xB0");
    EXPECT_FALSE(Localization::Get("OnlyEnglish").has_value());
}

TEST_F(LocalizationTest, MissingFileIsLoggedAndChangesNothing) {
    Localization::SetLocaleCode("en");
    Engine::ConsoleCapture console;
    Localization::SetLocaleCode("fr");
    EXPECT_EQ(console.Count(Engine::LogType::Error, "Load locale file Locales/fr.json failed"), 1u);
    EXPECT_EQ(Localization::LocaleCode(), "en");
    EXPECT_EQ(Localization::Get("OnlyEnglish"), "x");
    // Still the single event from loading en: a failed load raises none.
    EXPECT_EQ(events, 1);
    // The code did not change, so the same missing code is tried (and logged) again.
    Localization::SetLocaleCode("fr");
    EXPECT_EQ(console.Count(Engine::LogType::Error, "Load locale file Locales/fr.json failed"), 2u);
    // None is a code like any other: its file is "Locales/.json".
    Localization::SetLocaleCode(std::nullopt);
    EXPECT_EQ(console.Count(Engine::LogType::Error, "Load locale file Locales/.json failed"), 1u);
    EXPECT_EQ(Localization::LocaleCode(), "en");
}

TEST_F(LocalizationTest, MalformedFilesThrowAndChangeNothing) {
    // In turn: JSON cut off after a colon, an array and a bare string where an object is needed,
    // an object and a list as values, and a byte C3 followed by 28, which is not a UTF-8
    // continuation byte.
    const std::pair<std::string, std::string> cases[] = {
        {"broken", "{\"a\":"},
        {"array", "[\"a\",\"b\"]"},
        {"text", "\"just text\""},
        {"nested", "{\"a\":{\"b\":\"c\"}}"},
        {"list", "{\"a\":[1]}"},
        {"badutf8", "{\"a\":\"\xC3\x28\"}"},
    };
    Localization::SetLocaleCode("en");
    for (const auto& [code, content] : cases) {
        packages.files["Locales/" + code + ".json"] = content;
        EXPECT_THROW(Localization::SetLocaleCode(code), Fenwix::FormatException) << code;
        EXPECT_EQ(Localization::LocaleCode(), "en") << code;
        EXPECT_EQ(Localization::Get("OnlyEnglish"), "x") << code;
    }
    EXPECT_EQ(events, 1);
}

TEST_F(LocalizationTest, ScalarValuesAreTextsAndNullIsMissing) {
    // The file opens with the UTF-8 byte order mark EF BB BF, which loading has to pass over. The
    // entry s is an empty text and counts as found, unlike z.
    packages.files["Locales/xx.json"] = "\xEF\xBB\xBF{\"n\":5,\"f\":1.5,\"b\":true,\"z\":null,\"s\":\"\"}";
    Localization::SetLocaleCode("xx");
    EXPECT_EQ(Localization::Get("n"), "5");
    EXPECT_EQ(Localization::Get("f"), "1.5");
    EXPECT_EQ(Localization::Get("b"), "true");
    EXPECT_FALSE(Localization::Get("z").has_value());
    EXPECT_EQ(Localization::Get("s"), "");
}

TEST_F(LocalizationTest, KeysMatchExactlyAndArgumentsFillPlaceholders) {
    Localization::SetLocaleCode("en");
    // Wrong case, a trailing space, a leading space, a mere prefix and the empty key: no trimming,
    // folding or partial match.
    for (const char* key : {"checkpackageupdate", "CheckPackageUpdate ", " CheckPackageUpdate", "CheckPackage", ""}) {
        EXPECT_FALSE(Localization::Get(key).has_value()) << '"' << key << '"';
    }
    EXPECT_EQ(Localization::Get("Percent", 5), "5%");
    EXPECT_EQ(Localization::Get("UpdatePackage", "1.0.4"), "Updating to 1.0.4");
    EXPECT_EQ(Localization::Get("DownloadFileFail", "http://h/p", "Request timeout"),
              "Download http://h/p failed: Request timeout");
    // This text needs {0} and {1}; one argument leaves {1} unfilled, which throws instead of
    // giving a half-filled text.
    EXPECT_THROW(Localization::Get("DownloadFileFail", "only one"), Fenwix::FormatException);
    EXPECT_THROW(Localization::Get("NoSuchKey", 1), Fenwix::ArgumentNullException);
}

TEST(LocaleFile, IsTheLogicalPathOfTheCode) {
    EXPECT_EQ(Localization::LocaleFile("en"), "Locales/en.json");
    EXPECT_EQ(Localization::LocaleFile("zh-hans"), "Locales/zh-hans.json");
    EXPECT_EQ(Localization::LocaleFile(std::nullopt), "Locales/.json");
}

TEST(LocaleCodeTable, MapsEverySystemLanguage) {
    const std::pair<int, const char*> cases[] = {
        {0, "af"}, {1, "ar"}, {6, "zh-CN"}, {10, "en"}, {14, "fr"}, {22, "ja"}, {26, "no"},
        {31, "hr"}, {39, "vi"}, {40, "zh-hans"}, {41, "zh-hant"},
        {42, ""}, {43, ""}, {-1, ""}, {1000, ""},
    };
    for (const auto& [language, code] : cases) {
        EXPECT_EQ(LocaleCode::GetCode(language), code) << language;
    }
    // Walks the whole range below kUnknown, so a language left without a code is caught even if
    // the samples above miss it.
    for (int language = 0; language < LocaleCode::kUnknown; ++language) {
        EXPECT_FALSE(LocaleCode::GetCode(language).empty()) << language;
    }
}

// The default source: a locale file packed into a real package set and read by the loader.
TEST(LocalizationPackages, ReadsLocaleFilesThroughThePackageLoader) {
    namespace fs = std::filesystem;
    // Back to the start-up state afterwards too, however the test ends.
    struct Reset {
        // Drops any source set by an earlier test, so the default one is in use.
        Reset() { Localization::ResetForTests(); }
        ~Reset() {
            Localization::ResetForTests();
            Fenwix::Package::PackageLoader::ResetForTests();
            Fenwix::Package::PackageConfig::ResetForTests();
        }
    } reset;
    const TestSupport::ScratchDir scratch;
    const fs::path& dir = scratch.path();
    TestSupport::WriteFile(dir / "src" / "Locales" / "en.json", R"({"ExtractPackage":"Unpacking"})");
    Fenwix::Package::PackageConfig::HashSalt = Fenwix::Package::PackageConfig::MakeHashSalt("test", "1.0.0");
    // Packs src as the root, so the file's logical path becomes Locales/en.json, the same path
    // LocaleFile builds for en.
    Fenwix::Package::PackageWriter::PackFolder((dir / "src").string(), (dir / "set").string(), "1.0.0", "1.0.0");
    Fenwix::Package::PackageLoader::SetPackageRoot((dir / "set" / "Packages").string());

    Localization::SetLocaleCode("en");
    EXPECT_EQ(Localization::Get("ExtractPackage"), "Unpacking");
    Engine::ConsoleCapture console;
    // No de file was packed, so the loader's miss must end in the same error line as the fake
    // source's, with en kept.
    Localization::SetLocaleCode("de");
    EXPECT_TRUE(console.Contains("Load locale file Locales/de.json failed"));
    EXPECT_EQ(Localization::LocaleCode(), "en");
}

} // namespace
