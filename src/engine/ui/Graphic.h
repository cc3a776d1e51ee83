// What every UI graphic has: a colour (white by default). A player that draws reads it; the
// headless player only keeps it. Enabling and disabling is the component's own flag
// (MonoBehaviour::SetEnabled, "enabled" in scene files): a disabled graphic is not drawn.
// Where it is drawn: "size" [w, h] in screen pixels around its object's position (ui/Layout.h).
#pragma once

#include "fenwix/Export.h"

#include "fenwix/engine/GameObject.h"
#include "fenwix/engine/Vector.h"
#include "fenwix/engine/ui/Color.h"

namespace Engine::UI {

class FENWIX_API Graphic : public MonoBehaviour {
    ENGINE_TYPE(Graphic, MonoBehaviour, "Engine.UI.Graphic")

    ~Graphic() override;

    // Lower-case: the type name is taken.
    const Color& color() const { return color_; }
    void SetColor(const Color& color) { color_ = color; }

    // Width and height in screen pixels; zero (the default) covers the whole screen.
    Vector2 Size() const { return size_; }
    void SetSize(Vector2 size) { size_ = size; }

protected:
    // Only the concrete graphics are components of their own.
    Graphic() = default;

private:
    Color color_;
    Vector2 size_;
};

} // namespace Engine::UI
