#include "fenwix/engine/detail/SceneSystem.h"

#include "fenwix/engine/Console.h"
#include "fenwix/engine/Player.h"
#include "fenwix/engine/TypeRegistry.h"
#include "fenwix/engine/detail/World.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <unordered_map>

namespace Engine {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

Detail::SceneSystem* CurrentScenes() {
    Player* p = Player::Current();
    return p ? &p->Scenes() : nullptr;
}

SceneLoadHandle FailedLoad(const std::string& name, LoadSceneMode mode, const std::string& why) {
    return Detail::SceneSystem::FailedLoad(name, mode, why);
}

} // namespace

// ---- Scene ------------------------------------------------------------------------------------

bool Scene::IsValid() const {
    auto* s = CurrentScenes();
    return s && handle != 0 && s->Get(handle) != nullptr;
}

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

SceneLoadHandle SceneManager::LoadSceneAsync(const std::string& name, LoadSceneMode mode) {
    auto* s = CurrentScenes();
    return s ? s->Load(name, mode, true) : FailedLoad(name, mode, "no player is running");
}

SceneLoadHandle SceneManager::LoadSceneFromFileAsync(const fs::path& file, LoadSceneMode mode) {
    auto* s = CurrentScenes();
    return s ? s->LoadFile(file, mode, true) : FailedLoad(file.stem().string(), mode, "no player is running");
}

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

Ref<Component> GameObject::AddComponent(std::string_view typeName) {
    auto type = TypeRegistry::Find(typeName);
    if (!type || !type->create) {
        Console::LogError("AddComponent: '" + std::string(typeName) + "' is not a registered component type");
        return nullptr;
    }
    auto c = type->create();
    Component* raw = c.get();
    Attach(std::move(c), true);
    return Ref<Component>(raw);
}

namespace Detail {

// ---- reading and building -----------------------------------------------------------------------

std::shared_ptr<json> ReadSceneDocument(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        throw std::runtime_error(file.string() + ": cannot be read");
    }
    std::stringstream buffer;
    buffer << in.rdbuf();
    auto doc = std::make_shared<json>(json::parse(buffer.str(), nullptr, false));
    if (doc->is_discarded()) {
        throw std::runtime_error(file.string() + ": not valid JSON");
    }
    if (!doc->is_object() || !doc->contains("objects") || !(*doc)["objects"].is_array()) {
        throw std::runtime_error(file.string() + ": expected an object with an \"objects\" array");
    }
    return doc;
}

namespace {

class Builder final : public FieldContext {
public:
    Builder(World& world, std::string file, int scene) : world_(world), file_(std::move(file)), scene_(scene) {}

    Object* Resolve(long long localId) const override {
        auto it = ids_.find(localId);
        return it == ids_.end() ? nullptr : it->second.Get();
    }
    const std::string& File() const override { return file_; }

    void Error(const std::string& where, const std::string& what) const {
        Console::LogError(file_ + ": " + where + ": " + what);
    }

    void Remember(const json& entry, Object* o, const std::string& where) {
        auto it = entry.find("id");
        if (it == entry.end()) {
            return;
        }
        if (!it->is_number_integer()) {
            Error(where, "\"id\" must be an integer");
            return;
        }
        long long id = it->get<long long>();
        if (!ids_.emplace(id, Ref<Object>(o)).second) {
            Error(where, "local id " + std::to_string(id) + " is used twice; the first one keeps it");
        }
    }

    // Objects are read recursively: a file must not be able to exhaust the stack.
    static constexpr int kMaxDepth = 1000;

