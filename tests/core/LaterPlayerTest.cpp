// A player made after an earlier one has gone, in the same process: the singletons and the
// shared routine runner start afresh for it instead of answering for the dead one.
#include "CoreSceneSupport.h"

#include "fenwix/core/CoroutineRunner.h"
#include "fenwix/core/SingletonBehaviour.h"
#include "fenwix/engine/Player.h"
#include "fenwix/engine/SceneManager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace Engine;
using Fenwix::CoroutineRunner;

namespace LaterTest {

class Mixer final : public Fenwix::SingletonBehaviour<Mixer> {
    ENGINE_TYPE(Mixer, Fenwix::SingletonBehaviour<Mixer>, "LaterTest.Mixer")
    static inline int awakened = 0;

protected:
    void OnAwake() override { ++awakened; }
};

} // namespace LaterTest

using LaterTest::Mixer;

namespace {

// The count is shared: the routine outlives the function that reads it, until its player ends.
Routine CountFrames(std::shared_ptr<int> ticks) {
    for (;;) {
        ++*ticks;
        co_yield nullptr;
    }
}

// Both kinds work in the running player: made once, the runner's routines step every frame.
void ExpectWorkingSingletons(TestPlayer& player) {
    auto runner = CoroutineRunner::Instance();
    ASSERT_TRUE(runner);
    EXPECT_EQ(runner->transform().Parent()->Name(), "SingletonBehaviour");
    auto ticks = std::make_shared<int>(0);
    Coroutine counting = runner->StartCoroutine(CountFrames(ticks), "count");
    player.Frames(2);
    EXPECT_EQ(*ticks, 3);
    EXPECT_TRUE(counting.IsRunning());
    auto mixer = Mixer::Instance();
    ASSERT_TRUE(mixer);
    EXPECT_EQ(Mixer::Instance(), mixer);
}

} // namespace

// Each way the first player can end: its objects destroyed at shutdown, or the kinds destroyed
// by hand before that (the "gone for the rest of the player" rule).
TEST(LaterPlayer, GetsAWorkingRoutineRunnerAndSingletons) {
    for (bool destroyFirst : {false, true}) {
        SCOPED_TRACE(destroyFirst ? "destroyed before the end" : "ended with the player");
        Mixer::awakened = 0;
        long long firstRunnerId = 0;
        {
            TestPlayer first;
            ExpectWorkingSingletons(first);
            firstRunnerId = CoroutineRunner::Instance()->GetInstanceID();
            if (destroyFirst) {
                Destroy(CoroutineRunner::Instance());
                Destroy(Mixer::Instance());
                first.Frames(1);
                ConsoleCapture console;
                EXPECT_FALSE(CoroutineRunner::Instance());
                EXPECT_FALSE(Mixer::Instance());
                EXPECT_EQ(console.Count(LogType::Warning, "already destroyed"), 2u);
            }
        }
        {
            ConsoleCapture console;
            EXPECT_FALSE(CoroutineRunner::Instance());  // between players: none runs
            EXPECT_EQ(console.Count(LogType::Error, "no player is running"), 1u);
        }

        TestPlayer second;
        ConsoleCapture console;
        ExpectWorkingSingletons(second);
        EXPECT_NE(CoroutineRunner::Instance()->GetInstanceID(), firstRunnerId);
        EXPECT_EQ(Mixer::awakened, 2);
        EXPECT_EQ(console.Count(LogType::Warning), 0u);
        EXPECT_EQ(console.Count(LogType::Error), 0u);

        // The rule holds again within the second player.
        Destroy(Mixer::Instance());
        second.Frames(1);
        EXPECT_FALSE(Mixer::Instance());
        EXPECT_EQ(console.Count(LogType::Warning, "LaterTest.Mixer (Singleton) already destroyed"), 1u);
    }
}

// A kind placed in the later player's boot scene becomes the instance there, although the
// earlier player's instance of it was destroyed.
TEST(LaterPlayer, AdoptsTheRunnerPlacedInItsScene) {
    TestPlayer player;
    player.WriteFile("scenes/Runner.json",
                     R"({"objects": [{"name": "Placed", "components": [{"type": "Fenwix.CoroutineRunner"}]}]})");
    ASSERT_TRUE(CoroutineRunner::Instance());
    player.End();

    PlayerConfig config;
    config.bootScene = "Runner";
    player.Restart(config);
    player->Start();
    auto runner = CoroutineRunner::Instance();
    ASSERT_TRUE(runner);
    EXPECT_EQ(runner->Name(), "Fenwix.CoroutineRunner (Singleton)");
    EXPECT_EQ(FindObjectsOfType<CoroutineRunner>().size(), 1u);
}
