// A UI image: the sprite it shows (none shows nothing but its colour), tinted by its colour.
// Sprites come from the content system, so scene files give only "color" (and "enabled"); code
// sets the sprite. Enabling and disabling is the component's own flag, as for any behaviour.
#pragma once

#include "fenwix/Export.h"

#include "fenwix/engine/Sprite.h"
#include "fenwix/engine/ui/Graphic.h"

#include <memory>

namespace Engine::UI {

class FENWIX_API Image : public Graphic {
    ENGINE_TYPE(Image, Graphic, "Engine.UI.Image")

    ~Image() override;

    // Lower-case: the type name is taken. The image shares the sprite with whoever loaded it.
    const std::shared_ptr<const Sprite>& sprite() const { return sprite_; }
    void SetSprite(std::shared_ptr<const Sprite> sprite);

private:
    std::shared_ptr<const Sprite> sprite_;
};

} // namespace Engine::UI
