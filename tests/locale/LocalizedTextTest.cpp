// LocalizedText: what it shows for each key and argument list, when it writes, which text
// component it writes to, and how it follows table loads while active.
#include "fenwix/locale/LocalizedText.h"
#include "fenwix/locale/Localization.h"

#include "support/ConsoleCapture.h"
#include "support/TestPlayer.h"
#include "fenwix/engine/SceneManager.h"
#include "fenwix/engine/ui/AdvancedText.h"
#include "fenwix/engine/ui/Text.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

using Engine::GameObject;
using Engine::LogType;
using Engine::Ref;
using Engine::UI::AdvancedText;
using Engine::UI::Text;
using Fenwix::Locale::LocalizedText;
using Fenwix::Locale::Localization;
using Args = LocalizedText::Arguments;

namespace {

// Percent, Second, Third and Two hold placeholders that fit or fail by argument count; Broken has
// an opening brace that is never closed, so it fails as soon as it is formatted. The two adjacent
// literals join into one JSON object.
const char* kEnglish = R"({"Plain": "Download", "Percent": "{0}%", "Braces": "{0} stays", "Second": "Need {1}",)"
                       R"("Third": "{2}", "Broken": "Open {", "Size": "Download {0} MB?", "Two": "{0} of {1}"})";

// Runs LocalizedText on labels in a small hierarchy against two in-memory tables. No code is set
// in SetUp, so a test starts without a table and can choose when, or whether, one is loaded.
class LocalizedTextTest : public ::testing::Test {
protected:
    void SetUp() override {
        Localization::ResetForTests();
        files["Locales/en.json"] = kEnglish;
        files["Locales/de.json"] = R"({"Plain": "Herunterladen"})";
        Localization::SetTableSource([this](std::string_view path) -> std::optional<std::string> {
            auto it = files.find(std::string(path));
            if (it == files.end()) return std::nullopt;
            return it->second;
        });
    }
    void TearDown() override { Localization::ResetForTests(); }  // the source points into this fixture

    // "Canvas/Panel/<name>", active, with the text components asked for (added before the
    // LocalizedText, as a scene file's order would have them).
    Ref<GameObject> MakeLabel(const std::string& name, bool basic = true, bool advanced = false) {
        // Canvas and Panel are looked up first and made only when absent, so the labels of a test
        // share one parent. Errors name a component by this path, as in Canvas/Panel/Bare.
        auto canvas = GameObject::Find("Canvas");
        if (!canvas) canvas = GameObject::Create("Canvas");
        auto panel = canvas->transform().Find("Panel");
        if (!panel) {
            auto made = GameObject::Create("Panel");
            made->transform().SetParent(&canvas->transform());
            panel = &made->transform();
        }
        auto label = GameObject::Create(name);
        label->transform().SetParent(panel);
        // A text that neither table holds, so a cleared or rewritten label can be told from an
        // untouched one.
        if (basic) label->AddComponent<Text>()->SetText("from the editor");
        if (advanced) label->AddComponent<AdvancedText>()->SetText("from the editor");
        return label;
    }
    // The component is added to an active object before Format runs, so it is already live when it
    // gets its key and arguments, and the text it writes is there on return. A call without args
    // passes nullopt, which means the text is shown unformatted.
    Ref<LocalizedText> Localized(const std::string& name, const std::string& key, Args args = std::nullopt) {
        auto label = MakeLabel(name);
        auto localized = label->AddComponent<LocalizedText>();
        localized->Format(key, std::move(args));
        return localized;
    }
    // Reads the basic Text, so the label must have one; labels with just an AdvancedText are read
    // directly.
    static std::string Shown(const Ref<LocalizedText>& c) { return c->GetComponent<Text>()->text(); }

    std::map<std::string, std::string> files;
    Engine::TestPlayer player;
    // Captures from before the test body on, so an unexpected error in an earlier step still shows
    // up in the counts.
    Engine::ConsoleCapture console;
};

} // namespace

TEST_F(LocalizedTextTest, WhatItShowsForEachKeyAndArguments) {
    struct Case {
        const char* key;
        Args args;
        const char* shown;
        const char* logged;  // the error line, or none
    };
    // A missing key shows itself in brackets and an empty key shows [UNKNOWN], with or without
    // arguments. Second with [a] fails because {1} asks for the second argument and the list ends
    // at index 0. The list holding one empty text is joined to nothing in the log, hence []. A
    // list that is present but empty behaves like nullopt: no formatting.
    const Case cases[] = {
        {"", std::nullopt, "[UNKNOWN]", nullptr},
        {"", Args{{"5"}}, "[UNKNOWN]", nullptr},
        {"abc", std::nullopt, "[abc]", nullptr},
        {"abc", Args{{"5"}}, "[abc]", nullptr},
        {"plain", std::nullopt, "[plain]", nullptr},  // keys match exactly
        {"Plain", std::nullopt, "Download", nullptr},
        {"Percent", Args{{"5"}}, "5%", nullptr},
        {"Two", Args{{"1.50MB", "3.00MB"}}, "1.50MB of 3.00MB", nullptr},
        // Without arguments the text is not formatted: braces stay, nothing fails.
        {"Braces", std::nullopt, "{0} stays", nullptr},
        {"Braces", Args{std::vector<std::string>{}}, "{0} stays", nullptr},
        {"Broken", std::nullopt, "Open {", nullptr},
        // Arguments the text has no place for are ignored.
        {"Plain", Args{{"x", "y"}}, "Download", nullptr},
        // Placeholders that do not fit: the raw text in red, the failure logged.
        {"Second", Args{{"a"}}, "<color=red>Need {1}</color>", "Localize Second with [a] failed"},
        {"Third", Args{{"a", "b"}}, "<color=red>{2}</color>", "Localize Third with [a, b] failed"},
        {"Broken", Args{{"a"}}, "<color=red>Open {</color>", "Localize Broken with [a] failed"},
        {"Second", Args{{""}}, "<color=red>Need {1}</color>", "Localize Second with [] failed"},
    };
    Localization::SetLocaleCode("en");
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("key '") + c.key + "'");
        // Cleared before the label is made, so the counts belong to this case alone.
        console.Clear();
        auto localized = Localized("Label" + std::to_string(index++), c.key, c.args);
        EXPECT_EQ(Shown(localized), c.shown);
        if (c.logged) {
            EXPECT_EQ(console.Count(LogType::Error), 1u);
            EXPECT_EQ(console.Count(LogType::Error, c.logged), 1u);
        } else {
            EXPECT_EQ(console.Count(LogType::Error), 0u);
        }
    }
}

