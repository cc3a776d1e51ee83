// The life of a once-per-process component: made on first use, adopted from a scene, kept
// across scene loads, duplicates removed, and gone for good once destroyed.
#include "CoreSceneSupport.h"

#include "fenwix/core/SingletonBehaviour.h"
#include "fenwix/engine/Player.h"
#include "fenwix/engine/SceneManager.h"
#include "fenwix/engine/TypeRegistry.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

using namespace Engine;
using CoreTesting::CountObjectsNamed;
using CoreTesting::SceneConfig;

namespace CoreTest {

class Audio final : public Fenwix::SingletonBehaviour<Audio> {
    ENGINE_TYPE(Audio, Fenwix::SingletonBehaviour<Audio>, "CoreTest.Audio")
    static inline int awakened = 0;
    static inline bool failOnAwake = false;

protected:
    void OnAwake() override {
        ++awakened;
        if (failOnAwake) throw std::runtime_error("no audio device");
    }
};

// Asks for the Audio instance from its own Awake, i.e. in the middle of a scene load.
class Prober final : public MonoBehaviour {
    ENGINE_TYPE(Prober, MonoBehaviour, "CoreTest.Prober")
    static inline Ref<Audio> seen;
    static inline std::string seenName;
    static inline int seenAwakened = 0;

protected:
    void Awake() override {
        seen = Audio::Instance();
        seenName = seen ? seen->Name() : "";
        seenAwakened = Audio::awakened;
    }
};

// A second kind, to see that kinds keep their own state.
class Settings final : public Fenwix::SingletonBehaviour<Settings> {
    ENGINE_TYPE(Settings, Fenwix::SingletonBehaviour<Settings>, "CoreTest.Settings")
};

// Asks for a singleton from OnDestroy, as a component torn down at shutdown may.
class LateAsker final : public MonoBehaviour {
    ENGINE_TYPE(LateAsker, MonoBehaviour, "CoreTest.LateAsker")
    static inline bool asked = false;
    static inline bool gotOne = true;

protected:
    void OnDestroy() override {
        asked = true;
        gotOne = static_cast<bool>(Settings::Instance());
    }
};

// Names the wrong kind as its base.
class Misdeclared final : public Fenwix::SingletonBehaviour<Audio> {
    ENGINE_TYPE(Misdeclared, Fenwix::SingletonBehaviour<Audio>, "CoreTest.Misdeclared")
};

ENGINE_REGISTER_TYPE(Audio, b) { (void)b; }
ENGINE_REGISTER_TYPE(Prober, b) { (void)b; }

} // namespace CoreTest

using CoreTest::Audio;

namespace {
const char* kName = "CoreTest.Audio (Singleton)";
}

// Fresh kinds, and the test kinds' own records back to their start.
class SingletonBehaviour : public ::testing::Test {
protected:
    void SetUp() override { ResetTestKinds(); }
    void TearDown() override { ResetTestKinds(); }

public:
    static void ResetTestKinds() {
        Audio::awakened = 0;
        Audio::failOnAwake = false;
        CoreTest::Prober::seen = nullptr;
        CoreTest::Prober::seenName.clear();
        CoreTest::Prober::seenAwakened = 0;
        CoreTest::LateAsker::asked = false;
        CoreTest::LateAsker::gotOne = true;
    }

private:
    CoreTesting::FreshSingletons fresh_;
};

TEST_F(SingletonBehaviour, FirstInstanceMakesANamedChildOfThePersistentParent) {
    TestPlayer player;
    ConsoleCapture console;
    Ref<Audio> a = Audio::Instance();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->Name(), kName);
    EXPECT_EQ(Audio::awakened, 1);

    Ref<Transform> parent = a->transform().Parent();
    ASSERT_TRUE(parent);
    EXPECT_EQ(parent->Name(), "SingletonBehaviour");
    EXPECT_EQ(parent, Fenwix::SingletonBehaviour<>::Parent());
    EXPECT_FALSE(parent->Parent());
    EXPECT_EQ(parent->gameObject().scene().Name(), "DontDestroyOnLoad");

    // Later lookups hand out the same one and make nothing new.
    EXPECT_EQ(Audio::Instance(), a);
    player.Frames(2);
    EXPECT_EQ(Audio::Instance(), a);
    EXPECT_EQ(CountObjectsNamed(kName), 1u);
    EXPECT_EQ(Audio::awakened, 1);

    // Another kind gets its own object under the same parent.
    auto s = CoreTest::Settings::Instance();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->Name(), "CoreTest.Settings (Singleton)");
    EXPECT_EQ(s->transform().Parent(), parent);
    EXPECT_EQ(parent->ChildCount(), 2u);
    EXPECT_EQ(CountObjectsNamed("SingletonBehaviour"), 1u);
    EXPECT_EQ(console.Count(LogType::Warning), 0u);
    EXPECT_EQ(console.Count(LogType::Error), 0u);
}

