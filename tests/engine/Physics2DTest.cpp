/*
 * Drives the 2D physics through a test player and checks what a script can observe: step counts,
 * transforms, velocities and overlap queries. The tests build objects in code or from a scene
 * file, let the player run frames, and compare the result with values worked out by hand. A frame
 * is 0.25 s unless a test passes its own length, so four frames make one second and, at the
 * default step of 1/50 s, 50 steps. Time step and gravity are static settings, which the fixture
 * puts back after each test; the step count and the world belong to the current player.
 */
#include "fenwix/engine/physics/Physics2D.h"

#include "fenwix/engine/GameObject.h"
#include "fenwix/engine/SceneManager.h"

#include "support/ConsoleCapture.h"
#include "support/TestPlayer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using Engine::BoxCollider2D;
using Engine::CircleCollider2D;
using Engine::Physics2D;
using Engine::Rigidbody2D;
using Engine::Vector2;
using Engine::Vector3;

namespace {

// Physics settings are process-wide; every test leaves them as it found them.
struct Physics2DTest : ::testing::Test {
    // Runs after the test body has returned, so the player local to that body is already gone when
    // the settings go back.
    void TearDown() override {
        Physics2D::SetFixedTimeStep(Physics2D::kDefaultFixedTimeStep);
        Physics2D::SetGravity({0.0f, -9.81f});
    }

    // Makes a circle collider without a body, which counts as static ground. Tests that want it to
    // move add a Rigidbody2D to the returned object.
    static Engine::Ref<Engine::GameObject> Ball(const std::string& name, Vector3 at, float radius = 0.5f) {
        auto o = Engine::GameObject::Create(name);
        o->transform().SetPosition(at);
        o->AddComponent<CircleCollider2D>()->SetRadius(radius);
        return o;
    }

    // Sorted so that the comparisons do not depend on the order in which a query reports its hits.
    // Duplicates stay in, so a collider reported twice would fail the test.
    static std::vector<std::string> Names(const std::vector<Engine::Ref<Engine::Collider2D>>& hits) {
        std::vector<std::string> out;
        for (const auto& h : hits) out.push_back(h->Name());
        std::sort(out.begin(), out.end());
        return out;
    }
};

} // namespace

// The same two seconds of game time make the same 100 steps and the same fall, whatever the
// frames are cut into.
TEST_F(Physics2DTest, StepsAtTheFixedRateWhateverTheFrameRate) {
    struct Case {
        double delta;
        int frames;
    };
    // Each pair multiplies to 2 s. Some frames do not hold a whole number of steps: 0.03125 s is
    // 1.5625 steps and 0.25 s is 12.5, so the remainder has to carry over into the next frame or
    // the count falls short of 100.
    const Case cases[] = {{0.5, 4}, {0.25, 8}, {0.0625, 32}, {0.02, 100}, {0.03125, 64}};
    std::vector<float> heights;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.delta);
        // A new player for each case starts the step count from zero and leaves no ball from the
        // case before.
        Engine::TestPlayer player;
        auto ball = Ball("Ball", {0, 10, 0});
        ball->AddComponent<Rigidbody2D>();
        player.Frames(c.frames, c.delta);
        EXPECT_EQ(Physics2D::StepCount(), 100);
        heights.push_back(ball->transform().position().y);
    }
    // Exact equality is meant: 100 equal steps do the same float arithmetic in the same order, so
    // a difference in the last bit would show that the frame length leaked into a step.
    for (float h : heights) EXPECT_EQ(h, heights.front());
    // Semi-implicit Euler at 1/50 s: y = 10 - g dt^2 n (n + 1) / 2.
    EXPECT_NEAR(heights.front(), 10 - 9.81 * 0.0004 * 5050, 1e-3);
}

