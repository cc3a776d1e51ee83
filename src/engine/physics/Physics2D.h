// 2D rigid bodies and colliders as scene components, on Box2D. Each player has one physics world,
// made when the first body or collider wakes; it steps at a fixed time step (Physics2D::
// SetFixedTimeStep, default 1/50 s) from the game time the frames accumulate, in the frame
// services phase, so the result does not depend on the frame rate. After each step the transforms
// of moving bodies follow them (position x, y and rotation; z is kept). Changes made to a
// transform, or to a collider's size or scale, reach the world before the next step or query.
//
// A collider on an object with a Rigidbody2D is part of that body; one without is static
// geometry. Units: world units, seconds, degrees (counter-clockwise, as Transform has them).
//
// Scene files: "Engine.Rigidbody2D" {"bodyType": "Dynamic" | "Kinematic" | "Static", "mass",
// "useAutoMass", "gravityScale", "velocity": [x, y], "angularVelocity", "linearDrag",
// "angularDrag", "fixedRotation"}; "Engine.BoxCollider2D" {"size": [w, h], "offset", "density",
// "friction", "bounciness", "isTrigger"}; "Engine.CircleCollider2D" {"radius", and the same
// others}. Sizes and radii are scaled by the transform's lossy scale (a circle by the larger axis).
#pragma once

#include "fenwix/Export.h"

#include "fenwix/engine/GameObject.h"
#include "fenwix/engine/Vector.h"

#include <vector>

class b2Body;
class b2Fixture;
class b2Shape;

namespace Engine {

namespace Detail {
class PhysicsWorld;
}

enum class RigidbodyType2D { Dynamic, Kinematic, Static };

enum class ForceMode2D {
    Force,    // applied over the next step (newtons)
    Impulse,  // an instant change of momentum (newton seconds): velocity changes at once
};

class Collider2D;

class FENWIX_API Rigidbody2D final : public Component {
    ENGINE_TYPE(Rigidbody2D, Component, "Engine.Rigidbody2D")

    ~Rigidbody2D() override;

    RigidbodyType2D bodyType() const { return type_; }
    void SetBodyType(RigidbodyType2D type);
    // The body's mass in kilograms; with useAutoMass it comes from the colliders' density and area.
    float mass() const;
    void SetMass(float mass);
    bool useAutoMass() const { return useAutoMass_; }
    void SetUseAutoMass(bool automatic);
    float gravityScale() const { return gravityScale_; }
    void SetGravityScale(float scale);
    float linearDrag() const { return linearDrag_; }
    void SetLinearDrag(float drag);
    float angularDrag() const { return angularDrag_; }
    void SetAngularDrag(float drag);
    bool fixedRotation() const { return fixedRotation_; }
    void SetFixedRotation(bool fixed);

    // Units per second.
    Vector2 velocity() const;
    void SetVelocity(Vector2 velocity);
    // Degrees per second.
    float angularVelocity() const;
    void SetAngularVelocity(float degreesPerSecond);
    // Where the body is in the world (what the transform follows after a step).
    Vector2 position() const;
    float rotation() const;

    // At the centre of mass. Ignored by kinematic and static bodies.
    void AddForce(Vector2 force, ForceMode2D mode = ForceMode2D::Force);
    void AddImpulse(Vector2 impulse) { AddForce(impulse, ForceMode2D::Impulse); }

private:
    friend class Detail::PhysicsWorld;
    friend class Collider2D;
    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;
    void ApplySettings();
    b2Body* Body() const;

    RigidbodyType2D type_ = RigidbodyType2D::Dynamic;
    float mass_ = 1;
    bool useAutoMass_ = false;
    float gravityScale_ = 1;
    float linearDrag_ = 0;
    float angularDrag_ = 0.05f;
    bool fixedRotation_ = false;
    Vector2 initialVelocity_;
    float initialAngularVelocity_ = 0;

    Detail::PhysicsWorld* world_ = nullptr;
    b2Body* body_ = nullptr;
    bool massDirty_ = true;
    Vector2 syncedPosition_;  // the transform's pose as last written or read
    float syncedRotation_ = 0;
    Vector2 bodyPosition_;    // the body's pose the transform last followed
    float bodyAngle_ = 0;
};

class FENWIX_API Collider2D : public MonoBehaviour {
    ENGINE_TYPE(Collider2D, MonoBehaviour, "Engine.Collider2D")

    ~Collider2D() override;

    // The body this collider is part of, or null for static geometry.
    Ref<Rigidbody2D> attachedRigidbody() const;

    Vector2 offset() const { return offset_; }
    void SetOffset(Vector2 offset);
    float density() const { return density_; }
    void SetDensity(float density);
    float friction() const { return friction_; }
    void SetFriction(float friction);
    float bounciness() const { return bounciness_; }
    void SetBounciness(float bounciness);
    bool isTrigger() const { return isTrigger_; }
    void SetTrigger(bool trigger);

protected:
    Collider2D() = default;
    void MarkDirty() { dirty_ = true; }
    // Adds this collider's shape to `body` (already scaled, in the body's space).
    virtual b2Fixture* CreateFixture(b2Body& body, Vector2 scale, Vector2 offsetInBody) const = 0;
    b2Fixture* CreateFixtureWith(b2Body& body, const b2Shape& shape) const;

private:
    friend class Detail::PhysicsWorld;
    friend class Rigidbody2D;
    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;

    Vector2 offset_;
    float density_ = 1;
    float friction_ = 0.4f;
    float bounciness_ = 0;
    bool isTrigger_ = false;

    Detail::PhysicsWorld* world_ = nullptr;
    Rigidbody2D* rigidbody_ = nullptr;  // on the same object, while it lives
    b2Body* ownBody_ = nullptr;         // the static body of a collider without a rigid body
    b2Fixture* fixture_ = nullptr;
    bool dirty_ = true;
    Vector3 builtScale_;
    Vector2 syncedPosition_;
    float syncedRotation_ = 0;
};

class FENWIX_API BoxCollider2D final : public Collider2D {
    ENGINE_TYPE(BoxCollider2D, Collider2D, "Engine.BoxCollider2D")

    // Width and height before the transform's scale.
    Vector2 size() const { return size_; }
    void SetSize(Vector2 size);

private:
    b2Fixture* CreateFixture(b2Body& body, Vector2 scale, Vector2 offsetInBody) const override;
    Vector2 size_{1, 1};
};

class FENWIX_API CircleCollider2D final : public Collider2D {
    ENGINE_TYPE(CircleCollider2D, Collider2D, "Engine.CircleCollider2D")

    float radius() const { return radius_; }
    void SetRadius(float radius);

private:
    b2Fixture* CreateFixture(b2Body& body, Vector2 scale, Vector2 offsetInBody) const override;
    float radius_ = 0.5f;
};

class FENWIX_API Physics2D {
public:
    // The enabled colliders of the running player's world that overlap the circle (touching
    // counts), bodies and static geometry alike. Empty without a player or a world.
    static std::vector<Ref<Collider2D>> OverlapCircleAll(Vector2 point, float radius);

    // Seconds per step; values <= 0 are refused. Applies from the next frame.
    static void SetFixedTimeStep(double seconds);
    static double FixedTimeStep();
    static constexpr double kDefaultFixedTimeStep = 1.0 / 50.0;

    // Units per second squared, default (0, -9.81).
    static void SetGravity(Vector2 gravity);
    static Vector2 Gravity();

    // Steps taken by the running player's world so far (0 without one).
    static long long StepCount();
    // Hands transform changes to the world now (the step and the queries do it themselves).
    static void SyncTransforms();
};

} // namespace Engine
