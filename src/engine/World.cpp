#include "fenwix/engine/detail/World.h"

#include "fenwix/engine/Console.h"
#include "fenwix/engine/Player.h"
#include "fenwix/engine/SceneManager.h"
#include "fenwix/engine/detail/SceneSystem.h"

#include <algorithm>
#include <stdexcept>
#include <unordered_set>

namespace Engine {

// ---- GameObject, Component, Transform, MonoBehaviour ----------------------------------------

namespace {
Detail::World& CurrentWorld() {
    Player* p = Player::Current();
    if (!p) {
        throw std::logic_error("no player is running");
    }
    return p->World();
}
} // namespace

Transform& Component::transform() const { return gameObject_->transform(); }

const std::string& Component::Name() const {
    static const std::string none;
    return gameObject_ ? gameObject_->Name() : none;
}

bool Component::IsPendingDestroy() const {
    return pendingDestroy_ || (gameObject_ && gameObject_->IsPendingDestroy());
}

GameObject::GameObject(Detail::World& world, std::string name) : world_(&world), name_(std::move(name)) {}

GameObject::~GameObject() = default;

Ref<GameObject> GameObject::Create(std::string name) { return CurrentWorld().CreateObject(std::move(name)); }

Ref<GameObject> GameObject::Find(std::string_view name) {
    Player* p = Player::Current();
    return p ? p->World().Find(name) : nullptr;
}

bool GameObject::ActiveInHierarchy() const {
    for (const Transform* t = transform_; t; t = t->parent_) {
        if (!t->gameObject_->activeSelf_) {
            return false;
        }
    }
    return true;
}

Scene GameObject::scene() const { return Scene{scene_}; }

void GameObject::SetActive(bool active) { world_->SetActive(*this, active); }

void GameObject::Attach(std::unique_ptr<Component> component, bool awaken) {
    Component& c = *component;
    c.gameObject_ = this;
    components_.push_back(std::move(component));
    if (awaken) {
        world_->Awaken(c);
    }
}

Ref<Component> GameObject::GetComponent(std::string_view typeName) const {
    for (const auto& c : components_) {
        if (c->pendingDestroy_) {
            continue;
        }
        for (const TypeInfo* t = &c->GetType(); t; t = t->base) {
            if (typeName == t->name) {
                return Ref<Component>(c.get());
            }
        }
    }
    return nullptr;
}

std::vector<Ref<Component>> GameObject::GetAllComponents() const {
    std::vector<Ref<Component>> out;
    for (const auto& c : components_) {
        if (!c->pendingDestroy_) {
            out.emplace_back(c.get());
        }
    }
    return out;
}

void Transform::SetParent(const Ref<Transform>& parent) {
    gameObject().world_->SetParent(*this, parent.Get(), true);
}

Ref<Transform> Transform::GetChild(size_t index) const {
    return index < children_.size() ? Ref<Transform>(children_[index]) : nullptr;
}

std::vector<Ref<Transform>> Transform::Children() const {
    return std::vector<Ref<Transform>>(children_.begin(), children_.end());
}

Ref<Transform> Transform::Find(std::string_view name) const {
    for (Transform* c : children_) {
        if (c->Name() == name) {
            return c;
        }
    }
    return nullptr;
}

Ref<Transform> Transform::Root() const {
    const Transform* t = this;
    while (t->parent_) {
        t = t->parent_;
    }
    return const_cast<Transform*>(t);
}

bool Transform::IsChildOf(const Transform& ancestor) const {
    for (const Transform* t = this; t; t = t->parent_) {
        if (t == &ancestor) {
            return true;
        }
    }
    return false;
}

void MonoBehaviour::SetEnabled(bool enabled) {
    if (enabled_ == enabled) {
        return;
    }
    enabled_ = enabled;
    if (!gameObject_ || !IsAwake()) {
        return;
    }
    if (enabled) {
        gameObject().world_->EnableIfDue(*this);
    } else {
        gameObject().world_->DisableIfDue(*this);
    }
}

bool MonoBehaviour::IsActiveAndEnabled() const {
    return enabled_ && gameObject_ && gameObject().ActiveInHierarchy();
}

Coroutine MonoBehaviour::StartCoroutine(Routine routine, std::string debugName) {
    if (!gameObject_ || !IsAlive() || !gameObject().ActiveInHierarchy()) {
        std::string text = "Routine";
        if (!debugName.empty()) {
            text += " '" + debugName + "'";
        }
        text += " could not be started because the object '" + Name() + "' is inactive";
        Console::LogError(text);
        return Coroutine();
    }
    return gameObject().world_->Owner().Routines().Start(std::move(routine), this, std::move(debugName));
}

void MonoBehaviour::StopCoroutine(const Coroutine& routine) {
    if (Player* p = Player::Current()) {
        p->Routines().Stop(routine);
    }
}

void MonoBehaviour::StopAllCoroutines() {
    if (Player* p = Player::Current()) {
        p->Routines().StopAllOwnedBy(this);
    }
}

void Destroy(Object* object) {
    if (Player* p = Player::Current()) {
        p->World().Destroy(object);
    }
}

void DestroyImmediate(Object* object) {
    if (Player* p = Player::Current()) {
        p->World().DestroyImmediate(object);
    }
}

void DontDestroyOnLoad(Object* object) {
    if (Player* p = Player::Current()) {
        p->World().DontDestroyOnLoad(object);
    }
}

namespace Detail {

std::vector<Component*> FindComponents(const TypeInfo& type, bool firstOnly) {
    Player* p = Player::Current();
    return p ? p->World().FindComponents(type, firstOnly) : std::vector<Component*>{};
}

// ---- World ----------------------------------------------------------------------------------

World::~World() { DestroyAll(); }

GameObject* World::CreateObject(std::string name) {
    return CreateObject(std::move(name), player_.Scenes().ActiveSceneHandle());
}

GameObject* World::CreateObject(std::string name, int scene) {
    std::unique_ptr<GameObject> object(new GameObject(*this, std::move(name)));
    object->scene_ = scene;
    auto transform = std::make_unique<Transform>();
    object->transform_ = transform.get();
    object->Attach(std::move(transform), false);
    object->transform_->awake_ = true;
    GameObject* raw = object.get();
    objects_.push_back(std::move(object));
    return raw;
}

void World::ReportFailure(const Component& c, const char* hook) {
    const std::string what = std::string(c.TypeName()) + "." + hook + " on '" + c.gameObject().Name() + "'";
    try {
        throw;
    } catch (const std::exception& e) {
        Console::LogError(what + " failed: " + e.what());
    } catch (...) {
        Console::LogError(what + " failed");
    }
}

void World::Awaken(Component& c) {
    if (c.pendingDestroy_ || !c.IsAlive() || !c.gameObject().ActiveInHierarchy()) {
        return;
    }
    if (!c.awake_) {
        c.awake_ = true;
        Call(c, "Awake", [&c] { c.Awake(); });
    }
    EnableIfDue(c);
}

void World::EnableIfDue(Component& c) {
    if (c.enabledNotified_ || !c.awake_ || c.IsPendingDestroy() || !c.IsEnabled() ||
        !c.gameObject().ActiveInHierarchy()) {
        return;
    }
    c.enabledNotified_ = true;
    Call(c, "OnEnable", [&c] { c.OnEnable(); });
}

void World::DisableIfDue(Component& c) {
    if (!c.enabledNotified_) {
        return;
    }
    c.enabledNotified_ = false;
    Call(c, "OnDisable", [&c] { c.OnDisable(); });
}

void World::Subtree(GameObject& root, std::vector<GameObject*>& out, bool activeChildrenOnly) const {
    out.push_back(&root);
    for (Transform* child : root.transform_->children_) {
        if (!activeChildrenOnly || child->gameObject().activeSelf_) {
            Subtree(child->gameObject(), out, activeChildrenOnly);
        }
    }
}

std::vector<Ref<Component>> World::ComponentsOf(const std::vector<GameObject*>& objects) {
    std::vector<Ref<Component>> out;
    for (GameObject* o : objects) {
        for (auto& c : o->components_) {
            out.emplace_back(c.get());
        }
    }
    return out;
}

void World::AwakenTree(GameObject& root) {
    std::vector<GameObject*> list;
    Subtree(root, list);
    for (auto& ref : ComponentsOf(list)) {
        if (Component* c = ref.Get()) {
            Awaken(*c);
        }
    }
}

void World::SetActive(GameObject& object, bool active) {
    if (object.activeSelf_ == active) {
        return;
    }
    bool before = object.ActiveInHierarchy();
    object.activeSelf_ = active;
    bool after = object.ActiveInHierarchy();
    if (before != after) {
        ActivationChanged(object, after);
    }
}

void World::ActivationChanged(GameObject& object, bool active) {
    // Walks only the part of the subtree whose own flag lets the change through.
    std::vector<GameObject*> list;
    Subtree(object, list, true);
    for (auto& ref : ComponentsOf(list)) {
        Component* c = ref.Get();
        if (!c) {
            continue;
        }
        if (active) {
            Awaken(*c);
        } else {
            // A routine belongs to an active object: deactivation ends it.
            player_.Routines().StopAllOwnedBy(c);
            DisableIfDue(*c);
        }
    }
}

bool World::SetParent(Transform& child, Transform* parent, bool notify) {
    if (parent == child.parent_) {
        return true;
    }
    if (parent && parent->IsChildOf(child)) {
        Console::LogError("Cannot make '" + parent->Name() + "' the parent of '" + child.Name() +
                          "': it is the object itself or one of its children");
        return false;
    }
    GameObject& object = child.gameObject();
    bool before = object.ActiveInHierarchy();
    if (child.parent_) {
        auto& siblings = child.parent_->children_;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), &child), siblings.end());
    }
    child.parent_ = parent;
    if (parent) {
        parent->children_.push_back(&child);
        SetSceneRecursive(object, parent->gameObject().scene_);
    }
    bool after = object.ActiveInHierarchy();
    if (notify && before != after) {
        ActivationChanged(object, after);
    }
    return true;
}

