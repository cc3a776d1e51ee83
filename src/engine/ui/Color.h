// Colours of UI graphics: red, green, blue and alpha as floats, 0 to 1 for ordinary colours.
// Scene files give a colour as [r, g, b] or [r, g, b, a] (numbers, alpha 1 when left out) or as
// "#rrggbb" / "#rrggbbaa" (hex digits of either case, each channel over 255).
#pragma once

#include "fenwix/Export.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace Engine::UI {

struct FENWIX_API Color {
    float r = 1.0f;
    float g = 1.0f;
    float b = 1.0f;
    float a = 1.0f;

    static constexpr Color White() { return {1.0f, 1.0f, 1.0f, 1.0f}; }
    static constexpr Color Black() { return {0.0f, 0.0f, 0.0f, 1.0f}; }
    static constexpr Color Clear() { return {0.0f, 0.0f, 0.0f, 0.0f}; }

    // "#rrggbb" or "#rrggbbaa"; none for anything else.
    static std::optional<Color> FromHex(std::string_view text);
    // "#rrggbbaa", each channel clamped to 0..1 and rounded to the nearest of 255 steps.
    std::string ToHex() const;

    // A scene file's value; raises std::runtime_error for one that is not a colour.
    static Color Read(const nlohmann::json& value);

    friend bool operator==(const Color&, const Color&) = default;
};

} // namespace Engine::UI
