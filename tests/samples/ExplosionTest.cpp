/*
 * Checks the push an explosion component gives to the rigid bodies around it, and the particles it
 * leaves behind. Each test places bodies at offsets from an explosion at (1, 2) and calls Explode
 * directly. Velocities change within that call, so most are read without running a frame; frames
 * are run only to see what moves afterwards. With gravity off, the push is the only source of
 * speed.
 */
#include "fenwix/samples/Explosion.h"

#include "fenwix/engine/GameObject.h"
#include "fenwix/engine/SceneManager.h"

#include "SampleFixture.h"

#include <cmath>
#include <string>

using Engine::Vector2;
using Samples::Explosion;
using SamplesTest::SampleFixture;

namespace {

struct ExplosionTest : SampleFixture {
    Engine::Ref<Explosion> explosion;

    void SetUp() override {
        // The base set-up comes first, since the objects below are made on the player it prepares.
        SampleFixture::SetUp();
        Engine::Physics2D::SetGravity({0, 0});
        auto o = Engine::GameObject::Create("Explosion");
        o->transform().SetPosition({1, 2, 0});
        explosion = o->AddComponent<Explosion>();
        explosion->force = 12;
        explosion->particles = "templates/Particles";
    }

    // A body at `offset` from the explosion, of mass `mass`, its collider small enough never to
    // reach the centre.
    static Engine::Ref<Engine::Rigidbody2D> Body(Vector2 offset, float mass = 1) {
        auto o = Engine::GameObject::Create("Body");
        o->transform().SetPosition({1 + offset.x, 2 + offset.y, 0});
        o->AddComponent<Engine::CircleCollider2D>()->SetRadius(0.1f);
        auto body = o->AddComponent<Engine::Rigidbody2D>();
        body->SetMass(mass);
        return body;
    }
};

} // namespace

// The push is force × min(1, 1/d) along the way out, as a change of momentum.
TEST_F(ExplosionTest, PushesEachBodyByDistance) {
    struct Case {
        const char* name;
        Vector2 offset;
        float mass;
        Vector2 velocity;
    };
    // Speed is 12 × min(1, 1/d) / mass: at distance 4 that is 3, and at distance 1 with mass 2 it
    // is 6. Range is judged by the collider, not the body's centre: with radius 0.1, the body at
    // 5.05 reaches in to 4.95 and is pushed, while the one at 5.2 only reaches 5.1.
    const Case cases[] = {
        {"at the centre: no way out, no push", {0, 0}, 1, {0, 0}},
        {"at 0.5: the full force", {0, -0.5f}, 1, {0, -12}},
        {"at 1: the full force", {-1, 0}, 2, {-6, 0}},
        {"at 4: a quarter", {4, 0}, 1, {3, 0}},
        {"at 4 along a diagonal", {2.4f, 3.2f}, 1, {3 * 0.6f, 3 * 0.8f}},
        {"at 5 (touching the edge)", {5.05f, 0}, 1, {12 / 5.05f, 0}},
        {"beyond 5", {5.2f, 0}, 1, {0, 0}},
    };
    std::vector<Engine::Ref<Engine::Rigidbody2D>> bodies;
    for (const Case& c : cases) bodies.push_back(Body(c.offset, c.mass));
    explosion->Explode();
    for (size_t i = 0; i < bodies.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_NEAR(bodies[i]->velocity().x, cases[i].velocity.x, 1e-4);
        EXPECT_NEAR(bodies[i]->velocity().y, cases[i].velocity.y, 1e-4);
    }
}

TEST_F(ExplosionTest, CollidersWithoutABodyAreLeftAlone) {
    auto wall = Engine::GameObject::Create("Wall");
    wall->transform().SetPosition({3, 2, 0});
    wall->AddComponent<Engine::BoxCollider2D>();
    // The body shows that the explosion did work: two units away it gets 12 / 2 = 6, towards -x.
    auto body = Body({-2, 0});
    explosion->Explode();
    player.Frames(4);
    EXPECT_EQ(wall->transform().position(), (Engine::Vector3{3, 2, 0}));
    EXPECT_NEAR(body->velocity().x, -6, 1e-4);
}

// Once per collider in range: two colliders, two pushes.
TEST_F(ExplosionTest, ABodyWithTwoCollidersIsPushedTwice) {
    auto body = Body({4, 0});
    // Both colliders sit at distance 4, and each brings a push of 12 / 4 = 3, so the speed is 6.
    body->gameObject().AddComponent<Engine::BoxCollider2D>()->SetSize({0.1f, 0.1f});
    explosion->Explode();
    EXPECT_NEAR(body->velocity().x, 6, 1e-4);
}

TEST_F(ExplosionTest, EachExplosionLeavesItsParticlesUnderIt) {
    explosion->Explode();
    explosion->Explode();
    auto& t = explosion->transform();
    ASSERT_EQ(t.ChildCount(), 2u);
    EXPECT_EQ(t.GetChild(0)->Name(), "Particles");
    EXPECT_EQ(t.GetChild(1)->position(), t.position());
}

// The push lands at once and the bodies fly apart in the next steps.
TEST_F(ExplosionTest, PushedBodiesMoveAway) {
    auto right = Body({2, 0});
    auto left = Body({-2, 0});
    explosion->Explode();
    // Four frames make one second here: at 12 / 2 = 6 units a second each body travels 6 units
    // from its start at x = 3 or x = -1.
    player.Frames(4);
    EXPECT_NEAR(right->transform().position().x, 3 + 6, 1e-3);
    EXPECT_NEAR(left->transform().position().x, -1 - 6, 1e-3);
}
