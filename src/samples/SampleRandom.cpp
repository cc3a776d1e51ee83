/*
 * All draws pull from one shared Mersenne Twister, so each call shifts the results of those after
 * it.
 */
#include "fenwix/samples/SampleRandom.h"

#include <algorithm>
#include <random>

namespace Samples {

namespace {
std::mt19937& Generator() {
    static std::mt19937 g(5489u);
    return g;
}
} // namespace

void SampleRandom::Seed(std::uint32_t seed) { Generator().seed(seed); }

float SampleRandom::Range(float min, float max) {
    // 24 bits over 2^24 - 1 steps reach 1 exactly, so max itself can come out.
    float u = static_cast<float>(Generator()() >> 8) / 16777215.0f;
    // The ordered bounds let min and max come swapped, and the clamp absorbs rounding past either
    // end.
    return std::clamp(min + (max - min) * u, std::min(min, max), std::max(min, max));
}

int SampleRandom::Range(int min, int maxExclusive) {
    if (maxExclusive <= min) {
        return min;
    }
    // Widened to 64 bits because the span of two ints can exceed an int.
    auto span = static_cast<std::uint64_t>(static_cast<std::int64_t>(maxExclusive) - min);
    return static_cast<int>(min + static_cast<std::int64_t>(Generator()() % span));
}

Engine::Vector2 SampleRandom::InsideUnitCircle() {
    // Points outside the circle are thrown away, so the number of draws used varies.
    for (;;) {
        float x = Range(-1.0f, 1.0f);
        float y = Range(-1.0f, 1.0f);
        if (x * x + y * y < 1.0f) {
            return {x, y};
        }
    }
}

} // namespace Samples
