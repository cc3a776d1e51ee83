// Scenes and templates are JSON files (format in docs/ENGINE.md). Scenes are found by name in
// the player's scenes folder ("Boot" -> <scenes>/Boot.json); templates by path below the data
// folder ("templates/Box" -> <data>/templates/Box.json). Names that would leave their folder
// ("..", absolute paths) are refused.
#pragma once

#include "fenwix/Export.h"

#include "fenwix/engine/AsyncOperation.h"
#include "fenwix/engine/GameObject.h"
#include "fenwix/engine/Signal.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace Engine {

namespace Detail {
class SceneSystem;
}

enum class LoadSceneMode {
    Single,    // replaces every loaded scene except the objects kept by DontDestroyOnLoad
    Additive,  // adds to the loaded scenes
};

// A value naming one scene of the running player. Stays comparable after the scene unloads.
struct FENWIX_API Scene {
    int handle = 0;

    // True while the scene is loaded.
    bool IsValid() const;
    bool IsLoaded() const { return IsValid(); }
    std::string Name() const;
    std::string Path() const;
    size_t RootCount() const;
    std::vector<Ref<GameObject>> GetRootGameObjects() const;

    friend bool operator==(const Scene&, const Scene&) = default;
};

// What a scene load and an unload both tell once done.
class FENWIX_API SceneOperation : public AsyncOperation {
public:
    bool Succeeded() const { return succeeded_; }
    const std::string& Error() const { return error_; }

private:
    friend class Detail::SceneSystem;
    void Finish(bool succeeded, std::string error = {}) {
        succeeded_ = succeeded;
        error_ = std::move(error);
        Complete();
    }
    bool succeeded_ = false;
    std::string error_;
};

// The handle of a scene load. Done once the scene is active or the load has failed; progress
// stays at 0.9 while activation is held back.
class FENWIX_API SceneLoadOperation : public SceneOperation {
public:
    SceneLoadOperation(std::string sceneName, LoadSceneMode mode) : sceneName_(std::move(sceneName)), mode_(mode) {}

    const std::string& SceneName() const { return sceneName_; }
    LoadSceneMode Mode() const { return mode_; }
    // The loaded scene (invalid until it succeeded).
    Scene GetScene() const { return scene_; }

    // With false, the scene is read but not made live until this is set back to true.
    bool AllowSceneActivation() const { return allowSceneActivation_; }
    void SetAllowSceneActivation(bool allow) { allowSceneActivation_ = allow; }

private:
    friend class Detail::SceneSystem;
    void SetProgressForLoad(float progress) { SetProgress(progress); }
    std::string sceneName_;
    LoadSceneMode mode_;
    bool allowSceneActivation_ = true;
    Scene scene_;
};

// The handle of an unload; done in the scene phase of the frame it was asked in.
class FENWIX_API SceneUnloadOperation : public SceneOperation {};

using SceneLoadHandle = std::shared_ptr<SceneLoadOperation>;
using SceneUnloadHandle = std::shared_ptr<SceneUnloadOperation>;

class FENWIX_API SceneManager {
public:
    // Loads in the scene phase of this frame (the scene is live from the next frame on).
    static SceneLoadHandle LoadScene(const std::string& name, LoadSceneMode mode = LoadSceneMode::Single);
    // By build index: 0 is the game's boot scene (game.json "bootScene"), the only indexed one.
    // Any other index, or a game without a boot scene, gives a failed load (logged).
    static SceneLoadHandle LoadScene(int buildIndex, LoadSceneMode mode = LoadSceneMode::Single);
    // Reads in the scene phase of this frame, activates in the scene phase of the next one (or
    // of the first frame after AllowSceneActivation is set again).
    static SceneLoadHandle LoadSceneAsync(const std::string& name, LoadSceneMode mode = LoadSceneMode::Single);
    // The same for a scene file anywhere (for example one unpacked from downloaded content).
    static SceneLoadHandle LoadSceneFromFileAsync(const std::filesystem::path& file,
                                                  LoadSceneMode mode = LoadSceneMode::Single);
    static SceneUnloadHandle UnloadSceneAsync(const std::string& name);
    static SceneUnloadHandle UnloadSceneAsync(const Scene& scene);

    static Scene GetActiveScene();
    static bool SetActiveScene(const Scene& scene);
    // The first loaded scene of that name; invalid when there is none.
    static Scene GetSceneByName(const std::string& name);
    static size_t SceneCount();
    static Scene GetSceneAt(size_t index);

    // Raised after a scene is live: its objects are awake, and for single loads it is active.
    static Signal<Scene, LoadSceneMode>& SceneLoaded();
    static Signal<Scene>& SceneUnloaded();
    // (previous active, new active)
    static Signal<Scene, Scene>& ActiveSceneChanged();
};

// Makes the template at `path` (below the data folder, ".json" added when there is no
// extension) in the active scene, or under `parent`. Null (with an error logged) when the file
// is missing or unreadable, or does not hold exactly one root object.
FENWIX_API Ref<GameObject> Instantiate(const std::string& path, const Ref<Transform>& parent = nullptr);

} // namespace Engine
