/*
 * Moves the given sprite pointer in; null leaves no sprite.
 */
#include "fenwix/engine/ui/Image.h"

namespace Engine::UI {

Image::~Image() = default;

void Image::SetSprite(std::shared_ptr<const Sprite> sprite) { sprite_ = std::move(sprite); }

} // namespace Engine::UI
