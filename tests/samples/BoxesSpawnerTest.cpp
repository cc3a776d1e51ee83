/*
 * Checks how a spawner component scatters copies of a box template: their number, place, size and
 * colour, and what happens on a reload or a missing template. Most tests write a scene file
 * holding one spawner, load it, run enough frames for it to start, and then collect the boxes by
 * name from the live sprites. The random generator is shared state, so a test that compares two
 * scatters seeds it before each load. Gravity is turned off before spawning wherever positions are
 * examined.
 */
#include "fenwix/samples/BoxesSpawner.h"

#include "fenwix/engine/Input.h"
#include "fenwix/engine/SceneManager.h"
#include "fenwix/engine/SpriteRenderer.h"

#include "SampleFixture.h"
#include "support/ConsoleCapture.h"

#include <string>
#include <vector>

using Samples::BoxesSpawner;
using SamplesTest::SampleFixture;

namespace {

// Builds the scene text by pasting the values in, so `colors` must itself be valid JSON.
// std::to_string writes six decimals, which keeps sizes such as 0.25 and 0.75 exact for the
// equality checks.
std::string SpawnerScene(int num, float minSize, float maxSize, const char* colors = "[[1, 0, 0, 1], [0, 1, 0, 1], [0, 0, 1, 0.5]]") {
    return R"({"objects": [{"name": "Spawner", "components": [{"type": "BoxesSpawner", "fields": {"num": )" +
           std::to_string(num) + R"(, "minSize": )" + std::to_string(minSize) + R"(, "maxSize": )" +
           std::to_string(maxSize) + R"(, "boxPrefab": "templates/Box", "colors": )" + colors + "}}]}]}";
}

// Finds boxes through their sprites, so a box counts only if its object is named "Box" and has a
// SpriteRenderer. The references can be kept past a reload and then tested with IsNull.
std::vector<Engine::Ref<Engine::GameObject>> Boxes() {
    std::vector<Engine::Ref<Engine::GameObject>> out;
    for (const auto& sprite : Engine::FindObjectsOfType<Engine::SpriteRenderer>()) {
        if (sprite->Name() == "Box") out.emplace_back(&sprite->gameObject());
    }
    return out;
}

struct Spawned {
    std::vector<Engine::Vector3> positions;
    std::vector<float> scales;
};

// Copies the numbers out of the boxes, so that they outlast the scene. Both lists follow the order
// of Boxes(), and comparing two results relies on that order repeating.
Spawned Look() {
    Spawned s;
    for (const auto& b : Boxes()) {
        s.positions.push_back(b->transform().position());
        s.scales.push_back(b->transform().localScale().x);
    }
    return s;
}

struct BoxesSpawnerTest : SampleFixture {
    void Load(const std::string& scene) {
        player.WriteFile("scenes/Boxes.json", scene);
        Engine::SceneManager::LoadScene("Boxes");
        player.Frames(2);  // loaded, then started
    }
};

} // namespace

TEST_F(BoxesSpawnerTest, SpawnsNumBoxesWithinFiveUnitsInPaletteColoursAndSizes) {
    struct Case {
        int num;
        float minSize, maxSize;
    };
    // Covers no boxes, a single one, enough to see the whole palette, and a size range of zero
    // width. Since each load must give exactly `num` boxes, the counts also show that the boxes of
    // the case before are gone.
    const Case cases[] = {{0, 0.5f, 2}, {1, 0.5f, 2}, {200, 0.25f, 1.5f}, {40, 0.75f, 0.75f}};
    const Engine::UI::Color palette[] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 0.5f}};
    for (const Case& c : cases) {
        SCOPED_TRACE("num " + std::to_string(c.num) + ", sizes " + std::to_string(c.minSize) + ".." + std::to_string(c.maxSize));
        Engine::Physics2D::SetGravity({0, 0});
        Load(SpawnerScene(c.num, c.minSize, c.maxSize));
        auto boxes = Boxes();
        ASSERT_EQ(boxes.size(), static_cast<size_t>(c.num));
        std::vector<int> used(3, 0);
        for (const auto& b : boxes) {
            Engine::Transform& t = b->transform();
            // Read before any step could push overlapping boxes apart: as spawned.
            EXPECT_LE(t.position().XY().Magnitude(), 5.0f + 1e-4f);
            EXPECT_EQ(t.position().z, 0);
            Engine::Vector3 s = t.localScale();
            EXPECT_GE(s.x, c.minSize);
            EXPECT_LE(s.x, c.maxSize);
            EXPECT_EQ(s.y, s.x);
            EXPECT_EQ(s.z, s.x);
            if (c.minSize == c.maxSize) {
                EXPECT_EQ(s.x, c.minSize);
            }
            auto colour = b->GetComponent<Engine::SpriteRenderer>()->color();
            int index = -1;
            for (int i = 0; i < 3; ++i) {
                // Exact comparison, alpha included: 0, 0.5 and 1 have exact float values.
                if (colour == palette[i]) index = i;
            }
            ASSERT_GE(index, 0) << "a colour not from the palette";
            ++used[index];
        }
        // An even draw gives about 200 / 3 = 67 boxes a colour; 30 leaves wide room for chance.
        if (c.num >= 200) {
            for (int n : used) EXPECT_GT(n, 30) << "every palette entry is drawn";
        }
    }
}

