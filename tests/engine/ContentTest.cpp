// Catalogs, signatures, loads by key, label and reference, scenes and handles.
#include "ContentFixture.h"

#include "fenwix/engine/GameObject.h"
#include "fenwix/engine/Routine.h"
#include "fenwix/engine/content/ContentSigning.h"

#include "support/ConsoleCapture.h"

#include <nlohmann/json.hpp>

#include <map>

using namespace ContentTest;
using Engine::Content;

namespace {

// Takes the content system through signing, catalog checks and updates, loads by key, label and
// reference, scenes, handle lifetime and use from a routine. The fixture publishes a signed set
// into a build folder that the test server hands out; a test configures the remote catalog or the
// local one, initialises, and then starts operations that move on as frames run. Finish runs
// frames until an operation is done, its result or error is read, and the handle is then released.
// Refused updates are shown by publishing a second set and checking that the first catalog stays
// in force.
class ContentSystemTest : public ContentFixture {
protected:
    // The local catalog shipped with the game (the build folder itself), updated from the server.
    void ConfigureLocal() {
        Engine::ContentSettings settings;
        // This names just a local catalog and the cache folder. Bundles listed in that catalog can
        // still live on the server, as pictures.bundle does.
        settings.localCatalog = (Out() / "catalog.json").string();
        settings.cacheFolder = Cache().string();
        Content::Configure(settings);
    }
};

// Verify answers with a text, not a bool. The first call is the matching combination; the ones
// after it change the message, the key or the signature, one at a time, and must give a different
// answer. A signature is itself text, 128 hex digits long.
TEST(ContentSigningTest, ASignatureHoldsForItsBytesAndKeyOnly) {
    auto keys = Engine::ContentSigning::GenerateKeyPair();
    auto other = Engine::ContentSigning::GenerateKeyPair();
    std::string sig = Engine::ContentSigning::Sign(keys.privatePem, "catalog bytes");
    EXPECT_EQ(sig.size(), 128u);
    EXPECT_EQ(Engine::ContentSigning::PublicKeyOf(keys.privatePem), keys.publicHex);
    EXPECT_EQ(Engine::ContentSigning::Verify(keys.publicHex, "catalog bytes", sig), "");
    EXPECT_NE(Engine::ContentSigning::Verify(keys.publicHex, "catalog bytez", sig), "");
    EXPECT_NE(Engine::ContentSigning::Verify(other.publicHex, "catalog bytes", sig), "");
    EXPECT_NE(Engine::ContentSigning::Verify(keys.publicHex, "catalog bytes", ""), "");
    EXPECT_NE(Engine::ContentSigning::Verify(keys.publicHex, "catalog bytes", "zz"), "");
}

TEST_F(ContentSystemTest, TheCheckListsTheCatalogOnlyWhileItsHashDiffers) {
    ConfigureRemote();
    auto init = Content::InitializeAsync();
    ASSERT_TRUE(Finish(init));
    // With nothing cached, initialise has no catalog to offer and gives no locators; the catalog
    // comes in through check and update.
    EXPECT_TRUE(init->Result().empty());
    Content::Release(init);
    auto check = Content::CheckForCatalogUpdates();
    ASSERT_TRUE(Finish(check));
    // No catalog has been read yet, so the check lists it as remote. Once loaded, its locator goes
    // by the catalog's own id, demo.
    EXPECT_EQ(check->Result(), std::vector<std::string>{"remote"});
    Content::Release(check);
    InitAndUpdate();
    ASSERT_EQ(Content::ResourceLocators().size(), 1u);
    EXPECT_EQ(Content::ResourceLocators()[0]->LocatorId(), "demo");
    auto again = Content::CheckForCatalogUpdates();
    ASSERT_TRUE(Finish(again));
    // An empty list could also be what a failed check leaves, so success is asked for separately.
    EXPECT_TRUE(again->Succeeded());
    EXPECT_TRUE(again->Result().empty());
    Content::Release(again);
}

// One way to make a published set unacceptable, with the text the update must then fail with. name
// becomes the test's suffix.
struct SignatureCase {
    const char* name;
    // Gets the fixture and the build folder, so that a case can publish again, change the
    // published files or change the configured key.
    std::function<void(ContentFixture&, const fs::path& out)> spoil;
    const char* error;
};

class ContentSignatureTest : public ContentSystemTest, public ::testing::WithParamInterface<SignatureCase> {
public:
    // Publishes the same set signed with a private key that does not belong to the configured
    // public key, so the signature is well formed but does not match. The cast holds because the
    // test passes *this, whose class derives from ContentSignatureTest.
    static void WrongKey(ContentFixture& f, const fs::path&) {
        auto other = Engine::ContentSigning::GenerateKeyPair();
        static_cast<ContentSignatureTest&>(f).Publish(other.privatePem);
    }
};

TEST_P(ContentSignatureTest, ARefusedCatalogFailsTheUpdateAndTheCachedOneStaysInForce) {
    ConfigureRemote();
    InitAndUpdate();
    // Hash and file bytes of the accepted catalog are noted before the second set goes out; the
    // failed update must leave both as they are.
    const std::string acceptedHash = Content::ResourceLocators()[0]->Hash();
    const std::string cached = TestSupport::ReadFile(Cache() / "catalog.json");

    // A new set is published, and its signature is wrong.
    WriteSource(std::string(kDescription).replace(std::string(kDescription).find("\"demo\""), 6, "\"demo2\""));
    // The id was changed from demo to demo2 (the 6 counts the quotes too), which gives the new
    // catalog another hash. With the old hash the check would list nothing and there would be no
    // update to refuse.
    Publish();
    GetParam().spoil(*this, Out());

    auto check = Content::CheckForCatalogUpdates();
    ASSERT_TRUE(Finish(check));
    // The check still lists the spoiled catalog, since its hash differs; refusing the signature is
    // left to the update.
    ASSERT_EQ(check->Result().size(), 1u);
    auto update = Content::UpdateCatalogs(check->Result());
    // Released after its result has been handed to the update, because the result goes with the
    // handle.
    Content::Release(check);
    ASSERT_TRUE(Finish(update));
    EXPECT_EQ(update->Status(), Engine::OperationStatus::Failed);
    EXPECT_NE(update->Error().find(GetParam().error), std::string::npos) << update->Error();
    Content::Release(update);
    EXPECT_EQ(Content::ResourceLocators()[0]->Hash(), acceptedHash);
    EXPECT_EQ(TestSupport::ReadFile(Cache() / "catalog.json"), cached);

    // The next start still takes the accepted catalog.
    Content::ResetForTests();
    // The NoPublicKey case replaced the key, so the real one is set again for the restart in each
    // case.
    Content::SetPublicKey(keys_.publicHex);
    ConfigureRemote();
    auto init = Content::InitializeAsync();
    ASSERT_TRUE(Finish(init));
    // A first start ends with no locator; here the cache holds an accepted catalog, so initialise
    // gives one without an update.
    ASSERT_EQ(init->Result().size(), 1u);
    EXPECT_EQ(init->Result()[0]->Hash(), acceptedHash);
    Content::Release(init);
}

// WrongKey leaves a well-formed signature, Missing deletes the file and Garbage fills it with text
// that is not hex. The differing error texts show that each case is refused for its own reason and
// not by one general failure.
INSTANTIATE_TEST_SUITE_P(
    Signatures, ContentSignatureTest,
    ::testing::Values(
        SignatureCase{"WrongKey", &ContentSignatureTest::WrongKey, "signature does not match"},
        SignatureCase{"Missing", [](ContentFixture&, const fs::path& out) { fs::remove(out / "catalog.sig"); },
                      "signature is missing"},
        SignatureCase{"Garbage", [](ContentFixture&, const fs::path& out) { TestSupport::WriteFile(out / "catalog.sig", "not hex\n"); },
                      "not 128 hex digits"},
        SignatureCase{"NoPublicKey", [](ContentFixture&, const fs::path&) { Content::SetPublicKey(""); },
                      "no public key is configured"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ContentSystemTest, ACatalogThatDoesNotMatchItsHashIsRefused) {
    ConfigureRemote();
    InitAndUpdate();
    auto json = TestSupport::ReadFile(Out() / "catalog.json");
    WriteSource(std::string(kDescription).replace(std::string(kDescription).find("\"demo\""), 6, "\"demo3\""));
    Publish();
    // A trailing space keeps the JSON valid but changes its bytes, so they no longer fit the
    // published hash. The new id is demo3, so the locator's id at the end would give away a
    // catalog taken by mistake.
    TestSupport::WriteFile(Out() / "catalog.json", TestSupport::ReadFile(Out() / "catalog.json") + " ");
    // Updates by the id of the loaded catalog, with no check before it.
    auto update = Content::UpdateCatalogs({"demo"});
    ASSERT_TRUE(Finish(update));
    EXPECT_NE(update->Error().find("does not match its hash"), std::string::npos) << update->Error();
    Content::Release(update);
    EXPECT_EQ(Content::ResourceLocators()[0]->LocatorId(), "demo");
}

TEST_F(ContentSystemTest, LocateGivesEveryLocationWithItsTypeSizeAndDependencies) {
    ConfigureLocal();
    auto init = Content::InitializeAsync();
    ASSERT_TRUE(Finish(init));
    ASSERT_TRUE(init->Succeeded()) << init->Error();
    Content::Release(init);
    std::vector<Engine::ResourceLocationPtr> found;
    ASSERT_TRUE(Content::Locate("pictures.bundle", found));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]->resourceType, Engine::ResourceType::Bundle);
    // The catalog comes from disk, yet this bundle's id is an address on the server. rfind with
    // position 0 tests that the id starts with it.
    EXPECT_EQ(found[0]->internalId.rfind(server_.BaseUrl() + "/pictures_", 0), 0u) << found[0]->internalId;
    ASSERT_TRUE(found[0]->data);
    EXPECT_GT(Content::GetDownloadSize(found[0]), 0);
    ASSERT_TRUE(Content::Locate("base.bundle", found));
    EXPECT_EQ(Content::GetDownloadSize(found[0]), 0);  // local
    ASSERT_TRUE(Content::Locate("atlas", found));
    EXPECT_EQ(found[0]->resourceType, Engine::ResourceType::Sprite);
    ASSERT_EQ(found[0]->dependencies.size(), 1u);
    EXPECT_EQ(found[0]->dependencies[0]->primaryKey, "pictures.bundle");
    // A miss must also empty the output: found still holds the atlas location from the call
    // before.
    EXPECT_FALSE(Content::Locate("nothing", found));
    EXPECT_TRUE(found.empty());
}

TEST_F(ContentSystemTest, LoadsByKeyDeliverEachTypeAndSubSprite) {
    ConfigureLocal();
    InitAndUpdate();
    struct Case {
        std::string key, sub, name;
        int x, width, height;
    };
    // A sprite in a sheet can be asked for in two ways, as atlas[right] in the key or with its
    // name as a second argument. In the atlas, left covers columns 0 to 15, so right starts at x
    // 16; logo and hero are whole pictures and start at 0.
    for (const auto& c : {Case{"logo", "", "logo", 0, 8, 8}, Case{"hero", "", "hero", 0, 16, 24},
                          Case{"atlas[right]", "", "right", 16, 16, 16}, Case{"atlas", "left", "left", 0, 16, 16}}) {
        SCOPED_TRACE(c.key + "/" + c.sub);
        auto load = c.sub.empty() ? Content::LoadSpriteAsync(c.key) : Content::LoadSpriteAsync(c.key, c.sub);
        ASSERT_TRUE(Finish(load));
        ASSERT_TRUE(load->Succeeded()) << load->Error();
        EXPECT_EQ(load->Result().name, c.name);
        EXPECT_EQ(load->Result().x, c.x);
        EXPECT_EQ(load->Result().width, c.width);
        EXPECT_EQ(load->Result().height, c.height);
        ASSERT_TRUE(load->Result().texture);
        // A PNG file carries the letters PNG in its bytes 1 to 3, after one byte that is not text.
        // Finding them shows that the texture holds the encoded file and not decoded pixels.
        EXPECT_EQ(load->Result().texture->encoded.substr(1, 3), "PNG");
        Content::Release(load);
    }
    auto text = Content::LoadAssetAsync("notes");
    ASSERT_TRUE(Finish(text));
    ASSERT_TRUE(text->Succeeded()) << text->Error();
    EXPECT_EQ(text->Result()->type, Engine::ResourceType::Text);
    EXPECT_EQ(text->Result()->bytes, "hello notes");
    Content::Release(text);

    struct Bad {
        std::string key, error;
    };
    // Three different failures: a key that is in no catalog, a known sheet without that sprite,
    // and an asset of another type. Each must name its cause.
    for (const auto& bad : {Bad{"missing", "No asset for key missing"}, Bad{"atlas[middle]", "has no sprite middle"},
                            Bad{"blob", "not a sprite"}}) {
        auto load = Content::LoadSpriteAsync(bad.key);
        ASSERT_TRUE(Finish(load));
        EXPECT_EQ(load->Status(), Engine::OperationStatus::Failed);
        EXPECT_NE(load->Error().find(bad.error), std::string::npos) << load->Error();
        Content::Release(load);
    }
}

TEST_F(ContentSystemTest, AReleasedHandlesLateCompletionNeverReachesItsSubscriber) {
    ConfigureRemote();
    InitAndUpdate();
    // The bundle comes slowly, so the load is still running when it is released.
    std::vector<Engine::ResourceLocationPtr> found;
    ASSERT_TRUE(Content::Locate("pictures.bundle", found));
    server_.SetFault("/" + fs::path(found[0]->internalId).filename().string(),
                     FenwixTest::HttpTestServer::Fault::Trickle(64, std::chrono::milliseconds(5)));
    int reached = 0;
    // This load and the one below both need pictures.bundle, so releasing one must not take the
    // download away from the other.
    auto released = Content::LoadSpriteAsync("hero");
    released->Subscribe([&](Engine::ContentOperationBase&) { ++reached; });
    auto kept = Content::LoadSpriteAsync("atlas[left]");
    int keptReached = 0;
    // The detached handler counts into reached, which must stay 0, while the one after it counts
    // separately and shows that kept still calls its remaining handlers.
    int detached = kept->Subscribe([&](Engine::ContentOperationBase&) { ++reached; });
    kept->Subscribe([&](Engine::ContentOperationBase&) { ++keptReached; });
    kept->Unsubscribe(detached);
    player_.Frames(2);
    // Guards the test's own premise: had the load finished within these two frames, the release
    // would no longer come before completion.
    ASSERT_FALSE(released->IsDone());
    Content::Release(released);
    EXPECT_FALSE(released->IsValid());
    ASSERT_TRUE(Finish(kept));
    EXPECT_TRUE(kept->Succeeded()) << kept->Error();
    // Runs on until the released load's work has ended as well, so a late call to its subscriber
    // would have happened before reached is checked.
    ASSERT_TRUE(FramesUntil([] { return Content::PendingCount() == 0; }));
    EXPECT_EQ(reached, 0);
    EXPECT_EQ(keptReached, 1);
    // On a released handle Subscribe registers nothing: it returns 0 and does not call the
    // handler.
    EXPECT_EQ(released->Subscribe([&](Engine::ContentOperationBase&) { ++reached; }), 0);
    EXPECT_EQ(reached, 0);
    Content::Release(kept);
}

TEST_F(ContentSystemTest, AHandleHeldTwiceStaysValidUntilItsSecondRelease) {
    ConfigureLocal();
    InitAndUpdate();
    auto load = Content::LoadSpriteAsync("logo");
    ASSERT_TRUE(Finish(load));
    // The load starts with one reference and Acquire makes it two. The first release leaves one,
    // so the result can still be read; the second leaves none, and a third must not take the count
    // below 0.
    load->Acquire();
    Content::Release(load);
    EXPECT_TRUE(load->IsValid());
    EXPECT_EQ(load->Result().name, "logo");
    Content::Release(load);
    EXPECT_FALSE(load->IsValid());
    Content::Release(load);  // once more: ignored
    EXPECT_EQ(load->ReferenceCount(), 0);
}

TEST_F(ContentSystemTest, AHandlerMayDetachOrReleaseAndTheHandlersAfterItAreNotCalled) {
    ConfigureLocal();
    InitAndUpdate();
    std::vector<std::string> calls;
    auto load = Content::LoadSpriteAsync("logo");
    int second = 0;
    // second gets its value after this handler is registered. It is captured by reference and read
    // when the load completes, by which time it holds the id to remove.
    load->Subscribe([&](Engine::ContentOperationBase& op) {
        calls.push_back("first");
        op.Unsubscribe(second);
    });
    second = load->Subscribe([&](Engine::ContentOperationBase&) { calls.push_back("second"); });
    // Gives up the last reference in the middle of the calls. The handle is invalid from then on,
    // so fourth must not run although it was never unsubscribed.
    load->Subscribe([&](Engine::ContentOperationBase&) {
        calls.push_back("third");
        Content::Release(load);
    });
    load->Subscribe([&](Engine::ContentOperationBase&) { calls.push_back("fourth"); });
    ASSERT_TRUE(Finish(load));
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "third"}));
    EXPECT_FALSE(load->IsValid());
}

