// The drawing layer on a real player: scenes from files drawn into an off-screen picture, read
// back from the PNG it writes; UI placement and the pointer's presses.
#include "fenwix/engine/Input.h"
#include "fenwix/engine/SceneManager.h"
#include "fenwix/engine/SpriteRenderer.h"
#include "fenwix/engine/ui/Button.h"
#include "fenwix/engine/ui/Image.h"
#include "fenwix/engine/ui/Layout.h"
#include "fenwix/engine/ui/Slider.h"
#include "fenwix/engine/ui/Text.h"
#include "fenwix/render/SceneRenderer.h"
#include "support/Picture.h"
#include "support/TestPlayer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace Engine;
using TestSupport::Picture;
using TestSupport::Rgba;

namespace {

// The tests write their expected pixels as literals around the centre (320, 240), and 48 pixels a
// unit is 480 rows over 10 units, so changing either size breaks those numbers.
constexpr int kWidth = 640;
constexpr int kHeight = 480;

// Loads `objects` (a scene file's object list) as the scene "Shot" and runs its first frame.
void LoadScene(TestPlayer& player, const std::string& objects) {
    player.WriteFile("scenes/Shot.json", R"({"objects": )" + objects + "}");
    SceneManager::LoadScene("Shot");
    // The scene is looked up only after a frame has run. A failed ASSERT returns from this helper
    // alone; the calling test still carries on.
    ASSERT_TRUE(player.Frames(1));
    ASSERT_TRUE(SceneManager::GetSceneByName("Shot").IsValid());
}

// Draws the player's frame off screen, writes it as a PNG and reads that file back.
std::unique_ptr<Picture> Shoot(TestPlayer& player, int width = kWidth, int height = kHeight) {
    Render::Canvas canvas(width, height);
    canvas.Draw();
    const auto file = player.Folder() / "shot.png";
    std::string error;
    // EXPECT rather than ASSERT, because a fatal assertion needs a function that returns void.
    // After a failed save the picture is still read from that path.
    EXPECT_TRUE(canvas.SavePng(file, error)) << error;
    return std::make_unique<Picture>(file);
}

// Lets each channel differ by up to 2 of 255, so small rounding differences in drawing pass. Alpha
// is not compared, and `where` labels the pixel in the failure text.
void ExpectColour(const Rgba& got, const Rgba& want, const std::string& where) {
    EXPECT_NEAR(got.r, want.r, 2) << where << ": " << TestSupport::ToString(got);
    EXPECT_NEAR(got.g, want.g, 2) << where << ": " << TestSupport::ToString(got);
    EXPECT_NEAR(got.b, want.b, 2) << where << ": " << TestSupport::ToString(got);
}

const Rgba kRed{255, 0, 0, 255};
const Rgba kGreen{0, 255, 0, 255};
const Rgba kBlue{0, 0, 255, 255};
const Rgba kBlack{0, 0, 0, 255};
// The scenes' "#333333": 0x33 is 3 × 16 + 3 = 51.
const Rgba kGrey{51, 51, 51, 255};

} // namespace

