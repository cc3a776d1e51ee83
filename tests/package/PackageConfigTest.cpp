/*
 * Checks how the package configuration is filled and how it turns logical paths into hashed names,
 * against a fake host whose version and preferences live in memory. The configuration and its
 * builder are static state, so the fixture resets both before each test and then installs the host
 * the builder reads from. Hash tests set the salt directly; the others run the builder and compare
 * the resulting fields. A restart is played by resetting both again while the fake preferences
 * stay.
 */
#include "fenwix/package/Hash.h"
#include "fenwix/package/PackageConfig.h"
#include "fenwix/package/PackageConfigBuilder.h"
#include "fenwix/package/PackageHost.h"

#include <fenwix/BuildSettings.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <utility>

using namespace Fenwix::Package;
namespace BS = Fenwix::BuildSettings;

class PackageConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        PackageConfig::ResetForTests();
        PackageConfigBuilder::ResetForTests();
        // A fresh map per test means no stored preview mode, which the save counts below rely on.
        prefs_ = std::make_shared<std::map<std::string, int, std::less<>>>();
        InstallHost("2.3.4");
    }
    // Can be called again within a test to change the version: the new host shares the same
    // preferences and save counter.
    void InstallHost(std::string version) {
        PackageHost host;
        host.ApplicationVersion = [version] { return version; };
        auto prefs = prefs_;
        // A missing key yields the fallback without being inserted, so reading a preference never
        // makes it look stored.
        host.GetInt = [prefs](std::string_view key, int fallback) {
            auto it = prefs->find(key);
            return it == prefs->end() ? fallback : it->second;
        };
        host.SetInt = [prefs](std::string_view key, int value) { (*prefs)[std::string(key)] = value; };
        host.SavePreferences = [this] { ++saves_; };
        PackageHost::Install(host);
    }
    std::shared_ptr<std::map<std::string, int, std::less<>>> prefs_;
    int saves_ = 0;
};