TEST_F(Physics2DTest, AShorterStepIsTakenMoreOften) {
    // 0.125 is exact in binary, so each 0.25 s frame holds two steps with no remainder, and the
    // count and the value can be compared exactly.
    Physics2D::SetFixedTimeStep(0.125);
    Physics2D::SetFixedTimeStep(0);  // refused, the 0.125 stays
    Engine::TestPlayer player;
    Ball("Ball", {0, 0, 0})->AddComponent<Rigidbody2D>();
    player.Frames(4);  // one second
    EXPECT_EQ(Physics2D::StepCount(), 8);
    EXPECT_EQ(Physics2D::FixedTimeStep(), 0.125);
}

TEST_F(Physics2DTest, TransformsFollowTheirBodiesAndMovesOfTheTransformReachTheBody) {
    // Without gravity only the velocities set below move the ball, and y should stay at 0.
    Physics2D::SetGravity({0, 0});
    Engine::TestPlayer player;
    auto ball = Ball("Ball", {0, 0, 3});
    auto body = ball->AddComponent<Rigidbody2D>();
    body->SetVelocity({2, 0});
    body->SetAngularVelocity(90);
    // Drag would slow the spin, and one second at 90 degrees per second would then end short of
    // 90.
    body->SetAngularDrag(0);
    player.Frames(4);  // one second
    Vector3 p = ball->transform().position();
    EXPECT_NEAR(p.x, 2, 1e-4);
    EXPECT_NEAR(p.y, 0, 1e-4);
    EXPECT_EQ(p.z, 3) << "z orders drawing; physics leaves it";
    EXPECT_NEAR(ball->transform().rotation(), 90, 1e-3);
    EXPECT_NEAR(body->position().x, 2, 1e-4);

    // Moved by code between frames: the body goes on from there.
    ball->transform().SetPosition({-5, 1, 3});
    // Half a second at 2 units per second leads from -5 to -4. Had the body kept its own position
    // and written it over the transform, x would be 3.
    player.Frames(2);
    EXPECT_NEAR(ball->transform().position().x, -4, 1e-4);
    EXPECT_NEAR(ball->transform().position().y, 1, 1e-4);
}

// A collider without a body is ground: what falls on it comes to rest on top.
TEST_F(Physics2DTest, CollidersWithoutABodyAreStaticGeometry) {
    Engine::TestPlayer player;
    auto ground = Engine::GameObject::Create("Ground");
    ground->transform().SetLocalScale({20, 1, 1});  // a 20 x 1 box, top at y = 0.5
    ground->AddComponent<BoxCollider2D>();
    auto box = Engine::GameObject::Create("Box");
    box->transform().SetPosition({0, 3, 0});
    box->AddComponent<BoxCollider2D>();
    auto body = box->AddComponent<Rigidbody2D>();
    // The link from collider to body is there as soon as the components are, before a frame has
    // run.
    EXPECT_TRUE(IsNull(ground->GetComponent<BoxCollider2D>()->attachedRigidbody()));
    EXPECT_EQ(box->GetComponent<BoxCollider2D>()->attachedRigidbody().Get(), body.Get());
    // The box falls 2 units before it lands, which takes about 0.64 s; the rest of the time lets
    // it settle.
    player.Frames(12);  // three seconds
    // The ground's top at 0.5 plus half the box's height gives a centre at 1.0. The tolerance
    // leaves room for a small gap or overlap at the contact.
    EXPECT_NEAR(box->transform().position().y, 1.0, 0.02);
    EXPECT_NEAR(ground->transform().position().y, 0, 0) << "the ground does not move";
    EXPECT_NEAR(body->velocity().y, 0, 1e-3);
}

