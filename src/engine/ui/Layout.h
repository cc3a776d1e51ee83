// Where UI components sit on the screen, for a player that draws them and for the pointer.
//
// A UI object is placed in screen pixels (origin at the bottom left, as Input::mousePosition):
// its transform's position is the centre of its rectangle, "size" [w, h] on the Graphic, Button
// or Slider gives its width and height, scaled by the transform's scale (rotation is not
// applied to UI). A size of zero covers the whole screen (a cover, a panel, "tap anywhere").
// A Button without a size of its own takes that of a graphic on its object.
//
// Drawing order is the hierarchy's: scenes in load order, each scene's roots in order, a parent
// before its children, an object's components in order. What is drawn later lies on top, and
// the pointer reaches the topmost button under it first.
#pragma once

#include "fenwix/Export.h"

#include "fenwix/engine/GameObject.h"
#include "fenwix/engine/Vector.h"
#include "fenwix/engine/ui/Button.h"

#include <vector>

namespace Engine::UI {

// A rectangle in screen pixels: left, bottom, width, height.
struct ScreenRect {
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;

    // Left and bottom edges inside, right and top edges outside.
    bool Contains(Vector2 p) const { return p.x >= x && p.x < x + width && p.y >= y && p.y < y + height; }
};

class FENWIX_API Layout {
public:
    // The rectangle of a UI component (Graphic, Button, Slider); the whole screen for others.
    static ScreenRect RectOf(const Component& component);

    // The enabled UI components on active objects of the loaded scenes, in drawing order.
    static std::vector<Ref<Component>> DrawOrder();

    // The topmost button under `screen` that can be pressed, or null.
    static Ref<Button> ButtonAt(Vector2 screen);

    // The pointer's part of a frame: when the primary mouse button went down this frame, clicks
    // the topmost button under the mouse and returns it (null when none was hit). A player that
    // takes pointer input calls it once a frame (a frame service).
    static Ref<Button> PressUnderPointer();
};

} // namespace Engine::UI
