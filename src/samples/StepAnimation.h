// Stands in for a walk animation and its events: on its object it calls Movement::Move at the
// start of each step, and Movement::StopMove then ShakeTrigger::Stomp when the step lands, then
// rests before the next one. Scene files: "Samples.StepAnimation" {"stepSeconds": 0.25,
// "restSeconds": 0.15}.
#pragma once

#include "fenwix/Export.h"

#include "fenwix/engine/GameObject.h"

namespace Samples {

class FENWIX_API StepAnimation : public Engine::MonoBehaviour {
    ENGINE_TYPE(StepAnimation, Engine::MonoBehaviour, "Samples.StepAnimation")

    float stepSeconds = 0.25f;
    float restSeconds = 0.15f;

protected:
    void Update() override;

private:
    void StartStep();
    void LandStep();
    bool stepping_ = false;
    double clock_ = 0;  // seconds into the current step or rest
};

// Destroys its object `seconds` after it starts (the explosion's particles). Scene files:
// "Samples.Lifetime" {"seconds": 1}.
class FENWIX_API Lifetime : public Engine::MonoBehaviour {
    ENGINE_TYPE(Lifetime, Engine::MonoBehaviour, "Samples.Lifetime")

    float seconds = 1;

protected:
    void Update() override;

private:
    double age_ = 0;
};

} // namespace Samples
