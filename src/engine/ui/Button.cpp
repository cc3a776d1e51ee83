/*
 * Runs a button's click listeners if it can be pressed; a press counts even when no listener is
 * registered.
 */
#include "fenwix/engine/ui/Button.h"

#include "fenwix/engine/ui/detail/UiDetail.h"

namespace Engine::UI {

Button::~Button() = default;

bool Button::Click() {
    if (!interactable_ || !IsActiveAndEnabled()) {
        return false;
    }
    if (onClick_.ListenerCount() > 0) {
        onClick_.InvokeAs("A click listener of button '" + Detail::PathOf(gameObject()) + "'");
    }
    return true;
}

} // namespace Engine::UI
