// ImageSpriteLoader and LocalizedImage against the real content system: a published set served
// on 127.0.0.1, loaded by key, by reference, from scene files and from locale tables.
#include "fenwix/locale/ImageSpriteLoader.h"
#include "fenwix/locale/LocalizedImage.h"
#include "fenwix/locale/Localization.h"

#include "support/ConsoleCapture.h"
#include "support/ContentFixture.h"
#include "fenwix/engine/SceneManager.h"
#include "fenwix/engine/ui/Image.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

using namespace ContentTest;
using Engine::Content;
using Engine::GameObject;
using Engine::LogType;
using Engine::Ref;
using Engine::UI::Image;
using Fenwix::ImageSpriteLoader;
using Fenwix::Locale::LocalizedImage;
using Fenwix::Locale::Localization;
using Fault = FenwixTest::HttpTestServer::Fault;

namespace {

// Fixture for loading sprites into an Image. Make builds an object under a shared canvas, a test
// gives its loader a key, Settle runs frames until no load is pending, and Shown and Enabled then
// tell what reached the image. The content system is set up before the test body runs, and the
// console capture lets tests count the errors logged on the way.
class SpriteLoaderTest : public ContentFixture {
protected:
    void SetUp() override {
        ContentFixture::SetUp();
        ConfigureLocal();
        InitAndUpdate();
    }

    // "Canvas/<name>" with a disabled Image showing nothing, and a component T aimed at it. An
    // inactive object wakes its components only once activated.
    template <class T>
    Ref<T> Make(const std::string& name, bool active = true) {
        // The canvas is made once and shared by the objects of a test. Its name matters, because
        // the loader's error text starts with the object's path, as in "Canvas/Icon7".
        auto canvas = GameObject::Find("Canvas");
        if (!canvas) canvas = GameObject::Create("Canvas");
        auto icon = GameObject::Create(name);
        icon->transform().SetParent(&canvas->transform());
        // Set before any component is added, so that with active false the loader has not woken
        // when its key arrives.
        icon->SetActive(active);
        auto image = icon->AddComponent<Image>();
        // Starting disabled makes the difference visible: if the image is enabled later, the
        // loader did it.
        image->SetEnabled(false);
        auto loader = icon->AddComponent<T>();
        // Target is filled in after the component has been added, so a key should be given only
        // once Make has returned.
        loader->Target = image;
        return loader;
    }
    // The count is not tied to one loader, so this also waits for other loads a test has started.
    bool Settle() { return FramesUntil([] { return Content::PendingCount() == 0; }); }
    // Reads the Image and not the loader, so the tests check what is really displayed. "(none)"
    // stands for a null sprite and matches the tables below.
    static std::string Shown(const Ref<ImageSpriteLoader>& loader) {
        const auto& sprite = loader->Target->sprite();
        return sprite ? sprite->name : "(none)";
    }

    Engine::ConsoleCapture console;
};

// Two routes lead to a sprite. A plain key with a reference set is looked up as a sub-object of
// that asset; a key ending in "]", or a loader with no reference, uses the loader's own handle.
// The route is checked right after SetSpriteKey, the picture only after loading ends.
TEST_F(SpriteLoaderTest, EachKeyIsLoadedByItselfOrInsideTheReferencedAsset) {
    struct Case {
        const char* reference;  // the asset of SpriteReference, "" for none
        const char* key;
        const char* shown;      // the sprite's name, or "(none)"
        bool byKey;             // the loader's own handle, not the reference's
        bool fails;
    };
    const Case cases[] = {
        {"", "hero", "hero", true, false},
        {"", "logo", "logo", true, false},
        {"", "atlas[left]", "left", true, false},
        {"atlas", "right", "right", false, false},
        {"atlas", "left", "left", false, false},
        // A key ending in "]" is a key of its own, whatever the reference holds.
        {"hero", "atlas[right]", "right", true, false},
        {"atlas", "hero[hero]", "hero", true, false},
        {"", "missing", "(none)", true, true},
        {"", "atlas[middle]", "(none)", true, true},
        {"atlas", "middle", "(none)", false, true},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.reference) + " / " + c.key);
        // Errors of the previous case would otherwise be counted again.
        console.Clear();
        // A name of its own for each case ties the expected error to this object, since the older
        // icons stay on the canvas.
        std::string name = "Icon" + std::to_string(index++);
        auto loader = Make<ImageSpriteLoader>(name);
        if (*c.reference) loader->SpriteReference = Engine::AssetReference(c.reference);
        loader->SetSpriteKey(c.key);
        EXPECT_EQ(loader->SpriteKey(), c.key);
        EXPECT_EQ(loader->Handle() != nullptr, c.byKey);
        // IsValid tells whether the reference has a load, not whether it names an asset: with
        // "hero" and "atlas[right]" an asset is set, but the reference must stay unused.
        EXPECT_EQ(loader->SpriteReference.IsValid(), !c.byKey);
        if (!c.byKey) {
            EXPECT_EQ(loader->SpriteReference.SubObjectName(), c.key);
        }
        ASSERT_TRUE(Settle());
        EXPECT_EQ(Shown(loader), c.shown);
        // A failed load must leave the image disabled, as Make created it.
        EXPECT_EQ(loader->Target->Enabled(), !c.fails);
        if (c.fails) {
            // Together the two counts say that the expected message was logged once and that no
            // other error came with it.
            EXPECT_EQ(console.Count(LogType::Error), 1u);
            EXPECT_EQ(console.Count(LogType::Error, "Canvas/" + name + " load sprite " + c.key + " fail"), 1u);
        } else {
            EXPECT_EQ(console.Count(LogType::Error), 0u);
        }
    }
}

