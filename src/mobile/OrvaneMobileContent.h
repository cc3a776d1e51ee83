// The Android build's view of AdManagerSettings: every property reads the settings anew. With
// the settings resource missing, the properties that read a field answer the empty text (and
// the advertising-unit JSON has null for every list).
#pragma once

#include "fenwix/Export.h"

#include <string>

namespace Fenwix {

class FENWIX_API OrvaneMobileContent {
public:
    OrvaneMobileContent() = delete;

    static std::string Channel() { return "GooglePlay"; }
    // The settings' channel, or "GooglePlay" when it is empty.
    static std::string umengChannel();
    static std::string Admob_appid();
    static std::string UmengAppid();
    static std::string PangleAppID();
    // The attribution SDK's developer key: build configuration, 22 letters and digits.
    static std::string APPSFLYER_DEV_KEY();
    static std::string FacebookAppid();
    static std::string FacebookDisplayName();
    static std::string FacebookClientToken() { return {}; }
    static std::string GameId();
    static std::string GameSecret();
    static std::string baseUrl() { return {}; }
    // The advertising-unit JSON, built (and written to the facade's debug log) on every read.
    static std::string AdJsonString();
    static int GameServiceOverTime() { return 0; }

    // Sets the developer key a build carries; the default is a placeholder of the right shape.
    static void SetAppsFlyerDevKey(std::string key);

private:
    friend class OrvaneMobileAndroid;
    static std::string AppsFlyerAppid() { return "GooglePlay"; }
};

// The facade's version (of the ads, purchase and event SDK bridge).
struct FENWIX_API OrvaneMobVersion {
    static const std::string Ad_Version;
};

// The services facade's version.
struct FENWIX_API OrvaneMobServicesVersion {
    static const std::string Ad_Version;
};

} // namespace Fenwix
