/*
 * Turns JSON arrays into 2D and 3D vectors and formats vectors as text with two decimals. Both
 * ReadField functions start from zeros and fill them through one shared checker, which throws
 * std::runtime_error for a wrong length or a non-number, so a caller never receives a half-read
 * vector.
 */
#include "fenwix/engine/Vector.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <stdexcept>

namespace Engine {

namespace {
// Reads an array of `min`..`max` numbers into `out`; the rest keep their values.
void ReadNumbers(const nlohmann::json& v, size_t min, size_t max, float* out, const char* what) {
    // The array test is needed because size() also answers for objects, where it counts members.
    if (!v.is_array() || v.size() < min || v.size() > max) {
        throw std::runtime_error(std::string("expected ") + what);
    }
    for (size_t i = 0; i < v.size(); ++i) {
        if (!v[i].is_number()) {
            throw std::runtime_error(std::string("expected ") + what);
        }
        double d = v[i].get<double>();
        if (!std::isfinite(d)) {
            throw std::runtime_error("expected finite numbers");
        }
        out[i] = static_cast<float>(d);
    }
}

} // namespace

Vector2 Vector2::ReadField(const nlohmann::json& v) {
    float f[2] = {0, 0};
    ReadNumbers(v, 2, 2, f, "[x, y]");
    return {f[0], f[1]};
}

Vector3 Vector3::ReadField(const nlohmann::json& v) {
    float f[3] = {0, 0, 0};
    // Two numbers are enough here: [3, 4] leaves f[2] at 0 and reads as (3, 4, 0).
    ReadNumbers(v, 2, 3, f, "[x, y] or [x, y, z]");
    return {f[0], f[1], f[2]};
}

std::string ToString(Vector2 v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "(%.2f, %.2f)", v.x, v.y);
    return buf;
}

std::string ToString(Vector3 v) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "(%.2f, %.2f, %.2f)", v.x, v.y, v.z);
    return buf;
}

} // namespace Engine
