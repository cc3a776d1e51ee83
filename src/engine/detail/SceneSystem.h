// The player's scene table, load queue and template cache. Internal to the engine.
#pragma once

#include "fenwix/engine/SceneManager.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Engine {
class Player;
}

namespace Engine::Detail {

class SceneSystem {
public:
    explicit SceneSystem(Player& player);

    struct SceneData {
        int handle;
        std::string name;
        std::string path;
    };

    int ActiveSceneHandle() const { return active_; }
    int DontDestroyOnLoadHandle();
    const SceneData* Get(int handle) const;
    // Also finds scenes that have been unloaded, so their names stay readable.
    const SceneData* GetAny(int handle) const;
    // Loaded scenes in load order (the DontDestroyOnLoad scene is not among them).
    std::vector<int> Loaded() const;
    bool SetActive(int handle);

    SceneLoadHandle Load(const std::string& name, LoadSceneMode mode, bool async);
    SceneLoadHandle LoadFile(const std::filesystem::path& file, LoadSceneMode mode, bool async);
    SceneUnloadHandle Unload(int handle);
    // Loads now, outside the frame loop (the boot scene). False when it failed (logged).
    bool LoadNow(const std::string& name, LoadSceneMode mode);

    // The scene phase of a frame.
    void ProcessFrame();

    Ref<GameObject> Instantiate(const std::string& path, Transform* parent);

    // A handle that has already failed (logged).
    static SceneLoadHandle FailedLoad(const std::string& name, LoadSceneMode mode, const std::string& why);
    static SceneUnloadHandle FailedUnload(const std::string& why);

    // Finds `name` below `folder`; nullopt for names that would leave it.
    static std::optional<std::filesystem::path> Resolve(const std::filesystem::path& folder, const std::string& name);

    Signal<Scene, LoadSceneMode> sceneLoaded;
    Signal<Scene> sceneUnloaded;
    Signal<Scene, Scene> activeSceneChanged;

private:
    struct Request {
        SceneLoadHandle op;
        std::filesystem::path file;
        std::string name;
        LoadSceneMode mode;
        bool async;
        long long readFrame = -1;
        std::shared_ptr<nlohmann::json> doc;
        long long order;
    };
    struct UnloadRequest {
        SceneUnloadHandle op;
        int handle;
    };

    SceneLoadHandle Queue(std::string name, std::filesystem::path file, LoadSceneMode mode, bool async);
    bool Read(Request& r);
    void Activate(Request& r);
    void DoUnload(UnloadRequest& r);
    void ChangeActive(int handle);
    void Retire(int handle);

    Player& player_;
    std::vector<SceneData> scenes_;  // loaded scenes, load order
    std::vector<SceneData> unloaded_;
    int active_ = 0;
    int ddol_ = 0;
    int nextHandle_ = 0;
    long long nextOrder_ = 0;
    std::vector<Request> loads_;
    std::vector<UnloadRequest> unloads_;
    std::map<std::string, std::shared_ptr<nlohmann::json>> templates_;
};

// Reads a scene or template file; raises std::runtime_error naming the file when it is missing
// or is not a scene document.
std::shared_ptr<nlohmann::json> ReadSceneDocument(const std::filesystem::path& file);

// Makes the objects of a document into `scene` (under `parent` when given) and awakens them.
// Per-entity problems are logged (file and object named) and skipped. Returns the roots made.
std::vector<GameObject*> BuildObjects(World& world, const nlohmann::json& doc, const std::string& file, int scene,
                                      Transform* parent, bool awaken);

} // namespace Engine::Detail