TEST_F(ContentSystemTest, LoadByLabelDeliversEveryAssetOnce) {
    ConfigureRemote();
    InitAndUpdate();
    std::map<std::string, int> delivered;
    // Counts deliveries by key: an asset delivered twice would show as 2, and one left out would
    // be missing from the map.
    auto load = Content::LoadAssetsAsync("all", [&](const Engine::AssetPtr& asset) { ++delivered[asset->key]; });
    ASSERT_TRUE(Finish(load));
    ASSERT_TRUE(load->Succeeded()) << load->Error();
    EXPECT_EQ(delivered, (std::map<std::string, int>{{"atlas", 1}, {"blob", 1}, {"hero", 1}, {"notes", 1}}));
    EXPECT_EQ(load->Result().size(), 4u);
    Content::Release(load);

    // A callback that throws is logged; the others still come.
    Engine::ConsoleCapture console;
    int count = 0;
    // Both assets under this label make the callback throw, so two calls and two logged errors are
    // expected, and the operation still succeeds.
    auto throwing = Content::LoadAssetsAsync("pictures", [&](const Engine::AssetPtr&) {
        ++count;
        throw std::runtime_error("boom");
    });
    ASSERT_TRUE(Finish(throwing));
    EXPECT_TRUE(throwing->Succeeded());
    EXPECT_EQ(count, 2);
    EXPECT_EQ(console.Count(Engine::LogType::Error, "boom"), 2u);
    Content::Release(throwing);
}

