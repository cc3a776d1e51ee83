#include "fenwix/samples/ShakeTrigger.h"

#include "fenwix/engine/Input.h"
#include "fenwix/engine/SceneManager.h"
#include "fenwix/engine/SpriteRenderer.h"
#include "fenwix/platform/camerashake/CameraShaker.h"
#include "fenwix/samples/ExplosionTrigger.h"

#include "SampleFixture.h"
#include "support/ConsoleCapture.h"

#include <cmath>

using CameraShake::CameraShaker;
using SamplesTest::SampleFixture;

namespace {

// A camera with a shaker at (0, 0, -10); a stomper at `stomperX` with the scene's parameters.
struct ShakeTriggerTest : SampleFixture {
    Engine::Ref<CameraShaker> shaker;
    Engine::Ref<Samples::ShakeTrigger> stomper;

    void Load(float stomperX) {
        player.WriteFile("scenes/Walk.json", R"({"objects": [
          {"name": "Camera", "position": [0, 0, -10], "components": [
             {"type": "Engine.Camera"}, {"type": "CameraShake.CameraShaker"}]},
          {"name": "Stomper", "position": [)" + std::to_string(stomperX) + R"(, 0], "components": [
             {"type": "ShakeTrigger", "fields": {"shakeParams": {"positionStrength": 0.5, "rotationStrength": 0.2,
                "axesMultiplier": {"position": [1, 0.5, 0], "rotation": 1}, "freq": 8, "numBounces": 3,
                "randomness": 0.25, "attenuation": {"clippingDistance": 5, "falloffScale": 10, "falloffDegree": 1}}}}]}
        ]})");
        Engine::SceneManager::LoadScene("Walk");
        player.Frames(1);
        shaker = Engine::GameObject::Find("Camera")->GetComponent<CameraShaker>();
        stomper = Engine::GameObject::Find("Stomper")->GetComponent<Samples::ShakeTrigger>();
    }

    // The largest distance from rest over the shake, in frames of 1/32 s.
    float Peak() {
        float peak = 0;
        for (int i = 0; i < 32; ++i) {
            player.Frames(1, 1.0 / 32);
            Engine::Vector3 p = shaker->transform().position();
            peak = std::max(peak, std::hypot(p.x, p.y));
            EXPECT_EQ(p.z, -10);
        }
        return peak;
    }
};

} // namespace

TEST_F(ShakeTriggerTest, TheSceneGivesTheShakeItsParameters) {
    Load(0);
    const auto& p = stomper->shakeParams;
    EXPECT_EQ(p.positionStrength, 0.5f);
    EXPECT_EQ(p.rotationStrength, 0.2f);
    EXPECT_EQ(p.axesMultiplier.position, (Engine::Vector3{1, 0.5f, 0}));
    EXPECT_EQ(p.freq, 8);
    EXPECT_EQ(p.numBounces, 3);
    EXPECT_EQ(p.randomness, 0.25f);
    EXPECT_EQ(p.attenuation.clippingDistance, 5);
}

// A stomp shakes the camera from where it lands: near, at full strength; far, weaker; beyond the
// falloff, not at all. The camera is back at rest after each.
TEST_F(ShakeTriggerTest, EachStompShakesTheCameraByItsDistance) {
    struct Case {
        float x;
        float minPeak, maxPeak;
    };
    // Strength 0.5 with y halved: a first bounce between 0.25 and 0.5 away; half that at 10 (5
    // past the clipping distance of a falloff 10 long).
    const Case cases[] = {{0, 0.249f, 0.501f}, {10, 0.124f, 0.251f}, {40, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        Load(c.x);
        stomper->Stomp();
        EXPECT_EQ(shaker->ActiveShakes(), 1u);
        float peak = Peak();
        EXPECT_GE(peak, c.minPeak);
        EXPECT_LE(peak, c.maxPeak);
        EXPECT_EQ(shaker->ActiveShakes(), 0u);
        EXPECT_EQ(shaker->transform().position(), (Engine::Vector3{0, 0, -10}));
        EXPECT_EQ(shaker->transform().rotation(), 0);
    }
}

TEST_F(ShakeTriggerTest, AStompWithoutAShakerIsDroppedWithAWarning) {
    Engine::ConsoleCapture console;
    auto o = Engine::GameObject::Create("Stomper");
    o->AddComponent<Samples::ShakeTrigger>()->Stomp();
    player.Frames(1);
    EXPECT_EQ(console.Count(Engine::LogType::Warning, "no camera shaker"), 1u);
}

// A click sets off the scene's explosion and a short shake of the camera.
TEST_F(ShakeTriggerTest, AClickExplodesAndShakesTheCamera) {
    Engine::Physics2D::SetGravity({0, 0});
    player.WriteFile("scenes/Boom.json", R"({"objects": [
      {"name": "Camera", "position": [0, 0, -10], "components": [
         {"type": "Engine.Camera"}, {"type": "CameraShake.CameraShaker"}]},
      {"name": "Idle", "active": false, "components": [{"type": "Explosion", "fields": {"force": 100}}]},
      {"name": "Boom", "components": [{"type": "Explosion", "fields": {"force": 8, "particles": "templates/Particles"}},
                                      {"type": "ExplosionTrigger"}]},
      {"name": "Crate", "position": [2, 0], "components": [{"type": "Engine.BoxCollider2D"}, {"type": "Engine.Rigidbody2D"}]}
    ]})");
    Engine::SceneManager::LoadScene("Boom");
    player.Frames(2);
    auto crate = Engine::GameObject::Find("Crate")->GetComponent<Engine::Rigidbody2D>();
    auto camera = Engine::GameObject::Find("Camera");
    EXPECT_EQ(crate->velocity().x, 0);

    Engine::Input::ClickMouseButton(Engine::Input::kPrimaryButton, {640, 360});
    player.Frames(1, 1.0 / 64);
    EXPECT_NEAR(crate->velocity().x, 4, 1e-3) << "the active explosion, force 8 at distance 2";
    EXPECT_EQ(Engine::GameObject::Find("Boom")->transform().ChildCount(), 1u);
    // The short shake: 5 bounces at 25 a second, then rest, about a quarter of a second.
    bool moved = false;
    for (int i = 0; i < 24; ++i) {
        player.Frames(1, 1.0 / 64);
        moved = moved || !(camera->transform().position() == Engine::Vector3{0, 0, -10});
    }
    EXPECT_TRUE(moved);
    EXPECT_EQ(camera->GetComponent<CameraShaker>()->ActiveShakes(), 0u);
    EXPECT_EQ(camera->transform().position(), (Engine::Vector3{0, 0, -10}));
    EXPECT_EQ(camera->transform().rotation(), 0);
}

TEST_F(ShakeTriggerTest, AClickWithoutAnExplosionOnlyWarns) {
    Engine::ConsoleCapture console;
    Engine::GameObject::Create("Trigger")->AddComponent<Samples::ExplosionTrigger>();
    player.Frames(1);
    Engine::Input::ClickMouseButton(Engine::Input::kPrimaryButton, {0, 0});
    player.Frames(2);
    EXPECT_EQ(console.Count(Engine::LogType::Warning, "no active Explosion"), 1u);
    EXPECT_EQ(console.Count(Engine::LogType::Error), 0u);
}
