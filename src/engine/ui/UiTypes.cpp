/*
 * Connects scene-file JSON to the UI components, and names objects for log lines. RegisterTypes
 * hands the type registry one lambda per field; each converts the JSON value, through Read or the
 * value type's own reader, and passes it to a setter of the component. PathOf takes no part in
 * that and works on the transform hierarchy alone.
 */
#include "fenwix/engine/ui/detail/UiDetail.h"

#include "fenwix/engine/TypeRegistry.h"
#include "fenwix/engine/ui/AdvancedText.h"
#include "fenwix/engine/ui/Button.h"
#include "fenwix/engine/ui/Graphic.h"
#include "fenwix/engine/ui/Image.h"
#include "fenwix/engine/ui/Slider.h"
#include "fenwix/engine/ui/Text.h"

namespace Engine::UI::Detail {

namespace {

template <class M>
M Read(const nlohmann::json& v, const FieldContext& ctx) {
    return Engine::Detail::ReadValue<M>(v, ctx);
}

} // namespace

std::string PathOf(const GameObject& object) {
    std::string path = object.Name();
    // Climbs from the parent to the root, putting each name in front: "Fill" under "Bar" under
    // "Canvas" gives "Canvas/Bar/Fill". A root object skips the loop and keeps its bare name.
    for (Ref<Transform> t = object.transform().Parent(); t; t = t->Parent()) {
        path = t->gameObject().Name() + "/" + path;
    }
    return path;
}

void RegisterTypes() {
    // Fields of a base are read for every type derived from it; the base itself cannot be made.
    TypeRegistry::Register<Graphic>()
        .Field("color", [](Graphic& g, const nlohmann::json& v, const FieldContext&) { g.SetColor(Color::Read(v)); })
        .Field("size", [](Graphic& g, const nlohmann::json& v, const FieldContext&) { g.SetSize(Vector2::ReadField(v)); });
    TypeRegistry::Register<Text>()
        .Field("text", [](Text& t, const nlohmann::json& v, const FieldContext& ctx) { t.SetText(Read<std::string>(v, ctx)); })
        .Field("fontSize", [](Text& t, const nlohmann::json& v, const FieldContext& ctx) { t.SetFontSize(Read<int>(v, ctx)); });
    // The font size is read as a float here, but as an int for Text.
    TypeRegistry::Register<AdvancedText>()
        .Field("text",
               [](AdvancedText& t, const nlohmann::json& v, const FieldContext& ctx) { t.SetText(Read<std::string>(v, ctx)); })
        .Field("fontSize",
               [](AdvancedText& t, const nlohmann::json& v, const FieldContext& ctx) { t.SetFontSize(Read<float>(v, ctx)); })
        .Field("richText",
               [](AdvancedText& t, const nlohmann::json& v, const FieldContext& ctx) { t.SetRichText(Read<bool>(v, ctx)); });
    // Sprites come from the content system, so an image's file data is its colour alone.
    TypeRegistry::Register<Image>();
    TypeRegistry::Register<Button>()
        .Field("interactable",
               [](Button& b, const nlohmann::json& v, const FieldContext& ctx) { b.SetInteractable(Read<bool>(v, ctx)); })
        .Field("size", [](Button& b, const nlohmann::json& v, const FieldContext&) { b.SetSize(Vector2::ReadField(v)); });
    // Slider derives from MonoBehaviour, not Graphic, so it inherits no "size" field and registers
    // its own. Loading "value" does not fire onValueChanged; the setter still clamps, so 1.5 is
    // stored as 1.
    TypeRegistry::Register<Slider>()
        .Field("value",
               [](Slider& s, const nlohmann::json& v, const FieldContext& ctx) { s.SetValueWithoutNotify(Read<float>(v, ctx)); })
        .Field("size", [](Slider& s, const nlohmann::json& v, const FieldContext&) { s.SetSize(Vector2::ReadField(v)); });
}

} // namespace Engine::UI::Detail
