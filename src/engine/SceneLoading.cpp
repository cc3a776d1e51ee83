// Scene loads and unloads, single or additive, now or queued for the scene phase of a frame
// (async ones activate a frame later at the earliest), and template instantiation.
#include "fenwix/base/Guard.h"
#include "fenwix/engine/Console.h"
#include "fenwix/engine/Player.h"
#include "fenwix/engine/detail/SceneSystem.h"
#include "fenwix/engine/detail/World.h"

#include <algorithm>

namespace Engine::Detail {

namespace fs = std::filesystem;
using nlohmann::json;

// Works on the text of the path and does not touch the disk; a missing file shows up later, in
// ReadSceneDocument. A ".." part is refused anywhere, even in "a/../b". "level" becomes
// "level.json", while "level.dat" keeps its extension.
std::optional<fs::path> SceneSystem::Resolve(const fs::path& folder, const std::string& name) {
    if (name.empty()) {
        return std::nullopt;
    }
    fs::path rel(name);
    // A rooted path would replace all or part of `folder` in the join below. On Windows "C:level"
    // is not absolute but has a root name, hence the separate tests.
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

// Returns an operation that is already finished instead of a null handle, so callers can wait on
// it or inspect it as usual.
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
    // The scene is named after the file without folder or extension: "levels/boss.json" gives
    // "boss".
    return Queue(fs::path(name).filename().replace_extension().string(), *file, mode, async);
}

SceneLoadHandle SceneSystem::LoadFile(const fs::path& file, LoadSceneMode mode, bool async) {
    return Queue(file.stem().string(), file, mode, async);
}

SceneLoadHandle SceneSystem::Queue(std::string name, fs::path file, LoadSceneMode mode, bool async) {
    auto op = std::make_shared<SceneLoadOperation>(name, mode);
    // The -1 marks the request as not yet read; ProcessFrame tests readFrame for it. The order
    // number lets requests be put back in the order they were made.
    Request r{op, std::move(file), std::move(name), mode, async, -1, nullptr, nextOrder_++};
    loads_.push_back(std::move(r));
    return op;
}

// Skips the queue: the scene is read, built and woken before this returns, so the scene events run
// inside the caller's call. False means that the name was refused or the file could not be read.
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

// Turns a failed read into a log line and a finished operation; the caller then just drops the
// request. readFrame is set on success alone.
bool SceneSystem::Read(Request& r) {
    const bool read = Base::CallGuarded([&r] { r.doc = ReadSceneDocument(r.file); }, [&r](const std::string& why) {
        Console::LogError("Scene '" + r.name + "' failed to load: " + why);
        r.op->Finish(false, why);
    });
    if (read) {
        r.readFrame = player_.FrameCount();
    }
    return read;
}

// Needs a request whose document has been read. Because reading comes first, a Single load with a
// broken file leaves the old scenes as they were.
void SceneSystem::Activate(Request& r) {
    World& world = player_.World();
    if (r.mode == LoadSceneMode::Single) {
        // Walks a copy, since Retire and the sceneUnloaded handlers may change scenes_ during the
        // loop.
        auto old = scenes_;
        for (const auto& s : old) {
            world.DestroyScene(s.handle);
            Retire(s.handle);
            sceneUnloaded.Raise(Scene{s.handle});
        }
    }
    int handle = ++nextHandle_;
    scenes_.push_back({handle, r.name, r.file.string()});
    // Done before the objects are built, so component code that wakes in BuildObjects already sees
    // the new scene as active, and an Instantiate without a parent lands in it. An additive load
    // takes over only when there is no usable active scene.
    if (r.mode == LoadSceneMode::Single || Get(active_) == nullptr || active_ == ddol_) {
        ChangeActive(handle);
    }
    BuildObjects(world, *r.doc, r.file.string(), handle, nullptr, true);
    // Set before sceneLoaded is raised, so handlers can already get the scene from the operation;
    // the operation itself finishes after them.
    r.op->scene_ = Scene{handle};
    r.doc.reset();
    sceneLoaded.Raise(Scene{handle}, r.mode);
    r.op->Finish(true);
}

// Just queues the request; whether the scene exists is checked in DoUnload, as that can change
// before the scene phase.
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
    // Checked per request, after earlier unloads of the same phase have run. It also leaves a
    // scene for the active role below.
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

// An asynchronous load passes through here at least twice. Read in frame 10, it is kept with
// progress 0.9; from frame 11 on it activates as soon as AllowSceneActivation permits. A
// synchronous load is read and activated in one pass.
void SceneSystem::ProcessFrame() {
    // Unloads asked for this frame, then loads: synchronous ones and higher priorities first,
    // each group in request order.
    auto unloads = std::move(unloads_);
    // The list was moved out, so an unload requested by a handler goes into the emptied member and
    // waits for the next frame.
    unloads_.clear();
    for (auto& u : unloads) {
        DoUnload(u);
    }

    // Taken after the unloads, so a load queued by a sceneUnloaded handler above is still handled
    // in this phase.
    auto loads = std::move(loads_);
    loads_.clear();
    // Must be stable: equal priorities keep the request order that the sort at the end restored.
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
    // `keep` is in priority order by now, so request order is restored for the next frame's
    // tie-breaking.
    std::sort(loads_.begin(), loads_.end(), [](const Request& a, const Request& b) { return a.order < b.order; });
}

Ref<GameObject> SceneSystem::Instantiate(const std::string& path, Transform* parent) {
    auto file = Resolve(player_.Config().dataPath, path);
    if (!file) {
        Console::LogError("Instantiate '" + path + "': not a template path inside the game folder");
        return nullptr;
    }
    // Holding a share of the document keeps it alive while it is built, even if code that wakes
    // changes the template cache.
    std::shared_ptr<json> doc;
    auto cached = templates_.find(file->string());
    if (cached != templates_.end()) {
        doc = cached->second;
    } else {
        if (!Base::CallGuarded([&] { doc = ReadSceneDocument(*file); },
                               [&path](const std::string& why) { Console::LogError("Instantiate '" + path + "': " + why); })) {
            return nullptr;
        }
        // Checked before caching, so a refused template is read again at the next call. An
        // accepted one is served from memory, and later edits to its file are not picked up.
        if ((*doc)["objects"].size() != 1) {
            Console::LogError("Instantiate '" + path + "': a template holds exactly one root object");
            return nullptr;
        }
        templates_[file->string()] = doc;
    }
    // A parented instance joins its parent's scene, another one the active scene.
    int scene = parent ? parent->gameObject().scene().handle : active_;
    auto roots = BuildObjects(player_.World(), *doc, file->string(), scene, parent, true);
    // Empty when the single entry is not a JSON object: it passes the count above but BuildObjects
    // skips it.
    return roots.empty() ? nullptr : Ref<GameObject>(roots.front());
}

} // namespace Engine::Detail