TEST_F(ContentSystemTest, AReferenceLoadsItsSubObjectAndReleasesItsOwnHandle) {
    ConfigureRemote();
    InitAndUpdate();
    auto ref = Engine::AssetReference::FromJson(nlohmann::json{{"key", "atlas"}, {"subObject", "left"}});
    EXPECT_TRUE(ref.RuntimeKeyIsValid());
    // Replaces the name left from the JSON before the load starts, so the sprite that comes back
    // must be right.
    ref.SetSubObjectName("right");
    auto load = ref.LoadSpriteAsync();
    ASSERT_TRUE(Finish(load));
    ASSERT_TRUE(load->Succeeded()) << load->Error();
    EXPECT_EQ(load->Result().name, "right");
    EXPECT_TRUE(ref.IsValid());
    // A reference holds one load at a time. The second call still returns an operation, which
    // fails with the reason, and releasing that one must not touch the first.
    auto second = ref.LoadSpriteAsync();
    ASSERT_TRUE(Finish(second));
    EXPECT_NE(second->Error().find("already holds a load"), std::string::npos);
    Content::Release(second);
    // Gives back the reference's own handle, which is the one load points to; that is why the test
    // does not release load itself.
    ref.ReleaseAsset();
    EXPECT_FALSE(ref.IsValid());
    EXPECT_FALSE(load->IsValid());
    // A JSON null gives a reference without a valid key, while a number is refused with an
    // exception.
    EXPECT_FALSE(Engine::AssetReference::FromJson(nullptr).RuntimeKeyIsValid());
    EXPECT_THROW(Engine::AssetReference::FromJson(3), std::invalid_argument);
}

