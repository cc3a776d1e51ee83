/*
 * Keeps at most one sprite load current for an image and shows its result. A key set before Awake
 * is only stored; Awake replays it through SetSpriteKey, which releases the previous load and
 * starts one either by key or through SpriteReference. Both routes end in Completed, and Release
 * detaches the handler from whichever was used.
 */
#include "fenwix/locale/ImageSpriteLoader.h"

#include "fenwix/core/Extension.h"
#include "fenwix/core/Log.h"
#include "fenwix/engine/TypeRegistry.h"

#include <memory>
#include <utility>

namespace Fenwix {

ImageSpriteLoader::~ImageSpriteLoader() = default;

void ImageSpriteLoader::Awake() {
    // Set before the replay below, or SetSpriteKey would merely store the key again.
    hasAwaked_ = true;
    if (!spriteKey_.empty()) {
        // Cleared first, or the editor's key would compare equal and never load.
        std::string key = std::move(spriteKey_);
        spriteKey_.clear();
        SetSpriteKey(std::move(key));
    }
}

void ImageSpriteLoader::OnDestroy() { Release(false); }

void ImageSpriteLoader::SetSpriteKey(std::string key) {
    if (!hasAwaked_) {
        spriteKey_ = std::move(key);
        return;
    }
    if (key.empty()) {
        Release(true);
        spriteKey_ = std::move(key);
        return;
    }
    if (key == spriteKey_) {
        return;
    }
    Release(false);
    // Assigned after Release, which clears it, and before the load starts, so that Completed can
    // name the key in its error.
    spriteKey_ = key;
    auto handler = [this](Engine::ContentOperationBase& op) { Completed(op); };
    // "atlas[left]" is loaded by itself even with a reference set, while "left" with a reference
    // becomes a sub-object name.
    if (!SpriteReference.RuntimeKeyIsValid() || key.ends_with("]")) {
        handle_ = Engine::Content::LoadSpriteAsync(key);
        handleSubscription_ = handle_->Subscribe(handler);
    } else {
        SpriteReference.SetSubObjectName(key);
        auto load = SpriteReference.LoadSpriteAsync();
        referenceSubscription_ = load->Subscribe(handler);
    }
}

void ImageSpriteLoader::Completed(Engine::ContentOperationBase& op) {
    if (op.Succeeded()) {
        if (auto* target = Target.Get()) {
            // The cast relies on both routes in SetSpriteKey subscribing this handler to sprite
            // loads only.
            auto& load = static_cast<Engine::ContentOperation<Engine::Sprite>&>(op);
            target->SetSprite(std::make_shared<const Engine::Sprite>(load.Result()));
            target->SetEnabled(true);
        }
        return;
    }
    Log::Error(Extension::GetFullPath(transform()) + " load sprite " + spriteKey_ + " fail");
}

void ImageSpriteLoader::Release(bool hide) {
    if (SpriteReference.IsValid()) {
        // Detached before the asset is released, since the handler captures this and must not run
        // for an abandoned load.
        SpriteReference.OperationHandle()->Unsubscribe(referenceSubscription_);
        SpriteReference.ReleaseAsset();
    }
    referenceSubscription_ = 0;
    if (handle_ && handle_->IsValid()) {
        handle_->Unsubscribe(handleSubscription_);
        Engine::Content::Release(handle_);
    }
    handle_.reset();
    handleSubscription_ = 0;
    spriteKey_.clear();
    if (hide) {
        if (auto* target = Target.Get()) {
            target->SetSprite(nullptr);
            target->SetEnabled(false);
        }
    }
}

struct ImageSpriteLoaderFields {
    static void SpriteReference(ImageSpriteLoader& c, const nlohmann::json& v, const Engine::FieldContext&) {
        c.SpriteReference = v.is_null() ? Engine::AssetReference() : Engine::AssetReference::FromJson(v);
    }
    static void SpriteKey(ImageSpriteLoader& c, const nlohmann::json& v, const Engine::FieldContext& ctx) {
        // Stores the key without loading anything; Awake starts the load from it.
        c.spriteKey_ = Engine::Detail::ReadValue<std::string>(v, ctx);
    }
};

ENGINE_REGISTER_TYPE(ImageSpriteLoader, builder) {
    builder.Field("Target", &ImageSpriteLoader::Target)
        .Field("SpriteReference", &ImageSpriteLoaderFields::SpriteReference)
        .Field("spriteKey_", &ImageSpriteLoaderFields::SpriteKey);
}

} // namespace Fenwix
