// The basic UI text: a text, its colour and font size. Markup such as "<color=red>...</color>"
// stays in the text as given; a player that draws reads it, the headless player only keeps it.
// Scene-file fields: "text", "color", "fontSize".
#pragma once

#include "fenwix/Export.h"

#include "fenwix/engine/ui/Graphic.h"

#include <string>

namespace Engine::UI {

class FENWIX_API Text : public Graphic {
    ENGINE_TYPE(Text, Graphic, "Engine.UI.Text")

    static constexpr int kDefaultFontSize = 14;

    ~Text() override;

    // Lower-case: the type name is taken.
    const std::string& text() const { return text_; }
    void SetText(std::string text);

    int FontSize() const { return fontSize_; }
    void SetFontSize(int size) { fontSize_ = size; }

private:
    std::string text_;
    int fontSize_ = kDefaultFontSize;
};

} // namespace Engine::UI
