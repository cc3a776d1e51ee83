// Scene objects, their components and transforms. All of it belongs to the main thread.
//
// Ownership: the player owns every scene object, a scene object owns its components. Code
// holds Ref<T> handles, which read as null once the engine has destroyed the object.
// `gameObject()` and `transform()` are lower-case because the type names are taken.
#pragma once

#include "fenwix/Export.h"

#include "fenwix/engine/Object.h"
#include "fenwix/engine/Vector.h"
#include "fenwix/engine/Routine.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Engine {

class GameObject;
class Transform;
struct Scene;
namespace Detail {
class World;
}

class FENWIX_API Component : public Object {
public:
    using ThisType = Component;
    static const TypeInfo& StaticType() {
        static const TypeInfo info{"Engine.Component", &Object::StaticType()};
        return info;
    }
    const TypeInfo& GetType() const override { return StaticType(); }

    GameObject& gameObject() const { return *gameObject_; }
    Transform& transform() const;
    // A component's name is its object's name.
    const std::string& Name() const override;

    template <class T>
    Ref<T> GetComponent() const;

    // Whether Awake has run (it waits while the object is inactive).
    bool IsAwake() const { return awake_; }
    bool IsStarted() const { return started_; }
    bool IsPendingDestroy() const;
    // Components without an enabled flag count as enabled.
    virtual bool IsEnabled() const { return true; }

protected:
    Component() = default;

    // Life cycle, called by the engine on the main thread; an error escaping one is logged and
    // ends only that call. Order: Awake, OnEnable, Start (before the first Update), Update each
    // frame, OnDisable, OnDestroy.
    virtual void Awake() {}
    virtual void OnEnable() {}
    virtual void Start() {}
    virtual void Update() {}
    virtual void OnDisable() {}
    virtual void OnDestroy() {}
    virtual void OnApplicationPause(bool /*paused*/) {}
    virtual void OnApplicationQuit() {}

private:
    friend class GameObject;
    friend class MonoBehaviour;
    friend class Detail::World;
    GameObject* gameObject_ = nullptr;
    bool awake_ = false;
    bool started_ = false;
    bool enabledNotified_ = false;  // OnEnable delivered, OnDisable not yet
    bool pendingDestroy_ = false;
};

class FENWIX_API Transform final : public Component {
    ENGINE_TYPE(Transform, Component, "Engine.Transform")

    Ref<Transform> Parent() const { return parent_; }
    // Null makes it a root. Refused (with an error logged) when `parent` is this transform or
    // one of its descendants. The object moves to the parent's scene.
    void SetParent(const Ref<Transform>& parent);
    size_t ChildCount() const { return children_.size(); }
    Ref<Transform> GetChild(size_t index) const;
    std::vector<Ref<Transform>> Children() const;
    // The direct child of that name, or null.
    Ref<Transform> Find(std::string_view name) const;
    Ref<Transform> Root() const;
    bool IsChildOf(const Transform& ancestor) const;

    // Placement, relative to the parent (2D: rotation is in degrees about z, counter-clockwise;
    // z of a position is kept and passed through, for drawing order). A scene file's object may
    // carry "position", "rotation" and "scale"; re-parenting keeps the local values.
    Vector3 localPosition() const { return localPosition_; }
    void SetLocalPosition(Vector3 p) { localPosition_ = p; }
    float localRotation() const { return localRotation_; }
    void SetLocalRotation(float degrees) { localRotation_ = degrees; }
    Vector3 localScale() const { return localScale_; }
    void SetLocalScale(Vector3 s) { localScale_ = s; }

    // In world space, through the parents.
    Vector3 position() const;
    void SetPosition(Vector3 p);
    float rotation() const;
    void SetRotation(float degrees);
    // The product of the scales up to the root (exact without rotated non-uniform parents).
    Vector3 lossyScale() const;
    // A point of this transform's space in world space, and back. A zero scale maps back to 0.
    Vector3 TransformPoint(Vector3 p) const;
    Vector3 InverseTransformPoint(Vector3 p) const;

private:
    friend class GameObject;
    friend class Detail::World;
    Transform* parent_ = nullptr;
    std::vector<Transform*> children_;
    Vector3 localPosition_{};
    float localRotation_ = 0;
    Vector3 localScale_{1, 1, 1};
};

class FENWIX_API MonoBehaviour : public Component {
    ENGINE_TYPE(MonoBehaviour, Component, "Engine.MonoBehaviour")

    bool IsEnabled() const override { return enabled_; }
    bool Enabled() const { return enabled_; }
    // Disabling stops Update and sends OnDisable; it does not stop the routines.
    void SetEnabled(bool enabled);
    bool IsActiveAndEnabled() const;

