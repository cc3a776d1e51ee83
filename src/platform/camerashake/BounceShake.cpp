/*
 * Plays a shake as a chain of eased moves between displacements fixed in advance. The constructor
 * draws one target per bounce from the shake's own generator, Initialize sets the strength from
 * the camera's distance and rewinds the clock, and Update turns elapsed time into a segment and
 * blends between the targets at its two ends. Initialize must run before Update, since it also
 * marks a shake without duration as finished. The seed sequence is shared by the whole process and
 * locked.
 */
#include "fenwix/platform/camerashake/BounceShake.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <stdexcept>

namespace CameraShake {

namespace {
constexpr float kPi = 3.14159265358979f;

std::mutex g_seedMutex;
std::mt19937 g_seeds(20240611u);

// mt19937's output is the same everywhere, unlike the standard distributions'.
float Uniform01(std::mt19937& g) { return static_cast<float>(g() >> 8) * (1.0f / 16777216.0f); }

float Smooth(float t) { return t * t * (3 - 2 * t); }

float ReadNumber(const nlohmann::json& v, const char* name) {
    if (!v.is_number()) throw std::runtime_error(std::string(name) + ": expected a number");
    return v.get<float>();
}
} // namespace

void SeedRandom(std::uint32_t seed) {
    std::lock_guard lock(g_seedMutex);
    g_seeds.seed(seed);
}

std::uint32_t NextSeed() {
    std::lock_guard lock(g_seedMutex);
    return static_cast<std::uint32_t>(g_seeds());
}

float Attenuation::Factor(float distance) const {
    // Written as a negation so that a NaN distance also gives full strength.
    if (!(distance > clippingDistance)) {
        return 1;
    }
    // Without a falloff range the strength drops straight to 0 past the clipping distance, and the
    // division below is avoided.
    if (!(falloffScale > 0)) {
        return 0;
    }
    // With the defaults, a distance of 35 gives t = 1 - 25 / 50 = 0.5, so a factor of 0.5; a
    // falloffDegree of 2 would give 0.25. A negative degree counts as 0, as it would otherwise
    // raise the factor with distance.
    float t = std::clamp(1 - (distance - clippingDistance) / falloffScale, 0.0f, 1.0f);
    return std::pow(t, std::max(falloffDegree, 0.0f));
}

// Each name is tested with contains first, because operator[] on a const json object requires the
// key to exist. Unknown names are ignored.
BounceShake::Params BounceShake::Params::ReadField(const nlohmann::json& v) {
    if (!v.is_object()) throw std::runtime_error("expected an object of shake parameters");
    Params p;
    if (v.contains("positionStrength")) p.positionStrength = ReadNumber(v["positionStrength"], "positionStrength");
    if (v.contains("rotationStrength")) p.rotationStrength = ReadNumber(v["rotationStrength"], "rotationStrength");
    if (v.contains("freq")) p.freq = ReadNumber(v["freq"], "freq");
    if (v.contains("numBounces")) {
        // A number written as 5.0 is rejected too, since the parser stores it as a float.
        if (!v["numBounces"].is_number_integer()) throw std::runtime_error("numBounces: expected an integer");
        p.numBounces = v["numBounces"].get<int>();
    }
    if (v.contains("randomness")) p.randomness = ReadNumber(v["randomness"], "randomness");
    if (v.contains("axesMultiplier")) {
        const auto& a = v["axesMultiplier"];
        if (!a.is_object()) throw std::runtime_error("axesMultiplier: expected {\"position\": [..], \"rotation\": r}");
        if (a.contains("position")) p.axesMultiplier.position = Engine::Vector3::ReadField(a["position"]);
        if (a.contains("rotation")) p.axesMultiplier.rotation = ReadNumber(a["rotation"], "axesMultiplier.rotation");
    }
    if (v.contains("attenuation")) {
        const auto& a = v["attenuation"];
        if (!a.is_object()) throw std::runtime_error("attenuation: expected an object");
        if (a.contains("clippingDistance")) p.attenuation.clippingDistance = ReadNumber(a["clippingDistance"], "clippingDistance");
        if (a.contains("falloffScale")) p.attenuation.falloffScale = ReadNumber(a["falloffScale"], "falloffScale");
        if (a.contains("falloffDegree")) p.attenuation.falloffDegree = ReadNumber(a["falloffDegree"], "falloffDegree");
    }
    return p;
}

BounceShake::BounceShake(const Params& params, std::optional<Engine::Vector3> sourcePosition)
    : params_(params), source_(sourcePosition), random_(NextSeed()) {
    params_.numBounces = std::max(params_.numBounces, 0);
    params_.randomness = std::clamp(params_.randomness, 0.0f, 1.0f);
    // Directions are drawn now, so the shake is fixed by its seed whatever the frame times are.
    float angle = Uniform01(random_) * 2 * kPi;
    float spin = Uniform01(random_) < 0.5f ? 1.0f : -1.0f;
    for (int i = 0; i < params_.numBounces; ++i) {
        // For 5 bounces this runs 1, 0.8, 0.6, 0.4, 0.2; the step down to 0 is the extra segment
        // after the last bounce.
        float decay = 1 - static_cast<float>(i) / static_cast<float>(params_.numBounces);
        Displacement d;
        d.position = {std::cos(angle) * params_.positionStrength * decay, std::sin(angle) * params_.positionStrength * decay, 0};
        // With the default strength the first bounce turns 0.1 * 15 = 1.5 degrees, the next 1.2
        // the other way, as spin changes sign each time.
        d.rotation = spin * params_.rotationStrength * kMaxRotation * decay;
        targets_.push_back(d.ScaledBy(params_.axesMultiplier));
        // Roughly back the way it came.
        angle += kPi + (Uniform01(random_) * 2 - 1) * params_.randomness * kPi;
        spin = -spin;
    }
}

float BounceShake::Duration() const {
    if (params_.numBounces == 0 || !(params_.freq > 0)) {
        return 0;
    }
    return static_cast<float>(params_.numBounces + 1) / params_.freq;
}

void BounceShake::Initialize(Engine::Vector3 cameraPosition, float /*cameraRotation*/) {
    // Measured once, so a camera that moves during the shake does not change its strength.
    strength_ = source_ ? params_.attenuation.Factor((cameraPosition.XY() - source_->XY()).Magnitude()) : 1.0f;
    time_ = 0;
    current_ = {};
    finished_ = Duration() <= 0;
}

// Indexes outside the list stand for rest: -1 is the start of the first bounce, and the index just
// past the last target is the way home.
Displacement BounceShake::TargetOf(int segment) const {
    if (segment < 0 || segment >= static_cast<int>(targets_.size())) {
        return {};
    }
    return targets_[segment] * strength_;
}

void BounceShake::Update(float deltaTime, Engine::Vector3 /*cameraPosition*/, float /*cameraRotation*/) {
    if (finished_) {
        return;
    }
    // A negative frame time counts as 0, so the shake never runs backwards.
    time_ += std::max(deltaTime, 0.0f);
    float segmentLength = 1 / params_.freq;
    int segment = static_cast<int>(time_ / segmentLength);
    // Segment numBounces is still played, as the return to rest; only beyond it is the shake over,
    // with the displacement set to exactly zero.
    if (segment > params_.numBounces) {
        finished_ = true;
        current_ = {};
        return;
    }
    // At freq 25 a segment lasts 0.04 s, so time 0.05 is segment 1 at 0.25, eased to about 0.156
    // of the way from the first target to the second. The easing has zero slope at both ends, so
    // each target is reached without a jolt.
    float t = Smooth(std::clamp(time_ / segmentLength - static_cast<float>(segment), 0.0f, 1.0f));
    Displacement from = TargetOf(segment - 1);
    Displacement to = TargetOf(segment);
    current_ = from * (1 - t) + to * t;
}

} // namespace CameraShake
