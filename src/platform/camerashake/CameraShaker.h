// The global shaker: a component on the camera's object that plays every shake handed to it and
// moves its transform by their sum. The offset it added in one frame is taken off in the next
// before the new one goes on, so anything else moving the camera keeps working and the camera
// is back exactly where it rests once the shakes end. Scene files: "CameraShake.CameraShaker"
// {"strengthMultiplier": 1}.
#pragma once

#include "fenwix/Export.h"

#include "fenwix/engine/GameObject.h"
#include "fenwix/platform/camerashake/BounceShake.h"

#include <memory>
#include <vector>

namespace CameraShake {

class FENWIX_API CameraShaker : public Engine::MonoBehaviour {
    ENGINE_TYPE(CameraShaker, Engine::MonoBehaviour, "CameraShake.CameraShaker")

    // The first enabled shaker on an active object of the loaded scenes, or null.
    static Engine::Ref<CameraShaker> Instance();
    // Hands the shake to Instance(); without one it is dropped with a warning.
    static void Shake(std::shared_ptr<IShake> shake);

    void RegisterShake(std::shared_ptr<IShake> shake);
    size_t ActiveShakes() const { return shakes_.size(); }
    float strengthMultiplier = 1;

    // The offset applied this frame.
    const Displacement& CurrentOffset() const { return offset_; }

private:
    void Update() override;
    void OnDisable() override;
    void Restore();

    std::vector<std::shared_ptr<IShake>> shakes_;
    bool applied_ = false;
    Engine::Vector3 restPosition_;
    float restRotation_ = 0;
    Engine::Vector3 appliedPosition_;
    float appliedRotation_ = 0;
    Displacement offset_;
};

// Ready-made shakes, started on the global shaker.
struct FENWIX_API CameraShakePresets {
    // A short bounce shake for 2D games: the camera's plane only, full strength everywhere.
    static std::shared_ptr<BounceShake> ShortShake2D(float positionStrength = 0.08f, float rotationStrength = 0.1f,
                                                     float freq = 25, int numBounces = 5);
};

} // namespace CameraShake