TEST_F(SpriteLoaderTest, TheSameKeyTwiceLoadsOnceAndAnEmptyKeyHidesAndReleases) {
    // Both routes keep their handle in a different place, so repeating and clearing are checked
    // for each.
    for (bool byReference : {false, true}) {
        SCOPED_TRACE(byReference ? "by reference" : "by key");
        auto loader = Make<ImageSpriteLoader>(byReference ? "ByReference" : "ByKey");
        if (byReference) loader->SpriteReference = Engine::AssetReference("atlas");
        const std::string key = byReference ? "left" : "hero";
        loader->SetSpriteKey(key);
        // This copy outlives the loader's own handle, so the test can still ask about the load
        // after the loader has let go of it.
        Engine::ContentHandleBase first = byReference ? loader->SpriteReference.OperationHandle() : loader->Handle();
        loader->SetSpriteKey(key);
        Engine::ContentHandleBase second = byReference ? loader->SpriteReference.OperationHandle() : loader->Handle();
        // The second call comes while the first load may still be running, and must keep that load
        // instead of starting another.
        EXPECT_EQ(first, second);
        ASSERT_TRUE(Settle());
        auto sprite = loader->Target->sprite();
        ASSERT_TRUE(sprite);
        loader->SetSpriteKey(key);  // shown already: nothing is loaded or set again
        EXPECT_EQ(loader->Target->sprite(), sprite);
        // The load stays held for as long as its sprite is shown; finishing alone does not release
        // it.
        EXPECT_TRUE(first->IsValid());

        loader->SetSpriteKey("");
        EXPECT_FALSE(loader->Target->sprite());
        EXPECT_FALSE(loader->Target->Enabled());
        // The copied handle turns invalid too, because releasing ends the load behind it and not
        // just the loader's hold on it.
        EXPECT_FALSE(first->IsValid());
        EXPECT_FALSE(loader->Handle());
        EXPECT_FALSE(loader->SpriteReference.IsValid());
        EXPECT_EQ(loader->SpriteKey(), "");
    }
    EXPECT_EQ(console.Count(LogType::Error), 0u);
}

TEST_F(SpriteLoaderTest, ANewKeyKeepsTheOldSpriteAndAReplacedLoadNeverReachesTarget) {
    auto loader = Make<ImageSpriteLoader>("Icon");
    loader->SetSpriteKey("logo");
    ASSERT_TRUE(Settle());
    ASSERT_EQ(Shown(loader), "logo");

    // The remote bundle comes slowly, so the load of hero is still running when it is replaced.
    server_.SetFault(BundlePath("pictures.bundle"), Fault::Trickle(64, std::chrono::milliseconds(5)));
    loader->SetSpriteKey("hero");
    auto replaced = loader->Handle();
    player_.Frames(2);
    // The test needs a load that is still running. If hero had finished already, replacing it
    // would show nothing.
    ASSERT_FALSE(replaced->IsDone());
    EXPECT_EQ(Shown(loader), "logo");  // kept until the new sprite arrives
    EXPECT_TRUE(loader->Target->Enabled());

    loader->SetSpriteKey("atlas[left]");
    // The replaced load is released at once by the new key, before any further frame runs.
    EXPECT_FALSE(replaced->IsValid());
    // The same bundle serves both; hero's own load would have come in with it.
    auto witness = Content::LoadSpriteAsync("hero");
    ASSERT_TRUE(Finish(witness));
    ASSERT_TRUE(witness->Succeeded()) << witness->Error();
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Shown(loader), "left");
    // The test started this load itself, so no loader will release it.
    Content::Release(witness);

    // Cleared while a load runs: hidden, and it stays hidden.
    loader->SetSpriteKey("");
    // The clear just before removed "left", so a sprite seen after settling could only have come
    // from this load.
    loader->SetSpriteKey("atlas[right]");
    auto cleared = loader->Handle();
    loader->SetSpriteKey("");
    ASSERT_TRUE(Settle());
    EXPECT_FALSE(cleared->IsValid());
    EXPECT_FALSE(loader->Target->sprite());
    EXPECT_FALSE(loader->Target->Enabled());
    EXPECT_EQ(console.Count(LogType::Error), 0u);
}