// No frame runs in this test, so the queries must see the objects as they stand without a step
// having brought them into the world.
TEST_F(Physics2DTest, OverlapCircleFindsTheCollidersItTouches) {
    Engine::TestPlayer player;
    Ball("Inside", {1, 0, 0});
    Ball("Touching", {2.5f, 0, 0});          // its edge at 2.0, the query's edge
    Ball("Outside", {3.0f, 0, 0});
    Ball("Body", {0, -1, 0})->AddComponent<Rigidbody2D>();
    // This one and the next lie at distance 1, well within the query, so only their being switched
    // off keeps them out of the result.
    Ball("Disabled", {0, 1, 0})->GetComponent<CircleCollider2D>()->SetEnabled(false);
    Ball("Inactive", {-1, 0, 0})->SetActive(false);
    auto big = Engine::GameObject::Create("ScaledBox");  // 1 x 1 scaled to 4 x 4: its right edge at -1.5
    big->transform().SetPosition({-3.5f, 0, 0});
    big->transform().SetLocalScale({4, 4, 1});
    big->AddComponent<BoxCollider2D>();
    auto small = Engine::GameObject::Create("SmallBox");  // its right edge at -3.6
    small->transform().SetPosition({-4.1f, 0, 0});
    small->AddComponent<BoxCollider2D>();

    // ScaledBox is found only if its scale counts: unscaled, its right edge would be at -3.0,
    // outside the radius of 2.
    EXPECT_EQ(Names(Physics2D::OverlapCircleAll({0, 0}, 2)),
              (std::vector<std::string>{"Body", "Inside", "ScaledBox", "Touching"}));
    EXPECT_TRUE(Physics2D::OverlapCircleAll({0, 0}, -1).empty());
    // A negative radius finds nothing, but zero is a valid point query. The point (1, 0) lies in
    // Inside, which spans x from 0.5 to 1.5, and in no other collider.
    EXPECT_EQ(Names(Physics2D::OverlapCircleAll({1, 0}, 0)), (std::vector<std::string>{"Inside"}));

    // Changes count at once, without waiting for a step.
    big->transform().SetLocalScale({1, 1, 1});
    Ball("Late", {0, 0, 0});
    // Back at scale 1, ScaledBox ends at -3.0 and drops out, while Late is found although it was
    // created just before the query.
    EXPECT_EQ(Names(Physics2D::OverlapCircleAll({0, 0}, 2)),
              (std::vector<std::string>{"Body", "Inside", "Late", "Touching"}));
    // Destroyed immediately because no frame follows whose end could remove it.
    Engine::DestroyImmediate(Engine::GameObject::Find("Late"));
    EXPECT_EQ(Names(Physics2D::OverlapCircleAll({0, 0}, 2)),
              (std::vector<std::string>{"Body", "Inside", "Touching"}));
}

// The first query runs before a player exists, the second with a player but no colliders. The zero
// count shows that asking does not itself take a step.
TEST_F(Physics2DTest, OverlapWithoutAPlayerOrAWorldFindsNothing) {
    EXPECT_TRUE(Physics2D::OverlapCircleAll({0, 0}, 100).empty());
    Engine::TestPlayer player;
    EXPECT_TRUE(Physics2D::OverlapCircleAll({0, 0}, 100).empty());
    EXPECT_EQ(Physics2D::StepCount(), 0);
}