    // Runs the routine's first step now; it belongs to this component and ends when it
    // finishes, when stopped, or when this object is destroyed or deactivated. On an inactive
    // object nothing starts: an error is logged and the handle is empty.
    Coroutine StartCoroutine(Routine routine, std::string debugName = {});
    void StopCoroutine(const Coroutine& routine);
    void StopAllCoroutines();

private:
    bool enabled_ = true;
};

class FENWIX_API GameObject final : public Object {
    ENGINE_TYPE(GameObject, Object, "Engine.GameObject")

    static constexpr const char* kDefaultName = "New Game Object";

    // A new active root object in the active scene of the running player.
    static Ref<GameObject> Create(std::string name = kDefaultName);
    // An active object of that name in the loaded scenes (the first created), or null.
    static Ref<GameObject> Find(std::string_view name);

    ~GameObject() override;

    const std::string& Name() const override { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }

    bool ActiveSelf() const { return activeSelf_; }
    bool ActiveInHierarchy() const;
    void SetActive(bool active);

    Transform& transform() const { return *transform_; }
    Scene scene() const;
    bool IsPendingDestroy() const { return pendingDestroy_; }

    // Adds a component; Awake (and OnEnable) run before this returns when the object is active.
    template <class T>
    Ref<T> AddComponent() {
        static_assert(std::is_same_v<typename T::ThisType, T>,
                      "declare the component with ENGINE_TYPE(Type, Base, \"Name\")");
        static_assert(!std::is_same_v<T, Transform>, "every object already has its Transform");
        auto owned = std::make_unique<T>();
        T* raw = owned.get();
        Attach(std::move(owned), true);
        return Ref<T>(raw);
    }
    // By registered type name; null (with an error logged) for an unknown name.
    Ref<Component> AddComponent(std::string_view typeName);

    template <class T>
    Ref<T> GetComponent() const {
        for (const auto& c : components_) {
            if (!c->pendingDestroy_ && c->GetType().IsA(T::StaticType())) {
                return Ref<T>(static_cast<T*>(c.get()));
            }
        }
        return nullptr;
    }
    template <class T>
    std::vector<Ref<T>> GetComponents() const {
        std::vector<Ref<T>> out;
        for (const auto& c : components_) {
            if (!c->pendingDestroy_ && c->GetType().IsA(T::StaticType())) {
                out.emplace_back(static_cast<T*>(c.get()));
            }
        }
        return out;
    }
    Ref<Component> GetComponent(std::string_view typeName) const;
    std::vector<Ref<Component>> GetAllComponents() const;

private:
    friend class Detail::World;
    friend class Transform;
    friend class MonoBehaviour;
    GameObject(Detail::World& world, std::string name);
    void Attach(std::unique_ptr<Component> component, bool awaken);

    Detail::World* world_;
    std::string name_;
    bool activeSelf_ = true;
    bool pendingDestroy_ = false;
    int busy_ = 0;  // engine callbacks into this object now running
    int scene_ = 0;
    Transform* transform_ = nullptr;
    std::vector<std::unique_ptr<Component>> components_;
};

template <class T>
Ref<T> Component::GetComponent() const {
    return gameObject_->GetComponent<T>();
}

// Destroys the object (with its children and components) or the component at the end of the
// current frame. Null and already destroyed handles are ignored.
FENWIX_API void Destroy(Object* object);
template <class T>
void Destroy(const Ref<T>& ref) {
    Destroy(static_cast<Object*>(ref.Get()));
}
// Destroys at once. Meant for tests and tools; when called from inside one of the object's
// own callbacks (or, for a component, its own routine) it falls back to Destroy, so running
// code never loses its `this`.
FENWIX_API void DestroyImmediate(Object* object);
template <class T>
void DestroyImmediate(const Ref<T>& ref) {
    DestroyImmediate(static_cast<Object*>(ref.Get()));
}
// Keeps the object's whole hierarchy across single-mode scene loads. Given a child, it applies
// to the child's root (and says so).
FENWIX_API void DontDestroyOnLoad(Object* object);
template <class T>
void DontDestroyOnLoad(const Ref<T>& ref) {
    DontDestroyOnLoad(static_cast<Object*>(ref.Get()));
}

namespace Detail {
FENWIX_API std::vector<Component*> FindComponents(const TypeInfo& type, bool firstOnly);
}

// A component of type T on an active object of the loaded scenes, or null. Objects waiting
// for destruction are skipped.
template <class T>
Ref<T> FindObjectOfType() {
    auto found = Detail::FindComponents(T::StaticType(), true);
    return found.empty() ? Ref<T>() : Ref<T>(static_cast<T*>(found.front()));
}
template <class T>
std::vector<Ref<T>> FindObjectsOfType() {
    std::vector<Ref<T>> out;
    for (Component* c : Detail::FindComponents(T::StaticType(), false)) {
        out.emplace_back(static_cast<T*>(c));
    }
    return out;
}

} // namespace Engine
