// The random source of the sample components: one process-wide generator that tests (and a game
// wanting a repeatable scene) seed. Draws are the same on every machine for a seed.
#pragma once

#include "fenwix/Export.h"

#include "fenwix/engine/Vector.h"

#include <cstdint>

namespace Samples {

struct FENWIX_API SampleRandom {
    static void Seed(std::uint32_t seed);
    // Uniform in [min, max], both ends possible; min when they are equal.
    static float Range(float min, float max);
    // Uniform in [min, maxExclusive); min when the range is empty.
    static int Range(int min, int maxExclusive);
    // A point uniformly inside the unit circle (strictly inside).
    static Engine::Vector2 InsideUnitCircle();
};

} // namespace Samples
