/*
 * Answers configuration questions from the settings resource, which is looked up on each call, so
 * no copy of a field is kept here. The text properties go through Read, while AdJsonString packs
 * five id lists into one JSON object. The developer key is the exception: it lives in process
 * memory behind a mutex and changes through SetAppsFlyerDevKey.
 */
#include "fenwix/mobile/OrvaneMobileContent.h"

#include "fenwix/mobile/AdManagerSettings.h"
#include "fenwix/mobile/CompactJson.h"
#include "fenwix/mobile/OrvaneMobileBase.h"

#include <mutex>

namespace Fenwix {

namespace {

std::mutex keyMutex;
// Hands out a reference to the stored key, so a caller must hold keyMutex for as long as it uses
// the result.
std::string& DevKey() {
    static std::string key = "FenwixDevKeyNotSet0000";
    return key;
}

// The pointer to member lets one null check serve every text property; the field is copied out
// while the settings handle is still held.
std::string Read(std::string AdManagerSettings::*field) {
    auto settings = AdManagerSettings::Instance();
    return settings ? (*settings).*field : std::string();
}

} // namespace

const std::string OrvaneMobVersion::Ad_Version = "2.8.0.0";
const std::string OrvaneMobServicesVersion::Ad_Version = "1.6.0";

std::string OrvaneMobileContent::umengChannel() {
    std::string channel = Read(&AdManagerSettings::umengChannel);
    return channel.empty() ? "GooglePlay" : channel;
}

std::string OrvaneMobileContent::Admob_appid() { return Read(&AdManagerSettings::AndroidAdmobId); }
std::string OrvaneMobileContent::UmengAppid() { return Read(&AdManagerSettings::AndroidUmengAppid); }
std::string OrvaneMobileContent::PangleAppID() { return Read(&AdManagerSettings::AndroidPangleAppID); }
std::string OrvaneMobileContent::FacebookAppid() { return Read(&AdManagerSettings::AndroidFacebookID); }
std::string OrvaneMobileContent::FacebookDisplayName() { return Read(&AdManagerSettings::AndroidFacebookDisplayname); }
std::string OrvaneMobileContent::GameId() { return Read(&AdManagerSettings::AndroidGameId); }
std::string OrvaneMobileContent::GameSecret() { return Read(&AdManagerSettings::AndroidGameSecret); }

std::string OrvaneMobileContent::APPSFLYER_DEV_KEY() {
    // The lock lasts until the return value has been copied, so a concurrent set cannot change the
    // text midway.
    std::lock_guard<std::mutex> lock(keyMutex);
    return DevKey();
}

void OrvaneMobileContent::SetAppsFlyerDevKey(std::string key) {
    std::lock_guard<std::mutex> lock(keyMutex);
    DevKey() = std::move(key);
}

std::string OrvaneMobileContent::AdJsonString() {
    auto settings = AdManagerSettings::Instance();
    // One settings handle serves all five lists. Without settings, Array receives a
    // default-constructed list and nothing null is dereferenced.
    const auto ids = [&](AdManagerSettings::Ids AdManagerSettings::*field) {
        return CompactJson::Array(settings ? (*settings).*field : AdManagerSettings::Ids());
    };
    // The SDK reads these keys as spelled, "rewardedInterstitiaIds" among them.
    std::string json = "{\"bannerIds\":" + ids(&AdManagerSettings::AndroidBannerID) +
                       ",\"interstIds\":" + ids(&AdManagerSettings::AndroidInterstitialID) +
                       ",\"videoIds\":" + ids(&AdManagerSettings::AndroidVideoID) +
                       ",\"rewardedInterstitiaIds\":" + ids(&AdManagerSettings::AndroidRewardedInterstitialID) +
                       ",\"openIds\":" + ids(&AdManagerSettings::AndroidOpenID) + "}";
    OrvaneMobileBase::OrvaneLog("json字符串的值" + json);
    return json;
}

} // namespace Fenwix
