// Pushes every rigid body near it away from its centre: Explode() looks for colliders within 5
// units, copies the particles template under itself, and gives each body whose collider was hit
// an impulse of force × min(1, 1 / distance) along the way out (none for a body right at the
// centre, which has no way out). Scene files: "Explosion" {"force", "particles": "templates/.."}.
#pragma once

#include "fenwix/Export.h"

#include "fenwix/engine/GameObject.h"

#include <string>

namespace Samples {

class FENWIX_API Explosion : public Engine::MonoBehaviour {
    ENGINE_TYPE(Explosion, Engine::MonoBehaviour, "Explosion")

    static constexpr float kRadius = 5;

    float force = 0;
    std::string particles;

    void Explode();
};

} // namespace Samples