TEST_F(PackageConfigTest, HashPathTable) {
    // SHA-1("abc") is the FIPS 180 example digest.
    PackageConfig::HashSalt = "c";
    // Path and salt are joined as "ab" + "c", giving the "abc" of the known digest. The split form
    // puts slashes after the first and third hex digits.
    EXPECT_EQ(PackageConfig::HashPath("ab", false), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(PackageConfig::HashPath("ab", true), "a/99/93e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(PackageConfig::PackagePassword("ab"), "a/99/93e364706816aba3e25717850c26c9cd0d89d");

    PackageConfig::HashSalt = "salt";
    EXPECT_EQ(PackageConfig::HashPath("Locales\\en.json", false), PackageConfig::HashPath("Locales/en.json", false));
    EXPECT_EQ(PackageConfig::HashPath("a\\\\b\\", true), PackageConfig::HashPath("a//b/", true));
    EXPECT_NE(PackageConfig::HashPath("locales/en.json", false), PackageConfig::HashPath("Locales/en.json", false))
        << "the case of a logical path is part of its hash";
    // An empty path still gets a full 40-digit name, from the salt alone.
    EXPECT_EQ(PackageConfig::HashPath("", false).size(), 40u);

    // Without a salt nothing is hashed, not even the slashes.
    for (auto salt : {std::optional<std::string>{}, std::optional<std::string>{""}}) {
        // An unset salt and an empty one must behave alike.
        PackageConfig::HashSalt = salt;
        EXPECT_EQ(PackageConfig::HashPath("a\\b.txt", true), "a\\b.txt");
        EXPECT_EQ(PackageConfig::PackagePassword("a"), "a");
    }
}

TEST_F(PackageConfigTest, SaltIsMd5OfPrefixAndVersion) {
    EXPECT_EQ(PackageConfig::MakeHashSalt("fenwix.pk", "1.0"), Fenwix::Hash::MD5Sum(std::string_view("fenwix.pk1.0")));
    EXPECT_EQ(std::string(BS::kHashSaltPrefix).size(), 9u);
}

TEST_F(PackageConfigTest, DefaultsBeforeAndValuesAfterTheBuilder) {
    EXPECT_EQ(PackageConfig::Version, "0.0.0");
    EXPECT_FALSE(PackageConfig::AppStore);
    EXPECT_FALSE(PackageConfig::UpdateUrl);
    EXPECT_FALSE(PackageConfig::EnablePackageMode);
    EXPECT_EQ(PackageConfig::DownloadRetryCount, 0);
    EXPECT_FALSE(PackageConfig::HashSalt);

    PackageConfigBuilder::RefreshHashSalt();
    EXPECT_TRUE(PackageConfig::EnablePackageMode);
    EXPECT_EQ(PackageConfig::AppStore, "Tav");
    // The version gains a fourth part, while the salt below is made from the host's bare "2.3.4".
    EXPECT_EQ(PackageConfig::Version, "2.3.4.1");
    EXPECT_EQ(PackageConfig::ApiUrl, std::string(BS::kApiBase2) + "/vesk/api");
    ASSERT_TRUE(PackageConfig::UpdateUrl);
    // Set but empty, unlike the unset value before the builder ran; SetUpdateUrl supplies the
    // address.
    EXPECT_TRUE(PackageConfig::UpdateUrl->empty());
    EXPECT_EQ(PackageConfig::DownloadRetryCount, 3);
    EXPECT_EQ(PackageConfig::HashSalt, PackageConfig::MakeHashSalt(BS::kHashSaltPrefix, "2.3.4"));
    EXPECT_EQ(PackageConfig::SearchPathList, (std::vector<std::string>{"Scripts", "Scripts/Shared"}));
    EXPECT_EQ(PackageConfig::RemoteLoadPath, std::string(BS::kUpdateBaseP) + "/Update");
    EXPECT_FALSE(PackageConfig::PreBuildCommand);
}

TEST_F(PackageConfigTest, RefreshHashSaltFollowsTheApplicationVersion) {
    PackageConfigBuilder::RefreshHashSalt();
    // The builder is not reset here, so its second run meets fields that are already filled.
    InstallHost("2.3.5");
    PackageConfigBuilder::RefreshHashSalt();
    EXPECT_EQ(PackageConfig::HashSalt, PackageConfig::MakeHashSalt(BS::kHashSaltPrefix, "2.3.5"));
    EXPECT_EQ(PackageConfig::Version, "2.3.4.1") << "only the salt is refreshed";
}

// Every update sets the mode; only a change is saved (a save is synced to the disk).
TEST_F(PackageConfigTest, ThePreviewModeIsSavedOnlyWhenItChanges) {
    // Pairs of mode and total saves so far. The first false counts as a change because nothing is
    // stored yet; repeats add nothing, giving 1, 1, 2, 2, 3.
    const std::pair<bool, int> steps[] = {{false, 1}, {false, 1}, {true, 2}, {true, 2}, {false, 3}};
    for (const auto& [preview, saves] : steps) {
        PackageConfigBuilder::SetUpdateUrl(preview);
        EXPECT_EQ((*prefs_)["PreviewMode"], preview ? 1 : 0);
        EXPECT_EQ(saves_, saves) << "after SetUpdateUrl(" << preview << ")";
    }
}

TEST_F(PackageConfigTest, UpdateUrlsAndPreviewTakeEffectAtTheNextStart) {
    PackageConfigBuilder::SetUpdateUrl(false);
    EXPECT_EQ(PackageConfig::UpdateUrl, (std::vector<std::string>{std::string(BS::kUpdateBaseP) + "/Update/Tav/2.3.4"}));
    EXPECT_EQ((*prefs_)["PreviewMode"], 0);

    PackageConfigBuilder::SetUpdateUrl(true);
    EXPECT_EQ(PackageConfig::UpdateUrl,
              (std::vector<std::string>{std::string(BS::kUpdateBaseP) + "/Update/Preview/Tav/2.3.4"}));
    EXPECT_EQ((*prefs_)["PreviewMode"], 1);
    EXPECT_EQ(saves_, 2);
    // Still the path without "Preview", although the update address and the stored mode have
    // already switched.
    EXPECT_EQ(PackageConfig::RemoteLoadPath, std::string(BS::kUpdateBaseP) + "/Update")
        << "the remote load path is chosen once per start";

    // The next start reads the stored preference.
    PackageConfig::ResetForTests();
    // The builder must forget its earlier run too, or the load path would not be chosen again;
    // prefs_ keeps PreviewMode at 1.
    PackageConfigBuilder::ResetForTests();
    PackageConfigBuilder::RefreshHashSalt();
    EXPECT_EQ(PackageConfig::RemoteLoadPath, std::string(BS::kUpdateBaseP) + "/Update/Preview");
}