void World::SetSceneRecursive(GameObject& object, int scene) {
    object.scene_ = scene;
    for (Transform* child : object.transform_->children_) {
        SetSceneRecursive(child->gameObject(), scene);
    }
}

void World::Destroy(Object* object) {
    if (!object || !object->IsAlive()) {
        return;
    }
    if (object->GetType().IsA(GameObject::StaticType())) {
        auto* o = static_cast<GameObject*>(object);
        if (o->pendingDestroy_) {
            return;
        }
        std::vector<GameObject*> list;
        Subtree(*o, list);
        for (GameObject* each : list) {
            each->pendingDestroy_ = true;
        }
        pending_.emplace_back(object);
        return;
    }
    if (object->GetType().IsA(Transform::StaticType())) {
        Console::LogError("Destroying a Transform is not allowed; destroy its object '" + object->Name() +
                          "' instead");
        return;
    }
    if (object->GetType().IsA(Component::StaticType())) {
        auto* c = static_cast<Component*>(object);
        if (!c->pendingDestroy_) {
            c->pendingDestroy_ = true;
            pending_.emplace_back(object);
        }
    }
}

void World::DestroyImmediate(Object* object) {
    if (!object || !object->IsAlive()) {
        return;
    }
    GameObject* target = nullptr;
    if (object->GetType().IsA(GameObject::StaticType())) {
        target = static_cast<GameObject*>(object);
    } else if (object->GetType().IsA(Transform::StaticType())) {
        Destroy(object);  // logs the refusal
        return;
    } else if (object->GetType().IsA(Component::StaticType())) {
        target = &static_cast<Component*>(object)->gameObject();
    }
    if (!target) {
        return;
    }
    // Freeing an object whose callback is on the stack would pull `this` from under it. A
    // component is freed at once, so one of its own routines counts as such a callback.
    std::vector<GameObject*> list;
    Subtree(*target, list);
    const bool componentStepping = object != target && player_.Routines().IsStepping(object);
    for (GameObject* o : list) {
        if (o->busy_ > 0 || componentStepping) {
            Console::LogWarning("DestroyImmediate of '" + object->Name() +
                                "' from inside its own callback; destroying at the end of the frame");
            Destroy(object);
            return;
        }
    }
    if (object == target) {
        DestroyObjectNow(*target);
    } else {
        DestroyComponentNow(*static_cast<Component*>(object));
    }
}

