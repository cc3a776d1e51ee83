/*
 * Turns one call of Explode into impulses on the bodies around the object. The colliders are
 * collected before the particles are instantiated, so the new copy adds none to the hits.
 */
#include "fenwix/samples/Explosion.h"

#include "fenwix/engine/SceneManager.h"
#include "fenwix/engine/TypeRegistry.h"
#include "fenwix/engine/physics/Physics2D.h"

#include <algorithm>

namespace Samples {

void Explosion::Explode() {
    Engine::Vector2 centre = transform().position().XY();
    auto hits = Engine::Physics2D::OverlapCircleAll(centre, kRadius);
    if (!particles.empty()) {
        Engine::Instantiate(particles, Engine::Ref<Engine::Transform>(&transform()));
    }
    // Once per collider: a body with two colliders in range gets two pushes.
    for (const auto& hit : hits) {
        if (!hit) {
            continue;
        }
        auto body = hit->GetComponent<Engine::Rigidbody2D>();
        if (!body) {
            continue;
        }
        // Measured to the object's position, not to the collider's nearest edge, so a wide
        // collider can be hit with a distance above kRadius.
        Engine::Vector2 away = hit->transform().position().XY() - centre;
        float distance = away.Magnitude();
        // Distance 4 gives 0.25, while 0.5 gives 2 and is capped at 1.
        float falloff = distance > 0 ? std::clamp(1.0f / distance, 0.0f, 1.0f) : 1.0f;
        body->AddForce(away.Normalized() * (force * falloff), Engine::ForceMode2D::Impulse);
    }
}

ENGINE_REGISTER_TYPE(Explosion, t) {
    t.Field("force", &Explosion::force).Field("particles", &Explosion::particles);
}

} // namespace Samples