TEST_F(BoxesSpawnerTest, ScatterCoversTheDiscAndRepeatsForASeed) {
    Engine::Physics2D::SetGravity({0, 0});
    Samples::SampleRandom::Seed(99);
    Load(SpawnerScene(300, 0.1f, 0.2f));
    Spawned first = Look();
    float farthest = 0;
    int left = 0;
    for (auto p : first.positions) {
        farthest = std::max(farthest, p.XY().Magnitude());
        // Adds 1 for each box left of the centre; about half of the 300, or 150, are expected.
        left += p.x < 0;
    }
    EXPECT_GT(farthest, 4.5f) << "a disc of radius 5, not of 1";
    EXPECT_GT(left, 100);
    EXPECT_LT(left, 200);

    // Seeded before the load, because the spawner draws its numbers during the frames that Load
    // runs.
    Samples::SampleRandom::Seed(99);
    Load(SpawnerScene(300, 0.1f, 0.2f));
    Spawned again = Look();
    EXPECT_EQ(again.positions, first.positions);
    EXPECT_EQ(again.scales, first.scales);
}

// R reloads the boot scene: the spawner starts again and scatters a fresh set.
TEST_F(BoxesSpawnerTest, RReloadsTheBootScene) {
    Engine::Physics2D::SetGravity({0, 0});
    player.WriteFile("scenes/Boot.json", SpawnerScene(5, 1, 1));
    player.WriteFile("scenes/Other.json", R"({"objects": [{"name": "Other"}]})");
    Engine::PlayerConfig config;
    config.bootScene = "Boot";
    // Restarting with this config makes Boot the boot scene, the one R must bring back.
    player.Restart(config);
    player.Frames(2);
    // These references are held across the reload to tell the old boxes from the new ones, which
    // have the same name and number.
    auto before = Boxes();
    ASSERT_EQ(before.size(), 5u);

    Engine::Input::TapKey("space");
    player.Frames(2);
    EXPECT_FALSE(IsNull(before.front())) << "another key does nothing";

    Engine::Input::TapKey("r");
    player.Frames(3);
    EXPECT_TRUE(IsNull(before.front())) << "the old scene's boxes went with it";
    EXPECT_EQ(Boxes().size(), 5u);
    EXPECT_EQ(Engine::SceneManager::GetActiveScene().Name(), "Boot");
}

TEST_F(BoxesSpawnerTest, AMissingTemplateIsReportedOnceAndNothingSpawns) {
    Engine::ConsoleCapture console;
    player.WriteFile("scenes/Boxes.json",
                     R"({"objects": [{"name": "Spawner", "components": [{"type": "BoxesSpawner", "fields":
                        {"num": 10, "boxPrefab": "templates/Nothing", "colors": [[1, 1, 1]]}}]}]})");
    Engine::SceneManager::LoadScene("Boxes");
    // More frames than loading and starting need, so that an error repeated every frame would push
    // the count above one.
    player.Frames(3);
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(console.Count(Engine::LogType::Error, "Nothing"), 1u);
}

// Made from code (this also keeps the component's object file, and with it its registration for
// the scene files above, in this statically linked test program).
TEST_F(BoxesSpawnerTest, MadeFromCodeItKeepsWhatItSpawned) {
    Engine::Physics2D::SetGravity({0, 0});
    auto spawner = Engine::GameObject::Create("Spawner")->AddComponent<BoxesSpawner>();
    // The fields are set after the component is added but before the first frame, which is when it
    // spawns.
    spawner->num = 3;
    spawner->minSize = spawner->maxSize = 2;
    spawner->boxPrefab = "templates/Box";
    spawner->colors = {{0.5f, 0.5f, 0.5f, 1}};
    player.Frames(1);
    ASSERT_EQ(spawner->Spawned().size(), 3u);
    for (const auto& box : spawner->Spawned()) {
        EXPECT_EQ(box->transform().localScale(), (Engine::Vector3{2, 2, 2}));
        EXPECT_EQ(box->GetComponent<Engine::SpriteRenderer>()->color(), (Engine::UI::Color{0.5f, 0.5f, 0.5f, 1}));
    }
}
