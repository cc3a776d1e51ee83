// The boot from its start-up to the game's first scene, against real parts: a signed content
// set with a real game module served on 127.0.0.1, an ingest stand-in for analytics, a packed
// locale set, and a manual-clock player.
#include "fenwix/boot/HotUpdateMain.h"
#include "fenwix/engine/hotupdate/Abi.h"
#include "fenwix/engine/PlayerPrefs.h"
#include "fenwix/engine/SceneManager.h"
#include "fenwix/engine/ui/Button.h"
#include "fenwix/engine/hotupdate/HotUpdateRuntime.h"
#include "fenwix/platform/analytics/ThinkingAnalyticsAPI.h"

#include "BootFixture.h"
#include "support/ContentFixture.h"
#include "support/ConsoleCapture.h"
#include "support/HotUpdateSupport.h"
#include "support/IngestStandIn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using Fenwix::HotUpdateMain;
using Engine::HotUpdate::HotUpdateRuntime;
using ThinkingAnalytics::ThinkingAnalyticsAPI;

// Two descriptors (this shell's and another's), two modules (a good one and one whose entry
// point throws), and the game's first scene, which uses the good module's component.
constexpr const char* kBootContent = R"({"id": "game", "groups": [
  {"name": "abi", "remote": true, "assets": [
    {"key": "Shell", "file": "abi/Shell.json", "type": "bytes", "labels": ["AOTMetadataAssembly"]},
    {"key": "Elsewhere", "file": "abi/Elsewhere.json", "type": "bytes", "labels": ["AOTMetadataAssembly"]}]},
  {"name": "modules", "remote": true, "assets": [
    {"key": "Good", "file": "modules/hot_good.so", "labels": ["HotUpdateDlls"]},
    {"key": "Throws", "file": "modules/hot_throws.so", "labels": ["HotUpdateDlls"]}]},
  {"name": "scenes", "remote": true, "assets": [
    {"key": "GameMain", "file": "scenes/GameMain.scene.json"}]}
]})";

// The boot scene: the boot component and, below it, the content updater's screen.
constexpr const char* kBootScene = R"({"objects": [
  {"id": 1, "name": "HotUpdateMain", "components": [
     {"id": 3, "type": "Fenwix.HotUpdateMain", "fields": {"NextScene": "GameMain", "AddressablesUpdater": {"ref": 2},
        "DefaultLanguage": "English", "SupportedLanguageList": ["English", "ChineseSimplified"]}}],
   "children": [
     {"id": 4, "name": "Updater", "components": [
        {"id": 2, "type": "AddressablesUpdater", "fields": {
           "RetryCheckUpdatePanel": {"ref": 10}, "RetryCheckUpdateButton": {"ref": 12},
           "DownloadConfirmPanel": {"ref": 20}, "DownloadConfirmInfo": {"ref": 23}, "DownloadConfirmButton": {"ref": 25},
           "DownloadProgressPanel": {"ref": 30}, "DownloadProgressInfo": {"ref": 33},
           "DownloadProgressSlider": {"ref": 35}, "DownloadProgressText": {"ref": 37},
           "RetryDownloadShowGameObjects": [{"ref": 40}, {"ref": 42}], "RetryDownloadButton": {"ref": 41}}}],
      "children": [
        {"id": 10, "name": "RetryCheckPanel", "children": [
           {"id": 11, "name": "RetryCheck", "components": [{"id": 12, "type": "Engine.UI.Button"}]}]},
        {"id": 20, "name": "ConfirmPanel", "children": [
           {"id": 21, "name": "ConfirmInfo", "components": [{"id": 22, "type": "Engine.UI.Text"},
              {"id": 23, "type": "Fenwix.Locale.LocalizedText", "fields": {"key_": "UpdateConfirm"}}]},
           {"id": 24, "name": "Confirm", "components": [{"id": 25, "type": "Engine.UI.Button"}]}]},
        {"id": 30, "name": "ProgressPanel", "children": [
           {"id": 31, "name": "ProgressInfo", "components": [{"id": 32, "type": "Engine.UI.Text"},
              {"id": 33, "type": "Fenwix.Locale.LocalizedText", "fields": {"key_": "UpdateProgress"}}]},
           {"id": 34, "name": "Bar", "components": [{"id": 35, "type": "Engine.UI.Slider"}]},
           {"id": 36, "name": "Percent", "components": [{"id": 37, "type": "Engine.UI.Text", "fields": {"text": "0%"}}]},
           {"id": 40, "name": "RetryDownload", "components": [{"id": 41, "type": "Engine.UI.Button"}]},
           {"id": 42, "name": "RetryDownloadInfo", "components": [{"id": 43, "type": "Engine.UI.Text"},
              {"id": 44, "type": "Fenwix.Locale.LocalizedText", "fields": {"key_": "UpdateFailed"}}]}]}]}]}
]})";

