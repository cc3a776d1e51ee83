/*
 * Splits a restart into an immediate check and a coroutine that does the work across frames.
 * Restart() tests restarting_ and both scene references, then starts RestartLater(), which raises
 * the events and loads the two scenes in turn. They share restarting_: Restart() sets it, and
 * after a successful start only the end of the coroutine clears it. Events go through RaiseSafely,
 * so a failing handler is logged and the sequence continues.
 */
#include "fenwix/core/GameApp.h"

#include "fenwix/base/Guard.h"
#include "fenwix/core/Log.h"
#include "fenwix/engine/Player.h"
#include "fenwix/engine/TypeRegistry.h"

#include <stdexcept>

namespace Fenwix {

namespace {

constexpr int kLoadPriority = 100;

void ReadSceneReference(SceneReference& target, const nlohmann::json& value) {
    // Null clears the reference, which Restart() later refuses; a value that is neither null nor a
    // string throws.
    if (value.is_null()) {
        target = SceneReference();
    } else if (value.is_string()) {
        target = SceneReference(value.get<std::string>());
    } else {
        throw std::runtime_error("expected a scene name or null");
    }
}

} // namespace

ENGINE_REGISTER_TYPE(GameApp, builder) {
    builder
        .Field("FadeScene",
               [](GameApp& app, const nlohmann::json& v, const Engine::FieldContext&) { ReadSceneReference(app.FadeScene, v); })
        .Field("MainScene",
               [](GameApp& app, const nlohmann::json& v, const Engine::FieldContext&) { ReadSceneReference(app.MainScene, v); });
}

void GameApp::Restart() {
    if (restarting_) {
        return;
    }
    // Caught here rather than halfway through: by then OnQuit would have told every listener
    // that the game is being left, with no way back.
    if (!FadeScene.RuntimeKeyIsValid() || !MainScene.RuntimeKeyIsValid()) {
        Log::Error(!FadeScene.RuntimeKeyIsValid() ? "Restart refused: FadeScene is not set"
                                                  : "Restart refused: MainScene is not set");
        return;
    }
    restarting_ = true;
    ++restartCount_;
    // Flag and count are already changed here, so a failed start has to undo both, or later
    // requests would be dropped.
    if (!StartCoroutine(RestartLater(), "GameApp.Restart")) {
        // Not started (the object is inactive): the request was never carried out.
        restarting_ = false;
        --restartCount_;
        Log::Error("Restart refused: the restart routine could not be started");
    }
}

void GameApp::Quit() { Engine::Application::Quit(); }

void GameApp::OnApplicationQuit() { RaiseSafely(OnQuit, "OnQuit"); }

void GameApp::RaiseSafely(const Event<>& event, const char* name) {
    Base::CallGuarded([&event] { event.Raise(); },
                      [name](const std::string& why) { Log::Errorf("GameApp {0} handler failed: {1}", name, why); });
}

Engine::Routine GameApp::RestartLater() {
    co_yield Engine::WaitForEndOfFrame{};
    RaiseSafely(OnQuit, "OnQuit");

    // A reference cleared since Restart() ends the restart like a failed load.
    if (FadeScene.IsValid()) {
        FadeScene.UnLoadScene();
    }
    // Stays empty when FadeScene was cleared, so the check after the load covers both that case
    // and a failed load.
    Engine::SceneLoadHandle load;
    if (FadeScene.RuntimeKeyIsValid()) {
        load = FadeScene.LoadSceneAsync(Engine::LoadSceneMode::Single, true, kLoadPriority);
        co_yield load;
    }
    if (!load || !load->Succeeded()) {
        Log::Error("Load FadeScene failed");
        co_return;
    }

    // The transition scene is loaded and MainScene not yet requested, so handlers can reset state
    // before the main scene loads.
    RaiseSafely(OnRestart, "OnRestart");

    if (MainScene.IsValid()) {
        MainScene.UnLoadScene();
    }
    // Drops the successful FadeScene handle; otherwise a cleared MainScene would pass the final
    // check on the old result.
    load.reset();
    if (MainScene.RuntimeKeyIsValid()) {
        load = MainScene.LoadSceneAsync(Engine::LoadSceneMode::Single, true, kLoadPriority);
        co_yield load;
    }
    if (!load || !load->Succeeded()) {
        Log::Error("Load MainScene failed");
        co_return;
    }

    restarting_ = false;
}

} // namespace Fenwix
