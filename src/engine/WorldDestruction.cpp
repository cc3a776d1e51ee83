// Destruction: Destroy at the end of the frame, DestroyImmediate, and whole scenes; parents
// hear of it before their children, and nothing is freed while its callback runs.
#include "fenwix/engine/detail/World.h"

#include "fenwix/engine/Console.h"
#include "fenwix/engine/Player.h"

#include <algorithm>
#include <unordered_set>

namespace Engine {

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

namespace Detail {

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

} // namespace Detail
} // namespace Engine
