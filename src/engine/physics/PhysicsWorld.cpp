/*
 * Mirrors rigidbodies and colliders into a Box2D world and answers the Physics2D calls. Components
 * register through Add and Remove; their Box2D bodies and fixtures are built later, mostly in
 * SyncIn, which pushes transforms, sizes and masses into the world. Advance, called by a frame
 * service, saves up frame time, runs SyncIn once and then the fixed steps due, with SyncOut after
 * each to write the results back. The synced and body values kept on each component show both
 * directions what has changed, so code that moves a transform or body here must refresh them too.
 */
#include "fenwix/engine/physics/detail/PhysicsWorld.h"

#include "fenwix/engine/Player.h"

#include <algorithm>
#include <cmath>

namespace Engine {

namespace {
// Step and gravity live outside the world, so values set before a world exists, or under an
// earlier player, still apply.
double g_fixedStep = Physics2D::kDefaultFixedTimeStep;
Vector2 g_gravity{0.0f, -9.81f};
std::unique_ptr<Detail::PhysicsWorld> g_world;

constexpr int kVelocityIterations = 8;
constexpr int kPositionIterations = 3;

template <class T>
void EraseOne(std::vector<T*>& list, T* item) {
    auto it = std::find(list.begin(), list.end(), item);
    if (it != list.end()) {
        list.erase(it);
    }
}
} // namespace

namespace Detail {

PhysicsWorld::PhysicsWorld(std::uint64_t generation) : generation_(generation), world_(ToB2(g_gravity)) {}

PhysicsWorld::~PhysicsWorld() {
    // Components outliving their world (only at process exit) must not touch it again.
    for (Rigidbody2D* rb : bodies_) {
        rb->world_ = nullptr;
        rb->body_ = nullptr;
    }
    for (Collider2D* c : colliders_) {
        c->world_ = nullptr;
        c->fixture_ = nullptr;
        c->ownBody_ = nullptr;
    }
}

// A world of another generation counts as absent, though g_world holds it until ForCurrentPlayer
// replaces it.
PhysicsWorld* PhysicsWorld::Existing() {
    Player* p = Player::Current();
    if (!p || !g_world || g_world->Generation() != p->Generation()) {
        return nullptr;
    }
    return g_world.get();
}

PhysicsWorld* PhysicsWorld::ForCurrentPlayer() {
    if (PhysicsWorld* w = Existing()) {
        return w;
    }
    Player* p = Player::Current();
    if (!p) {
        return nullptr;
    }
    // The previous player's world has no components left: they went with that player.
    g_world.reset();
    std::uint64_t generation = p->Generation();
    g_world = std::make_unique<PhysicsWorld>(generation);
    // The service captures the generation, not the world pointer, so one left over from a replaced
    // world finds no match and does nothing.
    p->AddFrameService([generation] {
        if (g_world && g_world->Generation() == generation) {
            g_world->Advance(Time::DeltaTime());
        }
    });
    return g_world.get();
}

// Colliders registered earlier on the same object are adopted here, and Add(Collider2D&) finds the
// rigidbody for later ones, so either may come first. A collider that already has a rigidbody
// keeps it.
void PhysicsWorld::Add(Rigidbody2D& rb) {
    bodies_.push_back(&rb);
    rb.world_ = this;
    for (Collider2D* c : colliders_) {
        if (&c->gameObject() == &rb.gameObject() && !c->rigidbody_) {
            c->rigidbody_ = &rb;
            c->dirty_ = true;
        }
    }
}

void PhysicsWorld::Remove(Rigidbody2D& rb) {
    ReleaseBody(rb);
    for (Collider2D* c : colliders_) {
        if (c->rigidbody_ == &rb) {
            // Without a rigidbody, an active collider gets a static body of its own at the next
            // SyncCollider.
            c->rigidbody_ = nullptr;
            c->dirty_ = true;
        }
    }
    EraseOne(bodies_, &rb);
    rb.world_ = nullptr;
}

void PhysicsWorld::Add(Collider2D& c) {
    colliders_.push_back(&c);
    c.world_ = this;
    c.dirty_ = true;
    for (Rigidbody2D* rb : bodies_) {
        if (&rb->gameObject() == &c.gameObject()) {
            c.rigidbody_ = rb;
            break;
        }
    }
}

void PhysicsWorld::Remove(Collider2D& c) {
    // The fixture goes while rigidbody_ is still set, because DropFixture uses that link to mark
    // the mass as stale.
    DropFixture(c);
    if (c.ownBody_) {
        world_.DestroyBody(c.ownBody_);
        c.ownBody_ = nullptr;
    }
    EraseOne(colliders_, &c);
    c.world_ = nullptr;
    c.rigidbody_ = nullptr;
}

// Frees the Box2D body but keeps the rigidbody registered, so the next SyncIn builds a new one
// unless Remove takes it off the list. Fixture pointers are cleared first, since GetBody must not
// be called on a fixture that has been freed.
void PhysicsWorld::ReleaseBody(Rigidbody2D& rb) {
    if (!rb.body_) {
        return;
    }
    // Destroying the body takes its fixtures with it.
    for (Collider2D* c : colliders_) {
        if (c->fixture_ && c->fixture_->GetBody() == rb.body_) {
            c->fixture_ = nullptr;
            c->dirty_ = true;
        }
    }
    world_.DestroyBody(rb.body_);
    rb.body_ = nullptr;
}

void PhysicsWorld::EnsureBody(Rigidbody2D& rb) {
    if (rb.body_) {
        return;
    }
    Transform& t = rb.transform();
    Vector3 p = t.position();
    float r = t.rotation();
    b2BodyDef def;
    def.type = BodyTypeOf(rb.type_);
    def.position = ToB2(p.XY());
    // Transforms hold degrees and Box2D radians: 90 becomes about 1.5708.
    def.angle = r / kDegreesPerRadian;
    def.linearVelocity = ToB2(rb.initialVelocity_);
    def.angularVelocity = rb.initialAngularVelocity_ / kDegreesPerRadian;
    def.gravityScale = rb.gravityScale_;
    def.linearDamping = rb.linearDrag_;
    def.angularDamping = rb.angularDrag_;
    def.fixedRotation = rb.fixedRotation_;
    def.enabled = rb.gameObject().ActiveInHierarchy();
    def.userData.pointer = reinterpret_cast<uintptr_t>(&rb);
    rb.body_ = world_.CreateBody(&def);
    // Two records of the pose: the synced pair is what the transform last read, for SyncIn to
    // compare, and the body pair is what Box2D last held, for SyncOut.
    rb.syncedPosition_ = p.XY();
    rb.syncedRotation_ = r;
    rb.bodyPosition_ = p.XY();
    rb.bodyAngle_ = def.angle;
    rb.massDirty_ = true;
    for (Collider2D* c : colliders_) {
        if (c->rigidbody_ == &rb) {
            c->dirty_ = true;
        }
    }
}

void PhysicsWorld::DropFixture(Collider2D& c) {
    if (!c.fixture_) {
        return;
    }
    c.fixture_->GetBody()->DestroyFixture(c.fixture_);
    c.fixture_ = nullptr;
    // The body's mass, centre and inertia depend on its shapes, so ApplyMass has to run again.
    if (c.rigidbody_) {
        c.rigidbody_->massDirty_ = true;
    }
}

void PhysicsWorld::ApplyMass(Rigidbody2D& rb) {
    rb.massDirty_ = false;
    if (!rb.body_ || rb.type_ != RigidbodyType2D::Dynamic) {
        return;
    }
    // Recomputes the mass data from the shapes, so the scaling below starts from their own values.
    rb.body_->ResetMassData();
    if (rb.useAutoMass_) {
        return;
    }
    // The shapes keep their share of the inertia; only the total is set.
    b2MassData from;
    rb.body_->GetMassData(&from);
    b2MassData to;
    // A zero or negative mass is raised to 0.0001.
    to.mass = std::max(rb.mass_, 1e-4f);
    to.center = from.center;
    // Inertia grows in proportion to mass: shapes of mass 2 and inertia 0.5, set to mass 6, give
    // 1.5. Shapes without mass would mean a division by zero, so they get no inertia.
    to.I = from.mass > 0 ? from.I * (to.mass / from.mass) : 0.0f;
    rb.body_->SetMassData(&to);
}

// First settles which body the collider belongs on, the rigidbody's or a static one of its own,
// then rebuilds the fixture only if the body, the scale or a setting has changed.
void PhysicsWorld::SyncCollider(Collider2D& c) {
    if (!c.IsAwake() || !c.IsActiveAndEnabled()) {
        // Only the fixture goes; a static body of its own stays, empty, for when the collider is
        // active again.
        DropFixture(c);
        return;
    }
    Transform& t = c.transform();
    b2Body* target = nullptr;
    if (c.rigidbody_) {
        EnsureBody(*c.rigidbody_);
        target = c.rigidbody_->body_;
        if (c.ownBody_) {
            // A rigidbody has arrived since the static body was made. The fixture is dropped
            // first, or fixture_ would point to memory freed along with that body.
            DropFixture(c);
            world_.DestroyBody(c.ownBody_);
            c.ownBody_ = nullptr;
        }
    } else {
        Vector3 p = t.position();
        float r = t.rotation();
        if (!c.ownBody_) {
            b2BodyDef def;
            def.type = b2_staticBody;
            def.position = ToB2(p.XY());
            def.angle = r / kDegreesPerRadian;
            c.ownBody_ = world_.CreateBody(&def);
            c.syncedPosition_ = p.XY();
            c.syncedRotation_ = r;
        } else if (p.x != c.syncedPosition_.x || p.y != c.syncedPosition_.y || r != c.syncedRotation_) {
            c.ownBody_->SetTransform(ToB2(p.XY()), r / kDegreesPerRadian);
            c.syncedPosition_ = p.XY();
            c.syncedRotation_ = r;
        }
        target = c.ownBody_;
    }
    Vector3 s = t.lossyScale();
    if (c.fixture_ && c.fixture_->GetBody() == target && !c.dirty_ && s == c.builtScale_) {
        return;
    }
    DropFixture(c);
    Vector2 scale{s.x, s.y};
    // The offset is scaled here, as the body itself has no scale: an offset of (1, 0.5) at scale
    // (2, 2) becomes (2, 1).
    c.fixture_ = c.CreateFixture(*target, scale, {c.offset_.x * s.x, c.offset_.y * s.y});
    c.builtScale_ = s;
    c.dirty_ = false;
    if (c.rigidbody_) {
        c.rigidbody_->massDirty_ = true;
    }
}

// The order matters: bodies first, as fixtures need them, then colliders, and mass last, because
// building or dropping a fixture marks it dirty.
void PhysicsWorld::SyncIn() {
    for (Rigidbody2D* rb : bodies_) {
        if (!rb->body_) {
            EnsureBody(*rb);
            continue;
        }
        Transform& t = rb->transform();
        Vector3 p = t.position();
        float r = t.rotation();
        // An exact comparison is enough, since the synced values were read from this same
        // transform; a difference means it was moved from outside the simulation.
        if (p.x != rb->syncedPosition_.x || p.y != rb->syncedPosition_.y || r != rb->syncedRotation_) {
            rb->body_->SetTransform(ToB2(p.XY()), r / kDegreesPerRadian);
            // SetTransform does not wake a sleeping body, which would otherwise hang still at its
            // new place.
            rb->body_->SetAwake(true);
            rb->syncedPosition_ = p.XY();
            rb->syncedRotation_ = r;
            rb->bodyPosition_ = p.XY();
            rb->bodyAngle_ = rb->body_->GetAngle();
        }
    }
    for (Collider2D* c : colliders_) {
        SyncCollider(*c);
    }
    for (Rigidbody2D* rb : bodies_) {
        if (rb->massDirty_) {
            ApplyMass(*rb);
        }
    }
}

void PhysicsWorld::SyncOut() {
    for (Rigidbody2D* rb : bodies_) {
        b2Body* b = rb->body_;
        if (!b || b->GetType() == b2_staticBody || !b->IsEnabled()) {
            continue;
        }
        const b2Vec2& p = b->GetPosition();
        float angle = b->GetAngle();
        // A body that did not move leaves its transform alone, so repeated conversion between
        // radians and degrees cannot make it drift.
        if (p.x == rb->bodyPosition_.x && p.y == rb->bodyPosition_.y && angle == rb->bodyAngle_) {
            continue;
        }
        rb->bodyPosition_ = FromB2(p);
        rb->bodyAngle_ = angle;
        Transform& t = rb->transform();
        // Box2D knows no depth, so the transform keeps its own z.
        t.SetPosition({p.x, p.y, t.position().z});
        t.SetRotation(angle * kDegreesPerRadian);
        // What the transform reads back (through its parents) is what counts as unchanged.
        rb->syncedPosition_ = t.position().XY();
        rb->syncedRotation_ = t.rotation();
    }
}

void PhysicsWorld::Advance(double deltaTime) {
    // Written as a negation so that NaN is turned away along with zero and negative times.
    if (!(deltaTime > 0)) {
        return;
    }
    accumulated_ += deltaTime;
    double step = g_fixedStep;
    // A small slack so sums of frame times that should make whole steps do, despite rounding.
    if (accumulated_ + 1e-9 < step) {
        return;
    }
    SyncIn();
    world_.SetGravity(ToB2(g_gravity));
    // With a step of 0.02, a frame of 0.05 runs two steps and leaves 0.01 for the next frame. The
    // transforms are not read in again between steps, as SyncOut has already brought both sides
    // level.
    while (accumulated_ + 1e-9 >= step) {
        accumulated_ -= step;
        world_.Step(static_cast<float>(step), kVelocityIterations, kPositionIterations);
        ++steps_;
        SyncOut();
    }
    // The slack can let a step start slightly early and leave a tiny negative remainder, which is
    // cut to zero.
    accumulated_ = std::max(accumulated_, 0.0);
}

namespace {
class CollectFixtures final : public b2QueryCallback {
public:
    explicit CollectFixtures(std::vector<b2Fixture*>& out) : out_(out) {}
    bool ReportFixture(b2Fixture* fixture) override {
        out_.push_back(fixture);
        // Returning false would end the query at this fixture.
        return true;
    }

private:
    std::vector<b2Fixture*>& out_;
};
} // namespace

void PhysicsWorld::OverlapCircle(Vector2 point, float radius, std::vector<Ref<Collider2D>>& out) {
    if (!(radius >= 0)) {
        return;
    }
    // Lets the query see transforms moved since the last step.
    SyncIn();
    b2CircleShape circle;
    circle.m_radius = radius;
    b2Transform at(ToB2(point), b2Rot(0.0f));
    b2AABB box;
    box.lowerBound = {point.x - radius, point.y - radius};
    box.upperBound = {point.x + radius, point.y + radius};
    std::vector<b2Fixture*> found;
    CollectFixtures collect(found);
    world_.QueryAABB(&collect, box);
    for (b2Fixture* f : found) {
        // The box query is only a coarse filter: with radius 1 around the origin, a tiny shape at
        // (0.9, 0.9) is inside the box but about 1.27 away, so the exact test rejects it.
        if (b2TestOverlap(&circle, 0, f->GetShape(), 0, at, f->GetBody()->GetTransform())) {
            out.emplace_back(reinterpret_cast<Collider2D*>(f->GetUserData().pointer));
        }
    }
    // Creation order, so a query answers the same whatever the tree's shape.
    std::sort(out.begin(), out.end(), [](const Ref<Collider2D>& a, const Ref<Collider2D>& b) {
        return a->GetInstanceID() < b->GetInstanceID();
    });
}

} // namespace Detail

// ---- Physics2D --------------------------------------------------------------------------------

std::vector<Ref<Collider2D>> Physics2D::OverlapCircleAll(Vector2 point, float radius) {
    std::vector<Ref<Collider2D>> out;
    // A query does not create a world; without one the list is empty.
    if (Detail::PhysicsWorld* w = Detail::PhysicsWorld::Existing()) {
        w->OverlapCircle(point, radius, out);
    }
    return out;
}

void Physics2D::SetFixedTimeStep(double seconds) {
    // Other values are ignored and the old step stays. A step of zero would keep the loop in
    // Advance from ending.
    if (seconds > 0 && std::isfinite(seconds)) {
        g_fixedStep = seconds;
    }
}

double Physics2D::FixedTimeStep() { return g_fixedStep; }

void Physics2D::SetGravity(Vector2 gravity) { g_gravity = gravity; }

Vector2 Physics2D::Gravity() { return g_gravity; }

long long Physics2D::StepCount() {
    // The count belongs to the world, so it starts from 0 again with a new player's world.
    Detail::PhysicsWorld* w = Detail::PhysicsWorld::Existing();
    return w ? w->Steps() : 0;
}

void Physics2D::SyncTransforms() {
    if (Detail::PhysicsWorld* w = Detail::PhysicsWorld::Existing()) {
        w->SyncIn();
    }
}

} // namespace Engine
