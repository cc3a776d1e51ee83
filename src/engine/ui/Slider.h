// A UI slider with a value from 0 to 1 (a progress bar is one). Values outside are clamped, NaN
// counts as 0. Scene-file fields: "value", "size" (and "enabled"); drawn as a bar filled from
// the left (ui/Layout.h).
#pragma once

#include "fenwix/Export.h"

#include "fenwix/engine/GameObject.h"
#include "fenwix/engine/Vector.h"
#include "fenwix/engine/ui/UIEvent.h"

namespace Engine::UI {

class FENWIX_API Slider : public MonoBehaviour {
    ENGINE_TYPE(Slider, MonoBehaviour, "Engine.UI.Slider")

    ~Slider() override;

    float Value() const { return value_; }
    // Stores the clamped value; onValueChanged hears it when it differs from the value before.
    void SetValue(float value);
    // The same without telling the listeners (scene files set it this way).
    void SetValueWithoutNotify(float value);

    // Listeners get the new value (see UIEvent for order and errors).
    UIEvent<float>& onValueChanged() { return onValueChanged_; }
    const UIEvent<float>& onValueChanged() const { return onValueChanged_; }

    // `value` clamped to 0..1; NaN gives 0.
    static float Clamp(float value);

    // Width and height in screen pixels; zero (the default) covers the whole screen.
    Vector2 Size() const { return size_; }
    void SetSize(Vector2 size) { size_ = size; }

private:
    UIEvent<float> onValueChanged_;
    float value_ = 0.0f;
    Vector2 size_;
};

} // namespace Engine::UI
