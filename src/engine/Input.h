// Keys and mouse buttons of the running player, as "went down this frame" and "held" queries.
// A source — the desktop window, a scripted run (`fenwix play --key/--mouse-down/--click`), a
// test — reports presses and releases; what is reported between two frames is what the next
// frame sees, so a query answers the same for every component of a frame. Sources may report
// from any thread; queries are for the main thread. Without a running player queries answer
// false and reports are dropped.
//
// Key names are lower case: letters and digits ("r", "7"), "space", "return", "escape", "tab",
// "backspace", "left", "right", "up", "down", "f1".."f12".
#pragma once

#include "fenwix/Export.h"
#include "fenwix/engine/Vector.h"

#include <string_view>

namespace Engine {

class FENWIX_API Input {
public:
    static constexpr int kPrimaryButton = 0;
    static constexpr int kSecondaryButton = 1;
    static constexpr int kMiddleButton = 2;

    static bool GetKeyDown(std::string_view key);
    static bool GetKeyUp(std::string_view key);
    static bool GetKey(std::string_view key);
    static bool GetMouseButtonDown(int button);
    static bool GetMouseButtonUp(int button);
    static bool GetMouseButton(int button);
    // In screen pixels, origin at the bottom left (as a camera's ScreenToWorldPoint takes it).
    static Vector3 mousePosition();

    // Sources.
    static void PressKey(std::string_view key);
    static void ReleaseKey(std::string_view key);
    static void PressMouseButton(int button);
    static void ReleaseMouseButton(int button);
    static void SetMousePosition(Vector2 screen);
    // A press followed by its release: down in the next frame, up in the one after.
    static void TapKey(std::string_view key);
    static void ClickMouseButton(int button, Vector2 screen);
};

} // namespace Engine