TEST_F(SingletonBehaviour, AComponentPlacedInASceneBecomesTheInstanceOnLoad) {
    TestPlayer player(SceneConfig("WithAudio"));
    player.Frames(1);
    // The scene's component was set up by its own creation step, before anyone asked.
    EXPECT_EQ(Audio::awakened, 1);
    EXPECT_EQ(CountObjectsNamed("Placed"), 0u);
    ASSERT_EQ(CountObjectsNamed(kName), 1u);

    Ref<Audio> a = Audio::Instance();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->Name(), kName);
    EXPECT_EQ(a->transform().Parent()->Name(), "SingletonBehaviour");
    // Its children went with it; the rest of the scene stayed.
    EXPECT_TRUE(a->transform().Find("Speaker"));
    EXPECT_EQ(CountObjectsNamed("Floor"), 1u);
    EXPECT_EQ(FindObjectsOfType<Audio>().size(), 1u);
    EXPECT_EQ(Audio::awakened, 1);
}

// The second component arrives with a scene loaded either way.
class SingletonDuplicate : public ::testing::TestWithParam<LoadSceneMode> {
protected:
    void SetUp() override { SingletonBehaviour::ResetTestKinds(); }
    void TearDown() override { SingletonBehaviour::ResetTestKinds(); }

private:
    CoreTesting::FreshSingletons fresh_;
};

TEST_P(SingletonDuplicate, RemovesItsOwnObjectWithAWarning) {
    TestPlayer player(SceneConfig());
    Ref<Audio> first = Audio::Instance();
    ASSERT_TRUE(first);
    ConsoleCapture console;
    SceneManager::LoadScene("WithAudio", GetParam());
    player.Frames(2);

    EXPECT_EQ(console.Count(LogType::Warning, "CoreTest.Audio (Singleton) already exists"), 1u);
    EXPECT_EQ(Audio::Instance(), first);
    EXPECT_EQ(FindObjectsOfType<Audio>().size(), 1u);
    EXPECT_EQ(CountObjectsNamed("Placed"), 0u);
    EXPECT_EQ(CountObjectsNamed("Speaker"), 0u);  // the whole object went
    EXPECT_EQ(CountObjectsNamed("Floor"), 1u);
    EXPECT_EQ(Audio::awakened, 1);  // OnAwake is not run for the duplicate
}

INSTANTIATE_TEST_SUITE_P(SingletonBehaviour, SingletonDuplicate,
                         ::testing::Values(LoadSceneMode::Single, LoadSceneMode::Additive),
                         [](const auto& info) { return info.param == LoadSceneMode::Single ? "Single" : "Additive"; });

TEST_F(SingletonBehaviour, SurvivesSingleModeSceneLoads) {
    TestPlayer player(SceneConfig("WithAudio"));
    player.Frames(1);
    Ref<Audio> a = Audio::Instance();
    ASSERT_TRUE(a);
    for (const char* scene : {"Plain", "Fade", "Plain"}) {
        SceneManager::LoadScene(scene);
        player.Frames(1);
        EXPECT_EQ(SceneManager::GetActiveScene().Name(), scene);
        EXPECT_EQ(Audio::Instance(), a);
        EXPECT_TRUE(a->transform().Find("Speaker"));
    }
    EXPECT_EQ(CountObjectsNamed("Floor"), 0u);
    EXPECT_EQ(Audio::awakened, 1);
}

TEST_F(SingletonBehaviour, AfterDestructionInstanceIsNullAndWarnsOnce) {
    TestPlayer player;
    Ref<Audio> a = Audio::Instance();
    ASSERT_TRUE(a);
    Destroy(a);
    player.Frames(1);
    EXPECT_FALSE(a);

    ConsoleCapture console;
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(Audio::Instance());
    }
    EXPECT_EQ(console.Count(LogType::Warning, "CoreTest.Audio (Singleton) already destroyed, Returning null."), 1u);
    EXPECT_EQ(console.Entries().size(), 1u);
    // Never made again, even though nothing of the kind is left.
    player.Frames(1);
    EXPECT_FALSE(Audio::Instance());
    EXPECT_EQ(FindObjectsOfType<Audio>().size(), 0u);
    EXPECT_EQ(Audio::awakened, 1);
    // The parent stays for the other kinds.
    EXPECT_TRUE(Fenwix::SingletonBehaviour<>::Parent());
    EXPECT_EQ(CountObjectsNamed("SingletonBehaviour"), 1u);
}

