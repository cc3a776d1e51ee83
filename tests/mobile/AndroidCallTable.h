// Every operation of the facade's Android bridge with the Java calls it must make: class,
// method and arguments as the SDK receives them. Shared by the recording back end's tests and
// the JVM's, so both check the one table.
#pragma once

#include "fenwix/engine/java/StandInBackend.h"
#include "fenwix/mobile/OrvaneMobileAndroid.h"
#include "fenwix/mobile/OrvaneMobileUtils.h"

#include <functional>
#include <string>
#include <vector>

namespace MobileTest {

using Engine::Java::Box;
using Engine::Java::Value;
using Kind = Engine::Java::StandInBackend::Call::Kind;
using Android = Fenwix::OrvaneMobileAndroid;

// One argument: the running activity, or a value.
struct Arg {
    // When set, value is just the default Value and does not count: the activity is an object of
    // the running process and cannot be written down in a table.
    bool activity = false;
    Value value;
    // Both constructors are implicit, so a row can mix boxed values, literals and the activity in
    // one braced list.
    Arg(Value v) : value(std::move(v)) {}
    // Copies the characters into a std::string, so a pointer such as devKey.c_str() need not
    // outlive the row. It must not be null. The overload is needed because a literal would
    // otherwise take two user-defined conversions, which C++ does not chain implicitly.
    Arg(const char* v) : value(std::string(v)) {}
    static Arg Activity() {
        Arg a{Value()};
        a.activity = true;
        return a;
    }
};

// One call as the Java side should receive it. The arguments stand in the order of the Java
// method, which can differ from that of the facade method: _Pay(1.5, 3, 20.0) reaches pay as 1.5,
// 20.0, 3.
struct JavaCall {
    Kind kind;
    std::string cls;
    std::string member;  // empty for a constructor
    std::vector<Arg> args;
};

// Pairs one facade call with its full, ordered list of Java calls. An empty list is an expectation
// too: _Restore, for example, must make no Java call.
struct OperationCase {
    std::string name;
    // Deferred, so building the table calls nothing; a test chooses when the facade runs. Results
    // are dropped with a void cast, since the rows are about the calls made.
    std::function<void()> run;
    std::vector<JavaCall> calls;
};

// The class names use dots between packages, and inline gives the constants one definition across
// the files that include this header. This class is called on an instance for ads, but
// setRepeatTime, onMopubPause and onMopubResume are static.
inline constexpr const char* kAdManager = "com.brenmoor.advert.BrenmoorAdManager";
// In the rows below its methods are static. The activity comes first in most of them but last in
// initApi, and setDebug and feedback do not take it.
inline constexpr const char* kSdk = "com.brenmoor.core.BrenmoorSdk";
// Overloads share a name here: pay takes three arguments for _Pay and five for _PayItem, bonus two
// or four, so the number and type of the arguments choose the Java method.
inline constexpr const char* kStatistics = "com.brenmoor.statistics.StatisticsManager";
// Its method names start with a capital letter, and Java names are case-sensitive.
inline constexpr const char* kNotification = "com.brenmoor.notification.local.NotificationUtil";
inline constexpr const char* kPayUtil = "com.brenmoor.googlepay.PayUtil";
// The jump method takes a number for the account kind, 1 for Google and 0 for Facebook, while
// signing in with a client id goes to jumpGoogle.
inline constexpr const char* kLoginActivity = "com.brenmoor.login.LoginActivity";
// Here loginOutToFacebook takes no arguments, unlike loginOutToGoogle and the other methods in the
// rows, which take the activity first.
inline constexpr const char* kLoginUtils = "com.brenmoor.login.LoginUtils";
inline constexpr const char* kShareUtil = "com.brenmoor.core.utils.ShareUtil";
inline constexpr const char* kWebView = "com.brenmoor.webview.WebViewUtil";
inline constexpr const char* kReview = "com.brenmoor.google.GoogleReviewManager";
// Called on an instance, except for isGooglePlayServicesAvailable, which is static and takes no
// activity.
inline constexpr const char* kGames = "com.brenmoor.google.GoogleGameManager";
inline constexpr const char* kPhoneUtils = "com.brenmoor.core.utils.PhoneUtils";
inline constexpr const char* kStandInPlayer = "com.brenmoor.standin.GamePlayer";
inline constexpr const char* kStandInActivity = "com.brenmoor.standin.StandInActivity";

// The settings resource the cases run with, and the advertising JSON it gives.
inline constexpr const char* kSettingsResource = R"({"objects": [{"name": "AdManagerSettings", "components": [
  {"type": "Fenwix.AdManagerSettings", "fields": {
    "AndroidBannerID": ["b1"], "AndroidVideoID": ["v1", "v2"], "AndroidOpenID": [],
    "AndroidRewardedInterstitialID": [], "RepeatTime": 90,
    "AndroidAdmobId": "admob-1", "AndroidUmengAppid": "umeng-1", "AndroidPangleAppID": "pangle-1",
    "AndroidFacebookID": "fb-1", "AndroidFacebookDisplayname": "Game", "AndroidGameId": "game-1",
    "AndroidGameSecret": "secret-1", "umengChannel": ""}}]}]})";