TEST_F(ContentSystemTest, ASceneLoadsFromContentAdditivelyAndWhenActivated) {
    ConfigureRemote();
    InitAndUpdate();
    auto scene = Content::LoadSceneAsync("level", Engine::LoadSceneMode::Additive, /*activateOnLoad=*/false);
    // With activateOnLoad false the operation finishes and succeeds before the scene's objects
    // exist, so LevelRoot must not be found until Activate has been called.
    ASSERT_TRUE(Finish(scene));
    ASSERT_TRUE(scene->Succeeded()) << scene->Error();
    EXPECT_FALSE(Engine::GameObject::Find("LevelRoot"));
    scene->Result().Activate();
    // Activation is an operation of its own that needs frames to finish, so its end and its
    // success are checked apart from those of the load.
    ASSERT_TRUE(FramesUntil([&] { return scene->Result().operation->IsDone(); }));
    ASSERT_TRUE(scene->Result().operation->Succeeded()) << scene->Result().operation->Error();
    player_.Frames(1);
    EXPECT_TRUE(Engine::GameObject::Find("LevelRoot"));
    // The scene is named after its file, Level.scene, and not after the key level it was loaded
    // by.
    EXPECT_EQ(scene->Result().GetScene().Name(), "Level.scene");
    Content::Release(scene);
}

