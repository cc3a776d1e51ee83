/*
 * Looks up its key in the Localization table and passes the text found to the inherited loader as
 * the sprite key. Enabling subscribes to table loads and then applies a table that is already
 * there; disabling ends the subscription. SetKey applies a changed key at once if a table exists,
 * even while the component is disabled.
 */
#include "fenwix/locale/LocalizedImage.h"

#include "fenwix/base/Guard.h"
#include "fenwix/core/Extension.h"
#include "fenwix/core/Log.h"
#include "fenwix/engine/TypeRegistry.h"
#include "fenwix/locale/Localization.h"

#include <optional>
#include <utility>

namespace Fenwix::Locale {

LocalizedImage::~LocalizedImage() = default;

void LocalizedImage::SetKey(std::string key) {
    if (key == key_) {
        return;
    }
    key_ = std::move(key);
    LocalizeIfReady();
}

void LocalizedImage::OnEnable() {
    subscription_ = Localization::OnLocalize.Subscribe([this] {
        // One picture's trouble must not keep the table's other listeners from hearing it.
        Base::CallGuarded([this] { Localize(); }, [this](const std::string& error) {
            Log::Error("LocalizedImage " + Extension::GetFullPath(transform()) + " failed: " + error);
        });
    });
    // Catches up with loads that were raised before this subscription, including those missed
    // while disabled.
    LocalizeIfReady();
}

void LocalizedImage::OnDisable() {
    Localization::OnLocalize.Unsubscribe(subscription_);
    subscription_ = {};
}

void LocalizedImage::LocalizeIfReady() {
    // Unlike a text, the picture is left as it is until a table exists.
    if (Localization::Ready()) {
        Localize();
    }
}

void LocalizedImage::Localize() {
    std::optional<std::string> found;
    if (!key_.empty() && Localization::TryGet(key_, found) && found) {
        SetSpriteKey(std::move(*found));
    } else {
        // Once awake, the loader answers an empty key by releasing its load and hiding the image.
        SetSpriteKey(std::string());
    }
}

struct LocalizedImageFields {
    static void Key(LocalizedImage& c, const nlohmann::json& v, const Engine::FieldContext& ctx) {
        c.key_ = Engine::Detail::ReadValue<std::string>(v, ctx);
    }
};

ENGINE_REGISTER_TYPE(LocalizedImage, builder) {
    builder.Field("key_", &LocalizedImageFields::Key);
}

} // namespace Fenwix::Locale