// A camera moved to (3, 2): what sits there is drawn at the picture's centre, the rest around
// it at 48 pixels a unit (480 rows for 10 units), in sorting order then depth.
TEST(RenderTest, SpritesAppearWhereTheMovedCameraSeesThem) {
    TestPlayer player;
    // Over stands before Under in the list, so drawing in list order would leave Under's red on
    // top; only the sorting order gives green.
    LoadScene(player, R"([
      {"name": "Camera", "position": [3, 2], "components": [
         {"type": "Engine.Camera", "fields": {"orthographicSize": 5, "backgroundColor": "#333333"}}]},
      {"name": "AtCamera", "position": [3, 2], "components": [{"type": "Engine.SpriteRenderer", "fields": {"color": [1, 0, 0]}}]},
      {"name": "Right", "position": [5, 2], "components": [{"type": "Engine.SpriteRenderer", "fields": {"color": [0, 1, 0]}}]},
      {"name": "Origin", "position": [0, 0], "scale": [2, 1], "components": [{"type": "Engine.SpriteRenderer", "fields": {"color": [0, 0, 1]}}]},
      {"name": "Over", "position": [-1, 4], "components": [
         {"type": "Engine.SpriteRenderer", "fields": {"color": [0, 1, 0], "sortingOrder": 2}}]},
      {"name": "Under", "position": [-1, 4], "components": [
         {"type": "Engine.SpriteRenderer", "fields": {"color": [1, 0, 0], "sortingOrder": 1}}]},
      {"name": "Far", "position": [7, 5, 3], "components": [{"type": "Engine.SpriteRenderer", "fields": {"color": [1, 0, 0]}}]},
      {"name": "Near", "position": [7, 5, 1], "components": [{"type": "Engine.SpriteRenderer", "fields": {"color": [0, 0, 1]}}]},
      {"name": "Tilted", "position": [6, -1], "rotation": 45, "scale": [3, 0.2], "components": [
         {"type": "Engine.SpriteRenderer", "fields": {"color": [1, 0, 0]}}]},
      {"name": "Hidden", "position": [3, 0], "active": false, "components": [{"type": "Engine.SpriteRenderer", "fields": {"color": [1, 0, 0]}}]}
    ])");
    auto shot = Shoot(player);
    struct Case {
        const char* what;
        int x, y;  // picture pixel, rows from the bottom
        Rgba want;
    };
    // A world point (x, y) lands on pixel (320 + (x - 3) × 48, 240 + (y - 2) × 48). The tilted bar
    // at (6, -1) is thus centred on (464, 96). It reaches 72 pixels each way along its length, so
    // 30 across and 30 up (about 42 along the diagonal) is on it, while the same distance on the
    // other diagonal is far outside its 4.8-pixel half-thickness. An unscaled sprite ends 24
    // pixels from its centre, hence the probes at 23, 25 and 26.
    const Case cases[] = {
        {"the sprite under the camera at the centre", 320, 240, kRed},
        {"just inside its half-unit edge", 320 + 23, 240 - 23, kRed},
        {"just outside it", 320 + 25, 240, kGrey},
        {"two units right", 320 + 96, 240, kGreen},
        {"the origin, three left and two down", 320 - 144, 240 - 96, kBlue},
        {"its scale makes it two units wide", 320 - 144 - 46, 240 - 96, kBlue},
        {"but still one unit high", 320 - 144, 240 - 96 + 26, kGrey},
        {"the higher sorting order on top", 320 - 192, 240 + 96, kGreen},
        {"the nearer of two at one order on top", 320 + 192, 240 + 144, kBlue},
        {"an inactive object is not drawn", 320, 240 - 96, kGrey},
        {"a bar turned 45 degrees counter-clockwise runs up to the right", 464 + 30, 96 + 30, kRed},
        {"and down to the left", 464 - 30, 96 - 30, kRed},
        {"not up to the left", 464 - 30, 96 + 30, kGrey},
    };
    for (const auto& c : cases) {
        ExpectColour(shot->At(c.x, c.y), c.want, c.what);
    }
}

// Without a camera nothing of the world is drawn, only black and the UI.
TEST(RenderTest, WithoutACameraOnlyTheUiIsDrawn) {
    TestPlayer player;
    // The badge's position is in screen pixels and needs no camera: its 20 by 20 square is centred
    // on (100, 100), so the probe there hits its middle.
    LoadScene(player, R"([
      {"name": "Box", "components": [{"type": "Engine.SpriteRenderer", "fields": {"color": [1, 0, 0]}}]},
      {"name": "Badge", "position": [100, 100], "components": [
         {"type": "Engine.UI.Image", "fields": {"color": [0, 0, 1], "size": [20, 20]}}]}
    ])");
    auto shot = Shoot(player);
    ExpectColour(shot->At(320, 240), kBlack, "where the sprite would be");
    ExpectColour(shot->At(100, 100), kBlue, "the UI image");
}

// A sprite's "image" is a PNG below the game folder, 100 of its pixels to a unit, tinted.
TEST(RenderTest, SpriteImageFromTheGameFolderIsDrawnAtItsSize) {
    TestPlayer player;
    {
        // 200 by 100 pixels make 2 by 1 units at 100 pixels a unit, whatever the size of the
        // picture it is drawn into.
        SDL_Surface* pic = SDL_CreateRGBSurfaceWithFormat(0, 200, 100, 32, SDL_PIXELFORMAT_RGBA32);
        ASSERT_NE(pic, nullptr);
        SDL_FillRect(pic, nullptr, SDL_MapRGBA(pic->format, 255, 255, 0, 255));
        // Saving the PNG does not create missing folders, so "sprites" has to exist first.
        std::filesystem::create_directories(player.Folder() / "sprites");
        ASSERT_EQ(IMG_SavePNG(pic, (player.Folder() / "sprites/yellow.png").string().c_str()), 0) << IMG_GetError();
        SDL_FreeSurface(pic);
    }
    // The image is on disk before the scene that names it is loaded. The camera sets no
    // orthographicSize, so the pixel numbers below also rest on the default showing 10 units from
    // bottom to top.
    LoadScene(player, R"([
      {"name": "Camera", "components": [{"type": "Engine.Camera", "fields": {"backgroundColor": "#000000"}}]},
      {"name": "Banner", "components": [{"type": "Engine.SpriteRenderer", "fields": {"image": "sprites/yellow.png", "color": [1, 0, 1]}}]}
    ])");
    auto shot = Shoot(player);
    // Yellow tinted magenta is red; two units wide (96 pixels), one high (48).
    ExpectColour(shot->At(320, 240), kRed, "centre");
    // The banner reaches 48 pixels sideways and 24 up from the centre: this probe lies 2 pixels
    // inside both edges, the next two lie 2 pixels outside one edge each.
    ExpectColour(shot->At(320 + 46, 240 + 22), kRed, "inside the corner");
    ExpectColour(shot->At(320 + 50, 240), kBlack, "past its width");
    ExpectColour(shot->At(320, 240 + 26), kBlack, "past its height");
}

