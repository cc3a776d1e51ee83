// The engine layer in one page: a component, a routine, a scene file and a run. Kept
// compiling and passing, so it stays true.
#include "support/ConsoleCapture.h"
#include "fenwix/engine/Player.h"
#include "fenwix/engine/SceneManager.h"
#include "support/TestPlayer.h"
#include "fenwix/engine/TypeRegistry.h"

#include <gtest/gtest.h>

namespace {

// A component type: ENGINE_TYPE gives it the name scene files and GetComponent use.
class Countdown : public Engine::MonoBehaviour {
    ENGINE_TYPE(Countdown, Engine::MonoBehaviour, "Tutorial.Countdown")
    int from = 3;
    std::string next;

protected:
    void Start() override { StartCoroutine(Run(this), "countdown"); }

private:
    // A routine: one step per second of game time, then a scene change.
    static Engine::Routine Run(Countdown* self) {
        for (int i = self->from; i > 0; --i) {
            Engine::Console::Log(std::to_string(i));
            co_yield Engine::WaitForSeconds(1.0);
        }
        auto load = Engine::SceneManager::LoadSceneAsync(self->next);
        co_yield load;  // the routine ends here: its object goes with the old scene
    }
};

// Registered with the fields a scene file may set.
ENGINE_REGISTER_TYPE(Countdown, type) { type.Field("from", &Countdown::from).Field("next", &Countdown::next); }

} // namespace

TEST(Tutorial, ACountdownSceneHandsOverToTheNextOne) {
    Engine::ConsoleCapture console;
    Engine::PlayerConfig config;
    config.bootScene = "Intro";
    Engine::TestPlayer player(config);  // manual clock, 0.25 s per frame, temporary folder
    player.WriteFile("scenes/Intro.json", R"({"objects": [
        {"name": "Timer", "components": [{"type": "Tutorial.Countdown", "fields": {"from": 2, "next": "Game"}}]}]})");
    player.WriteFile("scenes/Game.json", R"({"objects": [{"name": "World"}]})");

    player.Frames(12);  // 3 seconds

    EXPECT_EQ(Engine::SceneManager::GetActiveScene().Name(), "Game");
    EXPECT_TRUE(Engine::GameObject::Find("World"));
    EXPECT_FALSE(Engine::GameObject::Find("Timer"));
    auto entries = console.Entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].text, "2");
    EXPECT_EQ(entries[1].text, "1");
}
