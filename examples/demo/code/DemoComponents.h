// The demo game's code: small components for trying a game folder headless. They log through
// the console, count frames, switch scenes and quit. Like any game code they use only the
// installed engine headers, and register themselves when the program that links them starts
// (the fenwix tool's play command, the demo tests).
#pragma once

#include "fenwix/engine/GameObject.h"

#include <string>

namespace Engine::Demo {

// Logs `message` on Start.
class Greeter : public MonoBehaviour {
    ENGINE_TYPE(Greeter, MonoBehaviour, "Engine.Demo.Greeter")
    std::string message = "Hello";

protected:
    void Start() override;
};

// Counts its frames; logs every `logEvery` frames (0: never) and asks the player to quit
// after `quitAfterFrames` (0: never) with `exitCode`.
class FrameCounter : public MonoBehaviour {
    ENGINE_TYPE(FrameCounter, MonoBehaviour, "Engine.Demo.FrameCounter")
    int logEvery = 0;
    int quitAfterFrames = 0;
    int exitCode = 0;
    int frames = 0;

protected:
    void Update() override;
    void OnApplicationQuit() override;
};

// After `afterSeconds` of game time, loads `scene` (asynchronously, from a routine). With
// `keep`, its object survives the load.
class SceneSwitcher : public MonoBehaviour {
    ENGINE_TYPE(SceneSwitcher, MonoBehaviour, "Engine.Demo.SceneSwitcher")
    std::string scene;
    double afterSeconds = 1.0;
    bool keep = false;

protected:
    void Start() override;
};

// Makes the template at `path` once on Start, under this object.
class Spawner : public MonoBehaviour {
    ENGINE_TYPE(Spawner, MonoBehaviour, "Engine.Demo.Spawner")
    std::string path;

protected:
    void Start() override;
};

} // namespace Engine::Demo
