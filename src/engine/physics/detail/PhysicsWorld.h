// The Box2D world behind Physics2D: one per player, made on first use and kept until a later
// player needs its own. Only the physics .cpp files include this (it needs Box2D's headers).
#pragma once

#include "fenwix/engine/physics/Physics2D.h"

#include <box2d/box2d.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace Engine::Detail {

class PhysicsWorld {
public:
    explicit PhysicsWorld(std::uint64_t generation);
    ~PhysicsWorld();

    // The running player's world, made (with its frame service) when there is none yet; null
    // without a running player.
    static PhysicsWorld* ForCurrentPlayer();
    // The running player's world only when it exists already.
    static PhysicsWorld* Existing();

    void Add(Rigidbody2D& body);
    void Remove(Rigidbody2D& body);
    void Add(Collider2D& collider);
    void Remove(Collider2D& collider);

    // Takes `deltaTime` seconds of game time and runs as many fixed steps as are due.
    void Advance(double deltaTime);
    // Transforms, settings and sizes into the world.
    void SyncIn();
    void OverlapCircle(Vector2 point, float radius, std::vector<Ref<Collider2D>>& out);

    b2World& World() { return world_; }
    long long Steps() const { return steps_; }

    // Creates the body of `body` now if it has none (so forces and velocities apply at once).
    void EnsureBody(Rigidbody2D& body);
    void DropFixture(Collider2D& collider);
    void ReleaseBody(Rigidbody2D& body);
    // The player this world belongs to (Player::Generation).
    std::uint64_t Generation() const { return generation_; }

private:
    void SyncOut();
    void SyncCollider(Collider2D& collider);
    void ApplyMass(Rigidbody2D& body);

    std::uint64_t generation_;
    b2World world_;
    double accumulated_ = 0;
    long long steps_ = 0;
    std::vector<Rigidbody2D*> bodies_;
    std::vector<Collider2D*> colliders_;
};

inline b2Vec2 ToB2(Vector2 v) { return {v.x, v.y}; }
inline Vector2 FromB2(const b2Vec2& v) { return {v.x, v.y}; }
inline b2BodyType BodyTypeOf(RigidbodyType2D type) {
    switch (type) {
        case RigidbodyType2D::Kinematic: return b2_kinematicBody;
        case RigidbodyType2D::Static: return b2_staticBody;
        case RigidbodyType2D::Dynamic: break;
    }
    return b2_dynamicBody;
}
constexpr float kDegreesPerRadian = 57.29577951308232f;

} // namespace Engine::Detail
