// A UI button. Code adds click listeners; Click() is a press, as a player's touch or a test
// makes it. Scene-file fields: "interactable", "size" (and "enabled"); listeners are added by
// code. A press of the pointer inside its rectangle clicks it (ui/Layout.h).
//
//   button->onClick().AddListener([this] { StartCoroutine(Download()); });
//   button->Click();
#pragma once

#include "fenwix/Export.h"

#include "fenwix/engine/GameObject.h"
#include "fenwix/engine/Vector.h"
#include "fenwix/engine/ui/UIEvent.h"

namespace Engine::UI {

class FENWIX_API Button : public MonoBehaviour {
    ENGINE_TYPE(Button, MonoBehaviour, "Engine.UI.Button")

    ~Button() override;

    // The click listeners (see UIEvent: in order, a throwing one logged, the rest still run).
    UIEvent<>& onClick() { return onClick_; }
    const UIEvent<>& onClick() const { return onClick_; }

    bool Interactable() const { return interactable_; }
    void SetInteractable(bool interactable) { interactable_ = interactable; }

    // A press: runs the click listeners when the button can be pressed (enabled, on an object
    // active in the hierarchy, interactable) and says whether it could. A hidden panel's button
    // cannot be pressed; onClick().Invoke() runs the listeners regardless.
    bool Click();

    // Width and height in screen pixels; zero (the default) takes the size of the graphic on
    // the same object, and without one the whole screen.
    Vector2 Size() const { return size_; }
    void SetSize(Vector2 size) { size_ = size; }

private:
    UIEvent<> onClick_;
    bool interactable_ = true;
    Vector2 size_;
};

} // namespace Engine::UI
