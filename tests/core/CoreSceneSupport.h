// A test player whose scenes are the small scene files in tests/core/scenes.
#pragma once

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

} // namespace CoreTesting
