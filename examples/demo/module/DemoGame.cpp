// The demo game's code, delivered as a hot-update module: the boot downloads it with the
// content, checks it against the shell's descriptor and loads it; its entry point registers
// the components the game's first scene names.
#include <fenwix/engine/Console.h>
#include <fenwix/engine/GameObject.h>
#include <fenwix/engine/Player.h>
#include <fenwix/engine/TypeRegistry.h>
#include <fenwix/engine/hotupdate/Module.h>

#include <string>

namespace DemoGame {

// The score of its object, which Welcome reads.
class Score : public Engine::MonoBehaviour {
    ENGINE_TYPE(Score, Engine::MonoBehaviour, "DemoGame.Score")
public:
    int points = 0;
};

// Greets the player with the score next to it, then, with `quitWhenStarted`, ends the run
// (the whole start of `fenwix demo` stops at the game's first line).
class Welcome : public Engine::MonoBehaviour {
    ENGINE_TYPE(Welcome, Engine::MonoBehaviour, "DemoGame.Welcome")
public:
    std::string player = "player";
    bool quitWhenStarted = false;

protected:
    void Start() override {
        auto score = GetComponent<Score>();
        Engine::Console::Log("Demo game: welcome, " + player + " - " + std::to_string(score ? score->points : 0) +
                             " points, the game's own code is running");
        if (quitWhenStarted) Engine::Application::Quit(0);
    }
};

} // namespace DemoGame

FENWIX_HOTUPDATE_MODULE("DemoGame", context) {
    (void)context;
    Engine::TypeRegistry::Register<DemoGame::Score>().Field("points", &DemoGame::Score::points);
    Engine::TypeRegistry::Register<DemoGame::Welcome>()
        .Field("player", &DemoGame::Welcome::player)
        .Field("quitWhenStarted", &DemoGame::Welcome::quitWhenStarted);
}
