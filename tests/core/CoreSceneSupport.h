// A test player whose scenes are the small scene files in tests/core/scenes, and a guard that
// gives each test its own singletons.
#pragma once

#include "fenwix/core/SingletonBehaviour.h"
#include "support/ConsoleCapture.h"
#include "fenwix/engine/GameObject.h"
#include "support/TestPlayer.h"

#include <string>
#include <vector>

namespace CoreTesting {

inline Engine::PlayerConfig SceneConfig(const std::string& bootScene = {}) {
    Engine::PlayerConfig config;
    config.scenesPath = std::string(FENWIX_TEST_DIR) + "/scenes";
    config.bootScene = bootScene;
    return config;
}

// Names of the live objects of the loaded scenes (and the kept ones) called `name`.
inline size_t CountObjectsNamed(const std::string& name) {
    size_t n = 0;
    for (const auto& t : Engine::FindObjectsOfType<Engine::Transform>()) {
        if (t->Name() == name) {
            ++n;
        }
    }
    return n;
}

// Every singleton kind back to never made, at the start of the test and at its end: a kind
// destroyed with one test's player would otherwise stay gone for every later test of the
// process. Hold one in the fixture.
class FreshSingletons {
public:
    FreshSingletons() { Fenwix::SingletonBehaviour<>::ResetForTests(); }
    ~FreshSingletons() { Fenwix::SingletonBehaviour<>::ResetForTests(); }
    FreshSingletons(const FreshSingletons&) = delete;
    FreshSingletons& operator=(const FreshSingletons&) = delete;
};

} // namespace CoreTesting
