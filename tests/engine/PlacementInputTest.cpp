/*
 * Checks keyboard and mouse input, the placement of transforms and the camera's mapping between
 * pixels and world points. For input, a probe component loaded from a scene file records one line
 * per frame; a test reports events between frames, runs the player and compares the lines. Scene
 * loads need a frame to take effect, so tests run one before they look objects up.
 */
#include "fenwix/engine/Input.h"

#include "fenwix/engine/GameObject.h"
#include "fenwix/engine/SceneManager.h"
#include "fenwix/engine/SpriteRenderer.h"
#include "fenwix/engine/TypeRegistry.h"

#include "support/TestPlayer.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using Engine::Input;

namespace {

// Writes down, each frame, what the input queries answered during Update.
class InputProbe : public Engine::MonoBehaviour {
    ENGINE_TYPE(InputProbe, MonoBehaviour, "Tests.InputProbe")
public:
    // Static because the scene loader creates the probe from its type name and the tests hold no
    // reference to it.
    static inline std::vector<std::string> seen;
    void Update() override {
        std::string s;
        if (Input::GetKeyDown("r")) s += "rDown ";
        if (Input::GetKey("r")) s += "rHeld ";
        if (Input::GetKeyUp("r")) s += "rUp ";
        if (Input::GetMouseButtonDown(Input::kPrimaryButton)) s += "clickDown ";
        if (Input::GetMouseButtonUp(Input::kPrimaryButton)) s += "clickUp ";
        // Pushed even when empty, so an entry's index is the frame's number. The words keep the
        // order of the checks above, which the expected strings rely on.
        seen.push_back(s);
    }
};
// Registration lets the scene file below name the type as "Tests.InputProbe".
ENGINE_REGISTER_TYPE(InputProbe, t) { (void)t; }

struct InputTest : ::testing::Test {
    Engine::TestPlayer player;
    void SetUp() override {
        InputProbe::seen.clear();
        player.WriteFile("scenes/S.json", R"({"objects": [{"name": "P", "components": [{"type": "Tests.InputProbe"}]}]})");
        Engine::SceneManager::LoadScene("S");
        player.Frames(2);  // the scene is loaded and started
        // Drops the lines recorded while the scene was starting.
        InputProbe::seen.clear();
    }
};

} // namespace

