/*
 * Exercises the bounce shake by two routes: through a CameraShaker component that moves a camera
 * object while a player runs frames, and on a bare BounceShake stepped by hand with Update.
 * ShakePath takes the first route and records the camera's pose after each frame, so tests can
 * compare whole paths or check them frame by frame. Strong gives the common parameters, which
 * tests then adjust. The random source is shared state, so a test that needs a repeatable shake
 * seeds it before the shake is registered or initialized.
 */
#include "fenwix/platform/camerashake/BounceShake.h"
#include "fenwix/platform/camerashake/CameraShaker.h"

#include "fenwix/engine/GameObject.h"

#include "support/TestPlayer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using CameraShake::BounceShake;
using CameraShake::CameraShaker;
using CameraShake::Displacement;

namespace {

struct Pose {
    Engine::Vector3 position;
    float rotation;
    friend bool operator==(const Pose&, const Pose&) = default;
};

// The camera's path through one shake (a fresh player, seeded), frame by frame at 1/64 s.
std::vector<Pose> ShakePath(std::uint32_t seed, const BounceShake::Params& params, int frames = 40) {
    Engine::TestPlayer player;
    auto camera = Engine::GameObject::Create("Camera");
    // The rest pose is off the origin and turned, so a shake that ended at zero instead of at the
    // rest pose would show.
    camera->transform().SetPosition({3, 4, -10});
    camera->transform().SetRotation(5);
    auto shaker = camera->AddComponent<CameraShaker>();
    CameraShake::SeedRandom(seed);
    shaker->RegisterShake(std::make_shared<BounceShake>(params));
    std::vector<Pose> path;
    for (int i = 0; i < frames; ++i) {
        player.Frames(1, 1.0 / 64);
        // Entry i is the pose after i + 1 frames, at time (i + 1) / 64. The step 1/64 is exact in
        // binary, so frame times add up without rounding.
        path.push_back({camera->transform().position(), camera->transform().rotation()});
    }
    return path;
}

BounceShake::Params Strong() {
    BounceShake::Params p;
    p.positionStrength = 1;
    p.rotationStrength = 1;
    p.freq = 16;
    p.numBounces = 4;
    p.randomness = 0.5f;
    return p;
}

} // namespace

TEST(CameraShakeTest, TheSameSeedShakesTheSameWay) {
    auto a = ShakePath(7, Strong());
    auto b = ShakePath(7, Strong());
    auto c = ShakePath(8, Strong());
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
}