// AndroidBannerID becomes bannerIds and AndroidVideoID becomes videoIds. The settings hold no
// interstitial list, which gives null, while a list that is present but empty gives []. The whole
// JSON travels as one text argument, so key spelling and order belong to the expectation.
inline constexpr const char* kSettingsAdJson =
    R"({"bannerIds":["b1"],"interstIds":null,"videoIds":["v1","v2"],"rewardedInterstitiaIds":[],"openIds":[]})";

// Short wrappers that fix the type of an argument in a row: I(3) and D(3.0) are different
// arguments, and the type helps to select the Java overload.
inline Value I(int v) { return Box(v); }
inline Value D(double v) { return Box(v); }
inline Value B(bool v) { return Box(v); }
// Goes through Value::Long to stay 64 bits wide: the score 5,000,000,000 is above the int limit of
// 2,147,483,647.
inline Value L(std::int64_t v) { return Box(Value::Long(v)); }

// Builds a fresh table in each call, and running a row afterwards needs nothing from this
// function's locals: the lambdas that use lable capture a copy. Expectations that mention the
// settings depend on kSettingsResource being the settings in use.
inline std::vector<OperationCase> AndroidOperationCases() {
    using P = Fenwix::OrvaneMobileBase::AdPosition;
    using S = Fenwix::OrvaneMobileBase::AdSize;
    using T = Fenwix::OrvaneMobileBase::TimeSpan;
    const Arg act = Arg::Activity();
    const auto st = [](const char* cls, const char* m, std::vector<Arg> a = {}) {
        return JavaCall{Kind::Static, cls, m, std::move(a)};
    };
    // An instance call on the ad manager. How the instance is obtained is not part of a row, so
    // the rows list just the call that follows.
    const auto ad = [](const char* m, std::vector<Arg> a = {}) { return JavaCall{Kind::Instance, kAdManager, m, std::move(a)}; };
    const auto games = [](const char* m, std::vector<Arg> a = {}) { return JavaCall{Kind::Instance, kGames, m, std::move(a)}; };
    // Gives two calls in order: the constructor, without arguments, then the method on the object.
    // The product kind is a Java argument: _InternalPay sends inapp with the account and profile
    // texts, Subscription sends subs to the same method with two fewer arguments.
    const auto pay = [](const char* m, std::vector<Arg> a) {
        return std::vector<JavaCall>{{Kind::New, kPayUtil, "", {}}, {Kind::Instance, kPayUtil, m, std::move(a)}};
    };
    // Also constructor first, but the second call is static. It does not need the object, yet
    // creating that object is a Java call like any other and has to appear in the list, ahead of
    // the static one.
    const auto throughNew = [](const char* cls, const char* m, std::vector<Arg> a) {
        return std::vector<JavaCall>{{Kind::New, cls, "", {}}, {Kind::Static, cls, m, std::move(a)}};
    };
    // The order matters: the JSON keeps zone before hp, while sorting by key would swap them. The
    // 3 is a text and stays in quotes.
    const Android::Lable lable = {{"zone", "north"}, {"hp", "3"}};
    // Shared by the event rows and the feedback row, so a change to lable needs the same change
    // here.
    const char* lableJson = R"({"zone":"north","hp":"3"})";
    // Both InitializeSdk rows expect this text as the fourth argument of initKorelAdSdk; in the
    // first row that holds although the caller passes af.
    const std::string devKey = "FenwixDevKeyNotSet0000";
    // TopRight and H_250 become 2 and 250, and a banner without a size gets 50. Weekly becomes 1
    // and all-time 2. A game save without a name goes to gamesave. Both InitializeSdk rows start
    // with setRepeatTime, whose 90 is RepeatTime from the settings, then initApi, then the ad
    // set-up; the order is part of the expectation. A new facade operation needs a row here to be
    // covered by the tests sharing the table.
    return {
        {"InitializeSdk seven texts", [] { Android::InitializeSdk("ads", "fb", "af", "um", "ch", "pk", "pangle"); },
         {st(kAdManager, "setRepeatTime", {I(90)}), st(kSdk, "initApi", {"game-1", "secret-1", act}),
          st(kSdk, "initKorelAdSdk", {act, "ads", "fb", devKey.c_str(), "um", "ch", "pk", "pangle"})}},
        {"InitializeSdk from the settings", [] { Android::InitializeSdk(); },
         {st(kAdManager, "setRepeatTime", {I(90)}), st(kSdk, "initApi", {"game-1", "secret-1", act}),
          st(kSdk, "initKorelAdSdk", {act, kSettingsAdJson, "fb-1", devKey.c_str(), "umeng-1", "GooglePlay", "", "pangle-1"})}},
        {"withLogDebug", [] { Android::withLogDebug(true); }, {st(kSdk, "setDebug", {B(true)})}},
        {"onPause", [] { Android::onPause(); }, {st(kAdManager, "onMopubPause")}},
        {"onResume", [] { Android::onResume(); }, {st(kAdManager, "onMopubResume")}},
        {"autoLoadAd", [] { Android::autoLoadAd(); }, {ad("autoLoad")}},
        {"_GetADID", [] { Android::_GetADID(); }, {ad("getADID", {act})}},
        {"_consentInformationReset", [] { Android::_consentInformationReset(); }, {ad("consentInformationReset")}},
        {"_LoadInterstitialAd", [] { Android::_LoadInterstitialAd(); }, {ad("loadInterstitialAd")}},
        {"_ShowInterstitialAd", [] { Android::_ShowInterstitialAd(); }, {ad("showInterstitialAd")}},
        {"_LoadRewardedVideoAd", [] { Android::_LoadRewardedVideoAd(); }, {ad("loadRewardedVideoAd")}},
        {"_ShowRewardedVideoAd", [] { Android::_ShowRewardedVideoAd(); }, {ad("showRewardedVideoAd")}},
        {"_ShowRewardedVideoAd adid", [] { Android::_ShowRewardedVideoAd("unit-7"); }, {ad("showRewardedVideoAd", {"unit-7"})}},
        {"_HasRewardedVideo", [] { (void)Android::_HasRewardedVideo(); }, {ad("hasRewardedVideo")}},
        {"_HasRewardedVideo adId", [] { (void)Android::_HasRewardedVideo("unit-7"); }, {ad("hasRewardedVideo", {"unit-7"})}},
        {"_LoadRewardedInterstitialAd", [] { Android::_LoadRewardedInterstitialAd(); }, {ad("loadRewardedInterstitialAd")}},
        {"_ShowRewardedInterstitialAd", [] { Android::_ShowRewardedInterstitialAd(); }, {ad("showRewardedInterstitialAd")}},
        {"_LoadAppOpenAd", [] { Android::_LoadAppOpenAd(); }, {ad("fetchAd")}},
        {"_ShowAppOpenAd", [] { Android::_ShowAppOpenAd(); }, {ad("showAdIfAvailable")}},
        {"_LoadAndShowBannerAd", [] { Android::_LoadAndShowBannerAd(P::TopRight, S::H_250); },
         {ad("loadAndShowBannerAd", {I(2), I(250)})}},
        {"_LoadAndShowBannerAd position", [] { Android::_LoadAndShowBannerAd(P::BottomCenter); },
         {ad("loadAndShowBannerAd", {I(5), I(50)})}},
        {"_HideBannerAd", [] { Android::_HideBannerAd(); }, {ad("hideBannerAd")}},
        {"_InternalPay", [] { Android::_InternalPay("gem.100", "act-1", "acc-1", "prof-1"); },
         pay("InternalPay", {act, "gem.100", "inapp", "act-1", "acc-1", "prof-1"})},
        {"Subscription", [] { Android::Subscription("vip.month", "act-2"); },
         pay("InternalPay", {act, "vip.month", "subs", "act-2"})},
        {"CheckPurchases", [] { Android::CheckPurchases("inapp"); }, pay("checkPurchases", {act, "inapp"})},
        {"_Restore", [] { Android::_Restore(); }, {}},
        {"_querySkuDetail", [] { Android::_querySkuDetail({"gem.100", "gem.500"}); },
         pay("querySkuDetail", {act, R"(["gem.100","gem.500"])"})},
        {"QueryPurchases", [] { Android::QueryPurchases("subs"); }, pay("queryPurchases", {act, "subs"})},
        {"QueryHistoryPurchases", [] { Android::QueryHistoryPurchases("inapp"); }, pay("queryHistoryPurchases", {act, "inapp"})},
        {"_ValidateAndTrackInAppPurchase", [] { Android::_ValidateAndTrackInAppPurchase("sig", "data", "0.99", "USD"); },
         {st(kStatistics, "validateAndTrackInAppPurchase", {act, "", "sig", "data", "0.99", "USD"})}},
        {"_InitApplePaySharedSecretKey", [] { Android::_InitApplePaySharedSecretKey("s"); }, {}},
        {"_Pay", [] { Android::_Pay(1.5, 3, 20.0); }, {st(kStatistics, "pay", {D(1.5), D(20.0), I(3)})}},
        {"_PayItem", [] { Android::_PayItem(1.5, 3, "sword", 2, 0.75); },
         {st(kStatistics, "pay", {D(1.5), "sword", I(2), D(0.75), I(3)})}},
        {"_buyProductEvent", [] { Android::_buyProductEvent(4.25, "gem.100"); }, {st(kStatistics, "buyProduct", {D(4.25), "gem.100"})}},
        {"_Buy", [] { Android::_Buy("potion", 4, 0.5); }, {st(kStatistics, "buy", {"potion", I(4), D(0.5)})}},
        {"_Use", [] { Android::_Use("potion", 1, 0.5); }, {st(kStatistics, "use", {"potion", I(1), D(0.5)})}},
        {"_Bonus", [] { Android::_Bonus(10.0, 2); }, {st(kStatistics, "bonus", {D(10.0), I(2)})}},
        {"_BonusItem", [] { Android::_BonusItem("key", 1, 2.5, 6); }, {st(kStatistics, "bonus", {"key", I(1), D(2.5), I(6)})}},
        {"_StartLevel", [] { Android::_StartLevel("1-1"); }, {st(kStatistics, "startLevel", {"1-1"})}},
        {"_FinishLevel", [] { Android::_FinishLevel("1-1"); }, {st(kStatistics, "finishLevel", {"1-1"})}},
        {"_FailLevel", [] { Android::_FailLevel("1-2"); }, {st(kStatistics, "failLevel", {"1-2"})}},
        {"_CustomEvent", [lable] { Android::_CustomEvent("boss", lable); }, {st(kStatistics, "customEvent", {"boss", lableJson})}},
        {"_CustomEventFacebook", [lable] { Android::_CustomEventFacebook("boss", lable); },
         {st(kStatistics, "customEventFacebook", {"boss", lableJson})}},
        {"_CustomLogEventFacebook", [lable] { Android::_CustomLogEventFacebook("boss", 2.5, lable); },
         {st(kStatistics, "faceBookLogEvent", {"boss", D(2.5), lableJson})}},
        {"_CustomEventFirebase", [lable] { Android::_CustomEventFirebase("boss", lable); },
         {st(kStatistics, "customEventFirebase", {"boss", lableJson})}},
        {"_CustomEventAppsflyer", [lable] { Android::_CustomEventAppsflyer("boss", lable); },
         {st(kStatistics, "customEventAf", {"boss", lableJson})}},
        {"_CustomEventUmeng", [lable] { Android::_CustomEventUmeng("boss", lable); }, {st(kStatistics, "customEventUm", {"boss", lableJson})}},
        {"_BrenmoorGameInfo", [lable] { Android::_BrenmoorGameInfo(lable); },
         {st(kStatistics, "customEvent", {"brenmoorgameinfo", lableJson})}},
        {"_LoginUseGoogle", [] { Android::_LoginUseGoogle(); }, throughNew(kLoginActivity, "jump", {act, I(1)})},
        {"_LoginUseFacebook", [] { Android::_LoginUseFacebook(); }, throughNew(kLoginActivity, "jump", {act, I(0)})},
        {"_LoginUseGoogleInClient", [] { Android::_LoginUseGoogleInClient("client-9"); },
         throughNew(kLoginActivity, "jumpGoogle", {act, "client-9"})},
        {"_ShareImgByFacebook", [] { Android::_ShareImgByFacebook("/tmp/a.png"); },
         throughNew(kLoginActivity, "jumpShare", {act, "/tmp/a.png"})},
        {"_LogOutGoogle", [] { Android::_LogOutGoogle(); }, throughNew(kLoginUtils, "loginOutToGoogle", {act})},
        {"_LogOutFacebook", [] { Android::_LogOutFacebook(); }, throughNew(kLoginUtils, "loginOutToFacebook", {})},
        {"_openFriendFinderDeepLink", [] { Android::_openFriendFinderDeepLink(); },
         throughNew(kLoginUtils, "openFriendFinderDeepLink", {act})},
        {"_uploadPhoto", [] { Android::_uploadPhoto("/tmp/p.jpg"); }, throughNew(kLoginUtils, "uploadPhoto", {act, "/tmp/p.jpg"})},
        {"_uploadVideo", [] { Android::_uploadVideo("/tmp/v.mp4"); }, throughNew(kLoginUtils, "uploadVideo", {act, "/tmp/v.mp4"})},
        {"_ShareText", [] { Android::_ShareText("come and play"); }, {st(kShareUtil, "shareText", {act, "come and play"})}},
        {"_ShowWebView", [] { Android::_ShowWebView("https://example.org/news"); },
         throughNew(kWebView, "openHtml", {act, "https://example.org/news"})},
        {"_showFeedBackHtml", [lable] { Android::_showFeedBackHtml(lable); }, {st(kSdk, "showFeedBackHtml", {act, lableJson})}},
        {"_Showbbs", [] { Android::_Showbbs("bbs-1", "user-1"); }, {st(kSdk, "showbbs", {act, "bbs-1", "user-1"})}},
        {"_ShowBBSWithEmail", [] { Android::_ShowBBSWithEmail("bbs-1", "a@b.c"); },
         {st(kSdk, "showbbsEmail", {act, "bbs-1", "a@b.c"})}},
        {"_ShowGameRecommendView", [] { Android::_ShowGameRecommendView(); }, {st(kSdk, "showGameRecommend", {act})}},
        {"_FeedBackSubmit", [] { Android::_FeedBackSubmit("slow", "mail", "v1"); }, {st(kSdk, "feedback", {"slow", "mail", "v1"})}},
        {"_hideLoading", [] { Android::_hideLoading(); }, {{Kind::Instance, kStandInActivity, "hideLoading", {}}}},
        {"launchReview", [] { Android::launchReview(); }, {st(kReview, "launchReview", {act})}},
        {"_SetLocalNotification", [] { Android::_SetLocalNotification(7, "Energy", "Full again", 3600); },
         {st(kNotification, "SetLocalNotification", {I(7), "Energy", "Full again", I(3600)})}},
        {"_CancelLocalNotification", [] { Android::_CancelLocalNotification(7); }, {st(kNotification, "CancelLocalNotification", {I(7)})}},
        {"_CancelAllLocalNotification", [] { Android::_CancelAllLocalNotification(); }, {st(kNotification, "CancelAllLocalNotification")}},
        {"_GameLogin", [] { Android::_GameLogin(); }, {games("loginGame", {act})}},
        {"_LoadGame", [] { Android::_LoadGame(); }, {games("loadGame", {act, "gamesave"})}},
        {"_LoadGame name", [] { Android::_LoadGame("slot2"); }, {games("loadGame", {act, "slot2"})}},
        {"_SavedGame", [] { Android::_SavedGame("{\"lv\":3}"); }, {games("saveGame", {act, "gamesave", "{\"lv\":3}"})}},
        {"_SavedGame name", [] { Android::_SavedGame("slot2", "x"); }, {games("saveGame", {act, "slot2", "x"})}},
        {"_DeleteGame", [] { Android::_DeleteGame("slot2"); }, {}},
        {"_LoadAllGame", [] { Android::_LoadAllGame(); }, {}},
        {"_ResolveConflictGame", [] { Android::_ResolveConflictGame("slot2", "x"); }, {}},
        {"_ShowLeaderBoard", [] { Android::_ShowLeaderBoard(); }, {games("showLeaderBoard")}},
        {"_ShowLeaderBoard weekly", [] { Android::_ShowLeaderBoard("board-1", T::TIME_SPAN_WEEKLY); },
         {games("showLeaderBoard", {"board-1", I(1)})}},
        {"_LoadLeaderBoard", [] { Android::_LoadLeaderBoard("board-1", T::TIME_SPAN_ALL_TIME); },
         {games("loadLeaderBoard", {"board-1", I(2)})}},
        {"_SubmitLeaderBoardScore", [] { Android::_SubmitLeaderBoardScore("board-1", 5'000'000'000LL); },
         {games("submitLeaderBoardScore", {"board-1", L(5'000'000'000LL)})}},
        {"_isGooglePlayServicesAvailable", [] { (void)Android::_isGooglePlayServicesAvailable(); },
         {st(kGames, "isGooglePlayServicesAvailable")}},
    };
}

// The device-information facade on Android.
inline std::vector<OperationCase> UtilsOperationCases() {
    using U = Fenwix::OrvaneMobileUtilsAndroid;
    const Arg act = Arg::Activity();
    // Unlike the helper of the same name above, this one has the class fixed, since the rows but
    // the last go to kPhoneUtils.
    const auto st = [](const char* m, std::vector<Arg> a = {}) { return JavaCall{Kind::Static, kPhoneUtils, m, std::move(a)}; };
    // The methods getMd5Id, getLanguage and restartApplication take the activity; the other static
    // calls take nothing. _hiedLoading does not go to kPhoneUtils but expects the same instance
    // call as _hideLoading in the table above.
    return {
        {"_GetNetworkType", [] { (void)U::_GetNetworkType(); }, {st("getNetworkType")}},
        {"_GetDeviceId", [] { (void)U::_GetDeviceId(); }, {st("getMd5Id", {act})}},
        {"_GetLanguage", [] { (void)U::_GetLanguage(); }, {st("getLanguage", {act})}},
        {"_HasNotchScreen", [] { (void)U::_HasNotchScreen(); }, {st("hasNotchScreen")}},
        {"_GetSystemVersion", [] { (void)U::_GetSystemVersion(); }, {st("getSDKVersionName")}},
        {"_GetSimOperatorByMnc", [] { (void)U::_GetSimOperatorByMnc(); }, {st("getSimOperatorByMnc")}},
        {"_GetModel", [] { (void)U::_GetModel(); }, {st("getModel")}},
        {"_RestartApplication", [] { U::_RestartApplication(); }, {st("restartApplication", {act})}},
        {"_hiedLoading", [] { U::_hiedLoading(); }, {{Kind::Instance, kStandInActivity, "hideLoading", {}}}},
    };
}

} // namespace MobileTest