    GameObject* MakeObject(const json& entry, Transform* parent, const std::string& where, int depth = 1) {
        std::string name = GameObject::kDefaultName;
        if (auto it = entry.find("name"); it != entry.end()) {
            if (it->is_string()) {
                name = it->get<std::string>();
            } else {
                Error(where, "\"name\" must be a string");
            }
        }
        std::string here = "object '" + name + "'";
        GameObject* o = world_.CreateObject(name, scene_);
        if (parent) {
            world_.SetParent(o->transform(), parent, false);
        }
        if (auto it = entry.find("active"); it != entry.end()) {
            if (it->is_boolean()) {
                world_.SetActiveSelfQuiet(*o, it->get<bool>());
            } else {
                Error(here, "\"active\" must be true or false");
            }
        }
        Remember(entry, o, here);

        if (auto it = entry.find("components"); it != entry.end()) {
            if (!it->is_array()) {
                Error(here, "\"components\" must be an array");
            } else {
                for (size_t i = 0; i < it->size(); ++i) {
                    MakeComponent((*it)[i], *o, here, i);
                }
            }
        }
        if (auto it = entry.find("children"); it != entry.end()) {
            if (!it->is_array()) {
                Error(here, "\"children\" must be an array");
            } else if (depth >= kMaxDepth && !it->empty()) {
                Error(here, "children nested more than " + std::to_string(kMaxDepth) + " levels deep are left out");
            } else {
                for (size_t i = 0; i < it->size(); ++i) {
                    const json& child = (*it)[i];
                    if (!child.is_object()) {
                        Error(here, "child " + std::to_string(i) + " is not an object");
                        continue;
                    }
                    MakeObject(child, &o->transform(), here + " child " + std::to_string(i), depth + 1);
                }
            }
        }
        return o;
    }

    void MakeComponent(const json& entry, GameObject& o, const std::string& where, size_t index) {
        std::string here = where + ", component " + std::to_string(index);
        if (!entry.is_object()) {
            Error(here, "not an object");
            return;
        }
        auto t = entry.find("type");
        if (t == entry.end() || !t->is_string()) {
            Error(here, "needs a \"type\" string");
            return;
        }
        std::string typeName = t->get<std::string>();
        here = where + ", component '" + typeName + "'";
        auto type = TypeRegistry::Find(typeName);
        if (!type || !type->create) {
            Error(where, "unknown component type '" + typeName + "'");
            return;
        }
        std::unique_ptr<Component> owned;
        try {
            owned = type->create();
        } catch (const std::exception& e) {
            Error(here, std::string("could not be made: ") + e.what());
            return;
        } catch (...) {
            Error(here, "could not be made");
            return;
        }
        if (auto e = entry.find("enabled"); e != entry.end()) {
            if (!e->is_boolean()) {
                Error(here, "\"enabled\" must be true or false");
            } else if (auto* b = dynamic_cast<MonoBehaviour*>(owned.get())) {
                b->SetEnabled(e->get<bool>());
            }
        }
        Component* c = world_.AttachQuiet(o, std::move(owned));
        Remember(entry, c, here);
        if (auto f = entry.find("fields"); f != entry.end()) {
            if (!f->is_object()) {
                Error(here, "\"fields\" must be an object");
            } else {
                pendingFields_.push_back({Ref<Component>(c), &*f, here});
            }
        }
    }

    // After every object exists, so references may point forward in the file.
    void ApplyFields() {
        for (auto& p : pendingFields_) {
            Component* c = p.component.Get();
            if (!c) {
                continue;
            }
            for (auto it = p.fields->begin(); it != p.fields->end(); ++it) {
                FieldReader reader = TypeRegistry::FindField(c->GetType(), it.key());
                if (!reader) {
                    Error(p.where, "unknown field '" + it.key() + "'");
                    continue;
                }
                try {
                    reader(*c, it.value(), *this);
                } catch (const std::exception& e) {
                    Error(p.where, "field '" + it.key() + "': " + e.what());
                } catch (...) {
                    Error(p.where, "field '" + it.key() + "': the reader failed");
                }
            }
        }
    }

private:
    struct PendingFields {
        Ref<Component> component;
        const json* fields;
        std::string where;
    };
    World& world_;
    std::string file_;
    int scene_;
    std::unordered_map<long long, Ref<Object>> ids_;
    std::vector<PendingFields> pendingFields_;
};

} // namespace