void World::DontDestroyOnLoad(Object* object) {
    if (!object || !object->IsAlive()) {
        return;
    }
    GameObject* o = nullptr;
    if (object->GetType().IsA(GameObject::StaticType())) {
        o = static_cast<GameObject*>(object);
    } else if (object->GetType().IsA(Component::StaticType())) {
        o = &static_cast<Component*>(object)->gameObject();
    }
    if (!o) {
        return;
    }
    if (o->transform_->parent_) {
        Console::LogWarning("DontDestroyOnLoad applies to root objects; keeping the root of '" + o->Name() + "'");
        o = &o->transform_->Root()->gameObject();
    }
    SetSceneRecursive(*o, player_.Scenes().DontDestroyOnLoadHandle());
}

void World::UpdateComponents() {
    // Objects created during the phase get their first Update next frame.
    size_t count = objects_.size();
    for (size_t i = 0; i < count && i < objects_.size(); ++i) {
        GameObject* object = objects_[i].get();
        if (object->pendingDestroy_ || !object->ActiveInHierarchy()) {
            continue;
        }
        Ref<GameObject> guard(object);
        size_t n = object->components_.size();
        for (size_t j = 0; j < n && guard && j < object->components_.size(); ++j) {
            Component* c = object->components_[j].get();
            if (c == object->transform_) {
                continue;
            }
            if (c->pendingDestroy_ || !c->awake_ || !c->IsEnabled() || object->pendingDestroy_ ||
                !object->ActiveInHierarchy()) {
                continue;
            }
            Ref<Component> alive(c);
            if (!c->started_) {
                c->started_ = true;
                Call(*c, "Start", [c] { c->Start(); });
                if (!alive || c->pendingDestroy_ || !c->IsEnabled() || !object->ActiveInHierarchy()) {
                    continue;
                }
            }
            Call(*c, "Update", [c] { c->Update(); });
        }
    }
}