// An impulse is a change of momentum: the velocity changes by impulse / mass at once; a force
// acts over the next step only.
TEST_F(Physics2DTest, ImpulsesChangeMomentumAtOnceAndForcesOverAStep) {
    Physics2D::SetGravity({0, 0});
    struct Case {
        const char* name;
        float mass;
        bool autoMass;
        float density;
        float expectedMass;
    };
    // The third case gives a density of 7 that must be ignored while auto mass is off. In the
    // last, the area 1 x 1 times density 3 replaces the mass of 1 that was set.
    const Case cases[] = {
        {"mass 1", 1, false, 1, 1},
        {"mass 2", 2, false, 1, 2},
        {"mass 0.5", 0.5f, false, 7, 0.5f},
        {"from density: 1 x 1 at 3", 1, true, 3, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Engine::TestPlayer player;
        auto box = Engine::GameObject::Create("Box");
        box->AddComponent<BoxCollider2D>()->SetDensity(c.density);
        auto body = box->AddComponent<Rigidbody2D>();
        body->SetMass(c.mass);
        body->SetUseAutoMass(c.autoMass);
        EXPECT_NEAR(body->mass(), c.expectedMass, 1e-5);
        body->AddImpulse({3, 4});
        EXPECT_NEAR(body->velocity().x, 3 / c.expectedMass, 1e-4);
        EXPECT_NEAR(body->velocity().y, 4 / c.expectedMass, 1e-4);
        // The opposite push through AddForce in Impulse mode cancels the first one, which shows
        // that both calls do the same and brings the body to rest for the force check.
        body->AddForce({-3, -4}, Engine::ForceMode2D::Impulse);
        EXPECT_NEAR(body->velocity().x, 0, 1e-5);

        // 50 N for one step of 1/50 s is 1 N s.
        body->AddForce({50, 0});
        EXPECT_NEAR(body->velocity().x, 0, 1e-5) << "a force waits for the step";
        // A frame exactly one step long makes one step, so the force acts once: with mass 0.5 the
        // velocity becomes 2.
        player.Frames(1, Physics2D::kDefaultFixedTimeStep);
        EXPECT_NEAR(body->velocity().x, 1 / c.expectedMass, 1e-4);
        player.Frames(1, Physics2D::kDefaultFixedTimeStep);
        EXPECT_NEAR(body->velocity().x, 1 / c.expectedMass, 1e-4) << "and is gone after it";
    }
}

TEST_F(Physics2DTest, KinematicAndStaticBodiesIgnorePushesAndGravity) {
    Engine::TestPlayer player;
    // Both types share one player, so the ball is destroyed at the end of each pass to keep it out
    // of the next. Gravity is left on here.
    for (auto type : {Engine::RigidbodyType2D::Kinematic, Engine::RigidbodyType2D::Static}) {
        auto ball = Ball("Ball", {0, 0, 0});
        auto body = ball->AddComponent<Rigidbody2D>();
        body->SetBodyType(type);
        body->AddImpulse({5, 0});
        player.Frames(2);
        EXPECT_EQ(ball->transform().position(), (Vector3{0, 0, 0}));
        Engine::DestroyImmediate(ball);
    }
}

// The balls stand 5 units apart with radius 0.5, so they cannot touch. All start at y = 0, which
// makes each height the fall itself: about -5.0 for Plain and -10.0 for Heavy after 50 steps.
TEST_F(Physics2DTest, GravityScaleZeroFloats) {
    Engine::TestPlayer player;
    auto ball = Ball("Ball", {0, 0, 0});
    ball->AddComponent<Rigidbody2D>()->SetGravityScale(0);
    auto heavy = Ball("Heavy", {5, 0, 0});
    heavy->AddComponent<Rigidbody2D>()->SetGravityScale(2);
    auto plain = Ball("Plain", {10, 0, 0});
    plain->AddComponent<Rigidbody2D>();
    player.Frames(4);
    EXPECT_EQ(ball->transform().position().y, 0);
    EXPECT_NEAR(heavy->transform().position().y, 2 * plain->transform().position().y, 1e-3);
}

// A scene file's fields; sizes scale with the transform. A field it cannot take is reported and
// the rest of the object still loads.
TEST_F(Physics2DTest, SceneFilesGiveBodiesAndCollidersTheirFields) {
    // Capturing starts before the scene loads, since the bad mass is reported during the load.
    Engine::ConsoleCapture console;
    Engine::TestPlayer player;
    player.WriteFile("scenes/P.json", R"({"objects": [
      {"name": "Crate", "position": [0, 0], "scale": [2, 2],
       "components": [
         {"type": "Engine.BoxCollider2D", "fields": {"size": [1, 2], "offset": [0, 0], "density": 2, "friction": 0.1}},
         {"type": "Engine.Rigidbody2D", "fields": {"bodyType": "Dynamic", "mass": -1, "gravityScale": 0,
                                                   "velocity": [1, 0], "fixedRotation": true}}]},
      {"name": "Pebble", "position": [10, 0], "scale": [1, 3],
       "components": [{"type": "Engine.CircleCollider2D", "fields": {"radius": 0.5, "isTrigger": true}},
                      {"type": "Engine.Rigidbody2D", "fields": {"bodyType": "Kinematic"}}]}
    ]})");
    Engine::SceneManager::LoadScene("P");
    player.Frames(1);
    EXPECT_EQ(console.Count(Engine::LogType::Error, "mass"), 1u);

    auto crate = Engine::GameObject::Find("Crate");
    ASSERT_FALSE(IsNull(crate));
    auto body = crate->GetComponent<Rigidbody2D>();
    EXPECT_EQ(body->gravityScale(), 0);
    EXPECT_TRUE(body->fixedRotation());
    EXPECT_NEAR(body->mass(), 1, 1e-6) << "the refused mass leaves the default";
    EXPECT_NEAR(body->velocity().x, 1, 1e-6);
    // The 1 x 2 box scaled by 2 reaches 2 units up, not 2.2.
    EXPECT_EQ(Names(Physics2D::OverlapCircleAll({0, 1.9f}, 0)), (std::vector<std::string>{"Crate"}));
    // The crate is 2 units wide after scaling, so moving at 1 unit per second for one frame still
    // leaves x = 0 inside it. Gravity scale 0 keeps its height.
    EXPECT_TRUE(Physics2D::OverlapCircleAll({0, 2.2f}, 0).empty());
    // The circle takes the larger scale: radius 1.5.
    EXPECT_EQ(Names(Physics2D::OverlapCircleAll({11.4f, 0}, 0)), (std::vector<std::string>{"Pebble"}));
    // The edge lies at 10 + 0.5 x 3 = 11.5, between the two probes; with the x scale of 1 it would
    // be 10.5. Being a trigger does not hide the circle from queries.
    EXPECT_TRUE(Physics2D::OverlapCircleAll({11.6f, 0}, 0).empty());
    EXPECT_EQ(Engine::GameObject::Find("Pebble")->GetComponent<Rigidbody2D>()->bodyType(), Engine::RigidbodyType2D::Kinematic);
}

