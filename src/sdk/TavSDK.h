// The publisher's Android SDK reached through the engine's Java bridge: TavSDK (start-up,
// account, payment, reports), AdManager (its ad centre) and AppConfig (its configuration).
// Nothing here reads an answer: codes and texts go unchanged to the caller's callback, on the
// Java thread that delivered them (SdkFuc moves them to the main loop).
//
//   Fenwix::TavSDK::Init([](int32_t code, std::string text) { ... });
//   Fenwix::TavSDK::Login(callback);
//   Fenwix::AdManager::Init();   // once the SDK has answered its start-up
//
// Before TavSDK::Init every TavSDK call but GetSdkConfig and HasGameExit does nothing (no
// Java call, no answer); HasGameExit is then an InvalidOperationException. Ad calls before
// the ad centre is there (or when "getInstance" gave none) are a NullObjectError. Errors of
// the bridge (class or method missing, a Java exception) reach the caller as they are.
#pragma once

#include "fenwix/Export.h"

#include "fenwix/sdk/TavRecords.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace Fenwix {

// A result callback: the SDK's code and text. May be empty.
using ResultCallback = std::function<void(int32_t code, std::string text)>;

class FENWIX_API TavSDK {
public:
    TavSDK() = delete;
    static constexpr const char* kClassName = "com.vrd.tavbase.TavSDK";

    // The engine's Java player class, whose static "currentActivity" is the running activity.
    static constexpr const char* kDefaultPlayerClass = "com.fenwix.engine.GamePlayer";
    static void SetPlayerClass(std::string name);
    static std::string PlayerClass();

    static void Init(ResultCallback action);
    static void Login(ResultCallback action);
    static void SetLogoutEvent(ResultCallback action);
    static void Logout();
    // The order is written as it is now; later changes do not reach Java.
    static void Pay(const OrderInfo& orderInfo, ResultCallback action);
    static void SubmitInfo(const RoleInfo& roleInfo);
    // Needs no Init: takes the activity and the class anew on every call. Java's null is "".
    static std::string GetSdkConfig();
    static void ActionReport(std::string_view eventName, int32_t eventType, int32_t eventValue);
    static bool HasGameExit();

    // Test support: back to the state before Init, player class back to its default.
    static void ResetForTests();
};

class FENWIX_API AdManager {
public:
    AdManager() = delete;
    static constexpr const char* kClassName = "com.vrd.tavbase.IAdCenter";

    // Fetches the ad centre ("getInstance") and starts it; again on every call.
    static void Init();
    static void OpenRewardVideoAd(std::string_view cpOrderID, std::string_view suid, std::string_view type,
                                  ResultCallback action);
    static void OpenRewardVideoAd(std::string_view adId, ResultCallback action);
    static void OpenInterstitialAd(std::string_view adId, ResultCallback action);
    static void OpenBannerAd(std::string_view adId, bool isBottom, ResultCallback action);
    static void CloseBannerAd();

    // Whether "getInstance" gave an ad centre at the last Init.
    static bool HasAdCenter();
    static void ResetForTests();
};

class FENWIX_API AppConfig {
public:
    AppConfig() = delete;
    static constexpr const char* kClassName = "com.vrd.tavbase.AppConfig";
    // The SDK's configuration value for `key`; Java's null is "".
    static std::string GetValue(std::string_view key);
};

} // namespace Fenwix