std::vector<GameObject*> BuildObjects(World& world, const json& doc, const std::string& file, int scene,
                                      Transform* parent, bool awaken) {
    Builder builder(world, file, scene);
    std::vector<GameObject*> roots;
    const json& objects = doc["objects"];
    for (size_t i = 0; i < objects.size(); ++i) {
        if (!objects[i].is_object()) {
            builder.Error("objects entry " + std::to_string(i), "not an object");
            continue;
        }
        roots.push_back(builder.MakeObject(objects[i], parent, "objects entry " + std::to_string(i)));
    }
    builder.ApplyFields();
    if (awaken) {
        std::vector<Ref<GameObject>> refs(roots.begin(), roots.end());
        for (auto& r : refs) {
            if (GameObject* o = r.Get()) {
                world.AwakenTree(*o);
            }
        }
    }
    return roots;
}

// ---- SceneSystem --------------------------------------------------------------------------------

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

std::optional<fs::path> SceneSystem::Resolve(const fs::path& folder, const std::string& name) {
    if (name.empty()) {
        return std::nullopt;
    }
    fs::path rel(name);
    if (rel.is_absolute() || rel.has_root_name() || rel.has_root_directory()) {
        return std::nullopt;
    }
    for (const auto& part : rel) {
        if (part == "..") {
            return std::nullopt;
        }
    }
    if (!rel.has_extension()) {
        rel += ".json";
    }
    return folder / rel;
}

SceneLoadHandle SceneSystem::FailedLoad(const std::string& name, LoadSceneMode mode, const std::string& why) {
    Console::LogError("Scene '" + name + "' cannot be loaded: " + why);
    auto op = std::make_shared<SceneLoadOperation>(name, mode);
    op->Finish(false, why);
    return op;
}

SceneUnloadHandle SceneSystem::FailedUnload(const std::string& why) {
    // Done at once, so a routine waiting on it is not left waiting for ever.
    Console::LogError("UnloadSceneAsync: " + why);
    auto op = std::make_shared<SceneUnloadOperation>();
    op->Finish(false, why);
    return op;
}

SceneLoadHandle SceneSystem::Load(const std::string& name, LoadSceneMode mode, bool async) {
    auto file = Resolve(player_.Config().scenesPath, name);
    if (!file) {
        return FailedLoad(name, mode, "not a scene name inside the scenes folder");
    }
    return Queue(fs::path(name).filename().replace_extension().string(), *file, mode, async);
}

SceneLoadHandle SceneSystem::LoadFile(const fs::path& file, LoadSceneMode mode, bool async) {
    return Queue(file.stem().string(), file, mode, async);
}

SceneLoadHandle SceneSystem::Queue(std::string name, fs::path file, LoadSceneMode mode, bool async) {
    auto op = std::make_shared<SceneLoadOperation>(name, mode);
    Request r{op, std::move(file), std::move(name), mode, async, -1, nullptr, nextOrder_++};
    loads_.push_back(std::move(r));
    return op;
}

bool SceneSystem::LoadNow(const std::string& name, LoadSceneMode mode) {
    auto file = Resolve(player_.Config().scenesPath, name);
    if (!file) {
        Console::LogError("Scene '" + name + "' cannot be loaded: not a scene name inside the scenes folder");
        return false;
    }
    Request r{std::make_shared<SceneLoadOperation>(name, mode), *file, name, mode, false, -1, nullptr, nextOrder_++};
    if (!Read(r)) {
        return false;
    }
    Activate(r);
    return true;
}

bool SceneSystem::Read(Request& r) {
    try {
        r.doc = ReadSceneDocument(r.file);
    } catch (const std::exception& e) {
        std::string why = e.what();
        Console::LogError("Scene '" + r.name + "' failed to load: " + why);
        r.op->Finish(false, why);
        return false;
    }
    r.readFrame = player_.FrameCount();
    return true;
}

