/*
 * Works out where UI components lie, in what order they are drawn and which button a press hits.
 * DrawOrder gathers components scene by scene through Collect; ButtonAt searches that list from
 * the end, so the topmost comes first, and tests each button against RectOf. PressUnderPointer
 * passes it the mouse position and clicks the result. The order is gathered afresh on each call.
 */
#include "fenwix/engine/ui/Layout.h"

#include "fenwix/engine/Input.h"
#include "fenwix/engine/SceneManager.h"
#include "fenwix/engine/SpriteRenderer.h"
#include "fenwix/engine/ui/Graphic.h"
#include "fenwix/engine/ui/Slider.h"

namespace Engine::UI {

namespace {

bool IsUi(const Component& c) {
    const TypeInfo& t = c.GetType();
    return t.IsA(Graphic::StaticType()) || t.IsA(Button::StaticType()) || t.IsA(Slider::StaticType());
}

Vector2 OwnSize(const Component& c) {
    const TypeInfo& t = c.GetType();
    if (t.IsA(Graphic::StaticType())) return static_cast<const Graphic&>(c).Size();
    if (t.IsA(Slider::StaticType())) return static_cast<const Slider&>(c).Size();
    if (t.IsA(Button::StaticType())) {
        Vector2 size = static_cast<const Button&>(c).Size();
        // Both sides must be positive, so a button of 100 by 0 also falls back to the first
        // graphic with a usable size.
        if (size.x > 0 && size.y > 0) return size;
        for (const auto& g : c.gameObject().GetComponents<Graphic>()) {
            Vector2 s = g->Size();
            if (s.x > 0 && s.y > 0) return s;
        }
    }
    return {};
}

void Collect(const GameObject& object, std::vector<Ref<Component>>& out) {
    // Returning here leaves out the whole subtree, so checking each object's own flag is enough. A
    // disabled component, by contrast, drops only itself.
    if (!object.ActiveSelf() || object.IsPendingDestroy()) return;
    for (const auto& c : object.GetAllComponents()) {
        if (IsUi(*c) && c->IsEnabled()) out.push_back(c);
    }
    const Transform& t = object.transform();
    for (size_t i = 0; i < t.ChildCount(); ++i) {
        Collect(t.GetChild(i)->gameObject(), out);
    }
}

} // namespace

ScreenRect Layout::RectOf(const Component& component) {
    const auto w = static_cast<float>(Camera::ScreenWidth());
    const auto h = static_cast<float>(Camera::ScreenHeight());
    Vector2 size = IsUi(component) ? OwnSize(component) : Vector2{};
    if (size.x <= 0 || size.y <= 0) return {0, 0, w, h};
    const Transform& t = component.transform();
    Vector3 scale = t.lossyScale();
    Vector3 centre = t.position();
    float sw = size.x * scale.x;
    float sh = size.y * scale.y;
    // A size of 200 by 100 at scale 1 centred on (400, 300) gives left 300 and bottom 250.
    return {centre.x - sw / 2, centre.y - sh / 2, sw, sh};
}

std::vector<Ref<Component>> Layout::DrawOrder() {
    std::vector<Ref<Component>> out;
    // A world without UI (a scene of sprites) is not walked object by object.
    if (!FindObjectOfType<Graphic>() && !FindObjectOfType<Button>() && !FindObjectOfType<Slider>()) return out;
    for (size_t i = 0; i < SceneManager::SceneCount(); ++i) {
        for (const auto& root : SceneManager::GetSceneAt(i).GetRootGameObjects()) {
            Collect(*root, out);
        }
    }
    return out;
}

Ref<Button> Layout::ButtonAt(Vector2 screen) {
    auto order = DrawOrder();
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        if (!(*it) || !(*it)->GetType().IsA(Button::StaticType())) continue;
        auto* button = static_cast<Button*>(it->Get());
        // A button that is not interactable is passed over, so one beneath it can be hit. Graphics
        // on top do not block the pointer either.
        if (button->Interactable() && RectOf(*button).Contains(screen)) return Ref<Button>(button);
    }
    return nullptr;
}

Ref<Button> Layout::PressUnderPointer() {
    if (!Input::GetMouseButtonDown(Input::kPrimaryButton)) return nullptr;
    auto button = ButtonAt(Input::mousePosition().XY());
    if (button && button->Click()) return button;
    return nullptr;
}

} // namespace Engine::UI
