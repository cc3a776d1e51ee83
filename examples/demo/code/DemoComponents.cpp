/*
 * Runs small behaviours whose settings come from registered fields: the registrations at the end
 * bind field names to members, and the lifecycle methods read those members once the component
 * runs. Start does the one-time work and Update the counting. The scene switch outlasts its Start,
 * continuing in a routine across later frames.
 */
#include "DemoComponents.h"

#include "fenwix/engine/Console.h"
#include "fenwix/engine/Player.h"
#include "fenwix/engine/SceneManager.h"
#include "fenwix/engine/TypeRegistry.h"

namespace Engine::Demo {

void Greeter::Start() { Console::Log(message); }

void FrameCounter::Update() {
    ++frames;
    // The zero test must come first, as it guards the modulo against division by zero. With
    // logEvery 3, frames 3, 6 and 9 log.
    if (logEvery > 0 && frames % logEvery == 0) {
        Console::Log(Name() + ": " + std::to_string(frames) + " frames in scene '" +
                     gameObject().scene().Name() + "'");
    }
    // Equality, not >=, makes the request once even if more frames run before the player stops.
    if (quitAfterFrames > 0 && frames == quitAfterFrames) {
        Application::Quit(exitCode);
    }
}

void FrameCounter::OnApplicationQuit() {
    Console::Log(Name() + ": quitting after " + std::to_string(frames) + " frames");
}

void SceneSwitcher::Start() {
    // Done before the empty-scene return, so keep also works for an object that switches nowhere.
    if (keep) {
        DontDestroyOnLoad(&gameObject());
    }
    if (scene.empty()) {
        return;
    }
    // The lambda is a temporary that is gone before the routine resumes, so it captures nothing:
    // scene and delay are passed as parameters, which the coroutine frame copies.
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

ENGINE_REGISTER_TYPE(Greeter, t) { t.Field("message", &Greeter::message); }

// The running count, frames, is not registered, so it cannot be set by field name.
ENGINE_REGISTER_TYPE(FrameCounter, t) {
    t.Field("logEvery", &FrameCounter::logEvery)
        .Field("quitAfterFrames", &FrameCounter::quitAfterFrames)
        .Field("exitCode", &FrameCounter::exitCode);
}

ENGINE_REGISTER_TYPE(SceneSwitcher, t) {
    t.Field("scene", &SceneSwitcher::scene)
        .Field("afterSeconds", &SceneSwitcher::afterSeconds)
        .Field("keep", &SceneSwitcher::keep);
}

ENGINE_REGISTER_TYPE(Spawner, t) { t.Field("path", &Spawner::path); }

} // namespace Engine::Demo
