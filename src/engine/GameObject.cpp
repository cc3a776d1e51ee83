// The object model games use: GameObject, Component, Transform and MonoBehaviour's routines.
// Activation is in WorldLifeCycle.cpp, destruction in WorldDestruction.cpp.
#include "fenwix/engine/GameObject.h"

#include "fenwix/engine/Console.h"
#include "fenwix/engine/Player.h"
#include "fenwix/engine/SceneManager.h"
#include "fenwix/engine/TypeRegistry.h"
#include "fenwix/engine/detail/World.h"

#include <cmath>
#include <stdexcept>

namespace Engine {

// ---- GameObject, Component, Transform, MonoBehaviour ----------------------------------------

namespace {
// For callers that cannot go on without a world. Lookups such as Find test for a player themselves
// and return an empty result instead of throwing.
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
    // Static, so the returned reference stays valid when the component has no object.
    static const std::string none;
    return gameObject_ ? gameObject_->Name() : none;
}

// A component also counts as pending when only its object was marked.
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

Scene GameObject::scene() const { return Scene{scene_}; }

// Takes ownership of the component. The back pointer and the list entry are set before Awaken, so
// code run by it can already reach the object and find the component. With `awaken` false, waking
// it is left to the caller.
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
        // Climbs from the component's own type through its bases, so asking for a base type's name
        // also finds derived components. The earliest attached match wins.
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

// Returns a copy, so a caller can reparent children while looping over it.
std::vector<Ref<Transform>> Transform::Children() const {
    return std::vector<Ref<Transform>>(children_.begin(), children_.end());
}

// Looks at direct children only; the first one with the name wins.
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

// Starts at this transform itself, so a transform counts as a child of itself.
bool Transform::IsChildOf(const Transform& ancestor) const {
    for (const Transform* t = this; t; t = t->parent_) {
        if (t == &ancestor) {
            return true;
        }
    }
    return false;
}

namespace {
constexpr float kDegreesToRadians = 3.14159265358979323846f / 180.0f;

// Turns the point about the z axis and leaves z alone: (1, 0) by 90 degrees becomes (0, 1), within
// float rounding. Zero degrees skips the trigonometry and returns the point exactly.
Vector3 Rotate(Vector3 p, float degrees) {
    if (degrees == 0) {
        return p;
    }
    float c = std::cos(degrees * kDegreesToRadians);
    float s = std::sin(degrees * kDegreesToRadians);
    return {p.x * c - p.y * s, p.x * s + p.y * c, p.z};
}

// An axis scaled to zero has lost its coordinate, so the inverse gives 0 there instead of infinity
// or NaN.
float Divide(float a, float b) { return b == 0 ? 0 : a / b; }
} // namespace

// Scales, rotates, then moves, and repeats this in each parent up to the root. With scale 2,
// rotation 90 and position (5, 0, 0), the point (1, 0, 0) goes to (2, 0, 0), (0, 2, 0) and then
// (5, 2, 0).
Vector3 Transform::TransformPoint(Vector3 p) const {
    Vector3 scaled{p.x * localScale_.x, p.y * localScale_.y, p.z * localScale_.z};
    Vector3 local = Rotate(scaled, localRotation_) + localPosition_;
    return parent_ ? parent_->TransformPoint(local) : local;
}

// Undoes TransformPoint in the opposite order, starting at the root: in the same example (5, 2, 0)
// becomes (0, 2, 0), (2, 0, 0) and finally (1, 0, 0).
Vector3 Transform::InverseTransformPoint(Vector3 p) const {
    Vector3 inParent = parent_ ? parent_->InverseTransformPoint(p) : p;
    Vector3 r = Rotate(inParent - localPosition_, -localRotation_);
    return {Divide(r.x, localScale_.x), Divide(r.y, localScale_.y), Divide(r.z, localScale_.z)};
}

// The local position is already in the parent's space, so this transform's own scale and rotation
// play no part.
Vector3 Transform::position() const { return parent_ ? parent_->TransformPoint(localPosition_) : localPosition_; }

void Transform::SetPosition(Vector3 p) { localPosition_ = parent_ ? parent_->InverseTransformPoint(p) : p; }

// Angles are summed without wrapping: a parent at 350 and a local 20 give 370.
float Transform::rotation() const { return parent_ ? parent_->rotation() + localRotation_ : localRotation_; }

// Stores the difference to the parent: 90 under a parent at 30 is kept as 60.
void Transform::SetRotation(float degrees) { localRotation_ = parent_ ? degrees - parent_->rotation() : degrees; }

// Multiplies the scales axis by axis up to the root; rotations are not taken into account.
Vector3 Transform::lossyScale() const {
    if (!parent_) {
        return localScale_;
    }
    Vector3 p = parent_->lossyScale();
    return {p.x * localScale_.x, p.y * localScale_.y, p.z * localScale_.z};
}

Coroutine MonoBehaviour::StartCoroutine(Routine routine, std::string debugName) {
    // The null test comes first because the later tests need the object. Name() copes with a
    // missing one, so the message can still be built.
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
    // Without a running player there is no scheduler to ask, so the call does nothing.
    if (Player* p = Player::Current()) {
        p->Routines().Stop(routine);
    }
}

void MonoBehaviour::StopAllCoroutines() {
    if (Player* p = Player::Current()) {
        p->Routines().StopAllOwnedBy(this);
    }
}

Ref<Component> GameObject::AddComponent(std::string_view typeName) {
    auto type = TypeRegistry::Find(typeName);
    // A type may be found yet have no factory; both cases are logged and give null.
    if (!type || !type->create) {
        Console::LogError("AddComponent: '" + std::string(typeName) + "' is not a registered component type");
        return nullptr;
    }
    auto c = type->create();
    // Taken before the move, which leaves `c` empty; from then on the object owns the component.
    Component* raw = c.get();
    Attach(std::move(c), true);
    return Ref<Component>(raw);
}

namespace Detail {

std::vector<Component*> FindComponents(const TypeInfo& type, bool firstOnly) {
    Player* p = Player::Current();
    return p ? p->World().FindComponents(type, firstOnly) : std::vector<Component*>{};
}

} // namespace Detail
} // namespace Engine
