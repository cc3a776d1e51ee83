// The boot screen's content updater against the real content system: published sets served on
// 127.0.0.1, the screen read from a scene file, frames of the manual clock.
#include "fenwix/content/AddressablesUpdater.h"
#include "fenwix/content/IDTransformer.h"
#include "fenwix/locale/Localization.h"

#include "support/ConsoleCapture.h"
#include "support/ContentFixture.h"
#include "fenwix/engine/SceneManager.h"
#include "fenwix/engine/StartupMethods.h"
#include "fenwix/engine/content/ContentSigning.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <string>

using namespace ContentTest;
using Engine::Content;
using Engine::GameObject;
using Engine::LogType;
using Engine::Ref;
using Fenwix::Locale::Localization;
using Fault = FenwixTest::HttpTestServer::Fault;

namespace {

// The updater comes first; its references point forward into its own screen.
const char* kScreen = R"({"objects": [
  {"id": 1, "name": "Updater", "components": [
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
           {"id": 44, "type": "Fenwix.Locale.LocalizedText", "fields": {"key_": "UpdateFailed"}}]}]}
   ]}
]})";

// A local group, and one remote group of two incompressible assets.
std::string OneRemoteBlob() {
    // PublishRemoteBundleOf writes blob.bin and pad.bin and varies the length of the second. The
    // base group has no remote flag, so the data bundle is the one to download.
    return R"({"id": "demo", "groups": [
      {"name": "base", "assets": [{"key": "logo", "file": "sprites/logo.png"}]},
      {"name": "data", "remote": true, "assets": [{"key": "blob", "file": "data/blob.bin"},
                                                    {"key": "pad", "file": "data/pad.bin"}]}]})";
}

// Gives the same bytes for the same size on each run, so bundle sizes can be repeated. The bytes
// hardly compress, which keeps the size of an archive close to the size of its input.
std::string Noise(size_t size) {
    std::string out(size, '\0');
    std::uint32_t x = 987654321u;
    for (char& c : out) {
        // The product is meant to wrap at 32 bits, which is well defined for an unsigned type. The
        // top byte is used because the low bits of such a sequence repeat after a short while.
        x = x * 1664525u + 1013904223u;
        c = static_cast<char>(x >> 24);
    }
    return out;
}

// Runs the updater on the screen above with a small English table. StartCheck fills updater and
// check, so it has to come before the helpers that read them. Tests that loop over cases share one
// fixture, and therefore clear the console, zero the callback count and destroy the updater's
// object themselves.
class AddressablesUpdaterTest : public ContentFixture {
protected:
    void SetUp() override {
        ContentFixture::SetUp();
        Localization::ResetForTests();
        // The source is set before the locale code, so that the code finds its table here. Paths
        // other than the English one give nullopt. The placeholders let a test see the updater's
        // arguments in the text on screen.
        Localization::SetTableSource([](std::string_view path) -> std::optional<std::string> {
            if (path != "Locales/en.json") return std::nullopt;
            return std::string(R"({"UpdateConfirm": "Download {0} MB?", "UpdateProgress": "{0}",)"
                               R"( "UpdateFailed": "The download failed"})");
        });
        Localization::SetLocaleCode("en");
    }
    void TearDown() override {
        Localization::ResetForTests();
        ContentFixture::TearDown();
    }

    // Loads the screen and starts the check on it, as the boot sequence does.
    Ref<AddressablesUpdater> StartCheck() {
        // The file has to exist before the scene is loaded by its name.
        player_.WriteFile("scenes/Boot.json", kScreen);
        auto scene = Engine::SceneManager::LoadScene("Boot");
        // Loading needs a frame of the manual clock before its result can be read.
        player_.Frames(1);
        EXPECT_TRUE(scene->Succeeded()) << scene->Error();
        auto holder = GameObject::Find("Updater");
        // The null result stops the calling test at its ASSERT_TRUE, before it uses the updater.
        if (!holder) return nullptr;
        updater = holder->GetComponent<AddressablesUpdater>();
        // The callback only counts, so a test can tell "not called" from "called once" and from
        // "called again".
        check = updater->StartCoroutine(updater->CheckUpdate([this] { ++callbacks; }), "CheckUpdate");
        return updater;
    }
    // The end of the check is not the end of the update: the coroutine also finishes when it has
    // put up the confirmation or the retry panel. It stays tied to the first check, so after a
    // click on retry the tests wait for a panel or a log count instead.
    bool CheckEnds() { return FramesUntil([this] { return !check.IsRunning(); }); }

