// The components' side: settings reach the body at once when it exists, else when it is made.
#include "fenwix/engine/physics/Physics2D.h"

#include "fenwix/engine/TypeRegistry.h"
#include "fenwix/engine/physics/detail/PhysicsWorld.h"

#include <algorithm>
#include <stdexcept>

namespace Engine {

using Detail::FromB2;
using Detail::kDegreesPerRadian;
using Detail::ToB2;

namespace {
// Box2D wants shapes with some extent; a zero size still collides as a sliver.
constexpr float kMinExtent = 0.5f * b2_linearSlop;

// Names match exactly, case included. A value that is not a string falls through to the same error
// as an unknown name.
RigidbodyType2D ReadBodyType(const nlohmann::json& v) {
    if (v.is_string()) {
        auto s = v.get<std::string>();
        if (s == "Dynamic") return RigidbodyType2D::Dynamic;
        if (s == "Kinematic") return RigidbodyType2D::Kinematic;
        if (s == "Static") return RigidbodyType2D::Static;
    }
    throw std::runtime_error("expected \"Dynamic\", \"Kinematic\" or \"Static\"");
}

// Whole numbers are accepted too, but a number written as a string is not.
float ReadFloat(const nlohmann::json& v) {
    if (!v.is_number()) throw std::runtime_error("expected a number");
    return v.get<float>();
}

// Strict as well: 0 and 1 do not count as booleans.
bool ReadBool(const nlohmann::json& v) {
    if (!v.is_boolean()) throw std::runtime_error("expected true or false");
    return v.get<bool>();
}
} // namespace

// ---- Rigidbody2D ------------------------------------------------------------------------------

Rigidbody2D::~Rigidbody2D() {
    // The world may be gone before the component is, so the pointer is compared with the existing
    // world before it is used.
    if (world_ && world_ == Detail::PhysicsWorld::Existing()) {
        world_->Remove(*this);
    }
}

void Rigidbody2D::Awake() {
    // Without a world for the current player, world_ keeps its null default; Body() then returns
    // null and the getters answer from the stored fields or the transform.
    if (Detail::PhysicsWorld* w = Detail::PhysicsWorld::ForCurrentPlayer()) {
        w->Add(*this);
    }
}

void Rigidbody2D::OnEnable() {
    // Before the body is made there is nothing to switch. Disabling takes the body out of the
    // simulation but keeps it and its fixtures, so enabling needs no rebuild.
    if (body_) body_->SetEnabled(true);
}

void Rigidbody2D::OnDisable() {
    if (body_) body_->SetEnabled(false);
}

void Rigidbody2D::OnDestroy() {
    if (world_) {
        world_->Remove(*this);
    }
}

b2Body* Rigidbody2D::Body() const {
    if (!world_) {
        return nullptr;
    }
    // Asked for before the first step (a body just made from a template): it is made now, with
    // its colliders, so the answer and any push count at once.
    auto* self = const_cast<Rigidbody2D*>(this);
    // A pending mass change also forces a sync, so mass() read straight after SetMass gives the
    // new figure. body_ is read again afterwards because the sync can set it.
    if (!body_ || massDirty_) {
        world_->SyncIn();
    }
    return self->body_;
}

// Pushes every setting, not just the changed one. It tests body_ rather than calling Body(), so a
// setter does not force the body into being; until then the fields hold the values.
void Rigidbody2D::ApplySettings() {
    if (!body_) {
        return;
    }
    body_->SetType(Detail::BodyTypeOf(type_));
    body_->SetGravityScale(gravityScale_);
    body_->SetLinearDamping(linearDrag_);
    body_->SetAngularDamping(angularDrag_);
    body_->SetFixedRotation(fixedRotation_);
    // Box2D recomputes the mass from the fixtures when the type or the fixed rotation changes,
    // which would replace a mass set by hand, so the mass has to be applied again.
    massDirty_ = true;
}

void Rigidbody2D::SetBodyType(RigidbodyType2D type) {
    type_ = type;
    ApplySettings();
}

float Rigidbody2D::mass() const {
    b2Body* b = Body();
    // Box2D reports 0 for static and kinematic bodies, so those answer with the stored mass
    // instead.
    return b && type_ == RigidbodyType2D::Dynamic ? b->GetMass() : mass_;
}

void Rigidbody2D::SetMass(float mass) {
    // Zero or a negative mass is ignored and the old one stays, whereas a scene file with such a
    // mass gets an error.
    mass_ = mass > 0 ? mass : mass_;
    massDirty_ = true;
}

void Rigidbody2D::SetUseAutoMass(bool automatic) {
    useAutoMass_ = automatic;
    massDirty_ = true;
}

void Rigidbody2D::SetGravityScale(float scale) {
    gravityScale_ = scale;
    ApplySettings();
}

void Rigidbody2D::SetLinearDrag(float drag) {
    // Negative drag would speed the body up, so -2 is stored as 0.
    linearDrag_ = std::max(drag, 0.0f);
    ApplySettings();
}

void Rigidbody2D::SetAngularDrag(float drag) {
    angularDrag_ = std::max(drag, 0.0f);
    ApplySettings();
}

void Rigidbody2D::SetFixedRotation(bool fixed) {
    fixedRotation_ = fixed;
    ApplySettings();
}

Vector2 Rigidbody2D::velocity() const {
    b2Body* b = Body();
    return b ? FromB2(b->GetLinearVelocity()) : initialVelocity_;
}

void Rigidbody2D::SetVelocity(Vector2 v) {
    // Stored before Body() is called, since that call may make the body. Without a body,
    // velocity() returns this value.
    initialVelocity_ = v;
    if (b2Body* b = Body()) b->SetLinearVelocity(ToB2(v));
}

float Rigidbody2D::angularVelocity() const {
    b2Body* b = Body();
    return b ? b->GetAngularVelocity() * kDegreesPerRadian : initialAngularVelocity_;
}

void Rigidbody2D::SetAngularVelocity(float degreesPerSecond) {
    initialAngularVelocity_ = degreesPerSecond;
    // Box2D works in radians: 180 degrees per second is handed over as about 3.14.
    if (b2Body* b = Body()) b->SetAngularVelocity(degreesPerSecond / kDegreesPerRadian);
}

Vector2 Rigidbody2D::position() const {
    b2Body* b = Body();
    return b ? FromB2(b->GetPosition()) : transform().position().XY();
}

float Rigidbody2D::rotation() const {
    b2Body* b = Body();
    return b ? b->GetAngle() * kDegreesPerRadian : transform().rotation();
}

void Rigidbody2D::AddForce(Vector2 force, ForceMode2D mode) {
    b2Body* b = Body();
    // Asks the Box2D body rather than type_. Without a body the push is dropped, not kept for
    // later.
    if (!b || b->GetType() != b2_dynamicBody) {
        return;
    }
    // An impulse of 10 on a 2 kg body changes its velocity by 5 at once. The same figure as a
    // force adds 0.1 over a step of 1/50 s, and must be applied again for each step it should
    // last. The true argument wakes a sleeping body, which would otherwise ignore the push.
    if (mode == ForceMode2D::Impulse) {
        b->ApplyLinearImpulseToCenter(ToB2(force), true);
    } else {
        b->ApplyForceToCenter(ToB2(force), true);
    }
}

// Fields go through the public setters, so loaded values get the same clamping as those set from
// code. A reader that throws leaves its setter uncalled.
ENGINE_REGISTER_TYPE(Rigidbody2D, t) {
    t.Field("bodyType", [](Rigidbody2D& r, const nlohmann::json& v, const FieldContext&) { r.SetBodyType(ReadBodyType(v)); })
        .Field("mass", [](Rigidbody2D& r, const nlohmann::json& v, const FieldContext&) {
            float m = ReadFloat(v);
            if (!(m > 0)) throw std::runtime_error("mass must be above 0");
            r.SetMass(m);
        })
        .Field("useAutoMass", [](Rigidbody2D& r, const nlohmann::json& v, const FieldContext&) { r.SetUseAutoMass(ReadBool(v)); })
        .Field("gravityScale", [](Rigidbody2D& r, const nlohmann::json& v, const FieldContext&) { r.SetGravityScale(ReadFloat(v)); })
        .Field("linearDrag", [](Rigidbody2D& r, const nlohmann::json& v, const FieldContext&) { r.SetLinearDrag(ReadFloat(v)); })
        .Field("angularDrag", [](Rigidbody2D& r, const nlohmann::json& v, const FieldContext&) { r.SetAngularDrag(ReadFloat(v)); })
        .Field("fixedRotation", [](Rigidbody2D& r, const nlohmann::json& v, const FieldContext&) { r.SetFixedRotation(ReadBool(v)); })
        .Field("velocity", [](Rigidbody2D& r, const nlohmann::json& v, const FieldContext&) { r.SetVelocity(Vector2::ReadField(v)); })
        .Field("angularVelocity", [](Rigidbody2D& r, const nlohmann::json& v, const FieldContext&) { r.SetAngularVelocity(ReadFloat(v)); });
}

// ---- Collider2D -------------------------------------------------------------------------------

Collider2D::~Collider2D() {
    // Same check as for the rigid body. It matters here because a fixture carries a raw pointer to
    // its collider.
    if (world_ && world_ == Detail::PhysicsWorld::Existing()) {
        world_->Remove(*this);
    }
}

Ref<Rigidbody2D> Collider2D::attachedRigidbody() const { return Ref<Rigidbody2D>(rigidbody_); }

void Collider2D::Awake() {
    if (Detail::PhysicsWorld* w = Detail::PhysicsWorld::ForCurrentPlayer()) {
        w->Add(*this);
    }
}

// Disabling drops the fixture, so it has to be marked for making again.
void Collider2D::OnEnable() { dirty_ = true; }

void Collider2D::OnDisable() {
    if (world_) {
        // A Box2D fixture has no enabled switch of its own, so it is taken off the body; the other
        // colliders on that body stay.
        world_->DropFixture(*this);
    }
}

void Collider2D::OnDestroy() {
    if (world_) {
        world_->Remove(*this);
    }
}

// Like the setters below, this only stores the value and raises dirty_. Nothing touches Box2D
// here, so several changes in a row share one flag.
void Collider2D::SetOffset(Vector2 offset) {
    offset_ = offset;
    dirty_ = true;
}

void Collider2D::SetDensity(float density) {
    density_ = std::max(density, 0.0f);
    dirty_ = true;
}

void Collider2D::SetFriction(float friction) {
    friction_ = std::max(friction, 0.0f);
    dirty_ = true;
}

void Collider2D::SetBounciness(float bounciness) {
    // Kept within 0 and 1: 1 gives back the full speed of an impact, and more would add energy at
    // each bounce.
    bounciness_ = std::clamp(bounciness, 0.0f, 1.0f);
    dirty_ = true;
}

void Collider2D::SetTrigger(bool trigger) {
    isTrigger_ = trigger;
    dirty_ = true;
}

b2Fixture* Collider2D::CreateFixtureWith(b2Body& body, const b2Shape& shape) const {
    b2FixtureDef def;
    // Box2D clones the shape, so callers may pass one from their stack.
    def.shape = &shape;
    def.density = density_;
    def.friction = friction_;
    def.restitution = bounciness_;
    def.isSensor = isTrigger_;
    // Leads from a fixture back to its collider, so the fixture must not outlive this object. The
    // body owns the returned fixture.
    def.userData.pointer = reinterpret_cast<uintptr_t>(this);
    return body.CreateFixture(&def);
}

// A template because each builder is typed by its component; the setters it calls come from
// Collider2D.
template <class T>
static void CommonColliderFields(TypeRegistry::Builder<T>& t) {
    t.Field("offset", [](T& c, const nlohmann::json& v, const FieldContext&) { c.SetOffset(Vector2::ReadField(v)); })
        .Field("density", [](T& c, const nlohmann::json& v, const FieldContext&) { c.SetDensity(ReadFloat(v)); })
        .Field("friction", [](T& c, const nlohmann::json& v, const FieldContext&) { c.SetFriction(ReadFloat(v)); })
        .Field("bounciness", [](T& c, const nlohmann::json& v, const FieldContext&) { c.SetBounciness(ReadFloat(v)); })
        .Field("isTrigger", [](T& c, const nlohmann::json& v, const FieldContext&) { c.SetTrigger(ReadBool(v)); });
}

// ---- BoxCollider2D, CircleCollider2D ----------------------------------------------------------

void BoxCollider2D::SetSize(Vector2 size) {
    size_ = {std::max(size.x, 0.0f), std::max(size.y, 0.0f)};
    MarkDirty();
}

b2Fixture* BoxCollider2D::CreateFixture(b2Body& body, Vector2 scale, Vector2 offsetInBody) const {
    b2PolygonShape box;
    // SetAsBox takes half sizes. A mirrored transform has a negative scale, hence the absolute
    // value: width 2 at scale -3 gives a half width of 3, and width 0 gives kMinExtent.
    float hx = std::max(0.5f * size_.x * std::abs(scale.x), kMinExtent);
    float hy = std::max(0.5f * size_.y * std::abs(scale.y), kMinExtent);
    box.SetAsBox(hx, hy, ToB2(offsetInBody), 0.0f);
    return CreateFixtureWith(body, box);
}

void CircleCollider2D::SetRadius(float radius) {
    radius_ = std::max(radius, 0.0f);
    MarkDirty();
}

b2Fixture* CircleCollider2D::CreateFixture(b2Body& body, Vector2 scale, Vector2 offsetInBody) const {
    b2CircleShape circle;
    // A circle cannot stretch into an ellipse, so one factor serves both axes: radius 0.5 at scale
    // (2, -3) becomes 1.5.
    circle.m_radius = std::max(radius_ * std::max(std::abs(scale.x), std::abs(scale.y)), kMinExtent);
    circle.m_p = ToB2(offsetInBody);
    return CreateFixtureWith(body, circle);
}

ENGINE_REGISTER_TYPE(BoxCollider2D, t) {
    t.Field("size", [](BoxCollider2D& c, const nlohmann::json& v, const FieldContext&) { c.SetSize(Vector2::ReadField(v)); });
    CommonColliderFields(t);
}

ENGINE_REGISTER_TYPE(CircleCollider2D, t) {
    t.Field("radius", [](CircleCollider2D& c, const nlohmann::json& v, const FieldContext&) {
        float r = ReadFloat(v);
        // Refused here because SetRadius would quietly turn a negative radius into 0.
        if (r < 0) throw std::runtime_error("radius must not be negative");
        c.SetRadius(r);
    });
    CommonColliderFields(t);
}

} // namespace Engine