TEST_F(LocalizedTextTest, BeforeAnyTableItShowsNothingThenTheTextOfItsKey) {
    // No table is loaded, so the key cannot be judged missing yet: the label goes blank instead of
    // showing [Plain].
    auto localized = Localized("Label", "Plain");
    EXPECT_EQ(Shown(localized), "");  // the editor's text is cleared
    EXPECT_EQ(localized->Key(), "Plain");

    Localization::SetLocaleCode("en");
    EXPECT_EQ(Shown(localized), "Download");
    Localization::SetLocaleCode("de");
    EXPECT_EQ(Shown(localized), "Herunterladen");
    EXPECT_EQ(console.Count(LogType::Error), 0u);
}

TEST_F(LocalizedTextTest, ArgsAlwaysLocalizeAgainWhileTheSameKeyDoesNothing) {
    Localization::SetLocaleCode("en");
    auto localized = Localized("Label", "Percent", Args{{"5"}});
    auto text = localized->GetComponent<Text>();
    ASSERT_EQ(text->text(), "5%");

    // The same key: no write at all.
    text->SetText("stale");
    localized->SetKey("Percent");
    EXPECT_EQ(text->text(), "stale");

    // The same arguments: written again, each time.
    localized->SetArgs(Args{{"5"}});
    EXPECT_EQ(text->text(), "5%");
    // Puts back a value that localizing does not give, so the next check can pass only if SetArgs
    // writes again.
    text->SetText("stale");
    localized->SetArgs(Args{{"5"}});
    EXPECT_EQ(text->text(), "5%");

    // Seen through the failure log as well: twice the same arguments, two failures.
    localized->Format("Second", Args{{"a"}});
    EXPECT_EQ(console.Count(LogType::Error, "Localize Second with [a] failed"), 1u);  // Format localizes once
    localized->SetArgs(Args{{"a"}});
    localized->SetArgs(Args{{"a"}});
    // One failure from Format and one from each SetArgs makes three.
    EXPECT_EQ(console.Count(LogType::Error, "Localize Second with [a] failed"), 3u);
    EXPECT_EQ(localized->Args(), Args{{"a"}});

    // The arguments [a] are still set, but Plain has no placeholder, so they change nothing.
    localized->SetKey("Plain");
    EXPECT_EQ(text->text(), "Download");
    localized->SetArgs(std::nullopt);
    EXPECT_EQ(text->text(), "Download");
}

TEST_F(LocalizedTextTest, SettersBeforeAnyTableClearTheText) {
    auto localized = Localized("Label", "Plain");
    auto text = localized->GetComponent<Text>();
    struct Step {
        const char* name;
        void (*apply)(LocalizedText&);
    };
    // The steps run on one component, and SetKey moves from Plain to Percent, because setting the
    // key it already has would write nothing and leave stale in place.
    const Step steps[] = {
        {"SetKey", [](LocalizedText& c) { c.SetKey("Percent"); }},
        {"SetArgs", [](LocalizedText& c) { c.SetArgs(Args{{"5"}}); }},
        {"Format", [](LocalizedText& c) { c.Format("Plain", std::nullopt); }},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        text->SetText("stale");
        step.apply(*localized);
        EXPECT_EQ(text->text(), "");
    }
}

