// Pictures as the content system hands them out and UI images show them. A texture is the
// encoded image (PNG) as it came out of its bundle; a sprite names a rectangle of one, so one
// picture can hold many sprites (an atlas) and a sprite is found by name inside its asset.
#pragma once

#include <memory>
#include <string>

namespace Engine {

struct Texture {
    std::string encoded; // PNG bytes; decoded only by a player that draws
    int width = 0;
    int height = 0;
};

struct Sprite {
    std::string name;
    std::shared_ptr<const Texture> texture;
    // The sprite's rectangle in the texture, in pixels from the top left.
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

} // namespace Engine