    // A null reference counts as not shown.
    static bool Active(const Ref<GameObject>& o) { return o && o->ActiveSelf(); }
    bool AnyPanelShown() const {
        return Active(updater->RetryCheckUpdatePanel) || Active(updater->DownloadConfirmPanel) ||
               Active(updater->DownloadProgressPanel);
    }
    // Together with RetryDownloadHidden this leaves a gap on purpose: with one of the two objects
    // shown, both return false, so a half-switched screen passes neither check.
    bool RetryDownloadShown() const {
        return std::all_of(updater->RetryDownloadShowGameObjects.begin(), updater->RetryDownloadShowGameObjects.end(),
                           [](const Ref<GameObject>& o) { return Active(o); });
    }
    bool RetryDownloadHidden() const {
        return std::none_of(updater->RetryDownloadShowGameObjects.begin(), updater->RetryDownloadShowGameObjects.end(),
                            [](const Ref<GameObject>& o) { return Active(o); });
    }
    // Reads the Text beside the LocalizedText on the same object, which is the finished sentence.
    // Args holds just the values the updater handed over, so tests compare both.
    std::string Shown(const Ref<Fenwix::Locale::LocalizedText>& info) const {
        return info->GetComponent<Engine::UI::Text>()->text();
    }
    // Builds a set whose one remote bundle is exactly `size` bytes: a large asset of noise, then
    // a small one whose length is searched (the archive grows about a byte per byte of it).
    void PublishRemoteBundleOf(std::uint64_t size) {
        WriteSource(OneRemoteBlob());
        // The blob takes all but 4096 bytes, which leaves room for the pad and for what the
        // archive adds. The size asked for must therefore be above 4096.
        TestSupport::WriteFile(Src() / "data/blob.bin", Noise(static_cast<size_t>(size) - 4096));
        // Rebuilds the set with a pad of the given length and measures the remote bundle; 0 means
        // that no bundle was found.
        auto bundleSize = [&](size_t pad) -> std::int64_t {
            TestSupport::WriteFile(Src() / "data/pad.bin", Noise(pad));
            // Bundles of earlier attempts are removed first, or the search after publishing could
            // measure an old one.
            for (const auto& file : fs::directory_iterator(Out())) {
                if (file.path().filename().string().rfind("data_", 0) == 0) fs::remove(file.path());
            }
            Publish();
            for (const auto& file : fs::directory_iterator(Out())) {
                if (file.path().filename().string().rfind("data_", 0) == 0 && file.path().extension() == ".bundle") {
                    return static_cast<std::int64_t>(fs::file_size(file.path()));
                }
            }
            return 0;
        };
        // Signed, like the gap, because a bundle that came out too large makes the correction
        // negative.
        std::int64_t pad = 1000;
        for (int attempt = 0; attempt < 40; ++attempt) {
            std::int64_t got = bundleSize(static_cast<size_t>(pad));
            std::int64_t gap = static_cast<std::int64_t>(size) - got;
            if (gap == 0) return;
            // Moves by half the gap, but by at least one byte. With a wanted size of 1572864 and
            // 1570864 reached, the gap is 2000 and the pad grows from 1000 to 2000. A gap of 1 or
            // -1 halves to 0, and without the max and min the search would stand still there.
            pad += gap > 0 ? std::max<std::int64_t>(1, gap / 2) : std::min<std::int64_t>(-1, gap / 2);
            ASSERT_GT(pad, 0);
        }
        // Reached when 40 builds did not hit the size exactly; a near miss is no use to a test
        // that compares byte counts.
        FAIL() << "no bundle of " << size << " bytes";
    }

    // Null until StartCheck has found the component in the loaded scene.
    Ref<AddressablesUpdater> updater;
    Engine::Coroutine check;
    // Counts calls across retries as well, until a test sets it back to 0.
    int callbacks = 0;
    // Listens from the fixture's construction, so the lines logged while a test prepares its
    // content are in it too until they are cleared.
    Engine::ConsoleCapture console;
};