TEST_F(SpriteLoaderTest, AKeyGivenBeforeCreationIsLoadedWhenTheComponentIsCreated) {
    // From a scene file's editor data.
    player_.WriteFile("scenes/Icons.json", R"({"objects": [
      {"id": 1, "name": "Icon", "components": [
         {"id": 2, "type": "Engine.UI.Image", "enabled": false},
         {"id": 3, "type": "Fenwix.ImageSpriteLoader",
          "fields": {"Target": {"ref": 2}, "SpriteReference": "atlas", "spriteKey_": "right"}}]},
      {"id": 4, "name": "Plain", "components": [
         {"id": 5, "type": "Engine.UI.Image", "enabled": false},
         {"id": 6, "type": "Fenwix.ImageSpriteLoader", "fields": {"Target": {"ref": 5}, "spriteKey_": "hero"}}]}]})");
    // The scene data fills the spriteKey_ field directly, without a call to SetSpriteKey, so the
    // load has to start when the component is created. "Icon" goes through its reference, "Plain"
    // through its own handle.
    auto scene = Engine::SceneManager::LoadScene("Icons");
    player_.Frames(1);
    ASSERT_TRUE(scene->Succeeded()) << scene->Error();
    ASSERT_TRUE(Settle());
    auto icon = GameObject::Find("Icon")->GetComponent<ImageSpriteLoader>();
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->SpriteKey(), "right");
    EXPECT_EQ(Shown(icon), "right");
    EXPECT_TRUE(icon->Target->Enabled());
    auto plain = GameObject::Find("Plain")->GetComponent<ImageSpriteLoader>();
    EXPECT_EQ(Shown(plain), "hero");

    // From code, on an object not yet active: only stored until it wakes.
    auto later = Make<ImageSpriteLoader>("Later", false);
    later->SetSpriteKey("logo");
    EXPECT_FALSE(later->Handle());
    EXPECT_EQ(later->SpriteKey(), "logo");
    later->gameObject().SetActive(true);
    // Waking starts the load within SetActive; no frame has to pass first.
    EXPECT_TRUE(later->Handle());
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Shown(later), "logo");
    EXPECT_EQ(console.Count(LogType::Error), 0u);
}

TEST_F(SpriteLoaderTest, DestroyingTheLoaderReleasesItsLoadAndLeavesTheImage) {
    auto loader = Make<ImageSpriteLoader>("Icon");
    loader->SetSpriteKey("logo");
    ASSERT_TRUE(Settle());
    // Kept separately because the image must still be reachable once the loader is gone.
    auto image = loader->Target;
    server_.SetFault(BundlePath("pictures.bundle"), Fault::Trickle(64, std::chrono::milliseconds(5)));
    loader->SetSpriteKey("hero");
    auto running = loader->Handle();
    Engine::Destroy(loader.Get());
    // A frame passes before the checks, so destruction need not take effect within Destroy itself.
    player_.Frames(1);
    EXPECT_FALSE(loader);
    EXPECT_FALSE(running->IsValid());
    // Gives a hero load that had wrongly survived the time to reach the image; logo must still be
    // there afterwards.
    ASSERT_TRUE(Settle());
    ASSERT_TRUE(image->sprite());
    EXPECT_EQ(image->sprite()->name, "logo");
    EXPECT_TRUE(image->Enabled());
}

