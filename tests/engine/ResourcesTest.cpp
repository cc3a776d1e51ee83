// Built-in resources, and the listeners that hear of every error the engine's guard caught.
#include "fenwix/engine/Console.h"
#include "fenwix/engine/GameObject.h"
#include "fenwix/engine/Resources.h"
#include "fenwix/engine/Routine.h"

#include "support/ConsoleCapture.h"
#include "support/TestPlayer.h"

#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace Engine;

// Throws on every update, so each frame it runs in yields one caught error.
class FailingUpdate final : public MonoBehaviour {
    ENGINE_TYPE(FailingUpdate, MonoBehaviour, "Test.FailingUpdate")
protected:
    void Update() override { throw std::runtime_error("update broke"); }
};

TEST(Resources, ABuiltInIsMadeByPathAndTheGameFolderMayReplaceIt) {
    TestPlayer player;
    Resources::AddBuiltIn("Tests/Thing", R"({"objects": [{"name": "BuiltIn"}]})");
    EXPECT_TRUE(Resources::Exists("Tests/Thing"));
    auto made = Resources::Instantiate("Tests/Thing");
    // Stops the test here on null, before the name is read through it.
    ASSERT_TRUE(made);
    EXPECT_EQ(made->Name(), "BuiltIn");

    // The built-in has already been instantiated once by now, so this also shows that the earlier
    // result does not hide a file added later under the same path.
    player.WriteFile("resources/Tests/Thing.json", R"({"objects": [{"name": "TheGames"}]})");
    auto replaced = Resources::Instantiate("Tests/Thing");
    ASSERT_TRUE(replaced);
    EXPECT_EQ(replaced->Name(), "TheGames");
}

TEST(Resources, WhatCannotBeMadeIsNullWithTheReasonLogged) {
    TestPlayer player;
    ConsoleCapture console;
    Resources::AddBuiltIn("Tests/Two", R"({"objects": [{"name": "A"}, {"name": "B"}]})");
    Resources::AddBuiltIn("Tests/Broken", "not json");
    struct Case {
        const char* path;
        const char* why;
    };
    // Two rows fail on lookup and two on content: "Tests/Two" parses but has two roots, and
    // "Tests/Broken" is registered but does not parse. A path leading out of the folder is
    // reported like a missing one.
    for (const Case& c : {Case{"Tests/Nowhere", "no such resource"}, Case{"Tests/Two", "exactly one root object"},
                          Case{"Tests/Broken", "not a template document"}, Case{"../escape", "no such resource"}}) {
        EXPECT_FALSE(Resources::Instantiate(c.path)) << c.path;
        EXPECT_EQ(console.Count(LogType::Error, c.why), 1u) << c.path;
        // The first and last rows expect the same text, so without clearing the last would count 2
        // instead of 1.
        console.Clear();
    }
    EXPECT_FALSE(Resources::Exists("Tests/Nowhere"));
}

TEST(CaughtErrorListeners, HearEveryErrorTheGuardCaughtUntilRemoved) {
    TestPlayer player;
    ConsoleCapture console;
    std::mutex mutex;
    std::vector<std::string> heard;
    const int id = Console::AddCaughtErrorListener([&](std::string_view text) {
        std::lock_guard<std::mutex> lock(mutex);
        // Copies the text, so the entry does not depend on how long the view stays valid.
        heard.emplace_back(text);
    });
    auto host = GameObject::Create("Host");
    auto failing = host->AddComponent<FailingUpdate>();
    // The first step runs inside StartCoroutine and stops at the yield. The throw therefore comes
    // in the next frame's routine phase, after Update, which fixes the order of the two entries
    // checked below.
    failing->StartCoroutine([]() -> Routine {
        co_yield nullptr;
        throw std::runtime_error("routine broke");
    }(), "breaks");
    Console::LogError("a plain error entry");
    player.Frames(1);
    Console::RemoveCaughtErrorListener(id);
    // Update throws again here, giving the console its second entry while the removed listener
    // hears nothing. The routine has already ended.
    player.Frames(1);

    ASSERT_EQ(heard.size(), 2u) << "one frame's update and the routine; not the plain entry, nothing after removal";
    EXPECT_NE(heard[0].find("update broke"), std::string::npos) << heard[0];
    EXPECT_NE(heard[1].find("Routine 'breaks' on 'Host' ended with an error: routine broke"), std::string::npos) << heard[1];
    EXPECT_EQ(console.Count(LogType::Error, "update broke"), 2u) << "still written to the console";
}

} // namespace
