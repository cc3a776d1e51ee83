// The engine's second UI text kind: the text of the advanced text renderer, with rich markup
// ("<color=red>", "<b>", "<size=40>"...) and fractional font sizes. A distinct component from
// Text, so code that drives either looks for each kind by name. Headless, it only keeps what
// it was given. Scene-file fields: "text", "color", "fontSize", "richText".
#pragma once

#include "fenwix/Export.h"

#include "fenwix/engine/ui/Graphic.h"

#include <string>

namespace Engine::UI {

class FENWIX_API AdvancedText : public Graphic {
    ENGINE_TYPE(AdvancedText, Graphic, "Engine.UI.AdvancedText")

    static constexpr float kDefaultFontSize = 36.0f;

    ~AdvancedText() override;

    // Lower-case: the name matches Text's.
    const std::string& text() const { return text_; }
    void SetText(std::string text);

    float FontSize() const { return fontSize_; }
    void SetFontSize(float size) { fontSize_ = size; }

    // Whether markup is read as markup (true) or shown as it stands.
    bool RichText() const { return richText_; }
    void SetRichText(bool rich) { richText_ = rich; }

private:
    std::string text_;
    float fontSize_ = kDefaultFontSize;
    bool richText_ = true;
};

} // namespace Engine::UI
