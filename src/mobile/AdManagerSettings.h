// The mobile SDK's build configuration: every advertising unit id and the app ids of the
// outside services. It is the engine resource "AdManagerSettings" (a template whose root object
// carries this component; a game ships it as resources/AdManagerSettings.json), loaded on the
// first read and kept across scene loads for the rest of the player's life.
#pragma once

#include "fenwix/Export.h"

#include "fenwix/engine/GameObject.h"

#include <optional>
#include <string>
#include <vector>

namespace Fenwix {

class FENWIX_API AdManagerSettings final : public Engine::Component {
    ENGINE_TYPE(AdManagerSettings, Engine::Component, "Fenwix.AdManagerSettings")

    using Ids = std::optional<std::vector<std::string>>;  // none: the resource does not set it

    // The settings, loading the resource when none is loaded yet; null when the resource is
    // missing (the next read tries again). Main thread.
    static Engine::Ref<AdManagerSettings> Instance();

    Ids iOSBannerID;
    Ids iOSInterstitialID;
    Ids iOSVideoID;
    Ids iOSOpenID;
    Ids iOSRewardedInterstitialID;
    Ids AndroidBannerID;
    Ids AndroidInterstitialID;
    Ids AndroidVideoID;
    Ids AndroidOpenID;
    Ids AndroidRewardedInterstitialID;
    int RepeatTime = 120;
    // Texts the resource leaves out read empty. The secrets among them are never logged.
    std::string iOSAdmobId;
    std::string AppleID;
    std::string iOSUmengAppid;
    std::string iOSPangleAppID;
    std::string iOSFacebookID;
    std::string iOSFacebookDisplayname = "ios";
    std::string iOSFacebookClientToken;
    std::string iOSGameId;
    std::string iOSGameSecret;
    std::string AndroidAdmobId;
    std::string AndroidUmengAppid;
    std::string AndroidPangleAppID;
    std::string AndroidFacebookID;
    std::string AndroidFacebookClientToken;
    std::string AndroidFacebookDisplayname = "Android";
    std::string AndroidGameId;
    std::string AndroidGameSecret;
    std::string GoogleGamesAppID;
    std::string umengChannel = "GooglePlay";

private:
    static Engine::Ref<AdManagerSettings> instance_;
};

} // namespace Fenwix
