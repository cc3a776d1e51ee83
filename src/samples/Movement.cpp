/*
 * Move and StopMove only change state; Update turns that state into motion, scaled by frame time.
 */
#include "fenwix/samples/Movement.h"

#include "fenwix/engine/Player.h"
#include "fenwix/engine/TypeRegistry.h"

#include <cmath>

namespace Samples {

void Movement::Move() { move = true; }

void Movement::StopMove() {
    move = false;
    // Counting from 0, the eighth call reaches 8, clears the count and flips the sign of
    // direction.
    ++stomps;
    if (stomps == kStepsPerTurn) {
        stomps = 0;
        direction = -direction;
    }
}

Engine::Vector2 Movement::Forward() const {
    float radians = transform().rotation() * 3.14159265358979f / 180.0f;
    return {std::cos(radians), std::sin(radians)};
}

void Movement::Update() {
    if (!move) {
        return;
    }
    auto dt = static_cast<float>(Engine::Time::DeltaTime());
    // With dt 0.02 and direction -1 the step is -0.2 units along the facing; the rotation itself
    // stays unchanged.
    Engine::Vector2 step = Forward() * (dt * static_cast<float>(direction) * kSpeed);
    transform().SetPosition(transform().position() + Engine::Vector3(step));
}

ENGINE_REGISTER_TYPE(Movement, t) {
    t.Field("move", &Movement::move).Field("stomps", &Movement::stomps).Field("direction", &Movement::direction);
}

} // namespace Samples
