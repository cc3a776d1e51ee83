// What the mobile tests share: a player carrying the settings resource, the SDK's classes as
// the recording back end knows them, and a reset of the facade's process-wide state.
#pragma once

#include "AndroidCallTable.h"

#include "support/TestPlayer.h"

#include "fenwix/engine/java/StandInBackend.h"
#include "fenwix/mobile/OrvaneMobileAndroid.h"

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>

namespace MobileTest {

// The SDK's classes on the recording back end: every method of the call tables, answering
// null unless scripted here, and the player class with its activity.
inline std::shared_ptr<Engine::Java::StandInBackend> MakeSdkStandIn() {
    using namespace Engine::Java;
    auto java = StandInBackend::Create();
    std::set<std::tuple<Kind, std::string, std::string>> seen;
    const auto define = [&](const std::vector<OperationCase>& cases) {
        for (const auto& c : cases) {
            for (const auto& call : c.calls) {
                if (!seen.insert({call.kind, call.cls, call.member}).second) continue;
                if (call.kind == Kind::Static) {
                    java->OnStatic(call.cls, call.member, [](auto) { return Value(); });
                } else if (call.kind == Kind::Instance) {
                    java->OnMethod(call.cls, call.member, [](const Object&, auto) { return Value(); });
                } else {
                    java->DefineClass(call.cls);
                }
            }
        }
    };
    // Scripted answers first: a later script of the same method would take its place.
    std::weak_ptr<StandInBackend> weak = java;
    for (const char* cls : {kAdManager, kGames}) {
        java->OnStatic(cls, "getInstance", [weak, cls](auto) {
            auto self = weak.lock();
            return self ? Value(self->MakeObject(cls)) : Value();
        });
    }
    java->OnMethod(kAdManager, "hasRewardedVideo", [](const Object&, auto args) { return Value(args.empty() || args[0].AsString() != ""); });
    java->OnStatic(kGames, "isGooglePlayServicesAvailable", [](auto) { return Value(2); });
    java->OnStatic(kPhoneUtils, "getNetworkType", [](auto) { return Value("WIFI"); });
    java->OnStatic(kPhoneUtils, "getMd5Id", [](auto) { return Value("0123456789abcdef0123456789abcdef"); });
    java->OnStatic(kPhoneUtils, "getLanguage", [](auto) { return Value("en"); });
    java->OnStatic(kPhoneUtils, "hasNotchScreen", [](auto) { return Value(true); });
    java->OnStatic(kPhoneUtils, "getSDKVersionName", [](auto) { return Value("13"); });
    java->OnStatic(kPhoneUtils, "getSimOperatorByMnc", [](auto) { return Value("standin-carrier"); });
    java->OnStatic(kPhoneUtils, "getModel", [](auto) { return Value("standin-phone"); });
    for (const auto& scripted : std::vector<std::tuple<Kind, std::string, std::string>>{
             {Kind::Static, kAdManager, "getInstance"}, {Kind::Static, kGames, "getInstance"},
             {Kind::Instance, kAdManager, "hasRewardedVideo"}, {Kind::Static, kGames, "isGooglePlayServicesAvailable"},
             {Kind::Static, kPhoneUtils, "getNetworkType"}, {Kind::Static, kPhoneUtils, "getMd5Id"},
             {Kind::Static, kPhoneUtils, "getLanguage"}, {Kind::Static, kPhoneUtils, "hasNotchScreen"},
             {Kind::Static, kPhoneUtils, "getSDKVersionName"}, {Kind::Static, kPhoneUtils, "getSimOperatorByMnc"},
             {Kind::Static, kPhoneUtils, "getModel"}}) {
        seen.insert(scripted);
    }
    define(AndroidOperationCases());
    define(UtilsOperationCases());
    java->PutStatic(kStandInPlayer, "currentActivity", java->MakeObject(kStandInActivity));
    return java;
}

// Puts back what a test changes of the facade's class-level state.
struct FacadeStateGuard {
    std::string playerClass = Fenwix::OrvaneMobileAndroid::PlayerClass();
    FacadeStateGuard() { Fenwix::OrvaneMobileAndroid::SetPlayerClass(kStandInPlayer); }
    ~FacadeStateGuard() {
        Fenwix::OrvaneMobileAndroid::SetPlayerClass(playerClass);
        Fenwix::OrvaneMobileBase::isDebug = false;
        Engine::Java::Bridge::Use(nullptr);
    }
};

// A player whose game folder has the settings resource.
inline std::unique_ptr<Engine::TestPlayer> PlayerWithSettings(const char* resource = kSettingsResource) {
    auto player = std::make_unique<Engine::TestPlayer>();
    player->WriteFile("resources/AdManagerSettings.json", resource);
    return player;
}

} // namespace MobileTest
