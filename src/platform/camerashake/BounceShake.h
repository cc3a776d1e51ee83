// Camera shakes: a shake is a displacement of the camera (position and rotation about z) that
// changes over time and ends; CameraShaker (CameraShaker.h) adds the live ones to its camera.
//
// A bounce shake moves the camera out and back `numBounces` times, each bounce lasting 1 / freq
// seconds and weaker than the one before (linearly down to nothing), each heading roughly opposite
// the previous one (how far it may turn away is `randomness`, 0 straight back, 1 anywhere), then
// settles back to exactly zero. Strength falls with the distance from the shake's source to the
// camera (`attenuation`). Random choices come from a generator seeded from SeedRandom's sequence
// when the shake is made, so a seeded run repeats exactly.
#pragma once

#include "fenwix/Export.h"

#include "fenwix/engine/Vector.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <random>
#include <vector>

namespace CameraShake {

// Seeds the sequence every later shake draws its own seed from (process-wide; the default seed
// is fixed, so runs repeat unless a game seeds it from the clock).
FENWIX_API void SeedRandom(std::uint32_t seed);
FENWIX_API std::uint32_t NextSeed();

struct FENWIX_API Displacement {
    Engine::Vector3 position;  // world units
    float rotation = 0;        // degrees about z

    static Displacement Zero() { return {}; }
    friend Displacement operator+(const Displacement& a, const Displacement& b) {
        return {a.position + b.position, a.rotation + b.rotation};
    }
    friend Displacement operator*(const Displacement& a, float k) { return {a.position * k, a.rotation * k}; }
    // Axis by axis.
    Displacement ScaledBy(const Displacement& k) const {
        return {{position.x * k.position.x, position.y * k.position.y, position.z * k.position.z},
                rotation * k.rotation};
    }
    friend bool operator==(const Displacement&, const Displacement&) = default;
};

// Full strength up to clippingDistance from the source, then falling to nothing over
// falloffScale more units, along (1 - t) ^ falloffDegree.
struct FENWIX_API Attenuation {
    float clippingDistance = 10;
    float falloffScale = 50;
    float falloffDegree = 1;

    float Factor(float distance) const;
};

// Anything the shaker can play.
class FENWIX_API IShake {
public:
    virtual ~IShake() = default;
    // Called once when the shaker takes it, with the camera's world pose.
    virtual void Initialize(Engine::Vector3 cameraPosition, float cameraRotation) = 0;
    virtual void Update(float deltaTime, Engine::Vector3 cameraPosition, float cameraRotation) = 0;
    virtual Displacement CurrentDisplacement() const = 0;
    virtual bool IsFinished() const = 0;
};

class FENWIX_API BounceShake : public IShake {
public:
    struct FENWIX_API Params {
        float positionStrength = 0.05f;  // world units at the first bounce
        float rotationStrength = 0.1f;   // of kMaxRotation degrees at the first bounce
        Displacement axesMultiplier{{1, 1, 0}, 1};
        float freq = 25;                 // bounces per second
        int numBounces = 5;
        float randomness = 0.5f;         // 0..1
        Attenuation attenuation;

        // A scene file's object: the names above, "axesMultiplier" as {"position": [x, y(, z)],
        // "rotation": r}, "attenuation" as {"clippingDistance", "falloffScale", "falloffDegree"};
        // missing names keep their defaults. Raises std::runtime_error for a wrong value.
        static Params ReadField(const nlohmann::json& v);
    };
    static constexpr float kMaxRotation = 15;  // degrees

    // Without a source the shake has full strength wherever the camera is.
    explicit BounceShake(const Params& params, std::optional<Engine::Vector3> sourcePosition = std::nullopt);

    void Initialize(Engine::Vector3 cameraPosition, float cameraRotation) override;
    void Update(float deltaTime, Engine::Vector3 cameraPosition, float cameraRotation) override;
    Displacement CurrentDisplacement() const override { return current_; }
    bool IsFinished() const override { return finished_; }

    const Params& GetParams() const { return params_; }
    // Seconds from start to rest: one segment per bounce and one back to rest.
    float Duration() const;

private:
    Displacement TargetOf(int segment) const;

    Params params_;
    std::optional<Engine::Vector3> source_;
    std::mt19937 random_;
    std::vector<Displacement> targets_;  // where each bounce heads; the last segment heads home
    float strength_ = 1;
    float time_ = 0;
    Displacement current_;
    bool finished_ = false;
};

} // namespace CameraShake