std::string AnalyticsTemplate(const std::string& server) {
    return R"({"objects": [{"name": "ThinkingAnalytics", "components": [
  {"type": "ThinkingAnalytics.ThinkingAnalyticsAPI", "fields": {"isEditorTrack": false, "tokens": [
    {"appid": "boot-test", "serverUrl": ")" + server + R"(", "mode": "NORMAL", "timeZone": "UTC", "timeZoneId": ""}]}},
  {"type": "Fenwix.ThinkingAnalyticsInitializer", "fields": {"ServerList": [")" + server + R"("], "ingestAuthSecret": ""}}
]}]})";
}

// Changes one byte; at -1 in the middle of the file.
void FlipByte(const fs::path& file, std::streamoff at = -1) {
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    ASSERT_TRUE(f) << file;
    f.seekg(0, std::ios::end);
    if (at < 0) at = f.tellg() / 2;
    f.seekg(at);
    char c = 0;
    f.read(&c, 1);
    f.seekp(at);
    c = static_cast<char>(c ^ 0x5a);
    f.write(&c, 1);
}

// The first entry's time in its local header: a change the archive still reads without
// complaint, so only the bundle's digest can tell.
constexpr std::streamoff kFirstEntryTime = 10;

class BootLaunchFixture : public ContentTest::ContentFixture {
protected:
    void SetUp() override {
        BootTest::ResetBootState();
        HotUpdateRuntime::ResetForTests();
        ContentFixture::SetUp();
        auto elsewhere = Engine::HotUpdate::AbiDescriptor::RunningShell();
        elsewhere.name = "Elsewhere";
        elsewhere.engineAbi += 1;
        TestSupport::WriteFile(Src() / "content.json", kBootContent);
        TestSupport::WriteFile(Src() / "abi/Shell.json", Engine::HotUpdate::AbiDescriptor::RunningShell().ToJson());
        TestSupport::WriteFile(Src() / "abi/Elsewhere.json", elsewhere.ToJson());
        for (const char* module : {"hot_good", "hot_throws"}) {
            fs::create_directories(Src() / "modules");
            fs::copy_file(TestSupport::HotModulePath(module), Src() / "modules" / (std::string(module) + ".so"),
                          fs::copy_options::overwrite_existing);
        }
        TestSupport::WriteFile(Src() / "scenes/GameMain.scene.json",
                               R"({"objects": [{"name": "GameRoot", "components": [{"type": "HotTest.Counter", "fields": {"start": 7}}]}]})");
        Publish();
        player_.WriteFile("resources/ThinkingAnalytics/TavThinkingAnalytics.json", AnalyticsTemplate(ingest_.BaseUrl()));
        Fenwix::Package::PackageConfigBuilder::RefreshHashSalt();
        BootTest::PackLocales(player_.Folder());
    }

    void TearDown() override {
        Engine::Content::SetInternalIdTransform({});
        ThinkingAnalyticsAPI::Shutdown();
        // The module's objects go before the module does.
        player_.End();
        HotUpdateRuntime::ResetForTests();
        ContentFixture::TearDown();
        BootTest::ResetBootState();
    }

    // The boot object as the boot scene holds it; its start-up begins in the next frame.
    Engine::Ref<HotUpdateMain> StartBoot() {
        auto boot = Engine::GameObject::Create("Boot");
        auto main = boot->AddComponent<HotUpdateMain>();
        main->NextScene = Engine::AssetReference("GameMain");
        return main;
    }

    // A boot object without a content updater: its start-up ends at the content update, and the
    // launch is started here on content the test has put in force.
    bool RunBoot(Engine::ConsoleCapture& console, Engine::Coroutine& launch) {
        auto main = StartBoot();
        if (!FramesUntil([&] { return console.Contains("no AddressablesUpdater is set"); })) return false;
        launch = main->StartCoroutine(main->Launch(), "launch");
        return FramesUntil([&] { return !launch.IsRunning(); });
    }

    static std::vector<std::string> Texts(const Engine::ConsoleCapture& console) {
        std::vector<std::string> out;
        for (const auto& e : console.Entries()) out.push_back(e.text);
        return out;
    }
    static std::vector<size_t> IndicesStartingWith(const std::vector<std::string>& texts, const std::string& prefix) {
        std::vector<size_t> out;
        for (size_t i = 0; i < texts.size(); ++i) {
            if (texts[i].rfind(prefix, 0) == 0) out.push_back(i);
        }
        return out;
    }

