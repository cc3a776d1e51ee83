/*
 * Checks a walker that moves along its facing between Move and StopMove and turns round on every
 * eighth StopMove. Some tests call the two methods directly, and the last lets a timer component
 * on the same object do it. Distances follow from the fixture's frames of a quarter second: at 10
 * units a second, one frame of walking is 2.5 units.
 */
#include "fenwix/samples/Movement.h"

#include "fenwix/engine/GameObject.h"
#include "fenwix/samples/StepAnimation.h"

#include "SampleFixture.h"

#include <string>

using Samples::Movement;
using SamplesTest::SampleFixture;

namespace {

struct MovementTest : SampleFixture {
    Engine::Ref<Movement> walker;
    void SetUp() override {
        SampleFixture::SetUp();
        walker = Engine::GameObject::Create("Walker")->AddComponent<Movement>();
    }
};

} // namespace

TEST_F(MovementTest, StartsStandingFacingForward) {
    EXPECT_FALSE(walker->move);
    EXPECT_EQ(walker->stomps, 0);
    EXPECT_EQ(walker->direction, 1);
}

// The eighth step turns the walker round, and the count starts again.
TEST_F(MovementTest, TheEighthStopMoveTurnsRound) {
    struct Case {
        int steps;
        int stomps;
        int direction;
    };
    // The count runs from 0 to 7: the eighth stop sets it back to 0 and flips the direction, so 16
    // steps flip it twice and end facing forward.
    const Case cases[] = {{1, 1, 1}, {7, 7, 1}, {8, 0, -1}, {9, 1, -1}, {16, 0, 1}, {17, 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.steps) + " steps");
        // The same walker serves all cases, so the count and facing left by the one before are
        // reset.
        walker->stomps = 0;
        walker->direction = 1;
        for (int i = 0; i < c.steps; ++i) {
            walker->Move();
            walker->StopMove();
        }
        EXPECT_FALSE(walker->move);
        EXPECT_EQ(walker->stomps, c.stomps);
        EXPECT_EQ(walker->direction, c.direction);
    }
}

// 10 units a second along its facing, for as long as no StopMove comes.
TEST_F(MovementTest, MoveWithoutStopMoveKeepsWalking) {
    struct Case {
        const char* name;
        float rotation;
        int direction;
        Engine::Vector2 after2s;
    };
    const Case cases[] = {
        {"facing +x", 0, 1, {20, 0}},
        {"turned round", 0, -1, {-20, 0}},
        {"rotated a quarter", 90, 1, {0, 20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The depth of 1 is there to be checked afterwards: walking must change x and y only.
        walker->transform().SetPosition({0, 0, 1});
        walker->transform().SetRotation(c.rotation);
        walker->direction = c.direction;
        walker->Move();
        player.Frames(8);  // two seconds
        EXPECT_TRUE(walker->move);
        EXPECT_NEAR(walker->transform().position().x, c.after2s.x, 1e-4);
        EXPECT_NEAR(walker->transform().position().y, c.after2s.y, 1e-4);
        EXPECT_EQ(walker->transform().position().z, 1);
        // This stop also counts as a step, but three cases stay well short of the eighth, so none
        // of them turns the walker.
        walker->StopMove();
        player.Frames(2);
        EXPECT_NEAR(walker->transform().position().x, c.after2s.x, 1e-4) << "stopped stays";
    }
}

// The animation stand-in: 8 steps out, 8 back, to where it started.
TEST_F(MovementTest, TheStepTimerWalksEightStepsOutAndEightBack) {
    auto timer = walker->gameObject().AddComponent<Samples::StepAnimation>();
    // Both times equal one frame, so a step takes two frames; 16 frames are 8 steps, or 8 × 2.5 =
    // 20 units, and the eighth stop has already turned the walker.
    timer->stepSeconds = 0.25f;
    timer->restSeconds = 0.25f;
    // Each step: a frame of walking (2.5 units) and a frame of rest.
    player.Frames(16);
    EXPECT_NEAR(walker->transform().position().x, 20, 1e-3);
    EXPECT_EQ(walker->direction, -1);
    player.Frames(16);
    EXPECT_NEAR(walker->transform().position().x, 0, 1e-3);
    EXPECT_EQ(walker->direction, 1);
    EXPECT_EQ(walker->stomps, 0);
}
