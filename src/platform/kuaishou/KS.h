// The Kuaishou mini-game SDK's static interface `KS`, as the shell calls it. Our own stand-in,
// not the vendor's: it answers the way the SDK does (callbacks on the main loop, a frame or more
// after the call), and tests and the desktop player script what it answers (KS::StandIn below,
// docs/MINIGAME.md).
//
//   KS::Login([](const KS::KSLoginResult& r) { send(r.code); },
//             [](int code, const std::string& msg) { fail(code, msg); });
//   std::string options = KS::GetLaunchOption();   // {"query":{...}}, at once
//
// Every call is for the main thread; a callback runs in phase 2 of a later frame of the current
// player (Player::RunOnMainThread). Without a player the call is logged and nothing answers.
#pragma once

#include "fenwix/Export.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace KS {

struct KSLoginResult {
    std::string code;  // one-time login code, for the game server to exchange
};

struct KSPayParam {
    int32_t buy_quantity = 0;
    std::string currency_type;
    std::string extension;
    std::string os;
    std::string third_party_trade_no;
    std::string zone_id;
    std::string sign;
};

struct KSPayResult {
    std::string orderID;            // the platform's order
    std::string thirdPartyTradeNo;  // the game server's order it paid
};

struct KSAddShortcutResult {
    int32_t code = 0;
    std::string msg;
};

struct KSAddCommonUseResult {
    int32_t code = 0;
    std::string msg;
};

using ErrorCallback = std::function<void(int32_t code, const std::string& message)>;

// Exactly one of the two callbacks is called for each call.
FENWIX_API void Login(std::function<void(const KSLoginResult&)> onSuccess, ErrorCallback onError);
// The launch options as JSON text, at once; its member "query" holds the parameters the game
// was opened with.
FENWIX_API std::string GetLaunchOption();
// Appends a line to the SDK's log (shown on the console as "[KS] " + text).
FENWIX_API void Log(const std::string& text);
// The success callback gets none when the platform confirmed the payment without details.
FENWIX_API void RequestPayment(const KSPayParam& param,
                               std::function<void(const std::optional<KSPayResult>&)> onSuccess,
                               ErrorCallback onError);
FENWIX_API void AddShortcut(std::function<void(const KSAddShortcutResult&)> onSuccess, ErrorCallback onError);
FENWIX_API void addCommonUse(std::function<void(const KSAddCommonUseResult&)> onSuccess, ErrorCallback onError);

// What the stand-in answers, and what it was asked. Main thread, like the calls.
namespace StandIn {

// One scripted outcome: success, or failure with the SDK's code and message.
struct Outcome {
    bool ok = true;
    int32_t code = 0;
    std::string message;

    static Outcome Success() { return {}; }
    static Outcome Failure(int32_t code, std::string message) { return {false, code, std::move(message)}; }
};

// Outcomes of the next calls, in order; when none is queued a call succeeds.
FENWIX_API void QueueLogin(Outcome outcome);
FENWIX_API void QueuePayment(Outcome outcome);
FENWIX_API void QueueShortcut(Outcome outcome);
FENWIX_API void QueueCommonUse(Outcome outcome);

// Login code of the next successful logins; empty (the default): a fresh random code each time.
FENWIX_API void SetLoginCode(std::string code);
// Text GetLaunchOption returns; default {"query":{}}.
FENWIX_API void SetLaunchOption(std::string text);
// Frames between a call and its callback, at least 1 (the default).
FENWIX_API void SetAnswerDelayFrames(int frames);
// Whether a successful payment's callback carries its result (default true).
FENWIX_API void SetPaymentResultGiven(bool given);

// Takes a script as JSON: {"loginCode": "...", "launchOption": "...", "answerDelayFrames": 2,
// "paymentResultGiven": false, "login": [{"ok": false, "code": 40001, "message": "..."}],
// "payment": [...], "shortcut": [...], "commonUse": [...]}. Members left out keep their
// value. Throws std::invalid_argument for text that is not such an object. The first call of
// the SDK also reads the script named by the environment variable FENWIX_KS_SCRIPT (a file),
// so the desktop player can be scripted without code.
FENWIX_API void Configure(const std::string& json);

// What the SDK was asked, for tests and the desktop player's report.
FENWIX_API std::vector<std::string> LogLines();
FENWIX_API std::vector<KSPayParam> Payments();
FENWIX_API int LoginCalls();
// Calls whose callback has not run yet.
FENWIX_API int PendingAnswers();

// Back to the defaults, forgetting what was asked. Answers still pending are dropped.
FENWIX_API void Reset();

} // namespace StandIn

} // namespace KS