TEST_F(ContentSystemTest, ErrorsOfTheHookAndOfHandlersStayInsideTheirOperation) {
    ConfigureRemote();
    InitAndUpdate();
    Engine::ConsoleCapture console;
    Content::SetInternalIdTransform([](const Engine::ResourceLocation&) -> std::string { throw std::runtime_error("bad hook"); });
    auto load = Content::LoadAssetAsync("notes");
    load->Subscribe([](Engine::ContentOperationBase&) { throw std::runtime_error("bad handler"); });
    ASSERT_TRUE(Finish(load));
    // The hook's failure falls back to the id as the catalog gives it.
    EXPECT_TRUE(load->Succeeded()) << load->Error();
    // At least one, because the hook may be asked more than once during a load; the handler is
    // called once on completion, so its count is exact.
    EXPECT_GE(console.Count(Engine::LogType::Error, "bad hook"), 1u);
    EXPECT_EQ(console.Count(Engine::LogType::Error, "bad handler"), 1u);
    Content::Release(load);
}

// The updater's sequence as a routine: each content operation waited for with co_yield.
Engine::Routine UpdateAndLoad(std::vector<std::string>* steps) {
    // Goes through initialise, check, update, download and load in this order, each building on
    // what the one before put in place. A handle is released after its result or error has been
    // read.
    auto init = Content::InitializeAsync();
    co_yield init;
    steps->push_back(init->DebugName() + (init->Succeeded() ? " ok" : " " + init->Error()));
    Content::Release(init);
    auto check = Content::CheckForCatalogUpdates();
    co_yield check;
    // Copies the ids out first, because the check's result is gone once its handle is released.
    auto ids = check->Result();
    Content::Release(check);
    auto update = Content::UpdateCatalogs(ids);
    co_yield update;
    steps->push_back(update->DebugName() + (update->Succeeded() ? " ok" : " " + update->Error()));
    Content::Release(update);
    std::vector<Engine::ResourceLocationPtr> bundles;
    for (const auto& locator : Content::ResourceLocators()) {
        for (const auto& key : locator->Keys()) {
            std::vector<Engine::ResourceLocationPtr> found;
            // The ending of the key picks the bundles out of the locator's keys. found is made
            // anew for each key, so earlier finds are not added twice.
            if (key.ends_with(".bundle") && locator->Locate(key, found)) bundles.insert(bundles.end(), found.begin(), found.end());
        }
    }
    auto download = Content::DownloadDependenciesAsync(bundles);
    // Waits by looking once a frame instead of yielding the operation, as a caller that shows
    // progress would; both ways must work.
    while (!download->IsDone()) {
        co_yield Engine::NextFrame{};
    }
    steps->push_back(download->DebugName() + (download->Succeeded() ? " ok" : " " + download->Error()));
    Content::Release(download);
    auto sprite = Content::LoadSpriteAsync("atlas[left]");
    co_yield sprite;
    steps->push_back("sprite " + sprite->Result().name);
    Content::Release(sprite);
}

