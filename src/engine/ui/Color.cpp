/*
 * Converts UI colours to and from hex text and reads them from JSON. Read passes strings to
 * FromHex and handles arrays itself; FromHex reports bad text as an empty optional, which Read
 * turns into an exception.
 */
#include "fenwix/engine/ui/Color.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace Engine::UI {

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

const char* kExpected = "expected [r, g, b], [r, g, b, a], \"#rrggbb\" or \"#rrggbbaa\"";

} // namespace

std::optional<Color> Color::FromHex(std::string_view text) {
    if (text.empty() || text.front() != '#' || (text.size() != 7 && text.size() != 9)) {
        return std::nullopt;
    }
    // Alpha stays 1 when the text or array has only three channels.
    float channels[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    for (size_t i = 0; i + 1 < text.size(); i += 2) {
        int high = HexDigit(text[i + 1]);
        int low = HexDigit(text[i + 2]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        // In "#ff8000" the second pair is 8 * 16 + 0 = 128, so green is about 0.502.
        channels[i / 2] = static_cast<float>(high * 16 + low) / 255.0f;
    }
    return Color{channels[0], channels[1], channels[2], channels[3]};
}

std::string Color::ToHex() const {
    static const char digits[] = "0123456789abcdef";
    std::string out = "#";
    for (float channel : {r, g, b, a}) {
        // NaN counts as 0, like a channel below the range.
        float clamped = channel > 0.0f ? std::min(channel, 1.0f) : 0.0f;
        // A channel of 0.5 gives 127.5, which rounds to 128 and is written as "80".
        int value = static_cast<int>(std::lround(clamped * 255.0f));
        out += digits[value / 16];
        out += digits[value % 16];
    }
    return out;
}

Color Color::Read(const nlohmann::json& value) {
    if (value.is_string()) {
        if (auto color = FromHex(value.get<std::string>())) {
            return *color;
        }
        throw std::runtime_error(kExpected);
    }
    if (!value.is_array() || (value.size() != 3 && value.size() != 4)) {
        throw std::runtime_error(kExpected);
    }
    float channels[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    for (size_t i = 0; i < value.size(); ++i) {
        if (!value[i].is_number()) {
            throw std::runtime_error(kExpected);
        }
        // Numbers are not clamped, so channels outside 0 to 1 are kept as given.
        channels[i] = value[i].get<float>();
    }
    return Color{channels[0], channels[1], channels[2], channels[3]};
}

} // namespace Engine::UI
