#include "fenwix/engine/ui/Slider.h"

#include "fenwix/engine/ui/detail/UiDetail.h"

namespace Engine::UI {

Slider::~Slider() = default;

float Slider::Clamp(float value) {
    // Written so that NaN fails both tests and lands on 0.
    if (!(value > 0.0f)) return 0.0f;
    if (!(value < 1.0f)) return 1.0f;
    return value;
}

void Slider::SetValue(float value) {
    float clamped = Clamp(value);
    if (clamped == value_) {
        return;
    }
    value_ = clamped;
    // The name is built only when someone listens: progress bars are set every frame.
    if (onValueChanged_.ListenerCount() == 0) {
        return;
    }
    onValueChanged_.InvokeAs("A value listener of slider '" + Detail::PathOf(gameObject()) + "'", clamped);
}

void Slider::SetValueWithoutNotify(float value) { value_ = Clamp(value); }

} // namespace Engine::UI