// What a source reports between frames is what every component of the next frame sees.
TEST_F(InputTest, PressesAreSeenByTheNextFrameAndTapsLastOneFrameEach) {
    struct Case {
        const char* name;
        void (*report)();
        std::vector<std::string> frames;
    };
    // A tap reports down and up before one frame, yet the up is held back to the next frame so
    // that both can be seen. "R" and "r" name the same key.
    const Case cases[] = {
        {"a tap is down, then up", [] { Input::TapKey("R"); }, {"rDown rHeld ", "rUp ", ""}},
        {"a held key is down once", [] { Input::PressKey("r"); }, {"rDown rHeld ", "rHeld ", "rHeld "}},
        {"a click", [] { Input::ClickMouseButton(Input::kPrimaryButton, {10, 20}); }, {"clickDown ", "clickUp ", ""}},
        {"another key is not r", [] { Input::TapKey("space"); }, {"", "", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InputProbe::seen.clear();
        c.report();
        player.Frames(3);
        EXPECT_EQ(InputProbe::seen, c.frames);
        // Only the held-key case still has r down here. The two frames let its release pass before
        // the next case clears the record.
        Input::ReleaseKey("r");
        player.Frames(2);
    }
    // The position given with the click stays after the button is up and through the later cases.
    EXPECT_EQ(Input::mousePosition(), (Engine::Vector3{10, 20, 0}));
}

TEST_F(InputTest, ReportsFromOtherThreadsArriveWhole) {
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([] {
            for (int k = 0; k < 1000; ++k) Input::TapKey("x" + std::to_string(k));
        });
    }
    for (auto& t : threads) t.join();
    // All threads have been joined, so this frame takes in the 4000 taps together.
    player.Frames(1);
    EXPECT_TRUE(Input::GetKeyDown("x999"));
    player.Frames(2);
    // Each thread tapped x999 once; after three frames none of those taps may leave the key held.
    EXPECT_FALSE(Input::GetKey("x999"));
}

// With no player there is nothing to receive a report, so both the tap and the queries must return
// harmlessly.
TEST(InputWithoutPlayer, QueriesAnswerFalseAndReportsAreDropped) {
    Input::TapKey("r");
    EXPECT_FALSE(Input::GetKeyDown("r"));
    EXPECT_FALSE(Input::GetMouseButton(0));
}

// Placement composes through the parents and reads from scene files.
TEST(TransformPlacement, WorldPointsComposeThroughParentsAndBack) {
    Engine::TestPlayer player;
    player.WriteFile("scenes/S.json", R"({"objects": [
        {"name": "Parent", "position": [10, 0], "rotation": 90, "scale": 2,
         "children": [{"name": "Child", "position": [1, 0, 5]}]},
        {"name": "Bad", "position": "here", "rotation": "left"}]})");
    Engine::SceneManager::LoadScene("S");
    player.Frames(1);
    auto child = Engine::GameObject::Find("Child");
    ASSERT_TRUE(child);
    Engine::Transform& t = child->transform();
    // The child's (1, 0, 5) is scaled by 2 to (2, 0, 10), turned by 90 degrees to (0, 2, 10) and
    // moved by the parent to (10, 2, 10).
    Engine::Vector3 p = t.position();
    EXPECT_NEAR(p.x, 10, 1e-4);
    EXPECT_NEAR(p.y, 2, 1e-4);
    EXPECT_NEAR(p.z, 10, 1e-4);
    EXPECT_FLOAT_EQ(t.rotation(), 90);
    EXPECT_EQ(t.lossyScale(), (Engine::Vector3{2, 2, 2}));

    t.SetPosition({10, -4, 0});
    // The way back: less the parent's position this is (0, -4), turned by -90 degrees (-4, 0),
    // divided by 2 (-2, 0).
    Engine::Vector3 local = t.localPosition();
    EXPECT_NEAR(local.x, -2, 1e-4);
    EXPECT_NEAR(local.y, 0, 1e-4);
    t.SetRotation(0);
    // World rotation 0 under a parent at 90 needs -90 locally.
    EXPECT_FLOAT_EQ(t.localRotation(), -90);

    auto bad = Engine::GameObject::Find("Bad");
    ASSERT_TRUE(bad);
    // Text where numbers belong leaves the position at its default, and the object still loads.
    EXPECT_EQ(bad->transform().position(), (Engine::Vector3{}));
}

// A camera maps screen pixels to world points and back, through its own placement.
TEST(CameraMapping, ScreenAndWorldPointsRoundTripThroughThePlacement) {
    Engine::TestPlayer player;
    player.WriteFile("scenes/S.json", R"({"objects": [
        {"name": "Cam", "position": [3, 4], "components": [{"type": "Engine.Camera", "fields": {"orthographicSize": 2}}]},
        {"name": "Box", "components": [{"type": "Engine.SpriteRenderer", "fields": {"color": "#ff000080", "sortingOrder": 3}}]}]})");
    Engine::SceneManager::LoadScene("S");
    player.Frames(1);
    Engine::Camera::SetScreenSize(400, 200);
    auto cam = Engine::Camera::main();
    ASSERT_TRUE(cam);
    Engine::Vector3 centre = cam->ScreenToWorldPoint({200, 100, 0});
    EXPECT_NEAR(centre.x, 3, 1e-5);
    EXPECT_NEAR(centre.y, 4, 1e-5);
    // The orthographic size of 2 is half the view's height, so 100 pixels are 2 units. The corner
    // is 200 by 100 pixels from the centre: (3 + 4, 4 + 2).
    Engine::Vector3 corner = cam->ScreenToWorldPoint({400, 200, 0});  // 2 units up, 4 right
    EXPECT_NEAR(corner.x, 7, 1e-5);
    EXPECT_NEAR(corner.y, 6, 1e-5);
    Engine::Vector3 back = cam->WorldToScreenPoint(corner);
    EXPECT_NEAR(back.x, 400, 1e-3);
    EXPECT_NEAR(back.y, 200, 1e-3);
    auto box = Engine::GameObject::Find("Box")->GetComponent<Engine::SpriteRenderer>();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->SortingOrder(), 3);
    // The last two hex digits are alpha: 0x80 is 128 of 255.
    EXPECT_EQ(box->color(), (Engine::UI::Color{1, 0, 0, 128.0f / 255.0f}));
    // The size is set on the class, not on this camera, so it is changed back for whatever runs
    // next.
    Engine::Camera::SetScreenSize(1280, 720);
}
