// The shared runner: routines started on it outlive scene loads; Reset stops them all.
#include "CoreSceneSupport.h"

#include "fenwix/core/CoroutineRunner.h"
#include "fenwix/core/WaitForFrame.h"
#include "fenwix/engine/Player.h"
#include "fenwix/engine/SceneManager.h"

#include <gtest/gtest.h>

using namespace Engine;
using CoreTesting::CountObjectsNamed;
using CoreTesting::SceneConfig;
using Runner = Fenwix::CoroutineRunner;

namespace {

// Never ends on its own, so it runs until it is stopped. The first step runs inside StartCoroutine
// and each later frame adds one, so after n frames the count is 1 + n. The int behind ticks has to
// outlive the routine.
Routine CountFrames(int* ticks) {
    for (;;) {
        ++*ticks;
        co_yield nullptr;
    }
}

// Each test starts with no runner made yet.
class CoroutineRunner : public ::testing::Test {
    // As a fixture member it is built before the test body and destroyed after it, so a TestPlayer
    // local to the body is already gone when the second reset runs.
    CoreTesting::FreshSingletons fresh_;
};

} // namespace

TEST_F(CoroutineRunner, IsASingletonNamedAfterItsType) {
    TestPlayer player;
    auto runner = Runner::Instance();
    ASSERT_TRUE(runner);
    EXPECT_EQ(runner->Name(), "Fenwix.CoroutineRunner (Singleton)");
    EXPECT_EQ(runner->transform().Parent()->Name(), "SingletonBehaviour");
    EXPECT_EQ(Runner::Instance(), runner);
}

TEST_F(CoroutineRunner, RoutinesOnItSurviveSceneLoadsUntilReset) {
    TestPlayer player(SceneConfig("Plain"));
    player.Frames(1);
    auto runner = Runner::Instance();
    int a = 0, b = 0;
    Coroutine ca = runner->StartCoroutine(CountFrames(&a), "a");
    Coroutine cb = runner->StartCoroutine(CountFrames(&b), "b");
    EXPECT_EQ(a, 1);  // the first step runs at once

    SceneManager::LoadScene("Fade");
    // Counts go from 1 to 2 here, then three more frames bring them to 5. A routine dropped or
    // paused by either load would end up lower.
    player.Frames(1);
    SceneManager::LoadSceneAsync("Plain");
    player.Frames(3);
    EXPECT_EQ(SceneManager::GetActiveScene().Name(), "Plain");
    EXPECT_TRUE(ca.IsRunning());
    EXPECT_TRUE(cb.IsRunning());
    EXPECT_EQ(a, 5);
    EXPECT_EQ(b, 5);

    runner->Reset();
    EXPECT_FALSE(ca.IsRunning());
    EXPECT_FALSE(cb.IsRunning());
    EXPECT_EQ(player->Routines().RunningCountOwnedBy(runner.Get()), 0u);
    player.Frames(2);
    // Still 5 after two more frames, so Reset ended the routine rather than only marking it as not
    // running.
    EXPECT_EQ(a, 5);

    // Still usable afterwards.
    int c = 0;
    runner->StartCoroutine(CountFrames(&c));
    player.Frames(2);
    // One step at the start plus two frames.
    EXPECT_EQ(c, 3);
}

TEST_F(CoroutineRunner, ResetLeavesOtherOwnersRoutinesAlone) {
    TestPlayer player;
    auto runner = Runner::Instance();
    // A second runner added by hand is a duplicate and removes itself.
    auto other = GameObject::Create("Other")->AddComponent<Runner>();
    player.Frames(1);
    // The Ref turns false once its component is destroyed, which has happened by the end of one
    // frame.
    EXPECT_FALSE(other);
    auto host = GameObject::Create("Host")->AddComponent<MonoBehaviour>();
    int mine = 0, theirs = 0;
    runner->StartCoroutine(CountFrames(&mine));
    Coroutine kept = host->StartCoroutine(CountFrames(&theirs));
    runner->Reset();
    player.Frames(2);
    // Only the step taken at the start counted, because Reset came before the next frame. The
    // host's routine went on to 1 + 2 = 3.
    EXPECT_EQ(mine, 1);
    EXPECT_TRUE(kept.IsRunning());
    EXPECT_EQ(theirs, 3);
}

TEST_F(CoroutineRunner, PlacedInASceneItBecomesTheRunner) {
    TestPlayer player(SceneConfig("WithRunner"));
    player.Frames(1);
    // Looked up before Instance() is called, so the placed object has to take the singleton's name
    // while the scene starts, not on first access.
    EXPECT_EQ(CountObjectsNamed("Runner"), 0u);
    auto runner = Runner::Instance();
    ASSERT_TRUE(runner);
    EXPECT_EQ(runner->Name(), "Fenwix.CoroutineRunner (Singleton)");
    EXPECT_EQ(FindObjectsOfType<Runner>().size(), 1u);
}