// A body removed from an object leaves its collider behind as ground; a body added later takes
// the collider in; a new player starts with a fresh world.
TEST_F(Physics2DTest, BodiesComeAndGoAroundTheirColliders) {
    {
        // The inner block ends this player before the second one is created.
        Engine::TestPlayer player;
        auto box = Engine::GameObject::Create("Box");
        box->transform().SetPosition({0, 5, 0});
        box->AddComponent<BoxCollider2D>();
        player.Frames(2);
        EXPECT_EQ(box->transform().position().y, 5) << "static without a body";
        auto body = box->AddComponent<Rigidbody2D>();
        player.Frames(2);
        // 25 steps of free fall drop the box by about 1.28 units, to roughly 3.7.
        EXPECT_LT(box->transform().position().y, 4.5f);
        // Removes the component, not the object, and at once, so the frames below already run
        // without a body.
        Engine::DestroyImmediate(body);
        float y = box->transform().position().y;
        player.Frames(2);
        EXPECT_EQ(box->transform().position().y, y);
        EXPECT_EQ(Names(Physics2D::OverlapCircleAll({0, y}, 0.1f)), (std::vector<std::string>{"Box"}));
        // Shows that steps were counted here, which gives the zero of the second player its
        // meaning.
        EXPECT_GT(Physics2D::StepCount(), 0);
    }
    Engine::TestPlayer second;
    EXPECT_EQ(Physics2D::StepCount(), 0);
    EXPECT_TRUE(Physics2D::OverlapCircleAll({0, 0}, 100).empty());
}