// However it moved, the camera ends exactly where it rested, and stays there.
TEST(CameraShakeTest, TheCameraIsBackAtRestWhenTheShakeEnds) {
    struct Case {
        const char* name;
        int bounces;
        float freq;
        float randomness;
    };
    const Case cases[] = {{"one bounce", 1, 8, 0}, {"four, random", 4, 16, 1}, {"short 2D", 5, 25, 0.5f}, {"no bounces", 0, 25, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto p = Strong();
        p.numBounces = c.bounces;
        p.freq = c.freq;
        p.randomness = c.randomness;
        auto path = ShakePath(3, p, 64);
        // Four bounces at 16 take (4 + 1) / 16 = 0.3125 s, or 20 frames; the extra one is the way
        // back to rest. Without bounces the formula would still give 1 / freq, hence the separate
        // case.
        float duration = c.bounces == 0 ? 0 : (c.bounces + 1) / c.freq;
        bool moved = false;
        for (size_t i = 0; i < path.size(); ++i) {
            float t = static_cast<float>(i + 1) / 64;
            bool atRest = path[i] == Pose{{3, 4, -10}, 5};
            moved = moved || !atRest;
            // One frame of slack: with a duration of 0.3125 s the first frame held to rest is i =
            // 21.
            if (t > duration + 1.0f / 64) {
                EXPECT_TRUE(atRest) << "frame " << i;
            }
            EXPECT_EQ(path[i].position.z, -10) << "a 2D shake keeps to the camera's plane";
            EXPECT_LE(std::hypot(path[i].position.x - 3, path[i].position.y - 4), 1.0f + 1e-5f);
        }
        // Shows that the rest checks above did not pass merely because the shake never ran.
        EXPECT_EQ(moved, c.bounces > 0);
    }
}

// Something else moving the camera during a shake keeps its move: only the shaker's own offset
// comes off.
TEST(CameraShakeTest, OtherMovesOfTheCameraSurviveTheShake) {
    Engine::TestPlayer player;
    auto camera = Engine::GameObject::Create("Camera");
    auto shaker = camera->AddComponent<CameraShaker>();
    shaker->RegisterShake(std::make_shared<BounceShake>(Strong()));
    for (int i = 0; i < 40; ++i) {
        player.Frames(1, 1.0 / 64);
        // Added on top of the offset the shaker has just applied, so a shaker that restored a
        // saved position would lose these moves. They sum to 40 * 0.25 = 10, and about half come
        // after the shake is over.
        camera->transform().SetLocalPosition(camera->transform().localPosition() + Engine::Vector3{0.25f, 0, 0});
    }
    player.Frames(1, 1.0 / 64);
    EXPECT_EQ(shaker->ActiveShakes(), 0u);
    EXPECT_NEAR(camera->transform().position().x, 10, 1e-4);
    EXPECT_NEAR(camera->transform().position().y, 0, 1e-4);
    EXPECT_NEAR(camera->transform().rotation(), 0, 1e-4);
}

TEST(CameraShakeTest, BounceShakesWeakenAndHeadBack) {
    CameraShake::SeedRandom(11);
    auto p = Strong();
    p.randomness = 0;  // straight back each time
    // One bounce a second, so each Update(1) below lands on a peak.
    p.freq = 1;
    p.axesMultiplier = {{1, 1, 0}, 0};
    BounceShake shake(p);
    shake.Initialize({}, 0);
    EXPECT_EQ(shake.Duration(), 5);
    std::vector<Displacement> peaks;
    for (int i = 0; i < 5; ++i) {
        shake.Update(1, {}, 0);
        peaks.push_back(shake.CurrentDisplacement());
        EXPECT_EQ(peaks.back().rotation, 0) << "rotation multiplied away";
    }
    EXPECT_TRUE(shake.IsFinished());
    EXPECT_EQ(shake.CurrentDisplacement(), Displacement{});
    const float strengths[] = {1, 0.75f, 0.5f, 0.25f};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(std::hypot(peaks[i].position.x, peaks[i].position.y), strengths[i], 1e-5);
        if (i > 0) {
            float dot = peaks[i].position.x * peaks[i - 1].position.x + peaks[i].position.y * peaks[i - 1].position.y;
            // Opposite vectors have minus the product of their lengths as dot product: for i = 1
            // that is -0.75 * 1.
            EXPECT_NEAR(dot, -strengths[i] * strengths[i - 1], 1e-4) << "opposite the last bounce";
        }
    }
}

TEST(CameraShakeTest, AttenuationFallsFromTheClippingDistance) {
    CameraShake::Attenuation a{2, 4, 2};
    struct Case {
        float distance;
        float factor;
    };
    // Full strength up to 2, then (1 - (distance - 2) / 4) squared: at 4 that is 0.5 * 0.5 = 0.25,
    // and from 6 on it is 0.
    const Case cases[] = {{0, 1}, {2, 1}, {4, 0.25f}, {6, 0}, {100, 0}};
    for (const Case& c : cases) {
        EXPECT_NEAR(a.Factor(c.distance), c.factor, 1e-6) << c.distance;
    }
    // A shake from a source beyond the falloff does not move the camera.
    BounceShake far(Strong(), Engine::Vector3{200, 0, 0});
    far.Initialize({0, 0, -10}, 0);
    // 0.03 s is well inside the shake's 0.3125 s, so the zero comes from the distance and not from
    // a finished shake.
    far.Update(0.03f, {}, 0);
    EXPECT_EQ(far.CurrentDisplacement(), Displacement{});
}

TEST(CameraShakeTest, TheShort2DPresetTakesItsParametersAndFindsTheShaker) {
    Engine::TestPlayer player;
    auto shaker = Engine::GameObject::Create("Camera")->AddComponent<CameraShaker>();
    // The preset is not handed a shaker, so one has to exist before this call.
    auto shake = CameraShake::CameraShakePresets::ShortShake2D(0.08f, 0.1f, 25, 5);
    EXPECT_EQ(shaker->ActiveShakes(), 1u);
    EXPECT_EQ(shake->GetParams().positionStrength, 0.08f);
    EXPECT_EQ(shake->GetParams().rotationStrength, 0.1f);
    EXPECT_EQ(shake->GetParams().freq, 25);
    EXPECT_EQ(shake->GetParams().numBounces, 5);
    EXPECT_EQ(shake->GetParams().axesMultiplier.position.z, 0);
    EXPECT_NEAR(shake->Duration(), 0.24f, 1e-6);
}
