// The order of component callbacks and what activation, enabling and destruction do.
#include "Recorder.h"

#include "support/ConsoleCapture.h"
#include "support/TestPlayer.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace Engine;
using EngineTest::Journal;
using EngineTest::JournalText;
using EngineTest::Recorder;

// Splits the first callbacks by when they run: Awake and OnEnable before AddComponent returns,
// Start in the next frame, ahead of that frame's Update. Updates are counted in the component and
// do not appear in the journal.
TEST(Lifecycle, AwakeRunsInsideAddComponentStartBeforeFirstUpdate) {
    TestPlayer player;
    auto go = GameObject::Create("A");
    // Recorders write to one shared journal, so it is emptied before the part whose order is
    // checked.
    Journal().clear();
    auto r = go->AddComponent<Recorder>();
    EXPECT_EQ(JournalText(), "A.Awake A.OnEnable");
    EXPECT_TRUE(r->IsAwake());
    EXPECT_FALSE(r->IsStarted());
    player.Frames(1);
    EXPECT_EQ(JournalText(), "A.Awake A.OnEnable A.Start");
    EXPECT_EQ(r->updates, 1);
    player.Frames(2);
    EXPECT_EQ(r->updates, 3);
}

TEST(Lifecycle, InactiveObjectWaitsWithAwakeUntilActivated) {
    TestPlayer player;
    auto go = GameObject::Create("Sleeper");
    // This has to come before AddComponent; on an active object Awake would already have run
    // inside that call.
    go->SetActive(false);
    Journal().clear();
    auto r = go->AddComponent<Recorder>();
    player.Frames(1);
    EXPECT_EQ(JournalText(), "");
    EXPECT_EQ(r->updates, 0);
    go->SetActive(true);
    EXPECT_EQ(JournalText(), "Sleeper.Awake Sleeper.OnEnable");
    // Switching off and on before any frame repeats OnDisable and OnEnable but not Awake, and
    // Start still comes just once, with the next frame.
    go->SetActive(false);
    go->SetActive(true);
    player.Frames(1);
    EXPECT_EQ(JournalText(), "Sleeper.Awake Sleeper.OnEnable Sleeper.OnDisable Sleeper.OnEnable Sleeper.Start");
}

TEST(Lifecycle, ParentActivationReachesChildrenWhoseOwnFlagIsOn) {
    TestPlayer player;
    auto parent = GameObject::Create("P");
    auto on = GameObject::Create("On");
    auto off = GameObject::Create("Off");
    on->transform().SetParent(&parent->transform());
    off->transform().SetParent(&parent->transform());
    // Off is inactive before it gets its Recorder, so that component has not woken and stays out
    // of the journal throughout.
    off->SetActive(false);
    for (auto& o : {parent, on, off}) o->AddComponent<Recorder>();
    Journal().clear();

    parent->SetActive(false);
    // The parent is told before its child. On keeps its own flag, which is why reactivating P is
    // enough to bring it back.
    EXPECT_EQ(JournalText(), "P.OnDisable On.OnDisable");
    EXPECT_FALSE(on->ActiveInHierarchy());
    EXPECT_TRUE(on->ActiveSelf());
    Journal().clear();
    parent->SetActive(true);
    EXPECT_EQ(JournalText(), "P.OnEnable On.OnEnable");
    EXPECT_FALSE(off->ActiveInHierarchy());

    // Moving an active child under an inactive parent deactivates it.
    auto hidden = GameObject::Create("Hidden");
    hidden->SetActive(false);
    Journal().clear();
    // OnDisable is already in the journal when SetParent returns; no frame is needed.
    on->transform().SetParent(&hidden->transform());
    EXPECT_EQ(JournalText(), "On.OnDisable");
}

TEST(Lifecycle, DisablingABehaviourStopsUpdateButKeepsItAwake) {
    TestPlayer player;
    auto go = GameObject::Create("B");
    auto r = go->AddComponent<Recorder>();
    player.Frames(1);
    Journal().clear();
    r->SetEnabled(false);
    player.Frames(2);
    // The one update is from the frame before disabling; the two disabled frames add none.
    EXPECT_EQ(r->updates, 1);
    EXPECT_FALSE(r->IsActiveAndEnabled());
    r->SetEnabled(true);
    player.Frames(1);
    EXPECT_EQ(r->updates, 2);
    // Enabling again brings OnEnable alone, with no second Awake or Start.
    EXPECT_EQ(JournalText(), "B.OnDisable B.OnEnable");
}

