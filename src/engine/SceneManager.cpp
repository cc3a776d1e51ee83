// The game's view of scenes: Scene handles, SceneManager's loads and events, Instantiate.
#include "fenwix/engine/SceneManager.h"

#include "fenwix/engine/Console.h"
#include "fenwix/engine/Player.h"
#include "fenwix/engine/detail/SceneSystem.h"
#include "fenwix/engine/detail/World.h"

namespace Engine {

namespace fs = std::filesystem;

namespace {

// Null when no player is running, and looked up again on each call, so these static methods follow
// whichever player is current. Callers must test it before use.
Detail::SceneSystem* CurrentScenes() {
    Player* p = Player::Current();
    return p ? &p->Scenes() : nullptr;
}

// A static of SceneSystem, so a failure can be reported through the usual handle type even when
// there is no scene table to ask.
SceneLoadHandle FailedLoad(const std::string& name, LoadSceneMode mode, const std::string& why) {
    return Detail::SceneSystem::FailedLoad(name, mode, why);
}

} // namespace

// ---- Scene ------------------------------------------------------------------------------------

bool Scene::IsValid() const {
    // Handle 0 is what a default-made Scene holds and names no scene. Get also answers for the
    // DontDestroyOnLoad handle, so that scene counts as valid although Loaded never lists it and
    // SetActive refuses it.
    auto* s = CurrentScenes();
    return s && handle != 0 && s->Get(handle) != nullptr;
}

// GetAny also searches the recently unloaded scenes, so a SceneUnloaded handler can still read the
// name. Only the last 64 unloaded scenes are kept; after that the name comes back empty, as it
// does without a player.
std::string Scene::Name() const {
    auto* s = CurrentScenes();
    const auto* d = s ? s->GetAny(handle) : nullptr;
    return d ? d->name : std::string();
}

std::string Scene::Path() const {
    auto* s = CurrentScenes();
    const auto* d = s ? s->GetAny(handle) : nullptr;
    return d ? d->path : std::string();
}

size_t Scene::RootCount() const { return GetRootGameObjects().size(); }

std::vector<Ref<GameObject>> Scene::GetRootGameObjects() const {
    std::vector<Ref<GameObject>> out;
    Player* p = Player::Current();
    // IsValid looks only at live scenes, so an unloaded scene gives an empty list even while its
    // name can still be read.
    if (!p || !IsValid()) {
        return out;
    }
    for (GameObject* o : p->World().Roots(handle)) {
        out.emplace_back(o);
    }
    return out;
}

// ---- SceneManager -----------------------------------------------------------------------------

SceneLoadHandle SceneManager::LoadScene(const std::string& name, LoadSceneMode mode) {
    auto* s = CurrentScenes();
    return s ? s->Load(name, mode, false) : FailedLoad(name, mode, "no player is running");
}

SceneLoadHandle SceneManager::LoadScene(int buildIndex, LoadSceneMode mode) {
    Player* p = Player::Current();
    std::string label = "build index " + std::to_string(buildIndex);
    if (!p) {
        return FailedLoad(label, mode, "no player is running");
    }
    // With boot scene "Boot", index 0 goes on to load "Boot", while index 2 fails with "no scene
    // has build index 2 (0 is the boot scene)". Without a boot scene index 0 fails too, and the
    // message says so.
    if (buildIndex != 0 || p->Config().bootScene.empty()) {
        std::string why = "no scene has " + label + " (0 is the boot scene" +
                          (p->Config().bootScene.empty() ? ", and this game has none)" : ")");
        return FailedLoad(label, mode, why);
    }
    return LoadScene(p->Config().bootScene, mode);
}

SceneLoadHandle SceneManager::LoadSceneAsync(const std::string& name, LoadSceneMode mode) {
    auto* s = CurrentScenes();
    return s ? s->Load(name, mode, true) : FailedLoad(name, mode, "no player is running");
}

SceneLoadHandle SceneManager::LoadSceneFromFileAsync(const fs::path& file, LoadSceneMode mode) {
    auto* s = CurrentScenes();
    // A failed load is labelled with the file's bare name: "packs/Cave.json" gives "Cave".
    return s ? s->LoadFile(file, mode, true) : FailedLoad(file.stem().string(), mode, "no player is running");
}

// If several loaded scenes share the name, the unload gets the first. An unknown name is passed on
// as handle 0.
SceneUnloadHandle SceneManager::UnloadSceneAsync(const std::string& name) {
    return UnloadSceneAsync(GetSceneByName(name));
}

SceneUnloadHandle SceneManager::UnloadSceneAsync(const Scene& scene) {
    auto* s = CurrentScenes();
    if (!s) {
        return Detail::SceneSystem::FailedUnload("no player is running");
    }
    return s->Unload(scene.handle);
}

Scene SceneManager::GetActiveScene() {
    auto* s = CurrentScenes();
    return Scene{s ? s->ActiveSceneHandle() : 0};
}

// True also when the scene is already active, but then ActiveSceneChanged is not raised. False
// when the scene is not loaded or no player runs.
bool SceneManager::SetActiveScene(const Scene& scene) {
    auto* s = CurrentScenes();
    return s && s->SetActive(scene.handle);
}

Scene SceneManager::GetSceneByName(const std::string& name) {
    auto* s = CurrentScenes();
    if (!s) {
        return {};
    }
    for (int h : s->Loaded()) {
        // Get cannot return null here, as each handle was just taken from the table of loaded
        // scenes.
        if (s->Get(h)->name == name) {
            return Scene{h};
        }
    }
    return {};
}

size_t SceneManager::SceneCount() {
    auto* s = CurrentScenes();
    return s ? s->Loaded().size() : 0;
}

Scene SceneManager::GetSceneAt(size_t index) {
    auto* s = CurrentScenes();
    if (!s) {
        return {};
    }
    // One snapshot serves both the range check and the read. Indexes follow the table's order, so
    // unloading a scene moves the later ones down by one.
    auto loaded = s->Loaded();
    return index < loaded.size() ? Scene{loaded[index]} : Scene{};
}

namespace {
template <class S>
S& SignalOrDummy(S Detail::SceneSystem::*member) {
    auto* s = CurrentScenes();
    if (s) {
        return s->*member;
    }
    static S dummy;
    return dummy;
}
} // namespace

Signal<Scene, LoadSceneMode>& SceneManager::SceneLoaded() { return SignalOrDummy(&Detail::SceneSystem::sceneLoaded); }
Signal<Scene>& SceneManager::SceneUnloaded() { return SignalOrDummy(&Detail::SceneSystem::sceneUnloaded); }
Signal<Scene, Scene>& SceneManager::ActiveSceneChanged() {
    return SignalOrDummy(&Detail::SceneSystem::activeSceneChanged);
}

Ref<GameObject> Instantiate(const std::string& path, const Ref<Transform>& parent) {
    auto* s = CurrentScenes();
    if (!s) {
        Console::LogError("Instantiate '" + path + "': no player is running");
        return nullptr;
    }
    return s->Instantiate(path, parent.Get());
}

} // namespace Engine
