/*
 * Starts scene loads by name and keeps only the latest handle, through which validity is judged
 * and the scene is unloaded.
 */
#include "fenwix/core/SceneReference.h"

namespace Fenwix {

bool SceneReference::IsValid() const {
    // load_ comes first because it is null before any load and again after UnLoadScene.
    return load_ && load_->IsDone() && load_->Succeeded() && load_->GetScene().IsValid();
}

Engine::SceneLoadHandle SceneReference::LoadSceneAsync(Engine::LoadSceneMode mode, bool activateOnLoad,
                                                       int priority) {
    load_ = Engine::SceneManager::LoadSceneAsync(sceneName_, mode);
    load_->SetPriority(priority);
    load_->SetAllowSceneActivation(activateOnLoad);
    return load_;
}

Engine::SceneUnloadHandle SceneReference::UnLoadScene() {
    Engine::SceneUnloadHandle unload;
    if (IsValid()) {
        unload = Engine::SceneManager::UnloadSceneAsync(load_->GetScene());
    }
    load_.reset();
    return unload;
}

} // namespace Fenwix
