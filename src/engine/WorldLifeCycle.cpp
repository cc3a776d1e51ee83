// Activation and the life-cycle calls: Awake, OnEnable/OnDisable as objects and components
// turn on and off, Start and Update each frame, and the application broadcasts.
#include "fenwix/engine/detail/World.h"

#include "fenwix/engine/Console.h"
#include "fenwix/engine/Player.h"

namespace Engine {

// Turns activation changes into life-cycle calls and runs Start and Update each frame. An object
// is active only while its own flag and those of all its ancestors are on; SetActive compares that
// state before and after a change and walks the subtree only if it differs. The awake_,
// enabledNotified_ and started_ flags record which calls a component has had, so each OnDisable
// answers an earlier OnEnable. Callbacks may destroy objects, so the walks hold Refs and check
// them again.
bool GameObject::ActiveInHierarchy() const {
    for (const Transform* t = transform_; t; t = t->parent_) {
        if (!t->gameObject_->activeSelf_) {
            return false;
        }
    }
    return true;
}

void GameObject::SetActive(bool active) { world_->SetActive(*this, active); }

void MonoBehaviour::SetEnabled(bool enabled) {
    if (enabled_ == enabled) {
        return;
    }
    enabled_ = enabled;
    // Before Awake only the flag is stored; Awaken reads it later through EnableIfDue.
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

namespace Detail {

void World::ReportFailure(const Component& c, const char* hook) {
    const std::string what = std::string(c.TypeName()) + "." + hook + " on '" + c.gameObject().Name() + "'";
    try {
        // Rethrows the exception being handled to learn its type, so this method must be called
        // from within a catch block; elsewhere the throw would end the program.
        throw;
    } catch (const std::exception& e) {
        Console::LogCaughtError(what + " failed: " + e.what());
    } catch (...) {
        Console::LogCaughtError(what + " failed");
    }
}

void World::Awaken(Component& c) {
    if (c.pendingDestroy_ || !c.IsAlive() || !c.gameObject().ActiveInHierarchy()) {
        return;
    }
    if (!c.awake_) {
        // Set before the call, so an Awake that switches its own object off and on does not run a
        // second time.
        c.awake_ = true;
        Call(c, "Awake", [&c] { c.Awake(); });
    }
    // Also reached by components already awake, which get only OnEnable when their object is
    // reactivated. The conditions are tested afresh, since Awake may have disabled the component.
    EnableIfDue(c);
}

void World::EnableIfDue(Component& c) {
    if (c.enabledNotified_ || !c.awake_ || c.IsPendingDestroy() || !c.IsEnabled() ||
        !c.gameObject().ActiveInHierarchy()) {
        return;
    }
    // Set first, so a component that disables itself inside OnEnable still gets its OnDisable.
    c.enabledNotified_ = true;
    Call(c, "OnEnable", [&c] { c.OnEnable(); });
}

void World::DisableIfDue(Component& c) {
    // Only this flag decides: callers arrive when the component or its object is already off, so
    // testing those here would suppress the call.
    if (!c.enabledNotified_) {
        return;
    }
    c.enabledNotified_ = false;
    Call(c, "OnDisable", [&c] { c.OnDisable(); });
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
    // Under an inactive parent both values are false: the flag is stored without callbacks and
    // counts once the parent turns on.
    if (before != after) {
        ActivationChanged(object, after);
    }
}

void World::ActivationChanged(GameObject& object, bool active) {
    // Walks only the part of the subtree whose own flag lets the change through.
    std::vector<GameObject*> list;
    // If A has a child B that is off and B has a child C that is on, switching A visits A alone; C
    // was inactive before and stays so.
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

void World::UpdateComponents() {
    // Objects created during the phase get their first Update next frame.
    size_t count = objects_.size();
    // The second bound covers a list that shrinks during the phase.
    for (size_t i = 0; i < count && i < objects_.size(); ++i) {
        GameObject* object = objects_[i].get();
        if (object->pendingDestroy_ || !object->ActiveInHierarchy()) {
            continue;
        }
        Ref<GameObject> guard(object);
        size_t n = object->components_.size();
        // The count n is fixed, so components added by a callback wait for the next frame. The
        // guard ends the walk once the object is destroyed.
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
                // Start may have destroyed or disabled the component. If it is only disabled,
                // Update begins in a later frame without another Start.
                if (!alive || c->pendingDestroy_ || !c->IsEnabled() || !object->ActiveInHierarchy()) {
                    continue;
                }
            }
            Call(*c, "Update", [c] { c->Update(); });
        }
    }
}

void World::Broadcast(const char* hook, const std::function<void(Component&)>& fn) {
    // Collected first: a handler may create or destroy objects.
    std::vector<Ref<Component>> all;
    for (auto& o : objects_) {
        if (!o->IsAlive() || !o->ActiveInHierarchy()) {
            continue;
        }
        for (auto& c : o->components_) {
            // The enabled flag is not tested, so disabled components on active objects hear
            // broadcasts too.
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

} // namespace Detail
} // namespace Engine
