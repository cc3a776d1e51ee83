// A click (primary button) sets off the scene's first active Explosion and a short 2D camera
// shake. Scene files: "ExplosionTrigger" (no fields).
#pragma once

#include "fenwix/Export.h"

#include "fenwix/engine/GameObject.h"

namespace Samples {

class FENWIX_API ExplosionTrigger : public Engine::MonoBehaviour {
    ENGINE_TYPE(ExplosionTrigger, Engine::MonoBehaviour, "ExplosionTrigger")

    static constexpr float kShakePosition = 0.08f;
    static constexpr float kShakeRotation = 0.1f;
    static constexpr float kShakeFrequency = 25;
    static constexpr int kShakeBounces = 5;

protected:
    void Update() override;
};

} // namespace Samples