TEST_F(SingletonBehaviour, DestroyingTheParentTakesTheInstanceWithIt) {
    TestPlayer player;
    Ref<Audio> a = Audio::Instance();
    Destroy(&Fenwix::SingletonBehaviour<>::Parent()->gameObject());
    player.Frames(1);
    EXPECT_FALSE(a);
    ConsoleCapture console;
    EXPECT_FALSE(Audio::Instance());
    EXPECT_EQ(console.Count(LogType::Warning, "already destroyed"), 1u);
    // A new kind gets a new parent.
    auto s = CoreTest::Settings::Instance();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->transform().Parent()->Name(), "SingletonBehaviour");
    EXPECT_EQ(CountObjectsNamed("SingletonBehaviour"), 1u);
}

TEST_F(SingletonBehaviour, FoundBeforeItsOwnAwakeIsAdoptedNotDestroyed) {
    ConsoleCapture console;
    TestPlayer player(SceneConfig("EarlyProbe"));
    player.Frames(1);
    Ref<Audio> a = Audio::Instance();
    ASSERT_TRUE(a);
    EXPECT_EQ(CoreTest::Prober::seen, a);
    // What the early caller got was already set up.
    EXPECT_EQ(CoreTest::Prober::seenName, kName);
    EXPECT_EQ(CoreTest::Prober::seenAwakened, 1);
    EXPECT_EQ(a->Name(), kName);
    EXPECT_EQ(a->transform().Parent()->Name(), "SingletonBehaviour");
    EXPECT_EQ(Audio::awakened, 1);
    EXPECT_EQ(FindObjectsOfType<Audio>().size(), 1u);
    EXPECT_EQ(console.Count(LogType::Warning, "already exists"), 0u);
}

TEST_F(SingletonBehaviour, AFailingOnAwakeIsLoggedAndTheInstanceStands) {
    Audio::failOnAwake = true;
    TestPlayer player(SceneConfig());
    ConsoleCapture console;
    Ref<Audio> a = Audio::Instance();
    ASSERT_TRUE(a);
    EXPECT_EQ(Audio::Instance(), a);
    EXPECT_TRUE(console.Contains("no audio device"));
    EXPECT_EQ(console.Count(LogType::Error), 1u);
}

TEST_F(SingletonBehaviour, WithoutARunningPlayerNothingIsMadeAndNothingThrows) {
    {
        ConsoleCapture console;
        EXPECT_FALSE(Audio::Instance());
        EXPECT_FALSE(Fenwix::SingletonBehaviour<>::Parent());
        EXPECT_EQ(console.Count(LogType::Error, "no player is running"), 2u);
    }
    {
        // Asked for while the player shuts down: refused, not made among the dying objects.
        TestPlayer player;
        GameObject::Create("Asker")->AddComponent<CoreTest::LateAsker>();
        player.Frames(1);
        ConsoleCapture console;
        player->Shutdown();
        EXPECT_TRUE(CoreTest::LateAsker::asked);
        EXPECT_FALSE(CoreTest::LateAsker::gotOne);
        EXPECT_EQ(console.Count(LogType::Error, "CoreTest.Settings (Singleton) cannot be made"), 1u);
    }
    // None of that marked the kind as destroyed.
    TestPlayer player;
    EXPECT_TRUE(Audio::Instance());
}

TEST_F(SingletonBehaviour, AKindDeclaredWithAnotherKindsBaseIsRefused) {
    TestPlayer player;
    ConsoleCapture console;
    auto wrong = GameObject::Create("Wrong")->AddComponent<CoreTest::Misdeclared>();
    EXPECT_EQ(console.Count(LogType::Error, "CoreTest.Misdeclared is not a CoreTest.Audio"), 1u);
    EXPECT_EQ(wrong->Name(), "Wrong");
    // The real kind is unaffected.
    auto a = Audio::Instance();
    ASSERT_TRUE(a);
    EXPECT_NE(static_cast<Object*>(a.Get()), static_cast<Object*>(wrong.Get()));
    EXPECT_EQ(Audio::awakened, 1);
}
