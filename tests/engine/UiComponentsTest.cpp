// UI components: read from scene files (fields and references), button listeners, slider
// values, images and colours.
#include "support/ConsoleCapture.h"
#include "support/TestPlayer.h"
#include "fenwix/engine/SceneManager.h"
#include "fenwix/engine/TypeRegistry.h"
#include "fenwix/engine/ui/AdvancedText.h"
#include "fenwix/engine/ui/Button.h"
#include "fenwix/engine/ui/Image.h"
#include "fenwix/engine/ui/Slider.h"
#include "fenwix/engine/ui/Text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Engine;
using namespace Engine::UI;

namespace {

// Holds what a screen controller holds: its controls and panels, by reference.
class Screen : public MonoBehaviour {
    ENGINE_TYPE(Screen, MonoBehaviour, "Test.UiScreen")
    Ref<GameObject> panel;
    Ref<Button> button;
    Ref<Slider> slider;
    Ref<Text> text;
    Ref<AdvancedText> info;
    Ref<Image> image;
    std::vector<Ref<GameObject>> shows;
};

// The strings are the keys that the "fields" object of a scene file uses. One Field call covers
// plain references and, for "shows", an array of them.
ENGINE_REGISTER_TYPE(Screen, t) {
    t.Field("panel", &Screen::panel)
        .Field("button", &Screen::button)
        .Field("slider", &Screen::slider)
        .Field("text", &Screen::text)
        .Field("info", &Screen::info)
        .Field("image", &Screen::image)
        .Field("shows", &Screen::shows);
}

// The controller comes first, so every reference but the panel's points forward in the file.
const char* kScreen = R"({"objects": [
  {"id": 1, "name": "Canvas", "components": [
     {"type": "Test.UiScreen", "fields": {
        "panel": {"ref": 10}, "button": {"ref": 21}, "slider": {"ref": 31}, "text": {"ref": 41},
        "info": {"ref": 51}, "image": {"ref": 61}, "shows": [{"ref": 20}, {"ref": 60}]}}],
   "children": [
     {"id": 10, "name": "Panel", "active": false},
     {"id": 20, "name": "Retry", "components": [{"id": 21, "type": "Engine.UI.Button", "fields": {"interactable": false}}]},
     {"id": 30, "name": "Bar", "components": [{"id": 31, "type": "Engine.UI.Slider", "fields": {"value": 1.5}}]},
     {"id": 40, "name": "Percent", "components": [
        {"id": 41, "type": "Engine.UI.Text", "fields": {"text": "0%", "color": [1, 0.5, 0.25], "fontSize": 20}}]},
     {"id": 50, "name": "Info", "components": [
        {"id": 51, "type": "Engine.UI.AdvancedText",
         "fields": {"text": "<b>Hi</b>", "color": "#FF000080", "fontSize": 24.5, "richText": false}}]},
     {"id": 60, "name": "Logo", "components": [
        {"id": 61, "type": "Engine.UI.Image", "enabled": false, "fields": {"color": [0, 0, 0, 0.5]}}]}
   ]}
]})";

// A player and the console it logs to, for tests that load one scene. Members are built in order,
// so the capture starts once the player exists and an error count covers the load rather than the
// player's construction.
struct ScreenScene {
    TestPlayer player;
    ConsoleCapture console;

    // Writes the scene file, asks for the load and runs the one frame in which it has to finish. A
    // failed load is reported here but does not stop the test, and the result is null when no
    // object is called "Canvas". Callers that use the controller therefore have to assert it
    // first.
    Ref<Screen> Load(const std::string& json) {
        player.WriteFile("scenes/Screen.json", json);
        auto op = SceneManager::LoadScene("Screen");
        player.Frames(1);
        EXPECT_TRUE(op->Succeeded()) << op->Error();
        auto canvas = GameObject::Find("Canvas");
        return canvas ? canvas->GetComponent<Screen>() : nullptr;
    }
};

// A button on its own active object.
Ref<Button> MakeButton(const std::string& name = "Button") { return GameObject::Create(name)->AddComponent<Button>(); }

} // namespace

