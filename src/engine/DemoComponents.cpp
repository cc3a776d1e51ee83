/*
 * Small components that act on their public fields: one logs a message, one counts frames and can
 * quit, one loads a scene after a delay and one instantiates from a path. RegisterTypes binds
 * those fields to text names in the TypeRegistry.
 */
#include "fenwix/engine/DemoComponents.h"

#include "fenwix/engine/Console.h"
#include "fenwix/engine/Player.h"
#include "fenwix/engine/SceneManager.h"
#include "fenwix/engine/TypeRegistry.h"

namespace Engine::Demo {

void Greeter::Start() { Console::Log(message); }

void FrameCounter::Update() {
    ++frames;
    // With logEvery 3 this logs at frames 3, 6 and 9. The check for a positive value also keeps
    // zero out of the modulo.
    if (logEvery > 0 && frames % logEvery == 0) {
        Console::Log(Name() + ": " + std::to_string(frames) + " frames in scene '" +
                     gameObject().scene().Name() + "'");
    }
    // Equality rather than >= asks to quit once, even if further frames run before the player
    // stops.
    if (quitAfterFrames > 0 && frames == quitAfterFrames) {
        Application::Quit(exitCode);
    }
}

void FrameCounter::OnApplicationQuit() {
    Console::Log(Name() + ": quitting after " + std::to_string(frames) + " frames");
}

void SceneSwitcher::Start() {
    // Done before the empty-scene return, so keep also works without a scene to load.
    if (keep) {
        DontDestroyOnLoad(&gameObject());
    }
    if (scene.empty()) {
        return;
    }
    // The scene name and delay are parameters, not captures: a coroutine copies its parameters
    // into its frame, while captures would die with this temporary lambda.
    StartCoroutine(
        [](std::string scene, double after) -> Routine {
            co_yield WaitForSeconds(after);
            auto op = SceneManager::LoadSceneAsync(scene);
            co_yield op;
            if (op->Succeeded()) {
                Console::Log("Scene '" + scene + "' is active");
            }
        }(scene, afterSeconds),
        "switch to " + scene);
}

void Spawner::Start() {
    if (!path.empty()) {
        Instantiate(path, &transform());
    }
}

void RegisterTypes() {
    TypeRegistry::Register<Greeter>().Field("message", &Greeter::message);
    TypeRegistry::Register<FrameCounter>()
        .Field("logEvery", &FrameCounter::logEvery)
        .Field("quitAfterFrames", &FrameCounter::quitAfterFrames)
        .Field("exitCode", &FrameCounter::exitCode);
    TypeRegistry::Register<SceneSwitcher>()
        .Field("scene", &SceneSwitcher::scene)
        .Field("afterSeconds", &SceneSwitcher::afterSeconds)
        .Field("keep", &SceneSwitcher::keep);
    TypeRegistry::Register<Spawner>().Field("path", &Spawner::path);
}

} // namespace Engine::Demo