TEST(RenderTest, UiRectanglesFollowPositionSizeAndScale) {
    TestPlayer player;
    // This test draws nothing, so the screen size is set by hand; the unsized panel's expected
    // rectangle is exactly this size.
    Camera::SetScreenSize(kWidth, kHeight);
    LoadScene(player, R"([
      {"name": "Panel", "position": [300, 200], "scale": [2, 2], "components": [{"type": "Engine.UI.Image"}], "children": [
         {"name": "Child", "position": [10, 5], "components": [{"type": "Engine.UI.Image", "fields": {"size": [40, 20]}}]},
         {"name": "Sized", "position": [0, 0], "components": [{"type": "Engine.UI.Button", "fields": {"size": [30, 10]}}]},
         {"name": "FromGraphic", "components": [{"type": "Engine.UI.Button"}, {"type": "Engine.UI.Text", "fields": {"size": [50, 6]}}]},
         {"name": "Bar", "components": [{"type": "Engine.UI.Slider", "fields": {"size": [100, 8]}}]}]}
    ])");
    struct Case {
        const char* object;
        const TypeInfo& type;
        UI::ScreenRect want;
    };
    // A rectangle is given by its lower left corner and its size, both after the parent's scale.
    // Child's centre is 300 + 2 × 10 = 320 and 200 + 2 × 5 = 210; its 40 by 20 doubles to 80 by
    // 40, so the corner is (280, 190). FromGraphic's button has no size of its own and takes the
    // 50 by 6 of the text beside it. The panel's own position and scale do not move its
    // full-screen rectangle.
    const Case cases[] = {
        {"Panel", UI::Image::StaticType(), {0, 0, kWidth, kHeight}},  // no size: the whole screen
        {"Child", UI::Image::StaticType(), {320 - 40, 210 - 20, 80, 40}},
        {"Sized", UI::Button::StaticType(), {300 - 30, 200 - 10, 60, 20}},
        {"FromGraphic", UI::Button::StaticType(), {300 - 50, 200 - 6, 100, 12}},
        {"Bar", UI::Slider::StaticType(), {300 - 100, 200 - 8, 200, 16}},
    };
    for (const auto& c : cases) {
        auto object = GameObject::Find(c.object);
        ASSERT_TRUE(object) << c.object;
        Ref<Component> component;
        // An object can hold several UI components, so the one to measure is picked by type,
        // derived types included. If several matched, the last would be used.
        for (const auto& each : object->GetAllComponents()) {
            if (each->GetType().IsA(c.type)) component = each;
        }
        ASSERT_TRUE(component) << c.object;
        UI::ScreenRect got = UI::Layout::RectOf(*component);
        EXPECT_FLOAT_EQ(got.x, c.want.x) << c.object;
        EXPECT_FLOAT_EQ(got.y, c.want.y) << c.object;
        EXPECT_FLOAT_EQ(got.width, c.want.width) << c.object;
        EXPECT_FLOAT_EQ(got.height, c.want.height) << c.object;
    }
}

