/*
 * One clock alternates between rest and step, and each change calls the Movement and ShakeTrigger
 * found on the same object, skipping an absent one. Lifetime separately adds up frame time until
 * its object is destroyed.
 */
#include "fenwix/samples/StepAnimation.h"

#include "fenwix/engine/Player.h"
#include "fenwix/engine/TypeRegistry.h"
#include "fenwix/samples/Movement.h"
#include "fenwix/samples/ShakeTrigger.h"

#include <algorithm>

namespace Samples {

void StepAnimation::StartStep() {
    stepping_ = true;
    if (auto m = GetComponent<Movement>()) m->Move();
}

void StepAnimation::LandStep() {
    stepping_ = false;
    if (auto m = GetComponent<Movement>()) m->StopMove();
    if (auto s = GetComponent<ShakeTrigger>()) s->Stomp();
}

void StepAnimation::Update() {
    // Events fire in the frame their time is reached, as an animation's do; a long frame may
    // pass several.
    clock_ += Engine::Time::DeltaTime();
    double step = std::max(stepSeconds, 0.01f);
    double rest = std::max(restSeconds, 0.0f);
    if (!stepping_ && clock_ >= rest) {
        clock_ -= rest;
        StartStep();
    }
    // Subtracting durations carries the remainder over: with the defaults, a step at clock 0.5
    // lands (0.25 left), and the next starts with 0.10. The guard limits one frame to 64 landings;
    // time left over stays on the clock.
    for (int guard = 0; guard < 64 && stepping_ && clock_ >= step; ++guard) {
        clock_ -= step;
        LandStep();
        if (clock_ >= rest) {
            clock_ -= rest;
            StartStep();
        }
    }
}

void Lifetime::Update() {
    age_ += Engine::Time::DeltaTime();
    if (age_ >= seconds) {
        Engine::Destroy(&gameObject());
    }
}

ENGINE_REGISTER_TYPE(StepAnimation, t) {
    t.Field("stepSeconds", &StepAnimation::stepSeconds).Field("restSeconds", &StepAnimation::restSeconds);
}

ENGINE_REGISTER_TYPE(Lifetime, t) { t.Field("seconds", &Lifetime::seconds); }

} // namespace Samples
