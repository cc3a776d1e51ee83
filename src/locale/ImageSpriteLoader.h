// Loads a sprite from the content system by key and shows it in an image, releasing the load
// before the next one starts. Scene-file fields: "Target" ({"ref": id} of an Engine.UI.Image),
// "SpriteReference" (a key, or {"key", "subObject"}; may be absent) and "spriteKey_" (loaded
// when the component is created).
//
//   auto loader = icon->AddComponent<Fenwix::ImageSpriteLoader>();
//   loader->Target = icon->GetComponent<Engine::UI::Image>();
//   loader->SetSpriteKey("hero");           // shown once the load completes
//
// A key is loaded by itself when SpriteReference holds no asset or the key ends in "]"
// ("atlas[left]"); otherwise it names a sprite inside the referenced asset. While a new key
// loads the image keeps its sprite; an empty key hides it. A failed load is logged as
// "<path> load sprite <key> fail" and the image keeps what it showed. Main thread only.
#pragma once

#include "fenwix/Export.h"

#include "fenwix/engine/GameObject.h"
#include "fenwix/engine/content/Content.h"
#include "fenwix/engine/ui/Image.h"

#include <string>

namespace Fenwix {

class FENWIX_API ImageSpriteLoader : public Engine::MonoBehaviour {
    ENGINE_TYPE(ImageSpriteLoader, Engine::MonoBehaviour, "Fenwix.ImageSpriteLoader")

    ~ImageSpriteLoader() override;

    // The image that shows the sprite.
    Engine::Ref<Engine::UI::Image> Target;
    // An asset whose sprites plain keys name; empty for none.
    Engine::AssetReference SpriteReference;

    const std::string& SpriteKey() const { return spriteKey_; }
    // Before the component is created only stored. The same key again does nothing; an empty
    // key releases the load and hides Target; another key releases the load (Target keeps its
    // sprite) and starts the new one.
    void SetSpriteKey(std::string key);

    // The load started by key (null when none, or when the load goes through SpriteReference).
    const Engine::ContentHandle<Engine::Sprite>& Handle() const { return handle_; }

protected:
    void Awake() override;
    void OnDestroy() override;

private:
    friend struct ImageSpriteLoaderFields;
    void Completed(Engine::ContentOperationBase& op);
    void Release(bool hide);

    Engine::ContentHandle<Engine::Sprite> handle_;
    bool hasAwaked_ = false;
    std::string spriteKey_;
    // The completion handler's id on handle_ and on SpriteReference's load, to detach it.
    int handleSubscription_ = 0;
    int referenceSubscription_ = 0;
};

} // namespace Fenwix