// A red button with a label over a grey panel; a scripted mouse-down on it reaches its click
// listener (which turns it green), one anywhere else does not.
class ButtonShotTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Play's button gives no size and takes its image's 200 by 80, covering x from 220 to 420
        // and y from 200 to 280. Covered spans 70 to 130 both ways and OnTop, later in the list,
        // 90 to 110 inside it.
        LoadScene(player, R"([
          {"name": "Panel", "components": [{"type": "Engine.UI.Image", "fields": {"color": "#333333"}}]},
          {"name": "Play", "position": [320, 240], "components": [
             {"type": "Engine.UI.Image", "fields": {"color": [1, 0, 0], "size": [200, 80]}},
             {"type": "Engine.UI.Button"}],
           "children": [{"name": "Label", "position": [0, 0], "components": [
             {"type": "Engine.UI.Text", "fields": {"text": "PLAY", "fontSize": 40, "color": [1, 1, 1], "size": [200, 80]}}]}]},
          {"name": "Covered", "position": [100, 100], "components": [{"type": "Engine.UI.Button", "fields": {"size": [60, 60]}}]},
          {"name": "OnTop", "position": [100, 100], "components": [{"type": "Engine.UI.Button", "fields": {"size": [20, 20]}}]},
          {"name": "Hidden", "position": [500, 100], "active": false, "components": [{"type": "Engine.UI.Button", "fields": {"size": [60, 60]}}]},
          {"name": "Off", "position": [500, 400], "components": [{"type": "Engine.UI.Button", "fields": {"size": [60, 60], "interactable": false}}]}
        ])");
        for (const char* name : {"Play", "Covered", "OnTop", "Hidden", "Off"}) {
            auto object = GameObject::Find(name);
            // Find does not return the inactive Hidden object, so it is looked up among the
            // scene's roots. An inactive child would not be found this way.
            if (!object) {
                for (const auto& root : SceneManager::GetSceneByName("Shot").GetRootGameObjects()) {
                    if (root->Name() == name) object = root;
                }
            }
            ASSERT_TRUE(object) << name;
            std::string pressed = name;
            auto image = object->GetComponent<UI::Image>();
            // The listener runs long after this loop, so it captures its own copy of the name and
            // the image reference. Of the five objects only Play has an image; for the others
            // `image` is null and just the name is recorded.
            object->GetComponent<UI::Button>()->onClick().AddListener([this, pressed, image] {
                presses.push_back(pressed);
                if (image) image->SetColor({0, 1, 0, 1});
            });
        }
        // Clicks reach the buttons through this service, which runs as part of the player's
        // frames. Its id is kept so that TearDown can remove it while the player still exists.
        service = player->AddFrameService([] { UI::Layout::PressUnderPointer(); });
    }
    void TearDown() override { player->RemoveFrameService(service); }

    // A mouse-down as the tool's --mouse-down reports it; the press lands in the next frame.
    void MouseDown(float x, float y) {
        Input::ClickMouseButton(Input::kPrimaryButton, {x, y});
        // The second frame makes sure a press that lands one frame after the click has run its
        // listeners before the caller looks at `presses`.
        ASSERT_TRUE(player.Frames(2));
    }

    TestPlayer player;
    // Names of pressed buttons in the order their listeners ran. It grows over all clicks of a
    // test until it is cleared.
    std::vector<std::string> presses;
    int service = 0;
};

TEST_F(ButtonShotTest, TheButtonIsDrawnWithItsLabel) {
    auto shot = Shoot(player);
    // The button ends at x = 220 and 420 and at y = 280. Pixel 225 is just inside its left end,
    // clear of the columns searched for the label; 425 and 285 are just outside.
    ExpectColour(shot->At(320 - 95, 240), kRed, "the button's left end");
    ExpectColour(shot->At(320 + 105, 240), kGrey, "right of the button");
    ExpectColour(shot->At(320, 240 + 45), kGrey, "above the button");
    // The label: some white glyph pixels on the button's middle row band, none off the button.
    int white = 0;
    // Searches 120 by 30 pixels. The button's red has no green or blue, so only the text can bring
    // all three channels above 240.
    for (int x = 260; x < 380; ++x) {
        for (int y = 225; y < 255; ++y) {
            Rgba c = shot->At(x, y);
            if (c.r > 240 && c.g > 240 && c.b > 240) ++white;
        }
    }
    EXPECT_GT(white, 50) << "no label drawn";
    EXPECT_TRUE(presses.empty());
}

TEST_F(ButtonShotTest, AMouseDownOnTheButtonRunsItsListenerAndThePictureShowsIt) {
    // Pixel (221, 200): the lowest row, y = 200, still counts as inside the button.
    MouseDown(320 - 99, 240 - 40);  // the bottom left corner pixel
    EXPECT_EQ(presses, std::vector<std::string>{"Play"});
    auto shot = Shoot(player);
    ExpectColour(shot->At(320 - 95, 240), kGreen, "the pressed button");
}

TEST_F(ButtonShotTest, OnlyTheTopmostPressableButtonUnderThePointerIsPressed) {
    struct Case {
        const char* what;
        float x, y;
        std::vector<std::string> want;
    };
    // The left and bottom edges belong to a button, the right and top ones do not: 320 + 100 = 420
    // and 240 + 40 = 280 both miss Play. Point (75, 75) lies in Covered's 70 to 130 but outside
    // OnTop's 90 to 110.
    const std::vector<Case> cases = {
        {"the right edge is outside", 420, 240, {}},
        {"the top edge is outside", 320, 280, {}},
        {"the panel is no button", 10, 470, {}},
        {"the later of two overlapping", 100, 100, {"OnTop"}},
        {"the earlier where only it lies", 75, 75, {"Covered"}},
        {"an inactive object's button", 500, 100, {}},
        {"a button that is not interactable", 500, 400, {}},
    };
    for (const auto& c : cases) {
        // All cases share one scene and one list, so the names left by the case before must go
        // first.
        presses.clear();
        MouseDown(c.x, c.y);
        EXPECT_EQ(presses, c.want) << c.what;
    }
}
