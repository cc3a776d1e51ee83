// The drawing part of `fenwix play`: the window (--window) and screenshots (--screenshot).
#pragma once

#include "fenwix/engine/Player.h"

#include <string>

namespace FenwixTool {

struct DrawOptions {
    bool window = false;
    int width = 1280;
    int height = 720;
    std::string screenshot;     // PNG file; empty takes none
    long long atFrame = 1;      // the picture shows the state after this frame
};

// Runs `player` like Player::RunFor, drawing each frame into a window, or, without one, only
// the screenshot's frame into an off-screen picture. Window events are the player's input;
// closing the window quits the game. Without a window and without frame or time limits, a
// screenshot run ends after its picture. Returns the game's exit code, 1 when the screenshot could not be taken, 2 when
// no window could be opened.
int RunDrawn(Engine::Player& player, const Engine::RunLimit& limit, const DrawOptions& options);

} // namespace FenwixTool