    FenwixTest::IngestStandIn ingest_;
};

class BootLaunchTest : public BootLaunchFixture {};

TEST_F(BootLaunchTest, StepsReachAnalyticsInOrderAndEachPhaseEndsBeforeTheNext) {
    ConfigureRemote();
    Engine::ConsoleCapture console;
    // The scene's bundle is first read when the scene is requested: note how far the console was.
    std::vector<size_t> sceneRequests;
    Engine::Content::SetInternalIdTransform([&](const Engine::ResourceLocation& location) {
        if (location.primaryKey == "scenes.bundle" && !location.internalId.empty()) {
            if (console.Contains("LoadMetadataForAOTAssembly ")) {  // the downloads are over by then
                sceneRequests.push_back(console.Entries().size());
            }
        }
        return location.internalId;
    });

    // The boot scene as the splash opens it; the player confirms the download.
    player_.WriteFile("scenes/HotUpdateMain.json", kBootScene);
    Engine::SceneManager::LoadScene("HotUpdateMain");
    Engine::Ref<AddressablesUpdater> updater;
    ASSERT_TRUE(FramesUntil([&] {
        auto holder = Engine::GameObject::Find("Updater");
        updater = holder ? holder->GetComponent<AddressablesUpdater>() : nullptr;
        // The scene's panels start shown; the check hides them and shows the confirmation.
        return updater && console.Contains("downloadMB=") && updater->DownloadConfirmPanel &&
               updater->DownloadConfirmPanel->ActiveSelf();
    })) << "the content update asks to download the game";
    EXPECT_FALSE(console.Contains("LoadMetadataForAOTAssembly")) << "the launch waits for the content update";
    ASSERT_TRUE(updater->DownloadConfirmButton->Click());
    ASSERT_TRUE(FramesUntil([&] { return console.Contains("Counter started at 7"); })) << "the game's code runs";
    EXPECT_TRUE(Engine::GameObject::Find("GameRoot"));
    EXPECT_FALSE(Engine::GameObject::Find("HotUpdateMain")) << "the game's scene replaced the boot scene";

    const auto texts = Texts(console);
    const auto metadata = IndicesStartingWith(texts, "LoadMetadataForAOTAssembly ");
    ASSERT_EQ(metadata.size(), 2u);
    EXPECT_EQ(texts[metadata[0]], "LoadMetadataForAOTAssembly Shell OK");
    EXPECT_EQ(texts[metadata[1]], "LoadMetadataForAOTAssembly Elsewhere AOT_ASSEMBLY_NOT_FIND");
    const auto loaded = IndicesStartingWith(texts, "Assembly.Load ");
    const auto refused = IndicesStartingWith(texts, "Hot-update module ");
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(texts[loaded[0]], "Assembly.Load HotTest.Good success");
    ASSERT_EQ(refused.size(), 1u) << "the throwing module is refused and the launch goes on";
    EXPECT_NE(texts[refused[0]].find("out of coffee"), std::string::npos);
    const size_t firstModule = std::min(loaded[0], refused[0]);
    const size_t lastModule = std::max(loaded[0], refused[0]);
    EXPECT_LT(metadata.back(), firstModule) << "every descriptor before the first module";
    ASSERT_FALSE(sceneRequests.empty());
    EXPECT_GT(sceneRequests.front(), lastModule) << "every module before the scene request";

    // The four steps, as events with their property, in order.
    ASSERT_TRUE(FenwixTest::WaitUntil([&] { return ingest_.StoredNamed("gt_launch_step").size() >= 4; },
                                      [&] { player_.Frames(1); }));
    std::vector<std::string> steps;
    for (const auto& e : ingest_.StoredNamed("gt_launch_step")) steps.push_back(e["properties"]["launch_step"]);
    EXPECT_EQ(steps, (std::vector<std::string>{"SetupLocalization", "CheckAddressablesUpdate", "AOTMetadataAssembly",
                                               "HotUpdateDlls"}));
    EXPECT_EQ(HotUpdateRuntime::LoadedModules(), std::vector<std::string>{"HotTest.Good"});
}

class BootStartUpTest : public BootLaunchFixture, public ::testing::WithParamInterface<int> {};

