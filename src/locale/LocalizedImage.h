// An ImageSpriteLoader whose sprite key is the text of a key in the locale table, so every
// language shows its own picture; it follows table loads while active. A key the table lacks
// (or an empty key) hides the image. Scene-file field: "key_" (besides the loader's).
//
//   auto flag = icon->AddComponent<Fenwix::Locale::LocalizedImage>();   // on an inactive object,
//   flag->Target = icon->GetComponent<Engine::UI::Image>();             // then activate it
//   flag->SetKey("FlagSprite");                                          // "flag_en" in en.json
#pragma once

#include "fenwix/Export.h"

#include "fenwix/core/Event.h"
#include "fenwix/locale/ImageSpriteLoader.h"

#include <string>

namespace Fenwix::Locale {

class FENWIX_API LocalizedImage : public ImageSpriteLoader {
    ENGINE_TYPE(LocalizedImage, ImageSpriteLoader, "Fenwix.Locale.LocalizedImage")

    ~LocalizedImage() override;

    const std::string& Key() const { return key_; }
    // Shows the new key's sprite (when a table is loaded); the same key again does nothing.
    void SetKey(std::string key);

protected:
    void OnEnable() override;
    void OnDisable() override;

private:
    friend struct LocalizedImageFields;
    void LocalizeIfReady();
    void Localize();

    std::string key_;
    EventToken subscription_;
};

} // namespace Fenwix::Locale
