// Each Stomp() shakes the camera with `shakeParams`, from where the object stands (so a stomp
// far from the camera shakes it less). Meant for an animation event when a foot lands. Scene
// files: "ShakeTrigger" {"shakeParams": {...}} (fields as CameraShake::BounceShake::Params reads).
#pragma once

#include "fenwix/Export.h"

#include "fenwix/engine/GameObject.h"
#include "fenwix/platform/camerashake/BounceShake.h"

namespace Samples {

class FENWIX_API ShakeTrigger : public Engine::MonoBehaviour {
    ENGINE_TYPE(ShakeTrigger, Engine::MonoBehaviour, "ShakeTrigger")

    CameraShake::BounceShake::Params shakeParams;

    void Stomp();
};

} // namespace Samples