TEST(UiSceneFiles, ComponentsAndReferencesToThemAreRead) {
    ScreenScene s;
    auto screen = s.Load(kScreen);
    ASSERT_TRUE(screen);
    EXPECT_EQ(s.console.Count(LogType::Error), 0u);

    ASSERT_TRUE(screen->panel);
    EXPECT_EQ(screen->panel->Name(), "Panel");
    // An inactive object can still be the target of a reference, and the reference does not
    // activate it.
    EXPECT_FALSE(screen->panel->ActiveSelf());

    ASSERT_TRUE(screen->button);
    // The file refers to id 21, the component, and not to id 20, the object that carries it. The
    // name is therefore reached through gameObject().
    EXPECT_EQ(screen->button->gameObject().Name(), "Retry");
    EXPECT_FALSE(screen->button->Interactable());

    ASSERT_TRUE(screen->slider);
    EXPECT_EQ(screen->slider->Value(), 1.0f);  // clamped when read

    ASSERT_TRUE(screen->text);
    EXPECT_EQ(screen->text->text(), "0%");
    // The file gives three numbers, so alpha falls back to 1.
    EXPECT_EQ(screen->text->color(), (Color{1.0f, 0.5f, 0.25f, 1.0f}));
    EXPECT_EQ(screen->text->FontSize(), 20);

    ASSERT_TRUE(screen->info);
    EXPECT_EQ(screen->info->text(), "<b>Hi</b>");
    // The last two hex digits are alpha: 80 is 128 of 255, about 0.502, so the exact fraction is
    // compared and not 0.5.
    EXPECT_EQ(screen->info->color(), (Color{1.0f, 0.0f, 0.0f, 128.0f / 255.0f}));
    EXPECT_EQ(screen->info->FontSize(), 24.5f);
    EXPECT_FALSE(screen->info->RichText());

    ASSERT_TRUE(screen->image);
    EXPECT_FALSE(screen->image->Enabled());
    EXPECT_EQ(screen->image->color(), (Color{0.0f, 0.0f, 0.0f, 0.5f}));
    EXPECT_EQ(screen->image->sprite(), nullptr);

    ASSERT_EQ(screen->shows.size(), 2u);
    // These two references name ids 20 and 60, the objects holding the button and the image.
    // Comparing with the components' own objects shows that both ways into the file reach the same
    // instances.
    EXPECT_EQ(screen->shows[0], Ref<GameObject>(&screen->button->gameObject()));
    EXPECT_EQ(screen->shows[1], Ref<GameObject>(&screen->image->gameObject()));

    // The two text kinds are distinct components.
    EXPECT_FALSE(screen->text->GetComponent<AdvancedText>());
    // Each lookup is by exact kind. If one text type derived from the other or shared its
    // registered name, a controller asking for one could be handed the other.
    EXPECT_FALSE(screen->info->GetComponent<Text>());
}

TEST(UiSceneFiles, DefaultsWhenTheFileGivesNoFields) {
    ScreenScene s;
    // The result is ignored on purpose: this Canvas carries no Screen, so Load has no controller
    // to return.
    s.Load(R"({"objects": [{"name": "Canvas", "components": [
        {"type": "Engine.UI.Text"}, {"type": "Engine.UI.Button"}, {"type": "Engine.UI.Slider"}]},
      {"name": "Other", "components": [{"type": "Engine.UI.AdvancedText"}, {"type": "Engine.UI.Image"}]}]})");
    EXPECT_EQ(s.console.Count(LogType::Error), 0u);
    auto canvas = GameObject::Find("Canvas");
    auto other = GameObject::Find("Other");
    // Asserted before the component lookups below, which go straight through both references.
    ASSERT_TRUE(canvas && other);
    EXPECT_EQ(canvas->GetComponent<Text>()->text(), "");
    EXPECT_EQ(canvas->GetComponent<Text>()->color(), Color::White());
    EXPECT_EQ(canvas->GetComponent<Text>()->FontSize(), Text::kDefaultFontSize);
    EXPECT_TRUE(canvas->GetComponent<Button>()->Interactable());
    EXPECT_TRUE(canvas->GetComponent<Button>()->Enabled());
    EXPECT_EQ(canvas->GetComponent<Slider>()->Value(), 0.0f);
    EXPECT_EQ(other->GetComponent<AdvancedText>()->FontSize(), AdvancedText::kDefaultFontSize);
    EXPECT_TRUE(other->GetComponent<AdvancedText>()->RichText());
    EXPECT_TRUE(other->GetComponent<Image>()->Enabled());
    // The shared base is not a component of its own.
    EXPECT_FALSE(canvas->AddComponent("Engine.UI.Graphic"));
}