void World::ApplyDestroy() {
    // Destruction callbacks may destroy more; a few rounds settle it.
    for (int round = 0; round < 16 && !pending_.empty(); ++round) {
        auto batch = std::move(pending_);
        pending_.clear();
        for (auto& ref : batch) {
            Object* o = ref.Get();
            if (!o) {
                continue;
            }
            if (o->GetType().IsA(GameObject::StaticType())) {
                DestroyObjectNow(*static_cast<GameObject*>(o));
            } else {
                DestroyComponentNow(*static_cast<Component*>(o));
            }
        }
    }
    Sweep();
}

void World::TearDownComponent(Component& c) {
    player_.Routines().StopAllOwnedBy(&c);
    DisableIfDue(c);
    if (c.awake_ && c.IsAlive() && &c != c.gameObject().transform_) {
        Call(c, "OnDestroy", [&c] { c.OnDestroy(); });
    }
}

void World::TearDown(GameObject& object) {
    object.pendingDestroy_ = true;
    for (auto& ref : ComponentsOf({&object})) {
        if (Component* c = ref.Get()) {
            TearDownComponent(*c);
        }
    }
}

void World::DestroyObjectNow(GameObject& root) {
    if (!root.IsAlive()) {
        return;
    }
    // Parents hear of it before their children. Callbacks may add children to the dying
    // hierarchy; those are torn down too before anything is freed.
    std::unordered_set<GameObject*> done;
    for (;;) {
        std::vector<GameObject*> list;
        Subtree(root, list);
        bool any = false;
        for (GameObject* o : list) {
            if (done.insert(o).second) {
                TearDown(*o);
                any = true;
            }
        }
        if (!any) {
            break;
        }
    }
    std::vector<GameObject*> list;
    Subtree(root, list);
    if (Transform* parent = root.transform_->parent_) {
        auto& siblings = parent->children_;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), root.transform_), siblings.end());
        root.transform_->parent_ = nullptr;
    }
    for (GameObject* o : list) {
        for (auto& c : o->components_) {
            c->MarkDestroyed();
        }
        o->MarkDestroyed();
    }
    // Freed by the next Sweep: erasing here would make mass destruction quadratic and would
    // shift the update phase's walk when called from inside it.
}

