// The player's scene table: loaded and recently unloaded scenes, the active scene and the
// DontDestroyOnLoad scene. Loading is in SceneLoading.cpp.
#include "fenwix/engine/detail/SceneSystem.h"

#include <algorithm>

namespace Engine::Detail {

SceneSystem::SceneSystem(Player& player) : player_(player) {
    // Objects made before any scene load live in an untitled scene, as in an empty player.
    active_ = ++nextHandle_;
    scenes_.push_back({active_, "", ""});
}

int SceneSystem::DontDestroyOnLoadHandle() {
    if (ddol_ == 0) {
        ddol_ = ++nextHandle_;
    }
    return ddol_;
}

const SceneSystem::SceneData* SceneSystem::Get(int handle) const {
    if (handle != 0 && handle == ddol_) {
        static const SceneData ddol{0, "DontDestroyOnLoad", ""};
        return &ddol;
    }
    for (const auto& s : scenes_) {
        if (s.handle == handle) {
            return &s;
        }
    }
    return nullptr;
}

const SceneSystem::SceneData* SceneSystem::GetAny(int handle) const {
    if (const auto* d = Get(handle)) {
        return d;
    }
    for (const auto& s : unloaded_) {
        if (s.handle == handle) {
            return &s;
        }
    }
    return nullptr;
}

void SceneSystem::Retire(int handle) {
    auto it = std::find_if(scenes_.begin(), scenes_.end(), [&](const SceneData& s) { return s.handle == handle; });
    if (it != scenes_.end()) {
        // Enough history for event handlers and recent handles; a long session stays bounded.
        if (unloaded_.size() >= 64) {
            unloaded_.erase(unloaded_.begin());
        }
        unloaded_.push_back(*it);
        scenes_.erase(it);
    }
}

std::vector<int> SceneSystem::Loaded() const {
    std::vector<int> out;
    for (const auto& s : scenes_) {
        out.push_back(s.handle);
    }
    return out;
}

bool SceneSystem::SetActive(int handle) {
    bool known = std::any_of(scenes_.begin(), scenes_.end(), [handle](const SceneData& s) { return s.handle == handle; });
    if (!known) {
        return false;
    }
    ChangeActive(handle);
    return true;
}

void SceneSystem::ChangeActive(int handle) {
    if (handle == active_) {
        return;
    }
    Scene previous{active_};
    active_ = handle;
    activeSceneChanged.Raise(previous, Scene{handle});
}

} // namespace Engine::Detail
