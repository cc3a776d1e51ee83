// Walks its object in steps: Move() starts a step, StopMove() ends it; every 8th step turns the
// walker round. While a step is on, the object moves along its facing at 10 units a second.
// In this 2D engine an object faces its local +x axis (turned by its rotation). Move and StopMove
// are meant for animation events; the sample drives them from StepAnimation. Scene files:
// "Movement" {"move": false, "stomps": 0, "direction": 1}.
#pragma once

#include "fenwix/Export.h"

#include "fenwix/engine/GameObject.h"
#include "fenwix/engine/Vector.h"

#include <cstdint>

namespace Samples {

class FENWIX_API Movement : public Engine::MonoBehaviour {
    ENGINE_TYPE(Movement, Engine::MonoBehaviour, "Movement")

    static constexpr float kSpeed = 10;           // units per second
    static constexpr std::int32_t kStepsPerTurn = 8;

    bool move = false;
    std::int32_t stomps = 0;
    std::int32_t direction = 1;

    void Move();
    void StopMove();
    // The object's facing, a unit vector in the world.
    Engine::Vector2 Forward() const;

protected:
    void Update() override;
};

} // namespace Samples