TEST_F(LocalizedTextTest, WritesTheBasicTextFirstThenTheAdvancedOne) {
    Localization::SetLocaleCode("en");
    struct Case {
        const char* name;
        bool basic, advanced;
        // Null where the label lacks that component; the loop then skips the comparison.
        const char* basicShows;
        const char* advancedShows;
    };
    // With both present the basic text takes the write and the advanced one keeps its editor text,
    // so one write reaches one component.
    const Case cases[] = {
        {"Both", true, true, "Download", "from the editor"},
        {"BasicOnly", true, false, "Download", nullptr},
        {"AdvancedOnly", false, true, nullptr, "Download"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto label = MakeLabel(c.name, c.basic, c.advanced);
        label->AddComponent<LocalizedText>()->SetKey("Plain");
        if (c.basic) {
            EXPECT_EQ(label->GetComponent<Text>()->text(), c.basicShows);
        }
        if (c.advanced) {
            EXPECT_EQ(label->GetComponent<AdvancedText>()->text(), c.advancedShows);
        }
    }
    EXPECT_EQ(console.Count(LogType::Error), 0u);
}

TEST_F(LocalizedTextTest, WithoutATextComponentEveryWriteLogsUntilOneIsThere) {
    const std::string error = "LocalizedText Canvas/Panel/Bare require Text/AdvancedText";
    EXPECT_EQ(LocalizedText::AcceptedTextKinds(), "Text/AdvancedText");
    auto label = MakeLabel("Bare", false, false);
    auto localized = label->AddComponent<LocalizedText>();  // before any table: writes none
    EXPECT_EQ(console.Count(LogType::Error, error), 1u);
    Localization::SetLocaleCode("en");  // the table event writes
    EXPECT_EQ(console.Count(LogType::Error, error), 2u);
    localized->SetKey("Plain");
    EXPECT_EQ(console.Count(LogType::Error, error), 3u);
    // Adding the component, the table event and SetKey make one attempt each: three lines and no
    // other error.
    EXPECT_EQ(console.Count(LogType::Error), 3u);

    // Nothing was cached, so a text component added now is found by the next write.
    auto advanced = label->AddComponent<AdvancedText>();
    // Key and arguments are unchanged, yet SetArgs writes again, which makes it a means to retry.
    localized->SetArgs(std::nullopt);
    EXPECT_EQ(advanced->text(), "Download");
    EXPECT_EQ(console.Count(LogType::Error), 3u);
}

TEST_F(LocalizedTextTest, TheWriterFoundFirstIsKeptForGood) {
    Localization::SetLocaleCode("en");
    auto label = MakeLabel("Label", false, true);
    auto localized = label->AddComponent<LocalizedText>();
    localized->SetKey("Plain");
    auto advanced = label->GetComponent<AdvancedText>();
    EXPECT_EQ(advanced->text(), "Download");

    // A basic text added later would be preferred by a search, but there is no search again.
    auto basic = label->AddComponent<Text>();
    localized->SetKey("Percent");
    EXPECT_EQ(advanced->text(), "{0}%");
    EXPECT_EQ(basic->text(), "");

    // Its component gone, the writer says so rather than searching or failing the table event.
    Engine::DestroyImmediate(advanced);
    // Reload raises the event though the code is the same, which makes the component try its
    // destroyed target. There is no fallback to the basic Text.
    Localization::Reload();
    EXPECT_EQ(console.Count(LogType::Error, "LocalizedText Canvas/Panel/Label: its AdvancedText was destroyed"), 1u);
    EXPECT_EQ(basic->text(), "");
}

TEST_F(LocalizedTextTest, OnlyAnActiveComponentFollowsTablesAndItCatchesUpWhenActivated) {
    Localization::SetLocaleCode("en");
    auto localized = Localized("Label", "Plain");
    // Shares Panel with the first label, so the parent case switches it off as well; its text is
    // compared after on has run, when it has caught up too.
    auto other = Localized("Other", "Plain");
    ASSERT_EQ(Shown(localized), "Download");

    struct Case {
        const char* name;
        void (*off)(LocalizedText&);
        void (*on)(LocalizedText&);
    };
    const Case cases[] = {
        {"object deactivated", [](LocalizedText& c) { c.gameObject().SetActive(false); },
         [](LocalizedText& c) { c.gameObject().SetActive(true); }},
        {"parent deactivated", [](LocalizedText& c) { c.transform().Parent()->gameObject().SetActive(false); },
         [](LocalizedText& c) { c.transform().Parent()->gameObject().SetActive(true); }},
        {"component disabled", [](LocalizedText& c) { c.SetEnabled(false); }, [](LocalizedText& c) { c.SetEnabled(true); }},
    };
    // Flipped in each case so the code really changes: en to de, to en, to de. Setting the current
    // code again would raise no event and the case would prove nothing.
    bool german = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.off(*localized);
        // Taken after switching off, so a write done by the switch itself is not mistaken for a
        // reaction to the table.
        const std::string before = Shown(localized);
        german = !german;
        Localization::SetLocaleCode(german ? "de" : "en");
        const std::string now = german ? "Herunterladen" : "Download";
        EXPECT_EQ(Shown(localized), before);  // missed it
        // No table event comes here; activation itself makes the component localize with the
        // current table.
        c.on(*localized);
        EXPECT_EQ(Shown(localized), now);     // caught up
        EXPECT_EQ(Shown(other), now);         // an active one follows at once
    }

    // Destroyed, it no longer listens (the event reaching a dead component would crash here).
    Engine::DestroyImmediate(&localized->gameObject());
    Localization::Reload();
    EXPECT_EQ(console.Count(LogType::Error), 0u);
}