void SceneSystem::Activate(Request& r) {
    World& world = player_.World();
    if (r.mode == LoadSceneMode::Single) {
        auto old = scenes_;
        for (const auto& s : old) {
            world.DestroyScene(s.handle);
            Retire(s.handle);
            sceneUnloaded.Raise(Scene{s.handle});
        }
    }
    int handle = ++nextHandle_;
    scenes_.push_back({handle, r.name, r.file.string()});
    if (r.mode == LoadSceneMode::Single || Get(active_) == nullptr || active_ == ddol_) {
        ChangeActive(handle);
    }
    BuildObjects(world, *r.doc, r.file.string(), handle, nullptr, true);
    r.op->scene_ = Scene{handle};
    r.doc.reset();
    sceneLoaded.Raise(Scene{handle}, r.mode);
    r.op->Finish(true);
}

SceneUnloadHandle SceneSystem::Unload(int handle) {
    auto op = std::make_shared<SceneUnloadOperation>();
    unloads_.push_back({op, handle});
    return op;
}

void SceneSystem::DoUnload(UnloadRequest& r) {
    auto it = std::find_if(scenes_.begin(), scenes_.end(), [&](const SceneData& s) { return s.handle == r.handle; });
    if (it == scenes_.end()) {
        Console::LogError("UnloadSceneAsync: the scene is not loaded");
        r.op->Finish(false, "the scene is not loaded");
        return;
    }
    if (scenes_.size() == 1) {
        Console::LogError("UnloadSceneAsync: '" + it->name + "' is the last loaded scene and stays");
        r.op->Finish(false, "the last loaded scene cannot be unloaded");
        return;
    }
    player_.World().DestroyScene(r.handle);
    Retire(r.handle);
    if (active_ == r.handle) {
        ChangeActive(scenes_.front().handle);
    }
    sceneUnloaded.Raise(Scene{r.handle});
    r.op->Finish(true);
}

void SceneSystem::ProcessFrame() {
    // Unloads asked for this frame, then loads: synchronous ones and higher priorities first,
    // each group in request order.
    auto unloads = std::move(unloads_);
    unloads_.clear();
    for (auto& u : unloads) {
        DoUnload(u);
    }

    auto loads = std::move(loads_);
    loads_.clear();
    std::stable_sort(loads.begin(), loads.end(), [](const Request& a, const Request& b) {
        if (a.async != b.async) {
            return !a.async;
        }
        return a.op->Priority() > b.op->Priority();
    });
    std::vector<Request> keep;
    long long frame = player_.FrameCount();
    for (auto& r : loads) {
        if (r.readFrame < 0) {
            if (!Read(r)) {
                continue;
            }
            if (r.async) {
                r.op->SetProgressForLoad(0.9f);
                keep.push_back(std::move(r));
                continue;
            }
            Activate(r);
            continue;
        }
        if (r.op->AllowSceneActivation() && frame > r.readFrame) {
            Activate(r);
        } else {
            keep.push_back(std::move(r));
        }
    }
    // Requests made by callbacks during this phase wait for the next frame.
    for (auto& r : loads_) {
        keep.push_back(std::move(r));
    }
    loads_ = std::move(keep);
    std::sort(loads_.begin(), loads_.end(), [](const Request& a, const Request& b) { return a.order < b.order; });
}

Ref<GameObject> SceneSystem::Instantiate(const std::string& path, Transform* parent) {
    auto file = Resolve(player_.Config().dataPath, path);
    if (!file) {
        Console::LogError("Instantiate '" + path + "': not a template path inside the game folder");
        return nullptr;
    }
    std::shared_ptr<json> doc;
    auto cached = templates_.find(file->string());
    if (cached != templates_.end()) {
        doc = cached->second;
    } else {
        try {
            doc = ReadSceneDocument(*file);
        } catch (const std::exception& e) {
            Console::LogError(std::string("Instantiate '") + path + "': " + e.what());
            return nullptr;
        }
        if ((*doc)["objects"].size() != 1) {
            Console::LogError("Instantiate '" + path + "': a template holds exactly one root object");
            return nullptr;
        }
        templates_[file->string()] = doc;
    }
    int scene = parent ? parent->gameObject().scene().handle : active_;
    auto roots = BuildObjects(player_.World(), *doc, file->string(), scene, parent, true);
    return roots.empty() ? nullptr : Ref<GameObject>(roots.front());
}

} // namespace Detail


} // namespace Engine
