#include "fenwix/samples/ExplosionTrigger.h"

#include "fenwix/engine/Console.h"
#include "fenwix/engine/Input.h"
#include "fenwix/engine/TypeRegistry.h"
#include "fenwix/platform/camerashake/CameraShaker.h"
#include "fenwix/samples/Explosion.h"

namespace Samples {

void ExplosionTrigger::Update() {
    if (!Engine::Input::GetMouseButtonDown(Engine::Input::kPrimaryButton)) {
        return;
    }
    Engine::Ref<Explosion> explosion;
    for (const auto& e : Engine::FindObjectsOfType<Explosion>()) {
        if (e->IsActiveAndEnabled()) {
            explosion = e;
            break;
        }
    }
    if (!explosion) {
        // A scene with a trigger and no explosion is broken; say so and leave the camera be.
        Engine::Console::LogWarning("ExplosionTrigger: no active Explosion in the loaded scenes");
        return;
    }
    explosion->Explode();
    CameraShake::CameraShakePresets::ShortShake2D(kShakePosition, kShakeRotation, kShakeFrequency, kShakeBounces);
}

ENGINE_REGISTER_TYPE(ExplosionTrigger, t) { (void)t; }

} // namespace Samples