TEST_F(LocalizedTextTest, ReadFromASceneFileAndShownWhenTheSceneIsLive) {
    Localization::SetLocaleCode("en");
    // The LocalizedText comes before its Text in the file: reading fields writes nothing.
    player.WriteFile("scenes/Confirm.json", R"({"objects": [
      {"name": "Confirm", "components": [
         {"type": "Fenwix.Locale.LocalizedText", "fields": {"key_": "Size", "args_": ["5.00"]}},
         {"type": "Engine.UI.Text", "fields": {"text": "placeholder"}}]},
      {"name": "NoArgs", "components": [
         {"type": "Engine.UI.AdvancedText"},
         {"type": "Fenwix.Locale.LocalizedText", "fields": {"key_": "Braces", "args_": null}}]},
      {"name": "Hidden", "active": false, "components": [
         {"type": "Engine.UI.Text"},
         {"type": "Fenwix.Locale.LocalizedText", "fields": {"key_": "Plain"}}]},
      {"name": "BadArgs", "components": [
         {"type": "Engine.UI.Text"},
         {"type": "Fenwix.Locale.LocalizedText", "fields": {"key_": "Plain", "args_": [1, 2]}}]}
    ]})");
    auto op = Engine::SceneManager::LoadScene("Confirm");
    // The load completes during a frame, so the operation and the objects are examined after one
    // has run.
    player.Frames(1);
    ASSERT_TRUE(op->Succeeded()) << op->Error();

    auto confirm = GameObject::Find("Confirm")->GetComponent<LocalizedText>();
    EXPECT_EQ(confirm->Key(), "Size");
    EXPECT_EQ(confirm->Args(), Args{{"5.00"}});
    // The Text has its own placeholder text in the file, yet the localized text wins: {0} takes
    // 5.00, giving Download 5.00 MB?.
    EXPECT_EQ(Shown(confirm), "Download 5.00 MB?");

    auto noArgs = GameObject::Find("NoArgs")->GetComponent<LocalizedText>();
    // JSON null reads as no argument list, so the braces stay.
    EXPECT_FALSE(noArgs->Args().has_value());
    EXPECT_EQ(noArgs->GetComponent<AdvancedText>()->text(), "{0} stays");

    // Not active yet: shows its text once it is.
    auto hidden = Engine::SceneManager::GetActiveScene().GetRootGameObjects();
    Ref<GameObject> hiddenObject;
    // Picks the object from the scene's roots, which hold inactive objects too.
    for (auto& root : hidden) {
        if (root->Name() == "Hidden") hiddenObject = root;
    }
    ASSERT_TRUE(hiddenObject);
    // The table was loaded before the scene, but an inactive component has written nothing, so the
    // Text is at its blank start.
    EXPECT_EQ(hiddenObject->GetComponent<Text>()->text(), "");
    hiddenObject->SetActive(true);
    EXPECT_EQ(hiddenObject->GetComponent<Text>()->text(), "Download");

    // A bad field is reported and skipped; the rest of the component works.
    EXPECT_EQ(console.Count(LogType::Error, "args_"), 1u);
    auto bad = GameObject::Find("BadArgs")->GetComponent<LocalizedText>();
    // The numbers are not turned into texts, and no partial list is kept: the field stays at its
    // unset state.
    EXPECT_FALSE(bad->Args().has_value());
    EXPECT_EQ(Shown(bad), "Download");
    // The rejected field is the sole error; localizing Plain afterwards added none.
    EXPECT_EQ(console.Count(LogType::Error), 1u);
}
