// The player's scene objects and the life-cycle rules applied to them. Internal to the engine.
#pragma once

#include "fenwix/engine/GameObject.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Engine {
class Player;
}

namespace Engine::Detail {

class World {
public:
    explicit World(Player& player) : player_(player) {}
    ~World();

    Player& Owner() { return player_; }

    GameObject* CreateObject(std::string name, int scene);
    GameObject* CreateObject(std::string name);

    // Scene building: set up without running callbacks (AwakenTree runs them afterwards).
    void SetActiveSelfQuiet(GameObject& o, bool active) { o.activeSelf_ = active; }
    Component* AttachQuiet(GameObject& o, std::unique_ptr<Component> c) {
        Component* raw = c.get();
        o.Attach(std::move(c), false);
        return raw;
    }

    // Awake once (when the object is active in the hierarchy), then OnEnable when due.
    void Awaken(Component& c);
    void EnableIfDue(Component& c);
    void DisableIfDue(Component& c);
    // Awakens every component of the subtree that is active, parents first.
    void AwakenTree(GameObject& root);

    void SetActive(GameObject& object, bool active);
    // `notify`: run the activation callbacks the move causes (false while building a scene).
    bool SetParent(Transform& child, Transform* parent, bool notify);

    void Destroy(Object* object);
    void DestroyImmediate(Object* object);
    void DontDestroyOnLoad(Object* object);

    // Frame phases.
    void UpdateComponents();
    void ApplyDestroy();

    // Destroys every object of the scene now.
    void DestroyScene(int scene);
    void DestroyAll();

    void BroadcastQuit();
    void BroadcastPause(bool paused);

    GameObject* Find(std::string_view name) const;
    std::vector<Component*> FindComponents(const TypeInfo& type, bool firstOnly) const;
    std::vector<GameObject*> Roots(int scene) const;
    size_t ObjectCount() const { return objects_.size(); }

    // Runs one life-cycle hook of `c`, logging what escapes it. A template: it runs for every
    // Update of every component.
    template <class F>
    void Call(Component& c, const char* hook, F&& fn) {
        GameObject& object = c.gameObject();
        ++object.busy_;
        try {
            fn();
        } catch (...) {
            ReportFailure(c, hook);
        }
        --object.busy_;
    }
    // Calls `fn` on every awake component of an active object, under Call's guard.
    void Broadcast(const char* hook, const std::function<void(Component&)>& fn);

private:
    // Logs the error being handled as the failure of `hook` of `c`.
    static void ReportFailure(const Component& c, const char* hook);
    void ActivationChanged(GameObject& object, bool active);
    // `root` and its descendants, parents first; with `activeChildrenOnly`, a child whose own
    // flag is off is left out with its subtree.
    void Subtree(GameObject& root, std::vector<GameObject*>& out, bool activeChildrenOnly = false) const;
    // Handles rather than pointers: a callback run for one component may destroy the others.
    static std::vector<Ref<Component>> ComponentsOf(const std::vector<GameObject*>& objects);
    void TearDown(GameObject& object);
    void TearDownComponent(Component& c);
    void DestroyObjectNow(GameObject& object);
    void DestroyComponentNow(Component& c);
    void Sweep();  // frees the objects destroyed so far
    void SetSceneRecursive(GameObject& object, int scene);

    Player& player_;
    std::vector<std::unique_ptr<GameObject>> objects_;
    std::vector<Ref<Object>> pending_;
};

} // namespace Engine::Detail