namespace {
// Removes its own object from Awake, the way a duplicate once-per-process component does.
class SelfRemover : public Recorder {
    ENGINE_TYPE(SelfRemover, Recorder, "Test.SelfRemover")
protected:
    void Awake() override {
        Recorder::Awake();
        // Destroy only marks the object, so the rest of Awake and the AddComponent call around it
        // still work on a live one.
        Destroy(&gameObject());
    }
};
} // namespace

TEST(Lifecycle, ComponentCanDestroyItsOwnObjectFromAwake) {
    TestPlayer player;
    auto keep = GameObject::Create("Keep");
    keep->AddComponent<Recorder>();
    auto dup = GameObject::Create("Dup");
    // Cleared after Keep has woken, so Keep contributes only its Start below.
    Journal().clear();
    Ref<SelfRemover> r = dup->AddComponent<SelfRemover>();
    ASSERT_TRUE(r);  // AddComponent returns normally; the object goes at the end of the frame
    EXPECT_TRUE(dup->IsPendingDestroy());
    // A name lookup skips the object as soon as it is marked, although the handle stays valid
    // until the frame ends.
    EXPECT_EQ(GameObject::Find("Dup"), nullptr);
    player.Frames(1);
    EXPECT_TRUE(dup == nullptr);
    EXPECT_TRUE(r.IsDestroyed());
    // No Start or Update for the object that removed itself.
    EXPECT_EQ(JournalText(), "Dup.Awake Keep.Start Dup.OnDestroy");
    EXPECT_TRUE(keep);
}

TEST(Lifecycle, ErrorsInCallbacksAreLoggedAndTheFrameGoesOn) {
    TestPlayer player;
    ConsoleCapture console;
    auto bad = GameObject::Create("Bad");
    auto r = bad->AddComponent<Recorder>();
    // Throws in each of the three frames: the component is not switched off after an error, so
    // three errors are logged and its counter still reaches 3.
    r->onUpdate = [](Recorder&) { throw std::runtime_error("boom in update"); };
    auto good = GameObject::Create("Good");
    auto g = good->AddComponent<Recorder>();
    auto missing = GameObject::Create("Missing");
    auto m = missing->AddComponent<Recorder>();
    m->onStart = [](Recorder&) {
        Ref<GameObject> gone;
        gone->SetActive(true);  // a null handle: raises, does not crash
    };

    EXPECT_TRUE(player.Frames(3));
    EXPECT_EQ(g->updates, 3);
    EXPECT_EQ(r->updates, 3);
    EXPECT_EQ(console.Count(LogType::Error, "Test.Recorder.Update on 'Bad' failed: boom in update"), 3u);
    // A Start that failed is not tried again: one error over three frames, while Update goes on
    // running.
    EXPECT_EQ(console.Count(LogType::Error, "Test.Recorder.Start on 'Missing' failed"), 1u);
    EXPECT_EQ(m->updates, 3);
}

TEST(Lifecycle, PauseQuitAndShutdownReachEveryComponent) {
    // Held by pointer so that the test can end the player itself and read the journal afterwards.
    auto player = std::make_unique<TestPlayer>();
    auto a = GameObject::Create("A");
    a->AddComponent<Recorder>();
    auto b = GameObject::Create("B");
    b->AddComponent<Recorder>();
    player->Frames(1);
    Journal().clear();

    (*player)->SetPaused(true);
    (*player)->SetPaused(true);  // no change, no callback
    (*player)->SetPaused(false);
    EXPECT_EQ(JournalText(), "A.Pause B.Pause A.Resume B.Resume");
    Journal().clear();

    Application::Quit(3);
    EXPECT_FALSE(player->Frames(1));  // the frame runs, then the loop ends
    // Quitting sends only the Quit callback; the components are disabled and destroyed later, when
    // the player goes.
    EXPECT_EQ(JournalText(), "A.Quit B.Quit");
    EXPECT_EQ((*player)->ExitCode(), 3);
    EXPECT_FALSE(Application::IsPlaying());
    EXPECT_FALSE(player->Frames(1));
    Journal().clear();
    player.reset();
    // Each object is finished, OnDisable then OnDestroy, before the next begins, in order of
    // creation.
    EXPECT_EQ(JournalText(), "A.OnDisable A.OnDestroy B.OnDisable B.OnDestroy");
}