void World::Sweep() {
    std::erase_if(objects_, [](const std::unique_ptr<GameObject>& o) { return !o->IsAlive(); });
}

void World::DestroyComponentNow(Component& c) {
    if (!c.IsAlive()) {
        return;
    }
    TearDownComponent(c);
    GameObject& object = c.gameObject();
    c.MarkDestroyed();
    std::erase_if(object.components_, [](const std::unique_ptr<Component>& each) { return !each->IsAlive(); });
}

void World::DestroyScene(int scene) {
    std::vector<Ref<GameObject>> roots;
    for (auto& o : objects_) {
        if (o->scene_ == scene && !o->transform_->parent_) {
            roots.emplace_back(o.get());
        }
    }
    for (auto& r : roots) {
        if (GameObject* o = r.Get()) {
            DestroyObjectNow(*o);
        }
    }
    Sweep();
}

void World::DestroyAll() {
    for (int round = 0; round < 16 && !objects_.empty(); ++round) {
        std::vector<Ref<GameObject>> roots;
        for (auto& o : objects_) {
            if (!o->transform_->parent_) {
                roots.emplace_back(o.get());
            }
        }
        for (auto& r : roots) {
            if (GameObject* o = r.Get()) {
                DestroyObjectNow(*o);
            }
        }
        Sweep();
    }
    pending_.clear();
}

void World::Broadcast(const char* hook, const std::function<void(Component&)>& fn) {
    // Collected first: a handler may create or destroy objects.
    std::vector<Ref<Component>> all;
    for (auto& o : objects_) {
        if (!o->IsAlive() || !o->ActiveInHierarchy()) {
            continue;
        }
        for (auto& c : o->components_) {
            if (c->awake_) {
                all.emplace_back(c.get());
            }
        }
    }
    for (auto& ref : all) {
        if (Component* c = ref.Get()) {
            Call(*c, hook, [c, &fn] { fn(*c); });
        }
    }
}

void World::BroadcastQuit() {
    Broadcast("OnApplicationQuit", [](Component& c) { c.OnApplicationQuit(); });
}

void World::BroadcastPause(bool paused) {
    Broadcast("OnApplicationPause", [paused](Component& c) { c.OnApplicationPause(paused); });
}

GameObject* World::Find(std::string_view name) const {
    for (auto& o : objects_) {
        if (!o->pendingDestroy_ && o->name_ == name && o->ActiveInHierarchy()) {
            return o.get();
        }
    }
    return nullptr;
}

std::vector<Component*> World::FindComponents(const TypeInfo& type, bool firstOnly) const {
    std::vector<Component*> out;
    for (auto& o : objects_) {
        if (o->pendingDestroy_ || !o->ActiveInHierarchy()) {
            continue;
        }
        for (auto& c : o->components_) {
            if (!c->pendingDestroy_ && c->GetType().IsA(type)) {
                out.push_back(c.get());
                if (firstOnly) {
                    return out;
                }
            }
        }
    }
    return out;
}

std::vector<GameObject*> World::Roots(int scene) const {
    std::vector<GameObject*> out;
    for (auto& o : objects_) {
        if (o->scene_ == scene && !o->transform_->parent_ && !o->pendingDestroy_) {
            out.push_back(o.get());
        }
    }
    return out;
}

} // namespace Detail
} // namespace Engine