TEST(UiSceneFiles, AValueThatIsNotAColourIsReportedAndTheRestIsKept) {
    // Each entry breaks the colour format in one way: a word, four digits, digits that are not
    // hex, no leading #, too few or too many array items, a string among the numbers, and JSON
    // values of the wrong kind.
    const char* bad[] = {R"("red")", R"("#ff00")", R"("#ff00zz")", R"("ff0000")", R"([1, 0])",
                         R"([1, 0, 0, 1, 1])", R"([1, "0", 0])", R"({"r": 1})", "true", "1"};
    for (const char* value : bad) {
        SCOPED_TRACE(value);
        // A new player and capture for each value, so Find cannot return the Canvas of an earlier
        // round and the error count starts at zero.
        ScreenScene s;
        s.Load(std::string(R"({"objects": [{"name": "Canvas", "components": [
            {"type": "Engine.UI.Text", "fields": {"color": )") + value + R"(, "text": "kept"}}]}]})");
        // One bad field gives one error that names it. It must not end the reading of the
        // component: "text" comes after "color" in the file and still has to arrive.
        EXPECT_EQ(s.console.Count(LogType::Error, "color"), 1u);
        auto text = GameObject::Find("Canvas")->GetComponent<Text>();
        ASSERT_TRUE(text);
        // The colour keeps its default instead of taking a half-read value, such as the red of a
        // two-item array.
        EXPECT_EQ(text->color(), Color::White());
        EXPECT_EQ(text->text(), "kept");
    }
}

