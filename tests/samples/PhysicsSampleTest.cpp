// The sample game folder examples/physics, played as it ships: boxes fall onto the ground, a
// click blows them up and shakes the camera, R brings the scene back, the walker paces.
#include "fenwix/engine/Input.h"
#include "fenwix/engine/SceneManager.h"
#include "fenwix/engine/SpriteRenderer.h"
#include "fenwix/platform/camerashake/CameraShaker.h"
#include "fenwix/samples/Movement.h"

#include "SampleFixture.h"
#include "support/ConsoleCapture.h"
#include "support/Files.h"

#include <algorithm>

namespace {

std::vector<Engine::Ref<Engine::Rigidbody2D>> Boxes() {
    std::vector<Engine::Ref<Engine::Rigidbody2D>> out;
    for (const auto& b : Engine::FindObjectsOfType<Engine::Rigidbody2D>()) {
        if (b->Name() == "Box") out.push_back(b);
    }
    return out;
}

struct PhysicsSampleTest : ::testing::Test {
    TestSupport::ScratchDir persistent;
    Engine::ConsoleCapture console;
    std::unique_ptr<Engine::TestPlayer> player;

    void SetUp() override {
        Samples::SampleRandom::Seed(2024);
        auto config = Engine::PlayerConfig::FromGameFolder(FENWIX_SOURCE_DIR "/examples/physics");
        config.persistentDataPath = persistent.path();
        player = std::make_unique<Engine::TestPlayer>(config);
    }
    void TearDown() override { player.reset(); }
    void Run(double seconds) { player->Frames(static_cast<int>(seconds * 64), 1.0 / 64); }
};

} // namespace

TEST_F(PhysicsSampleTest, BoxesSettleClickExplodesAndShakesRReloads) {
    Run(4);
    auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 60u);
    for (const auto& b : boxes) {
        Engine::Vector3 p = b->transform().position();
        EXPECT_GT(p.y, -7.0f) << "on the ground, not through it";
        EXPECT_LT(std::abs(p.x), 14.0f) << "between the walls";
    }
    EXPECT_EQ(console.Count(Engine::LogType::Error), 0u);

    // A click: the boxes near the explosion fly up, the camera shakes and comes back.
    auto camera = Engine::GameObject::Find("Main Camera");
    Engine::Vector3 rest = camera->transform().position();
    float highestBefore = -100;
    for (const auto& b : boxes) highestBefore = std::max(highestBefore, b->transform().position().y);
    Engine::Input::ClickMouseButton(Engine::Input::kPrimaryButton, {640, 360});
    bool shook = false;
    float highestAfter = -100;
    for (int i = 0; i < 40; ++i) {
        player->Frames(1, 1.0 / 64);
        shook = shook || !(camera->transform().position() == rest);
        for (const auto& b : boxes) highestAfter = std::max(highestAfter, b->transform().position().y);
    }
    EXPECT_TRUE(shook);
    EXPECT_GT(highestAfter, highestBefore + 1);
    EXPECT_EQ(Engine::GameObject::Find("Explosion")->transform().ChildCount(), 0u) << "the particles are gone after 0.4 s";

    // R: the same scene again, 60 fresh boxes.
    Engine::Input::TapKey("r");
    Run(0.5);
    EXPECT_TRUE(IsNull(boxes.front()));
    EXPECT_EQ(Boxes().size(), 60u);
    EXPECT_EQ(Engine::SceneManager::GetActiveScene().Name(), "Physics");
    EXPECT_EQ(console.Count(Engine::LogType::Error), 0u);
}

// The walker's timer stands in for its animation: it paces 8 steps right, then 8 back.
TEST_F(PhysicsSampleTest, TheWalkerPacesBackAndForth) {
    Run(0.25);
    auto walker = Engine::GameObject::Find("Walker")->GetComponent<Samples::Movement>();
    float start = walker->transform().position().x;
    float farthest = start;
    float lowest = start;
    bool turned = false;
    for (int i = 0; i < 64 * 8; ++i) {
        player->Frames(1, 1.0 / 64);
        float x = walker->transform().position().x;
        farthest = std::max(farthest, x);
        if (walker->direction < 0) turned = true;
        if (turned) lowest = std::min(lowest, x);
    }
    EXPECT_TRUE(turned);
    // 8 steps of 0.15 s at 10 units a second, each landing in the frame its time is reached
    // (within a frame of 1/64 s: 0.16 units a step).
    EXPECT_NEAR(farthest - start, 12, 8 * 10.0 / 64);
    EXPECT_NEAR(lowest, start, 0.01) << "as many frames back as out";
}
