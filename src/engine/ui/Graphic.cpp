/*
 * Holds the out-of-line destructor shared by the UI graphics.
 */
#include "fenwix/engine/ui/Graphic.h"

namespace Engine::UI {

Graphic::~Graphic() = default;

} // namespace Engine::UI