// Adds locale tables held in memory to the sprite fixture. A LocalizedImage looks its key up in
// the current table and uses the text found as its sprite key, so "Flag" leads to "hero" in
// English and to "atlas[right]" in German.
class LocalizedImageTest : public SpriteLoaderTest {
protected:
    void SetUp() override {
        SpriteLoaderTest::SetUp();
        // Localization is shared static state, so it is cleared before the new source is
        // installed. Resetting afterwards would undo that installation.
        Localization::ResetForTests();
        files["Locales/en.json"] = R"({"Flag": "hero", "Other": "atlas[left]", "Nothing": "missing", "Start": "logo"})";
        files["Locales/de.json"] = R"({"Flag": "atlas[right]"})";
        // The lambda reads the files map at the time of each request and answers nullopt for a
        // path it does not hold.
        Localization::SetTableSource([this](std::string_view path) -> std::optional<std::string> {
            auto it = files.find(std::string(path));
            if (it == files.end()) return std::nullopt;
            return it->second;
        });
    }
    void TearDown() override {
        Localization::ResetForTests();  // the source points into this fixture
        SpriteLoaderTest::TearDown();
    }
    // Maps a table's path to its JSON text. The table source looks in here, so the map must live
    // until the source has been reset.
    std::map<std::string, std::string> files;
};

TEST_F(LocalizedImageTest, TheSpriteKeyIsTheTextOfItsKeyInEachLanguage) {
    struct Case {
        const char* key;
        const char* spriteKey;
        const char* shown;
        bool enabled;
    };
    const Case cases[] = {
        {"Flag", "hero", "hero", true},
        {"Other", "atlas[left]", "left", true},
        {"Absent", "", "(none)", false},  // a key the table lacks hides the image
        {"", "", "(none)", false},
    };
    // The table is in place before the first SetKey, so each key is translated at once.
    Localization::SetLocaleCode("en");
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("key '") + c.key + "'");
        auto image = Make<LocalizedImage>("Flag" + std::to_string(index++));
        // Shown beforehand, so hiding is seen.
        image->SetKey("Start");
        ASSERT_TRUE(Settle());
        ASSERT_EQ(Shown(image), "logo");
        image->SetKey(c.key);
        ASSERT_TRUE(Settle());
        // A missing text becomes an empty sprite key, which clears the image. That is not a failed
        // load, so no error is expected at the end.
        EXPECT_EQ(image->SpriteKey(), c.spriteKey);
        EXPECT_EQ(Shown(image), c.shown);
        EXPECT_EQ(image->Target->Enabled(), c.enabled);
    }
    EXPECT_EQ(console.Count(LogType::Error), 0u);
}

TEST_F(LocalizedImageTest, BeforeAnyTableNothingChangesThenItFollowsEachTableWhileActive) {
    auto image = Make<LocalizedImage>("Flag");
    // Put on the image directly, past the loader, so that an image left alone can be told from one
    // that was cleared.
    image->Target->SetSprite(std::make_shared<const Engine::Sprite>(Engine::Sprite{"editor", nullptr}));
    image->SetKey("Flag");
    EXPECT_EQ(image->SpriteKey(), "");
    EXPECT_EQ(Shown(image), "editor");  // nothing cleared without a table

    Localization::SetLocaleCode("en");
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Shown(image), "hero");
    // No SetKey call follows: the component itself reacts to the new table and translates "Flag"
    // again.
    Localization::SetLocaleCode("de");
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Shown(image), "right");

    // The same key does nothing, even with a sprite key changed behind its back.
    image->SetSpriteKey("logo");
    ASSERT_TRUE(Settle());
    image->SetKey("Flag");
    // Had the key been translated again, the German text "atlas[right]" would have replaced
    // "logo".
    EXPECT_EQ(image->SpriteKey(), "logo");

    // Inactive, it misses a table and catches up when active again.
    image->gameObject().SetActive(false);
    Localization::SetLocaleCode("en");
    EXPECT_EQ(image->SpriteKey(), "logo");
    image->gameObject().SetActive(true);
    // The catch-up happens within SetActive: the sprite key is already the English one, while the
    // picture follows once the load is done.
    EXPECT_EQ(image->SpriteKey(), "hero");
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Shown(image), "hero");

    // A sprite key that fails to load keeps the picture and says so.
    image->SetKey("Nothing");
    ASSERT_TRUE(Settle());
    // Unlike a key absent from the table, "Nothing" does have a text, "missing", but that text
    // names no sprite. The load fails, and the old picture stays.
    EXPECT_EQ(Shown(image), "hero");
    EXPECT_EQ(console.Count(LogType::Error, "Canvas/Flag load sprite missing fail"), 1u);
}

} // namespace