TEST_F(ContentSystemTest, ARoutineWaitsForEachOperation) {
    ConfigureRemote();
    auto host = Engine::GameObject::Create("Updater")->AddComponent<Engine::MonoBehaviour>();
    std::vector<std::string> steps;
    host->StartCoroutine(UpdateAndLoad(&steps));
    // The routine writes through the pointer, so steps has to outlive it. Five operations give
    // four entries, since the check adds none, and the fourth is the routine's last.
    ASSERT_TRUE(FramesUntil([&] { return steps.size() == 4; }));
    EXPECT_EQ(steps, (std::vector<std::string>{"InitializeAsync ok", "UpdateCatalogs ok", "DownloadDependenciesAsync ok",
                                               "sprite left"}));
}

TEST_F(ContentSystemTest, ABrokenLocalCatalogFailsInitialiseWithItsReason) {
    // The JSON itself is well formed; the sha256 value is what must be refused, as it is a path
    // and not a hash. Cached bundles are named after this value, so it has to be checked when the
    // catalog is read.
    TestSupport::WriteFile(Out() / "catalog.json", R"({"format": "fenwix-content-catalog", "version": 1, "id": "x",
        "bundles": [{"key": "a.bundle", "internalId": "a.bundle", "size": 1, "sha256": "../../etc"}]})");
    ConfigureLocal();
    auto init = Content::InitializeAsync();
    ASSERT_TRUE(Finish(init));
    EXPECT_EQ(init->Status(), Engine::OperationStatus::Failed);
    EXPECT_NE(init->Error().find("sha256"), std::string::npos) << init->Error();
    Content::Release(init);
}

} // namespace
