// A reference to a scene by name, as set in a component's scene data or by game code. It keeps
// the handle of the last load it started, so the scene it brought in can be unloaded through
// it later. (Once content references exist they will resolve to a scene the same way.)
#pragma once

#include "fenwix/Export.h"

#include "fenwix/engine/SceneManager.h"

#include <string>

namespace Fenwix {

class FENWIX_API SceneReference {
public:
    SceneReference() = default;
    explicit SceneReference(std::string sceneName) : sceneName_(std::move(sceneName)) {}

    const std::string& SceneName() const { return sceneName_; }
    // Whether it names a scene at all; an unset reference cannot be loaded.
    bool RuntimeKeyIsValid() const { return !sceneName_.empty(); }

    // Whether it holds a valid load: its last load succeeded and that scene is still loaded.
    bool IsValid() const;
    // The handle of the last load started through it (null when none).
    const Engine::SceneLoadHandle& OperationHandle() const { return load_; }

    // Starts loading the scene; the handle is kept (and returned).
    Engine::SceneLoadHandle LoadSceneAsync(Engine::LoadSceneMode mode = Engine::LoadSceneMode::Single,
                                           bool activateOnLoad = true, int priority = 100);
    // Starts unloading the scene of the held load when it is still loaded (null otherwise) and
    // lets go of the handle either way.
    Engine::SceneUnloadHandle UnLoadScene();

private:
    std::string sceneName_;
    Engine::SceneLoadHandle load_;
};

} // namespace Fenwix
