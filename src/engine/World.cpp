// The player's objects: making them, the hierarchy and scene each belongs to, and finding them.
#include "fenwix/engine/detail/World.h"

#include "fenwix/engine/Console.h"
#include "fenwix/engine/Player.h"
#include "fenwix/engine/detail/SceneSystem.h"

#include <algorithm>

namespace Engine {

// Creates the player's game objects, links them into hierarchies, assigns their scenes and finds
// them again. The objects_ list owns each object, while parent_ and children_ are plain pointers
// laid over it. An object that gets a parent takes over that parent's scene together with its
// whole subtree. Destroyed objects can stay listed until a sweep, so the lookups skip those marked
// for destruction.
void DontDestroyOnLoad(Object* object) {
    if (Player* p = Player::Current()) {
        p->World().DontDestroyOnLoad(object);
    }
}

namespace Detail {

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
    // Marked awake by hand, so Awaken does not call Awake on the transform.
    object->transform_->awake_ = true;
    // The list holds pointers, so this address stays valid when the list grows.
    GameObject* raw = object.get();
    objects_.push_back(std::move(object));
    return raw;
}

// Depth first, each parent before its children. With activeChildrenOnly, a child whose own flag is
// off is left out with everything below it; the root is added whatever its flag says.
void World::Subtree(GameObject& root, std::vector<GameObject*>& out, bool activeChildrenOnly) const {
    out.push_back(&root);
    for (Transform* child : root.transform_->children_) {
        if (!activeChildrenOnly || child->gameObject().activeSelf_) {
            Subtree(child->gameObject(), out, activeChildrenOnly);
        }
    }
}

// Returns Refs because callers run callbacks that may destroy components later in the list; Get
// then yields null and the caller skips them.
std::vector<Ref<Component>> World::ComponentsOf(const std::vector<GameObject*>& objects) {
    std::vector<Ref<Component>> out;
    for (GameObject* o : objects) {
        for (auto& c : o->components_) {
            out.emplace_back(c.get());
        }
    }
    return out;
}

bool World::SetParent(Transform& child, Transform* parent, bool notify) {
    if (parent == child.parent_) {
        return true;
    }
    // A loop in the parent links would make walks such as ActiveInHierarchy endless.
    if (parent && parent->IsChildOf(child)) {
        Console::LogError("Cannot make '" + parent->Name() + "' the parent of '" + child.Name() +
                          "': it is the object itself or one of its children");
        return false;
    }
    GameObject& object = child.gameObject();
    // Measured before the links change. Moving an active object under an inactive parent gives
    // true here and false afterwards, so its components are told of the switch. With a null parent
    // the object becomes a root and keeps its scene.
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
        // The scene is changed for the whole hierarchy from its root, because DestroyScene picks
        // its victims by the scene of root objects.
        o = &o->transform_->Root()->gameObject();
    }
    SetSceneRecursive(*o, player_.Scenes().DontDestroyOnLoadHandle());
}

GameObject* World::Find(std::string_view name) const {
    // Inactive objects are not found. When several share the name, the one earliest in the list
    // wins.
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
        // Inactive roots are included, unlike in the two searches above.
        if (o->scene_ == scene && !o->transform_->parent_ && !o->pendingDestroy_) {
            out.push_back(o.get());
        }
    }
    return out;
}

} // namespace Detail
} // namespace Engine