TEST(AddressablesUpdaterFormat, FloatsHaveTwoDecimalsAPointAndNoGrouping) {
    struct Case {
        float value;
        const char* text;
    };
    // 0.125 and 0.375 are exact in binary and so are true halves at the third decimal. Rounding to
    // even would turn 0.125 into 0.12, so that row pins the direction. The last two rows are byte
    // counts turned into megabytes: 1572864 / 1048576 = 1.5.
    const Case cases[] = {
        {0.0f, "0.00"},       {1.5f, "1.50"},       {5.0f, "5.00"},
        {1234567.0f, "1234567.00"},                  // no grouping
        {2.0f / 3.0f, "0.67"}, {1.005f, "1.00"},     // 1.005f lies below 1.005
        {0.125f, "0.13"},     {0.375f, "0.38"},     // exact halves round away from zero
        {-0.125f, "-0.13"},   {1572864.0f / 1048576.0f, "1.50"},
        {static_cast<float>(5242880) * (1.0f / 1048576.0f), "5.00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AddressablesUpdater::FormatFloat(c.value), c.text) << c.value;
    }
}

// With no bytes to fetch there is nothing to confirm, so the callback has to come from the check
// coroutine itself and the player sees no panel.
TEST_F(AddressablesUpdaterTest, WithNothingToDownloadTheCallbackRunsInTheCheckAndNoPanelShows) {
    struct Case {
        const char* name;
        std::function<void()> prepare;
    };
    const Case cases[] = {
        {"no remote group",
         [this] {
             // The only group has no remote flag, so the scan finds no bundle that would have to
             // come from a server.
             WriteSource(R"({"id": "demo", "groups": [{"name": "base", "assets": [{"key": "logo", "file": "sprites/logo.png"}]}]})");
             Publish();
             ConfigureLocal();
         }},
        {"every remote bundle cached",
         [this] {
             ConfigureLocal();
             InitAndUpdate();
             auto all = Content::DownloadDependenciesAsync(RemoteBundles());
             ASSERT_TRUE(Finish(all));
             ASSERT_TRUE(all->Succeeded()) << all->Error();
             Content::Release(all);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        // Cleared after the preparation, which may run the content system and log on its own; the
        // counts below are for this check alone.
        console.Clear();
        callbacks = 0;
        ASSERT_TRUE(StartCheck());
        ASSERT_TRUE(CheckEnds());
        EXPECT_EQ(callbacks, 1);
        EXPECT_FALSE(AnyPanelShown());
        // Asked separately, because the retry objects are not among the panels that AnyPanelShown
        // looks at.
        EXPECT_TRUE(RetryDownloadHidden());
        EXPECT_TRUE(updater->RemoteBundles().empty());
        EXPECT_EQ(console.Count(LogType::Log, AddressablesUpdater::kInitializeName), 1u);
        EXPECT_EQ(console.Count(LogType::Log, AddressablesUpdater::kCheckName), 1u);
        EXPECT_EQ(console.Count(LogType::Log, AddressablesUpdater::kUpdateName), 0u);  // the shipped catalog is current
        EXPECT_EQ(console.Count(LogType::Log, "AddressablesUpdater remoteBundleCount=0 downloadMB=0.00"), 1u);
        EXPECT_EQ(console.Count(LogType::Error), 0u);
        // The next case loads the same scene again, and GameObject::Find("Updater") must not come
        // upon this one.
        Engine::DestroyImmediate(&updater->gameObject());
    }
}

// One bundle is cached beforehand and one group is local, which leaves pictures.bundle as the
// single entry of the scan. Its size is taken from the catalog, so the test does not depend on how
// large the archive turns out.
TEST_F(AddressablesUpdaterTest, TheScanCountsOnlyRemoteBundleKeysWithBytesToFetch) {
    ConfigureLocal();
    InitAndUpdate();
    // data.bundle is cached already (size 0); base.bundle is local; asset keys are not ".bundle".
    auto data = Content::DownloadDependenciesAsync("data.bundle");
    ASSERT_TRUE(Finish(data));
    ASSERT_TRUE(data->Succeeded()) << data->Error();
    Content::Release(data);
    std::vector<Engine::ResourceLocationPtr> pictures;
    ASSERT_TRUE(Content::Locate("pictures.bundle", pictures));
    const std::int64_t size = static_cast<std::int64_t>(pictures[0]->data->size);

    console.Clear();
    ASSERT_TRUE(StartCheck());
    ASSERT_TRUE(CheckEnds());
    // The check is over but the update is not: it waits for the player to confirm.
    EXPECT_EQ(callbacks, 0);
    ASSERT_EQ(updater->RemoteBundles().size(), 1u);
    EXPECT_EQ(updater->RemoteBundles()[0]->primaryKey, "pictures.bundle");
    struct Line {
        std::string text;
        size_t count;
    };
    // Uses the same float arithmetic and the same formatter as the table test above, so the text
    // can be compared exactly; 1572864 bytes would give "1.50".
    const std::string mb = AddressablesUpdater::FormatFloat(static_cast<float>(size) * (1.0f / 1048576.0f));
    // The rows with count 0 name the keys that must be passed over. The row with the bare prefix
    // has count 1, which rules out a line for a key not thought of here.
    const Line lines[] = {
        {"AddressablesUpdater removeBundle\xEF\xBC\x9A pictures.bundle", 1},  // full-width colon, then a space
        {"removeBundle\xEF\xBC\x9A data.bundle", 0},
        {"removeBundle\xEF\xBC\x9A base.bundle", 0},
        {"removeBundle\xEF\xBC\x9A hero", 0},
        {"removeBundle\xEF\xBC\x9A", 1},
        {"AddressablesUpdater remoteBundleCount=1 downloadMB=" + mb, 1},
    };
    // The texts are matched as parts of a line, which is why the rows may leave out the leading
    // name.
    for (const auto& line : lines) EXPECT_EQ(console.Count(LogType::Log, line.text), line.count) << line.text;

    EXPECT_TRUE(Active(updater->DownloadConfirmPanel));
    EXPECT_FALSE(Active(updater->RetryCheckUpdatePanel));
    EXPECT_FALSE(Active(updater->DownloadProgressPanel));
    // Args is optional and is dereferenced on the next line, so a missing value has to stop the
    // test here.
    ASSERT_TRUE(updater->DownloadConfirmInfo->Args());
    // The argument is the bare number; the unit comes from the table's "Download {0} MB?".
    EXPECT_EQ(*updater->DownloadConfirmInfo->Args(), std::vector<std::string>{mb});
    EXPECT_EQ(Shown(updater->DownloadConfirmInfo), "Download " + mb + " MB?");
}

// Needs two states of the same set: a copy of the published output plays the shipped game, and
// publishing again after a change makes the server's catalog newer than that copy.
TEST_F(AddressablesUpdaterTest, ACatalogUpdateIsLoggedWithItsIdsAndItsBundlesAreScanned) {
    // The game ships the catalog as it was; the server has a newer one.
    const fs::path shipped = dir_.path() / "shipped";
    // Has to happen before the next Publish, which writes to the same output folder.
    fs::copy(Out(), shipped, fs::copy_options::recursive);
    TestSupport::WriteFile(Src() / "data/notes.txt", "newer notes");
    Publish();
    ConfigureLocal((shipped / "catalog.json").string());

    ASSERT_TRUE(StartCheck());
    ASSERT_TRUE(CheckEnds());
    // The text after the name is the id of the updated catalog, here the "demo" of the published
    // set.
    EXPECT_EQ(console.Count(LogType::Log, std::string(AddressablesUpdater::kUpdateName) + " demo"), 1u);
    EXPECT_EQ(console.Count(LogType::Error), 0u);
    // The scan sees the new catalog: its data bundle is at its new URL.
    std::vector<std::string> urls;
    for (const auto& bundle : updater->RemoteBundles()) urls.push_back(bundle->internalId);
    std::vector<Engine::ResourceLocationPtr> data;
    // Content::Locate answers from the catalog now in use, so finding its URL in the scanned list
    // shows that the scan ran after the update.
    ASSERT_TRUE(Content::Locate("data.bundle", data));
    EXPECT_NE(std::find(urls.begin(), urls.end(), data[0]->internalId), urls.end());
    EXPECT_TRUE(fs::exists(Out() / fs::path(data[0]->internalId).filename()));
    EXPECT_TRUE(Active(updater->DownloadConfirmPanel));
}

// Every case goes through the same path: fail, fail again on retry, then succeed on a second retry
// and download. That covers the listener being replaced and not added to, and the callback
// surviving both retries.
TEST_F(AddressablesUpdaterTest, EachFailedCheckStepOffersOneRetryThatRunsTheWholeCheckAgain) {
    struct Case {
        // Also the start of the expected error line, "<operation> failed: ", which shows that the
        // intended step failed and not an earlier one.
        const char* operation;
        std::function<void()> spoil;
    };
    const Case cases[] = {
        {AddressablesUpdater::kInitializeName,
         [this] {
             // A lone brace is no complete JSON document, so the catalog cannot be read at all.
             TestSupport::WriteFile(dir_.path() / "broken/catalog.json", "{");
             ConfigureLocal((dir_.path() / "broken/catalog.json").string());
         }},
        {AddressablesUpdater::kCheckName,
         [this] {
             ConfigureRemote();
             // Without a count the fault stays until ClearFaults, so the first retry meets it as
             // well.
             server_.SetFault("/catalog.hash", Fault::Status(503));
         }},
        {AddressablesUpdater::kUpdateName,
         [this] {
             ConfigureRemote();
             // The hash is still served, so the check step gets its answer and the failure moves
             // on to fetching the catalog.
             server_.SetFault("/catalog.json", Fault::Status(503));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.operation);
        Content::ResetForTests();
        // The reset comes first and the key after it, so each case begins with a fresh content
        // system that knows the test's key.
        Content::SetPublicKey(keys_.publicHex);
        fs::remove_all(Cache());  // each case starts as a first run
        server_.ClearFaults();
        c.spoil();
        console.Clear();
        callbacks = 0;
        ASSERT_TRUE(StartCheck());
        // Someone else's listener goes too: the button has only the retry.
        updater->RetryCheckUpdateButton->onClick().AddListener([] {});
        // The extra listener was added before this point, so it is on the button when the failure
        // installs the retry.
        ASSERT_TRUE(CheckEnds());
        auto& clicks = updater->RetryCheckUpdateButton->onClick();
        EXPECT_TRUE(Active(updater->RetryCheckUpdatePanel));
        EXPECT_FALSE(Active(updater->DownloadConfirmPanel));
        EXPECT_FALSE(Active(updater->DownloadProgressPanel));
        EXPECT_EQ(clicks.ListenerCount(), 1u);
        // Counts all errors, while the next line counts those of this operation; both being 1
        // means that nothing else went wrong.
        EXPECT_EQ(console.Count(LogType::Error), 1u);
        EXPECT_EQ(console.Count(LogType::Error, std::string(c.operation) + " failed: "), 1u);

        // A second failure: still one listener, and the panel is shown again.
        ASSERT_TRUE(updater->RetryCheckUpdateButton->Click());
        // The handle kept by the fixture belongs to the first check, so the second failure is
        // recognised by its error line.
        ASSERT_TRUE(FramesUntil([&] { return console.Count(LogType::Error) == 2; }));
        // The wait ended on the log line; one more frame lets the panel and its button follow
        // before they are looked at.
        player_.Frames(1);
        EXPECT_EQ(clicks.ListenerCount(), 1u);
        EXPECT_TRUE(Active(updater->RetryCheckUpdatePanel));
        EXPECT_EQ(callbacks, 0);

        // Mended, the retry runs the whole check: the panel goes, the confirmation comes.
        server_.ClearFaults();
        // This case was broken through its configured catalog path and not through the server, so
        // clearing the faults does not mend it.
        if (std::string(c.operation) == AddressablesUpdater::kInitializeName) ConfigureLocal();
        ASSERT_TRUE(updater->RetryCheckUpdateButton->Click());
        // Checked with no frame in between: the click itself has to hide the panel.
        EXPECT_FALSE(Active(updater->RetryCheckUpdatePanel));
        ASSERT_TRUE(FramesUntil([&] { return Active(updater->DownloadConfirmPanel); }));
        EXPECT_EQ(console.Count(LogType::Error), 2u);
        EXPECT_EQ(callbacks, 0);

        // The confirmed download runs the same callback, once.
        ASSERT_TRUE(updater->DownloadConfirmButton->Click());
        ASSERT_TRUE(FramesUntil([&] { return callbacks > 0; }));
        // Two further frames give a second call the chance to show up before the count is
        // compared.
        player_.Frames(2);
        EXPECT_EQ(callbacks, 1);
        Engine::DestroyImmediate(&updater->gameObject());
    }
}

// The size is chosen for round figures: 1572864 bytes are 1.50 MB, and half of them, 786432 bytes,
// are 0.75 MB.
TEST_F(AddressablesUpdaterTest, TheConfirmedDownloadSmoothsItsBarAndEndsWithTheCallback) {
    PublishRemoteBundleOf(1572864);
    ConfigureRemote();
    ASSERT_TRUE(StartCheck());
    ASSERT_TRUE(CheckEnds());
    EXPECT_EQ(console.Count(LogType::Log, "AddressablesUpdater remoteBundleCount=1 downloadMB=1.50"), 1u);
    EXPECT_EQ(*updater->DownloadConfirmInfo->Args(), std::vector<std::string>{"1.50"});
    EXPECT_EQ(Shown(updater->DownloadConfirmInfo), "Download 1.50 MB?");

    // Half the bundle arrives and the server holds the rest; the download the button starts
    // joins the one already running, so its first status read reports half.
    const std::string path = BundlePath("data.bundle");
    server_.SetFault(path, Fault::StallMidBody(std::chrono::milliseconds(1500), 1));
    auto early = Content::DownloadDependenciesAsync(updater->RemoteBundles());
    // Waits for exactly half, because the values checked right after the click depend on what the
    // first status read reports.
    ASSERT_TRUE(FramesUntil([&] { return early->GetDownloadStatus().downloadedBytes == 786432; }));
    ASSERT_TRUE(updater->DownloadConfirmButton->Click());
    EXPECT_FALSE(Active(updater->DownloadConfirmPanel));
    EXPECT_TRUE(Active(updater->DownloadProgressPanel));
    // The bytes stand at 0.5 but the bar at 0.025, a twentieth of that, so the bar does not jump
    // to the real progress. The 2.5 percent appear as "2%".
    EXPECT_FLOAT_EQ(updater->DownloadProgressSlider->Value(), 0.025f);
    EXPECT_EQ(updater->DownloadProgressText->text(), "2%");
    // The figures in the text follow the bytes and are not smoothed: 786432 / 1048576 = 0.75.
    EXPECT_EQ(*updater->DownloadProgressInfo->Args(), std::vector<std::string>{"0.75MB/1.50MB"});
    EXPECT_EQ(Shown(updater->DownloadProgressInfo), "0.75MB/1.50MB");

    // Frame by frame the bar only moves forward and lags behind the bytes.
    float last = updater->DownloadProgressSlider->Value();
    bool forward = true;
    ASSERT_TRUE(FramesUntil([&] {
        float now = updater->DownloadProgressSlider->Value();
        // Once false it stays false, so one step back in any frame fails the test at the end. The
        // bar must also stay below 1 in the frame in which the callback is first seen.
        forward = forward && now >= last && now < 1.0f;
        last = now;
        return callbacks > 0;
    }));
    EXPECT_TRUE(forward);
    EXPECT_EQ(callbacks, 1);
    EXPECT_EQ(console.Count(LogType::Log, std::string(AddressablesUpdater::kDownloadName) + " Success"), 1u);
    // The updater's whole object is switched off at the end, and its progress panel is checked for
    // itself as well.
    EXPECT_FALSE(updater->gameObject().ActiveSelf());
    EXPECT_FALSE(Active(updater->DownloadProgressPanel));
    EXPECT_EQ(console.Count(LogType::Error), 0u);
    // The early handle is kept until here, so the shared download is not given up while the
    // updater still uses it.
    Content::Release(early);
}

// Checks that a failure keeps the scanned list and that the retry downloads from it with the bar
// back at zero.
TEST_F(AddressablesUpdaterTest, AFailedDownloadShowsTheRetryObjectsAndTheRetryStartsAgainFromZero) {
    ConfigureLocal();
    ASSERT_TRUE(StartCheck());
    ASSERT_TRUE(CheckEnds());
    // A copy, so it can be compared with the updater's own list after the failure.
    const auto list = updater->RemoteBundles();
    ASSERT_EQ(list.size(), 2u);
    // Both fail once, so the retry finds nothing cached (a cached bundle would count as
    // downloaded in its first status read).
    const std::string path = BundlePath("data.bundle");
    server_.SetFault(path, Fault::Status(404, 1));
    server_.SetFault(BundlePath("pictures.bundle"), Fault::Status(404, 1));

    ASSERT_TRUE(updater->DownloadConfirmButton->Click());
    EXPECT_TRUE(RetryDownloadHidden());
    ASSERT_TRUE(FramesUntil([&] { return RetryDownloadShown(); }));
    EXPECT_TRUE(Active(updater->DownloadProgressPanel));  // with its last values
    // Two bundles failed, yet the download is reported as a whole with a single error line.
    EXPECT_EQ(console.Count(LogType::Error), 1u);
    EXPECT_EQ(console.Count(LogType::Error, std::string(AddressablesUpdater::kDownloadName) + " failed: Download of "), 1u);
    // The list must outlast the failure, since the retry has no new check to fill it.
    EXPECT_EQ(updater->RemoteBundles(), list);
    EXPECT_EQ(callbacks, 0);

    // A request still running could put a bundle into the cache after the next check and give the
    // retry a head start.
    ASSERT_TRUE(FramesUntil([] { return Content::PendingCount() == 0; }));
    ASSERT_TRUE(CacheBundles().empty());
    // The retry hides the retry objects and starts from an empty bar.
    updater->DownloadProgressSlider->SetValue(0.5f);
    updater->DownloadProgressText->SetText("50%");
    ASSERT_TRUE(updater->RetryDownloadButton->Click());
    EXPECT_TRUE(RetryDownloadHidden());
    EXPECT_EQ(updater->DownloadProgressSlider->Value(), 0.0f);
    EXPECT_EQ(updater->DownloadProgressText->text(), "0%");
    ASSERT_TRUE(FramesUntil([&] { return callbacks > 0; }));
    EXPECT_EQ(callbacks, 1);
    // One request that got the 404 and one from the retry.
    EXPECT_EQ(server_.RequestCount(path), 2);
    EXPECT_EQ(console.Count(LogType::Error), 1u);
}

// Runs one altered catalog twice, with the id rule and without it. The second pass shows that it
// is the rule that makes the download work, and not a server that accepts backslashes.
TEST_F(AddressablesUpdaterTest, ACatalogWithBackslashesInItsBundleUrlsIsServedThroughTheIdRule) {
    // The catalog as a Windows build machine might write it, signed again.
    const std::string json = TestSupport::ReadFile(Out() / "catalog.json");
    const std::string host = "127.0.0.1:" + std::to_string(server_.Port());
    std::string spoilt;
    // Copies the text up to each "host/", writes the host with backslashes in place of the slash,
    // and goes on behind it. After the last match the rest is appended and the loop ends.
    for (size_t at = 0;;) {
        size_t next = json.find(host + "/", at);
        spoilt += json.substr(at, next == std::string::npos ? std::string::npos : next - at);
        if (next == std::string::npos) break;
        // The literal puts two backslash characters into the file, which a JSON reader turns into
        // one.
        spoilt += host + "\\\\";  // JSON for two backslashes
        at = next + host.size() + 1;
    }
    // If the catalog named the host nowhere, nothing would have been replaced and both passes
    // would prove nothing.
    ASSERT_NE(spoilt, json);
    TestSupport::WriteFile(Out() / "catalog.json", spoilt);
    // Hash and signature are made from the altered text. With the old ones the catalog would no
    // longer match them, and the test would end before it reached a bundle.
    TestSupport::WriteFile(Out() / "catalog.hash", Engine::ContentSigning::Sha256Hex(spoilt) + "\n");
    TestSupport::WriteFile(Out() / "catalog.sig", Engine::ContentSigning::Sign(keys_.privatePem, spoilt) + "\n");

    for (bool rule : {true, false}) {
        SCOPED_TRACE(rule ? "with the rule" : "without it");
        Content::ResetForTests();
        Content::SetPublicKey(keys_.publicHex);
        fs::remove_all(Cache());
        ConfigureRemote();
        callbacks = 0;
        console.Clear();
        ASSERT_TRUE(StartCheck());  // the first starts the player, which puts the rule in force
        // An empty transform leaves the ids as the catalog has them. It has to come after
        // StartCheck, or the start of the player would put the rule back.
        if (!rule) Content::SetInternalIdTransform({});
        ASSERT_TRUE(CheckEnds());
        ASSERT_EQ(updater->RemoteBundles().size(), 2u);
        // The scanned locations keep their backslashes even with the rule in force, so the change
        // is made when an id is used and not in the list.
        EXPECT_NE(updater->RemoteBundles()[0]->internalId.find('\\'), std::string::npos);
        ASSERT_TRUE(updater->DownloadConfirmButton->Click());
        // Accepts either outcome, so the pass without the rule ends at its failure and does not
        // wait for a callback that will not come.
        ASSERT_TRUE(FramesUntil([&] { return callbacks > 0 || RetryDownloadShown(); }));
        EXPECT_EQ(callbacks, rule ? 1 : 0);
        EXPECT_EQ(console.Count(LogType::Error), rule ? 0u : 1u);
        Engine::DestroyImmediate(&updater->gameObject());
    }
}

TEST(AddressablesUpdaterIds, RemoteBundleIdsLoseTheirBackslashesAndNothingElseChanges) {
    struct Case {
        Engine::ResourceType type;
        const char* id;
        const char* transformed;
    };
    // The id changes only when the type is Bundle and the text begins with a lower-case "http".
    // The local path, the file URL and the upper-case scheme each miss the second condition, the
    // sprite misses the first, and the bytes miss both.
    const Case cases[] = {
        {Engine::ResourceType::Bundle, "http://cdn.example\\demo\\data.bundle", "http://cdn.example/demo/data.bundle"},
        {Engine::ResourceType::Bundle, "https:\\\\cdn.example\\a.bundle", "https://cdn.example/a.bundle"},
        {Engine::ResourceType::Bundle, "http://cdn.example/plain.bundle", "http://cdn.example/plain.bundle"},
        {Engine::ResourceType::Bundle, "C:\\content\\base.bundle", "C:\\content\\base.bundle"},
        {Engine::ResourceType::Bundle, "file://c\\base.bundle", "file://c\\base.bundle"},
        {Engine::ResourceType::Bundle, "HTTP://cdn.example\\a.bundle", "HTTP://cdn.example\\a.bundle"},
        {Engine::ResourceType::Sprite, "http://cdn.example\\hero.png", "http://cdn.example\\hero.png"},
        {Engine::ResourceType::Bytes, "data\\blob.bin", "data\\blob.bin"},
    };
    for (const auto& c : cases) {
        // Only the id and the type are filled in, as these are what the rows vary.
        Engine::ResourceLocation location;
        location.internalId = c.id;
        location.resourceType = c.type;
        EXPECT_EQ(IDTransformer::MyCustomTransform(location), c.transformed) << c.id;
    }
}

// Looks at the same id before and after a player starts, so the change can be put down to the
// start-up method.
TEST(AddressablesUpdaterIds, TheRuleIsInForceOnceThePlayerHasStarted) {
    Content::ResetForTests();
    // The method must be listed before a player exists, since the start is what runs it.
    auto names = Engine::StartupMethods::Names();
    EXPECT_NE(std::find(names.begin(), names.end(), "IDTransformer::SetInternalIdTransform"), names.end());
    Engine::ResourceLocation location;
    location.internalId = "http://cdn.example\\a.bundle";
    location.resourceType = Engine::ResourceType::Bundle;
    // Nothing has started yet, so the id comes back unchanged.
    EXPECT_EQ(Content::TransformInternalId(location), "http://cdn.example\\a.bundle");
    {
        Engine::TestPlayer player;
        player.Frames(1);
        EXPECT_EQ(Content::TransformInternalId(location), "http://cdn.example/a.bundle");
    }
    // Takes the rule out again, so later tests in this process start without it.
    Content::ResetForTests();
}

} // namespace
