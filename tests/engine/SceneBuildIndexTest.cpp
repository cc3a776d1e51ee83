/*
 * Asks for scenes by number instead of by name, with a test player driving the frames. Number 0
 * resolves to the configured boot scene and takes effect in the next frame, while 1, -1 and,
 * without a boot scene, 0 give an operation that does not succeed and an error in the console.
 */
#include "fenwix/engine/SceneManager.h"

#include "support/ConsoleCapture.h"
#include "support/TestPlayer.h"

#include <gtest/gtest.h>

// Index 0 is the game's boot scene; no other scene has an index.
TEST(SceneBuildIndex, ZeroLoadsTheBootSceneAndOtherIndicesFail) {
    Engine::ConsoleCapture console;
    Engine::PlayerConfig config;
    config.bootScene = "Boot";
    Engine::TestPlayer player(config);
    player.WriteFile("scenes/Boot.json", R"({"objects": [{"name": "B"}]})");
    player.WriteFile("scenes/Other.json", R"({"objects": [{"name": "O"}]})");
    // Other goes live first, so finding Boot after the numbered load shows a real switch.
    Engine::SceneManager::LoadScene("Other");
    player.Frames(1);
    ASSERT_EQ(Engine::SceneManager::GetActiveScene().Name(), "Other");

    auto op = Engine::SceneManager::LoadScene(0);
    player.Frames(1);
    EXPECT_TRUE(op->Succeeded());
    EXPECT_EQ(Engine::SceneManager::GetActiveScene().Name(), "Boot");
    EXPECT_FALSE(IsNull(Engine::GameObject::Find("B")));
    EXPECT_TRUE(IsNull(Engine::GameObject::Find("O")));

    for (int index : {1, -1}) {
        auto bad = Engine::SceneManager::LoadScene(index);
        EXPECT_TRUE(bad->IsDone());
        EXPECT_FALSE(bad->Succeeded());
    }
    EXPECT_EQ(console.Count(Engine::LogType::Error, "build index"), 2u);
}

TEST(SceneBuildIndex, AGameWithoutABootSceneHasNoIndexZero) {
    Engine::ConsoleCapture console;
    {
        Engine::TestPlayer player;
        auto op = Engine::SceneManager::LoadScene(0);
        EXPECT_FALSE(op->Succeeded());
    }
    // The block has ended and destroyed its player, so this request runs without one; each request
    // logs one error, two in all.
    auto op = Engine::SceneManager::LoadScene(0);
    EXPECT_FALSE(op->Succeeded());
    EXPECT_EQ(console.Count(Engine::LogType::Error, "build index 0"), 2u);
}
