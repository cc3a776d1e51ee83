/*
 * Stores the text as given; markup is not parsed here.
 */
#include "fenwix/engine/ui/AdvancedText.h"

namespace Engine::UI {

AdvancedText::~AdvancedText() = default;

void AdvancedText::SetText(std::string text) { text_ = std::move(text); }

} // namespace Engine::UI
