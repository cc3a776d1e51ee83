// Restarts the game inside the running process, and relays the application's quit.
//
//   auto app = Fenwix::GameApp::Instance();
//   app->FadeScene = Fenwix::SceneReference("Fade");   // or from the scene data
//   app->MainScene = Fenwix::SceneReference("Main");
//   app->OnRestart.Subscribe([] { ResetGameState(); });
//   app->Restart();
//
// A restart, over the frames after Restart(): at the end of the frame OnQuit is raised, the
// transition scene FadeScene replaces every loaded scene, OnRestart is raised, MainScene
// replaces it, and Restarting goes back to false. A scene that fails to load ends the restart
// with an error logged ("Load FadeScene failed" / "Load MainScene failed") and Restarting
// stays true, so later Restart calls are dropped. OnQuit is raised again when the application
// quits.
#pragma once

#include "fenwix/Export.h"

#include "fenwix/core/Event.h"
#include "fenwix/core/SceneReference.h"
#include "fenwix/core/SingletonBehaviour.h"
#include "fenwix/engine/Routine.h"

namespace Fenwix {

class FENWIX_API GameApp final : public SingletonBehaviour<GameApp> {
    ENGINE_TYPE(GameApp, SingletonBehaviour<GameApp>, "Fenwix.GameApp")

    // Scene data fields "FadeScene" and "MainScene" take a scene name (or null).
    SceneReference FadeScene;
    SceneReference MainScene;

    // Handlers run in subscription order on the main thread; subscribing is thread-safe.
    Event<> OnRestart;
    Event<> OnQuit;

    // True from an accepted Restart until the main scene has loaded.
    bool Restarting() const { return restarting_; }
    // Restarts accepted in this process.
    int RestartCount() const { return restartCount_; }

    // Asks for a restart and returns at once. Dropped while a restart is under way, and
    // refused (error logged, nothing raised) while FadeScene or MainScene is unset.
    void Restart();
    // Asks the engine to end the application; OnQuit follows from its quit notification.
    void Quit();

protected:
    void OnApplicationQuit() override;

private:
    Engine::Routine RestartLater();
    // Raises one of the events; a failing handler is logged and the restart goes on.
    void RaiseSafely(const Event<>& event, const char* name);

    bool restarting_ = false;
    int restartCount_ = 0;
};

} // namespace Fenwix