TEST(UiColor, HexAndArrayForms) {
    struct Case {
        const char* json;
        Color expected;
    };
    // Hex digits are bytes over 255, so 80 becomes 128/255, while array items are taken as they
    // stand. Without an alpha part both forms give an opaque colour.
    const Case cases[] = {
        {R"("#000000")", Color::Black()},
        {R"("#ffffff")", Color::White()},
        {R"("#FFFFFF00")", Color{1, 1, 1, 0}},
        {R"("#ff8000")", Color{1, 128.0f / 255.0f, 0, 1}},
        {R"("#00000000")", Color::Clear()},
        {"[0, 0, 0]", Color::Black()},
        {"[0.25, 0.5, 0.75, 0.125]", Color{0.25f, 0.5f, 0.75f, 0.125f}},
        {"[2, 0, 0, 1]", Color{2, 0, 0, 1}},  // kept as given: a drawing player may use bright colours
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(Color::Read(nlohmann::json::parse(c.json)), c.expected);
    }
    // A malformed string gives an empty result, not some fallback colour, so the caller can tell
    // it from a real black or white.
    EXPECT_FALSE(Color::FromHex("#12345"));
    EXPECT_FALSE(Color::FromHex(""));
    // ToHex writes the alpha digits even for an opaque colour: 1 becomes ff and 128/255 becomes
    // 80, followed by ff for alpha.
    EXPECT_EQ((Color{1, 128.0f / 255.0f, 0, 1}.ToHex()), "#ff8000ff");
    // Values are limited to the byte range on the way out: 2 gives ff, -1 and NaN give 00, and 0.5
    // is 127.5 of 255, which rounds up to 80.
    EXPECT_EQ((Color{2, -1, std::numeric_limits<float>::quiet_NaN(), 0.5f}).ToHex(), "#ff000080");
    // Bytes turned into fractions and back must come out unchanged, which truncating instead of
    // rounding could break by one.
    EXPECT_EQ(Color::FromHex("#12ab34cd")->ToHex(), "#12ab34cd");
}

TEST(UiButton, ListenersRunInOrderAndAThrowingOneIsLoggedWhileTheOthersRun) {
    TestPlayer player;
    ConsoleCapture console;
    auto button = MakeButton("Retry");
    std::vector<std::string> heard;
    button->onClick().AddListener([&] { heard.push_back("first"); });
    button->onClick().AddListener([&] {
        heard.push_back("second");
        throw std::runtime_error("listener broke");
    });
    button->onClick().AddListener([&] {
        heard.push_back("third");
        throw 42;  // not even a standard exception
    });
    button->onClick().AddListener([&] { heard.push_back("fourth"); });

    EXPECT_TRUE(button->Click());
    EXPECT_EQ(heard, (std::vector<std::string>{"first", "second", "third", "fourth"}));
    EXPECT_EQ(console.Count(LogType::Error, "A click listener of button 'Retry' failed: listener broke"), 1u);
    // This shorter text matches both failures: the one with an error message and the one from the
    // thrown int, which has no message to add.
    EXPECT_EQ(console.Count(LogType::Error, "A click listener of button 'Retry' failed"), 2u);
    // The frame loop goes on.
    EXPECT_TRUE(player.Frames(2));
    heard.clear();
    button->Click();
    // A listener that throws stays registered, so the second click reaches all four again.
    EXPECT_EQ(heard.size(), 4u);
}

TEST(UiButton, ListenersAddedOrRemovedDuringAClick) {
    TestPlayer player;
    auto button = MakeButton();
    std::vector<std::string> heard;
    // Like a retry that replaces the button's listeners with one new listener while clicked.
    button->onClick().AddListener([&] {
        heard.push_back("replace");
        // The running listener removes itself here and goes on to use its captures in the next
        // statement. The event therefore has to keep a removed function alive until it returns.
        button->onClick().RemoveAllListeners();
        button->onClick().AddListener([&] { heard.push_back("new"); });
    });
    button->onClick().AddListener([&] { heard.push_back("removed before its turn"); });

    button->Click();
    // A removal takes effect at once, so the second listener loses its turn, while an addition
    // waits for the next click, so "new" is not heard yet.
    EXPECT_EQ(heard, std::vector<std::string>{"replace"});
    EXPECT_EQ(button->onClick().ListenerCount(), 1u);
    heard.clear();
    button->Click();
    EXPECT_EQ(heard, std::vector<std::string>{"new"});

    // A listener that adds one: the new one runs from the next click.
    button->onClick().RemoveAllListeners();
    heard.clear();
    button->onClick().AddListener([&] {
        heard.push_back("adder");
        // Every click adds one more listener. The second click runs the one added by the first and
        // adds another that is not heard, which is why the list below ends after a single "added".
        button->onClick().AddListener([&] { heard.push_back("added"); });
    });
    button->Click();
    EXPECT_EQ(heard, std::vector<std::string>{"adder"});
    heard.clear();
    button->Click();
    EXPECT_EQ(heard, (std::vector<std::string>{"adder", "added"}));
}

TEST(UiButton, RemovingListeners) {
    TestPlayer player;
    auto button = MakeButton();
    int a = 0, b = 0;
    ListenerId first = button->onClick().AddListener([&] { ++a; });
    button->onClick().AddListener([&] { ++b; });
    // An empty function is refused with id 0 and is not counted, so 0 can stand for "no listener".
    EXPECT_EQ(button->onClick().AddListener(nullptr), 0);
    EXPECT_EQ(button->onClick().ListenerCount(), 2u);

    EXPECT_TRUE(button->onClick().RemoveListener(first));
    // Removing the same id again reports false and leaves the other listener alone, as the counts
    // after the click show.
    EXPECT_FALSE(button->onClick().RemoveListener(first));
    button->Click();
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 1);

    button->onClick().RemoveAllListeners();
    EXPECT_EQ(button->onClick().ListenerCount(), 0u);
    EXPECT_TRUE(button->Click());  // pressable, nobody listens
    EXPECT_EQ(b, 1);
}

TEST(UiButton, OnlyAButtonThatCanBePressedRunsItsListeners) {
    TestPlayer player;
    auto panel = GameObject::Create("Panel");
    auto button = MakeButton();
    // The button hangs below the panel so that hiding the panel alone makes it unpressable,
    // although the button's own active flag stays true.
    button->transform().SetParent(&panel->transform());
    int clicks = 0;
    button->onClick().AddListener([&] { ++clicks; });

    struct Case {
        const char* name;
        bool panelActive, buttonActive, enabled, interactable, pressed;
    };
    // Every failing case turns off exactly one of the four conditions, so a wrong result points at
    // the condition that was not looked at.
    const Case cases[] = {
        {"all on", true, true, true, true, true},
        {"panel hidden", false, true, true, true, false},
        {"button hidden", true, false, true, true, false},
        {"disabled", true, true, false, true, false},
        {"not interactable", true, true, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // All four switches are set in each round, because the same button is reused and would
        // otherwise keep the state of the case before.
        panel->SetActive(c.panelActive);
        button->gameObject().SetActive(c.buttonActive);
        button->SetEnabled(c.enabled);
        button->SetInteractable(c.interactable);
        clicks = 0;
        EXPECT_EQ(button->Click(), c.pressed);
        EXPECT_EQ(clicks, c.pressed ? 1 : 0);
        // Invoking the event itself ignores all of that.
        button->onClick().Invoke();
        // Click added one or nothing and Invoke adds one in any case: 1 + 1 for the pressable
        // button, 0 + 1 for the others.
        EXPECT_EQ(clicks, c.pressed ? 2 : 1);
    }
}

TEST(UiButton, AListenerMayDestroyTheButtonItListensTo) {
    TestPlayer player;
    auto button = MakeButton();
    std::vector<std::string> heard;
    button->onClick().AddListener([&] {
        heard.push_back("destroy");
        // The button goes away in the middle of its own click. Click must not read the button
        // after this, and the listeners still to come have to outlive it: unlike
        // RemoveAllListeners, destruction does not take away their turn.
        DestroyImmediate(&button->gameObject());
    });
    button->onClick().AddListener([&] { heard.push_back("after"); });
    EXPECT_TRUE(button->Click());
    EXPECT_EQ(heard, (std::vector<std::string>{"destroy", "after"}));
    // The local reference still exists but reports that its target is gone.
    EXPECT_TRUE(button.IsDestroyed());
    EXPECT_TRUE(player.Frames(1));
}

TEST(UiSlider, ValuesAreClampedToZeroToOne) {
    struct Case {
        float given, stored;
    };
    const float inf = std::numeric_limits<float>::infinity();
    // NaN needs a rule of its own, because it compares false with both bounds and std::clamp would
    // return it unchanged; here it becomes 0. The tiny 1e-30 must survive, so small values are not
    // rounded down to 0.
    const Case cases[] = {{0.0f, 0.0f},  {0.25f, 0.25f}, {1.0f, 1.0f}, {-0.5f, 0.0f}, {1.5f, 1.0f},
                          {-inf, 0.0f},  {inf, 1.0f},    {std::numeric_limits<float>::quiet_NaN(), 0.0f},
                          {1e-30f, 1e-30f}};
    TestPlayer player;
    auto slider = GameObject::Create("Bar")->AddComponent<Slider>();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        // None of the expected results is 0.5, so a setter that ignored the given value would be
        // caught. It also keeps one case from passing on what the case before it left.
        slider->SetValue(0.5f);
        slider->SetValue(c.given);
        EXPECT_EQ(slider->Value(), c.stored);
        slider->SetValueWithoutNotify(0.5f);
        slider->SetValueWithoutNotify(c.given);
        EXPECT_EQ(slider->Value(), c.stored);
    }
}

TEST(UiSlider, ListenersHearChangesOnly) {
    TestPlayer player;
    ConsoleCapture console;
    auto slider = GameObject::Create("Bar")->AddComponent<Slider>();
    std::vector<float> heard;
    slider->onValueChanged().AddListener([&](float v) { heard.push_back(v); });
    // This listener throws on every change it hears, so its error count is a second measure of how
    // often listeners were called.
    slider->onValueChanged().AddListener([](float) { throw std::runtime_error("bar broke"); });

    slider->SetValue(0.5f);
    slider->SetValue(0.5f);   // unchanged
    slider->SetValue(2.0f);   // heard as 1
    slider->SetValue(7.0f);   // still 1
    // Moves the value from 1 to 0 unheard. The next call then clamps -1 to 0 and finds no
    // difference, which shows that the comparison uses the clamped value and not the given one.
    slider->SetValueWithoutNotify(0.0f);
    slider->SetValue(-1.0f);  // 0 already
    EXPECT_EQ(heard, (std::vector<float>{0.5f, 1.0f}));
    // One error for the change to 0.5 and one for the change to 1. The throwing listener also did
    // not keep the recording one from hearing both.
    EXPECT_EQ(console.Count(LogType::Error, "A value listener of slider 'Bar' failed: bar broke"), 2u);
}

TEST(UiImage, SpriteColourAndEnabledFlag) {
    TestPlayer player;
    auto image = GameObject::Create("Logo")->AddComponent<Image>();
    EXPECT_EQ(image->sprite(), nullptr);
    EXPECT_TRUE(image->Enabled());

    auto texture = std::make_shared<Texture>(Texture{"png bytes", 64, 32});
    auto sprite = std::make_shared<const Sprite>(Sprite{"logo", texture, 0, 0, 32, 32});
    image->SetSprite(sprite);
    EXPECT_EQ(image->sprite(), sprite);  // shared, not copied
    EXPECT_EQ(image->sprite()->texture->width, 64);

    image->SetColor(Color{1, 0, 0, 0.5f});
    EXPECT_EQ(image->color(), (Color{1, 0, 0, 0.5f}));

    image->SetEnabled(false);
    EXPECT_FALSE(image->Enabled());
    // The object itself stays active, so the component's flag alone is enough to make this false.
    EXPECT_FALSE(image->IsActiveAndEnabled());
    image->SetEnabled(true);
    EXPECT_TRUE(image->IsActiveAndEnabled());

    image->SetSprite(nullptr);
    EXPECT_EQ(image->sprite(), nullptr);
    // The image has let go of its share, so the local pointer is the only owner left. A higher
    // count would mean that something still keeps the sprite alive.
    EXPECT_EQ(sprite.use_count(), 1);
}
