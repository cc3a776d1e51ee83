/*
 * Replaces a text component's string by moving the argument into place.
 */
#include "fenwix/engine/ui/Text.h"

namespace Engine::UI {

Text::~Text() = default;

void Text::SetText(std::string text) { text_ = std::move(text); }

} // namespace Engine::UI
