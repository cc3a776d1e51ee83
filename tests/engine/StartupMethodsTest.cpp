// Start-up methods: run at each player's start, in order, before the boot scene's objects wake;
// a failing one is logged and the others still run.
#include "fenwix/engine/StartupMethods.h"

#include "fenwix/engine/GameObject.h"
#include "fenwix/engine/TypeRegistry.h"

#include "support/ConsoleCapture.h"
#include "support/TestPlayer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Shared log for the start-up functions and the witness's Awake. It is a global because the
// start-up functions are plain function pointers and cannot capture anything. Whoever compares it
// must clear it first.
std::vector<std::string> calls;

void First() { calls.push_back("first"); }
void Failing() { throw std::runtime_error("no rules today"); }
void Second() { calls.push_back("second"); }

class StartupWitness : public Engine::MonoBehaviour {
    ENGINE_TYPE(StartupWitness, Engine::MonoBehaviour, "Test.StartupWitness")
protected:
    void Awake() override { calls.push_back("awake"); }
};
ENGINE_REGISTER_TYPE(StartupWitness, builder) { (void)builder; }

class StartupMethodsTest : public ::testing::Test {
protected:
    void SetUp() override {
        calls.clear();
        Engine::StartupMethods::Register("First", &First);
        Engine::StartupMethods::Register("Failing", &Failing);
        Engine::StartupMethods::Register("Second", &Second);
        // The function, not the name, decides what counts as already registered: First is known by
        // now, so this adds neither a second run nor the name "First again".
        Engine::StartupMethods::Register("First again", &First);  // kept once
    }
    void TearDown() override {
        // Registrations belong to the process, not to a player, so any left here would also run in
        // the players of other tests in the same binary.
        for (auto method : {&First, &Failing, &Second}) Engine::StartupMethods::Unregister(method);
    }
};

TEST_F(StartupMethodsTest, EachPlayerRunsThemInOrderBeforeItsBootSceneWakes) {
    Engine::ConsoleCapture console;
    // Two players in a row show that a run does not use the registrations up.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        calls.clear();
        Engine::PlayerConfig config;
        config.bootScene = "Boot";
        Engine::TestPlayer player(config);
        player.WriteFile("scenes/Boot.json", R"({"objects": [{"name": "A", "components": [{"type": "Test.StartupWitness"}]}]})");
        player.Frames(2);
        EXPECT_EQ(calls, (std::vector<std::string>{"first", "second", "awake"}));
    }
    // Failing throws once per player, so two runs give two entries, while "second" in the log
    // shows that the later method still ran.
    EXPECT_EQ(console.Count(Engine::LogType::Error, "Start-up method Failing"), 2u);
    auto names = Engine::StartupMethods::Names();
    EXPECT_EQ(std::count(names.begin(), names.end(), "First"), 1);
    EXPECT_EQ(std::count(names.begin(), names.end(), "First again"), 0);
}

} // namespace
