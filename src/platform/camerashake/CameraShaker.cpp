/*
 * Adds up the displacements of the running shakes once a frame and writes the result to the
 * camera's local transform. Shake finds a live shaker and passes the shake to RegisterShake, which
 * initializes it before storing it; Update then drives it until it finishes. Update and Restore
 * share the rest pose, the applied pose and the offset, and applied_ tells whether these describe
 * a pose that was written to the transform.
 */
#include "fenwix/platform/camerashake/CameraShaker.h"

#include "fenwix/engine/Console.h"
#include "fenwix/engine/Player.h"
#include "fenwix/engine/TypeRegistry.h"

#include <algorithm>

namespace CameraShake {

Engine::Ref<CameraShaker> CameraShaker::Instance() {
    for (const auto& s : Engine::FindObjectsOfType<CameraShaker>()) {
        if (s->IsActiveAndEnabled()) {
            return s;
        }
    }
    return nullptr;
}

void CameraShaker::Shake(std::shared_ptr<IShake> shake) {
    auto shaker = Instance();
    if (!shaker) {
        Engine::Console::LogWarning("CameraShaker: no camera shaker in the loaded scenes; the shake is dropped");
        return;
    }
    shaker->RegisterShake(std::move(shake));
}

void CameraShaker::RegisterShake(std::shared_ptr<IShake> shake) {
    if (!shake) {
        return;
    }
    shake->Initialize(transform().position(), transform().rotation());
    shakes_.push_back(std::move(shake));
}

void CameraShaker::Update() {
    Engine::Transform& t = transform();
    Engine::Vector3 position = t.localPosition();
    float rotation = t.localRotation();
    // Unmoved since our last offset: the rest pose is what we kept, exactly. Moved by someone
    // else: their move counts, our old offset comes off.
    if (applied_ && !(position == appliedPosition_ && rotation == appliedRotation_)) {
        // If something moved the camera from an applied x of 1.2 to 3.2 while the offset was 0.2,
        // the new rest x is 3.
        restPosition_ = position - offset_.position;
        restRotation_ = rotation - offset_.rotation;
    } else if (!applied_) {
        restPosition_ = position;
        restRotation_ = rotation;
    }
    float dt = static_cast<float>(Engine::Time::DeltaTime());
    Displacement sum;
    for (const auto& s : shakes_) {
        s->Update(dt, t.position(), t.rotation());
        if (!s->IsFinished()) {
            sum = sum + s->CurrentDisplacement();
        }
    }
    // Finished shakes go only after the loop, as erasing inside it would invalidate the iteration.
    std::erase_if(shakes_, [](const std::shared_ptr<IShake>& s) { return s->IsFinished(); });
    offset_ = sum * strengthMultiplier;
    if (shakes_.empty()) {
        offset_ = {};
        appliedPosition_ = restPosition_;
        appliedRotation_ = restRotation_;
    } else {
        appliedPosition_ = restPosition_ + offset_.position;
        appliedRotation_ = restRotation_ + offset_.rotation;
    }
    // Set without running shakes too, so the next Update compares the transform with the pose
    // written here.
    applied_ = true;
    t.SetLocalPosition(appliedPosition_);
    t.SetLocalRotation(appliedRotation_);
}

void CameraShaker::OnDisable() { Restore(); }

void CameraShaker::Restore() {
    if (!applied_) {
        return;
    }
    Engine::Transform& t = transform();
    if (t.localPosition() == appliedPosition_ && t.localRotation() == appliedRotation_) {
        // The kept rest pose is put back as it is; subtracting the offset could leave a small
        // rounding error.
        t.SetLocalPosition(restPosition_);
        t.SetLocalRotation(restRotation_);
    } else {
        t.SetLocalPosition(t.localPosition() - offset_.position);
        t.SetLocalRotation(t.localRotation() - offset_.rotation);
    }
    // With applied_ false, the next Update takes the pose it finds as the rest pose. shakes_ is
    // left alone, so unfinished shakes go on then.
    offset_ = {};
    applied_ = false;
}

std::shared_ptr<BounceShake> CameraShakePresets::ShortShake2D(float positionStrength, float rotationStrength, float freq,
                                                              int numBounces) {
    BounceShake::Params p;
    p.positionStrength = positionStrength;
    p.rotationStrength = rotationStrength;
    p.freq = freq;
    p.numBounces = numBounces;
    p.axesMultiplier = {{1, 1, 0}, 1};
    auto shake = std::make_shared<BounceShake>(p);
    CameraShaker::Shake(shake);
    return shake;
}

ENGINE_REGISTER_TYPE(CameraShaker, t) { t.Field("strengthMultiplier", &CameraShaker::strengthMultiplier); }

} // namespace CameraShake
