// The publisher SDK as the bridge's recording stand-in knows it: the classes TavSDK, AdManager
// and AppConfig reach, answering and logging like the desktop Java stand-ins (java/com/vrd/
// tavbase, controlled by com.fenwix.standin.TavStandIn), so the same game code and tests run
// on either back end.
//
//   auto java = Engine::Java::StandInBackend::Create();
//   Fenwix::TavStandIn sdk(java);          // scripts `java`
//   Engine::Java::Bridge::Use(java);
//   sdk.SetAnswer("Login", 0, "{\"uid\":\"7\"}");
//   ... Fenwix::TavSDK::Login(cb) ...      // answered on a thread of its own
//   sdk.TakeLog();                         // "Login(activity,cb)"
//
// Log lines: "Method(arg,...)" with the activity as "activity", a callback as "cb", a null as
// "null", an int as "int:3", a boolean as "boolean:true" and a text as it is. The ad centre's
// own "Init" is logged as "AdInit". Unscripted answers are code 0 and "<Method> ok".
#pragma once

#include "fenwix/Export.h"

#include "fenwix/engine/java/StandInBackend.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace Fenwix {

class FENWIX_API TavStandIn {
public:
    static constexpr const char* kActivityClass = "android.app.Activity";

    explicit TavStandIn(const std::shared_ptr<Engine::Java::StandInBackend>& java);
    // Waits for answers still under way.
    ~TavStandIn();
    TavStandIn(const TavStandIn&) = delete;
    TavStandIn& operator=(const TavStandIn&) = delete;

    // How long each answer thread waits before it answers.
    void SetDelay(std::chrono::milliseconds delay);
    // Later calls of `method` answer `count` times with this code and text.
    void SetAnswer(const std::string& method, int32_t code, std::string text, int count = 1);
    // `method` throws java.lang.IllegalStateException(message); none: it works again.
    void SetFailure(const std::string& method, std::optional<std::string> message);
    // What "GetSdkConfig" returns (default "GetSdkConfig text").
    void SetText(const std::string& method, std::string text);
    // AppConfig's value for `key` (unknown keys give Java's null).
    void SetValue(const std::string& key, std::string value);
    // Whether "getInstance" gives an ad centre (default yes).
    void SetAdCenter(bool present);
    void SetExitAnswer(bool answer);
    // A logout notice from the SDK's side, through the callback SetLogoutEvent gave.
    void NotifyLogout();

    // The calls since the last take, one per line.
    std::string TakeLog();
    // Answers whose callback has returned.
    int Delivered() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace Fenwix