// Phase A with the "PreviewMode" preference as stored, then the tips the package pipeline shows
// come from the locale the start-up chose.
TEST_P(BootStartUpTest, PackagesFollowThePreviewPreferenceAndTipsComeFromTheLocale) {
    Fenwix::Package::PackageConfig::ResetForTests();
    Fenwix::Package::PackageConfigBuilder::ResetForTests();
    player_->Start();  // the stored preferences are read at the start
    Engine::PlayerPrefs::SetInt("PreviewMode", GetParam());
    EXPECT_FALSE(Fenwix::Package::PackageTips::TryGet("Hello"));
    Engine::ConsoleCapture console;
    StartBoot();
    ASSERT_TRUE(FramesUntil([&] { return console.Contains("setuplocalization setlocaleCode en"); }));
    ASSERT_TRUE(Fenwix::Package::PackageConfig::RemoteLoadPath);
    const std::string& path = *Fenwix::Package::PackageConfig::RemoteLoadPath;
    EXPECT_EQ(path.ends_with("/Preview"), GetParam() == 1) << path;
    EXPECT_EQ(Fenwix::Package::PackageTips::TryGet("Hello"), std::optional<std::string>("Hello"));
    EXPECT_TRUE(console.Contains("think prefferedServer " + ingest_.BaseUrl())) << "the channel's template, as the game ships it";
}

INSTANTIATE_TEST_SUITE_P(Boot, BootStartUpTest, ::testing::Values(0, 1));

TEST(BootAnalyticsTemplate, ByChannel) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Tav", "ThinkingAnalytics/TavThinkingAnalytics"},      {"TavAppStore", "ThinkingAnalytics/TavThinkingAnalytics"},
        {"TavSorvik", "ThinkingAnalytics/TavThinkingAnalytics"}, {"Wechat", "ThinkingAnalytics/ThinkingAnalytics"},
        {"tav", "ThinkingAnalytics/ThinkingAnalytics"},          {"", "ThinkingAnalytics/ThinkingAnalytics"},
    };
    for (const auto& [channel, path] : cases) EXPECT_EQ(HotUpdateMain::AnalyticsTemplatePath(channel), path) << channel;
}

enum class Tamper { ServedBundleChanged, CachedBundleChangedInPlace, UnsignedLocalCatalog };

class BootTamperedModuleTest : public BootLaunchFixture, public ::testing::WithParamInterface<Tamper> {};

TEST_P(BootTamperedModuleTest, NeverReachesTheLoaderAndTheLaunchGoesOn) {
    const fs::path served = Out();
    auto moduleBundle = [&]() -> fs::path {
        for (const auto& e : fs::directory_iterator(served)) {
            if (e.path().filename().string().rfind("modules_", 0) == 0) return e.path();
        }
        return {};
    };
    switch (GetParam()) {
    case Tamper::ServedBundleChanged:
        FlipByte(moduleBundle());
        ConfigureRemote();
        InitAndUpdate();
        break;
    case Tamper::CachedBundleChangedInPlace: {
        ConfigureRemote();
        InitAndUpdate();
        auto download = Engine::Content::DownloadDependenciesAsync("HotUpdateDlls");
        ASSERT_TRUE(Finish(download));
        ASSERT_TRUE(download->Succeeded()) << download->Error();
        Engine::Content::Release(download);
        const std::string name = moduleBundle().filename().string();
        bool flipped = false;
        for (const auto& e : fs::directory_iterator(Cache())) {
            if (e.path().extension() == ".bundle" && fs::file_size(e.path()) == fs::file_size(served / name)) {
                FlipByte(e.path(), kFirstEntryTime);
                flipped = true;
            }
        }
        ASSERT_TRUE(flipped);
        break;
    }
    case Tamper::UnsignedLocalCatalog: {
        Engine::ContentSettings settings;
        settings.localCatalog = (served / "catalog.json").string();
        settings.cacheFolder = Cache().string();
        Engine::Content::Configure(settings);
        auto init = Engine::Content::InitializeAsync();
        ASSERT_TRUE(Finish(init));
        ASSERT_TRUE(init->Succeeded()) << init->Error();
        Engine::Content::Release(init);
        break;
    }
    }

    Engine::ConsoleCapture console;
    Engine::Coroutine launch;
    ASSERT_TRUE(RunBoot(console, launch));
    EXPECT_TRUE(HotUpdateRuntime::LoadedModules().empty());
    EXPECT_FALSE(console.Contains("Assembly.Load ")) << "nothing reached the loader";
    EXPECT_FALSE(console.Contains("Hot-update module ")) << "not even to be refused";
    EXPECT_TRUE(console.Contains("LoadMetadataForAOTAssembly Shell OK")) << "the rest of the launch ran";
    EXPECT_TRUE(player_.Frames(3)) << "the shell keeps running";
}

INSTANTIATE_TEST_SUITE_P(Boot, BootTamperedModuleTest,
                         ::testing::Values(Tamper::ServedBundleChanged, Tamper::CachedBundleChangedInPlace,
                                           Tamper::UnsignedLocalCatalog));

} // namespace
