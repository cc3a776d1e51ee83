/*
 * Makes the ad settings object readable through one shared reference and teaches the type registry
 * how its fields are filled from JSON. The first read instantiates the resource, takes the
 * settings component from its root object and keeps that object across scene loads; later reads
 * return the same reference. The field setters built by Optional and OptionalIds run while the
 * resource's values are read, and decide what a null does to a member.
 */
#include "fenwix/mobile/AdManagerSettings.h"

#include "fenwix/engine/Console.h"
#include "fenwix/engine/Player.h"
#include "fenwix/engine/Resources.h"
#include "fenwix/engine/TypeRegistry.h"

namespace Fenwix {

namespace {
// Used for both the existence check and the load, so the two cannot name different resources.
constexpr const char* kResource = "AdManagerSettings";

// A null in the resource is the same as leaving the field out.
template <class M>
auto Optional(M AdManagerSettings::*member) {
    // The member's default survives a null: iOSFacebookDisplayname stays "ios" and umengChannel
    // stays "GooglePlay".
    return [member](AdManagerSettings& s, const nlohmann::json& v, const Engine::FieldContext& ctx) {
        if (!v.is_null()) s.*member = Engine::Detail::ReadValue<M>(v, ctx);
    };
}

// For id lists, where M is the optional list type. A null and an empty array stay different: null
// gives no list, [] gives a list that is present with nothing in it.
template <class M>
auto OptionalIds(M AdManagerSettings::*member) {
    return [member](AdManagerSettings& s, const nlohmann::json& v, const Engine::FieldContext& ctx) {
        s.*member = v.is_null() ? M() : M(Engine::Detail::ReadValue<std::vector<std::string>>(v, ctx));
    };
}
} // namespace

// A Ref, so a settings object that went with its player reads as not loaded.
Engine::Ref<AdManagerSettings> AdManagerSettings::instance_;

Engine::Ref<AdManagerSettings> AdManagerSettings::Instance() {
    // The reference also tests false once its object is destroyed, so the next read loads a fresh
    // one.
    if (instance_) return instance_;
    Engine::Console::Log("LoadAdManagerSetting....");
    // Checked first, so a missing resource is quiet, as a missing one is on every later read.
    if (Engine::Player::Current() && Engine::Resources::Exists(kResource)) {
        if (auto object = Engine::Resources::Instantiate(kResource)) {
            // Stored before it is tested. When the component is missing this leaves the reference
            // null, so the next read tries the load again.
            instance_ = object->GetComponent<AdManagerSettings>();
            if (instance_) {
                Engine::DontDestroyOnLoad(object);
            } else {
                Engine::Console::LogError("AdManagerSettings: the resource's object has no AdManagerSettings");
                // Without this, each further read would leave another useless object behind, since
                // a failed load is repeated.
                Engine::Destroy(object);
            }
        }
    }
    Engine::Console::Log("LoadAdManagerSetting.... finish");
    if (!instance_) return nullptr;
    Engine::Console::Log("AdManagerSettings Loaded");
    return instance_;
}

// The names are the JSON keys of the resource, so renaming one breaks existing resources even when
// the member keeps its name. RepeatTime is bound straight to its member, without the null handling
// of the two helpers.
ENGINE_REGISTER_TYPE(AdManagerSettings, t) {
    using S = AdManagerSettings;
    t.Field("iOSBannerID", OptionalIds(&S::iOSBannerID))
        .Field("iOSInterstitialID", OptionalIds(&S::iOSInterstitialID))
        .Field("iOSVideoID", OptionalIds(&S::iOSVideoID))
        .Field("iOSOpenID", OptionalIds(&S::iOSOpenID))
        .Field("iOSRewardedInterstitialID", OptionalIds(&S::iOSRewardedInterstitialID))
        .Field("AndroidBannerID", OptionalIds(&S::AndroidBannerID))
        .Field("AndroidInterstitialID", OptionalIds(&S::AndroidInterstitialID))
        .Field("AndroidVideoID", OptionalIds(&S::AndroidVideoID))
        .Field("AndroidOpenID", OptionalIds(&S::AndroidOpenID))
        .Field("AndroidRewardedInterstitialID", OptionalIds(&S::AndroidRewardedInterstitialID))
        .Field("RepeatTime", &S::RepeatTime);
    // Plain text fields share one loop over name and member pointer. The list's type is written
    // out because nested braces alone give the compiler nothing to deduce. A new text member needs
    // an entry here to be read from the resource.
    for (auto [name, member] : std::initializer_list<std::pair<const char*, std::string S::*>>{
             {"iOSAdmobId", &S::iOSAdmobId},
             {"AppleID", &S::AppleID},
             {"iOSUmengAppid", &S::iOSUmengAppid},
             {"iOSPangleAppID", &S::iOSPangleAppID},
             {"iOSFacebookID", &S::iOSFacebookID},
             {"iOSFacebookDisplayname", &S::iOSFacebookDisplayname},
             {"iOSFacebookClientToken", &S::iOSFacebookClientToken},
             {"iOSGameId", &S::iOSGameId},
             {"iOSGameSecret", &S::iOSGameSecret},
             {"AndroidAdmobId", &S::AndroidAdmobId},
             {"AndroidUmengAppid", &S::AndroidUmengAppid},
             {"AndroidPangleAppID", &S::AndroidPangleAppID},
             {"AndroidFacebookID", &S::AndroidFacebookID},
             {"AndroidFacebookClientToken", &S::AndroidFacebookClientToken},
             {"AndroidFacebookDisplayname", &S::AndroidFacebookDisplayname},
             {"AndroidGameId", &S::AndroidGameId},
             {"AndroidGameSecret", &S::AndroidGameSecret},
             {"GoogleGamesAppID", &S::GoogleGamesAppID},
             {"umengChannel", &S::umengChannel},
         }) {
        // The setter keeps its own copy of the member pointer, so it stays valid after the loop's
        // table is gone.
        t.Field(name, Optional(member));
    }
}

} // namespace Fenwix
