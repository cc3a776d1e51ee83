/*
 * Builds a new BounceShake for each Stomp from the current parameters and the object's position at
 * that moment, then passes it to CameraShaker.
 */
#include "fenwix/samples/ShakeTrigger.h"

#include "fenwix/engine/TypeRegistry.h"
#include "fenwix/platform/camerashake/CameraShaker.h"

#include <memory>

namespace Samples {

void ShakeTrigger::Stomp() {
    CameraShake::CameraShaker::Shake(std::make_shared<CameraShake::BounceShake>(shakeParams, transform().position()));
}

ENGINE_REGISTER_TYPE(ShakeTrigger, t) { t.Field("shakeParams", &ShakeTrigger::shakeParams); }

} // namespace Samples
