/*
 * Carries the facade's operations over to the SDK's Java classes, naming class and method as text
 * through the engine's bridge. The operations that reach Java share one Handles object: Ready
 * fills it anew when the back end changes and makes the manager object when there is none, and
 * small helpers such as Ad, Pay and Statistics then make the call. Labels and product lists cross
 * as JSON text, enums as plain integers. The helpers drop what Java returns, so the few operations
 * with an answer call through the handles or a class directly. A few operations are empty and
 * touch nothing.
 */
#include "fenwix/mobile/OrvaneMobileAndroid.h"

#include "fenwix/engine/Player.h"
#include "fenwix/engine/java/Bridge.h"
#include "fenwix/mobile/AdManagerSettings.h"
#include "fenwix/mobile/CompactJson.h"
#include "fenwix/mobile/OrvaneMobileContent.h"
#include "fenwix/mobile/OrvaneMobileManger.h"

#include <memory>
#include <mutex>

namespace Fenwix {

namespace Java = Engine::Java;
using Java::Box;

namespace {

constexpr const char* kAdManager = "com.brenmoor.advert.BrenmoorAdManager";
constexpr const char* kGoogleGameManager = "com.brenmoor.google.GoogleGameManager";

// Guards the string behind PlayerClassName. That function does not lock by itself, so a caller has
// to hold this mutex for as long as it uses the reference; SetPlayerClass and PlayerClass both do.
std::mutex playerClassMutex;
std::string& PlayerClassName() {
    static std::string name = "com.fenwix.engine.GamePlayer";
    return name;
}

// The class-level handles, made for the back end in use; a switch of back ends makes them anew.
struct Handles {
    // Weak, so these handles do not keep a replaced back end alive. Once it is gone, lock() gives
    // null, which differs from a live back end and makes Ready look everything up again.
    std::weak_ptr<Java::Backend> backend;
    Java::Class PluginClass;
    Java::Class BrenmoorClass;
    Java::Class StatisticsClass;
    Java::Class NotificationClass;
    Java::Class BrenmoorAdManagerClass;
    Java::Object AdClass;
    Java::Object GoogleGameManagerClass;  // fetched by the first Google games operation, then kept
};

// There is one Handles for the whole process. A reference to it stays valid across a switch of
// back ends, but its contents are replaced, so take a handle from Ready for each operation instead
// of storing a copy.
Handles& State() {
    static Handles handles;
    return handles;
}

// Pairs are written in the order given and values are always JSON strings: a label holding level
// and 5 becomes {"level":"5"}, not a number. An empty label gives {}.
std::string LableJson(const OrvaneMobileAndroid::Lable& lable) { return CompactJson::Object(lable); }

} // namespace

namespace {

// The start of every operation: the class initialisation for this back end, then the hubs for
// this player (a new player of the same process gets its own).
class Start : OrvaneMobileBase {
public:
    // Compares the bridge's present back end with the one the handles were made for, and does the
    // lookups only when they differ. With the same back end a call costs just this comparison and
    // the manager check, so operations can run it every time.
    static Handles& Ready() {
        Handles& h = State();
        auto current = Java::Bridge::Required();
        if (h.backend.lock() != current) {
            // The lookups fill a local object first. If one of them throws, the shared handles and
            // their back end stay as they were, and the next operation starts the lookups again.
            Handles fresh;
            fresh.backend = current;
            fresh.PluginClass = Java::Class::Find(kAdManager);
            fresh.BrenmoorClass = Java::Class::Find("com.brenmoor.core.BrenmoorSdk");
            fresh.StatisticsClass = Java::Class::Find("com.brenmoor.statistics.StatisticsManager");
            fresh.NotificationClass = Java::Class::Find("com.brenmoor.notification.local.NotificationUtil");
            fresh.BrenmoorAdManagerClass = Java::Class::Find(kAdManager);
            // The ad operations work on this one object, whereas setRepeatTime and the pause and
            // resume calls are static and use the class handles.
            fresh.AdClass = fresh.PluginClass.CallStatic("getInstance").AsObject();
            // Replacing the whole struct also empties GoogleGameManagerClass, so GoogleGames
            // fetches that object again from the new back end instead of using one that belongs to
            // the old.
            h = std::move(fresh);
        }
        // Kept outside the back-end test: when Instance() is null while the back end has stayed
        // the same, the next operation still makes a manager.
        if (!OrvaneMobileManger::Instance()) InitManager();
        return h;
    }
};

Handles& Ready() { return Start::Ready(); }

// Uses none of the shared handles. That matters because callers pass Activity() as an argument,
// which is evaluated before a helper such as Pay gets to its own Ready(). The class and its
// currentActivity field are read afresh on each call, so a new activity or a changed player class
// takes effect at once.
Java::Object Activity() {
    return Java::Class::Find(OrvaneMobileAndroid::PlayerClass()).GetStatic("currentActivity").AsObject();
}

// Calls Ready first, since a switch of back ends clears the kept object; testing it before that
// could hand out one from the old back end. The Java getInstance runs only while the handle is
// unset.
Java::Object& GoogleGames() {
    Handles& h = Ready();
    if (!h.GoogleGameManagerClass) {
        h.GoogleGameManagerClass = Java::Class::Find(kGoogleGameManager).CallStatic("getInstance").AsObject();
    }
    return h.GoogleGameManagerClass;
}

// "Static through a new object": the SDK's helpers are reached through an instance's class.
template <class... A>
void StaticThroughNew(const char* className, const char* method, A&&... args) {
    // Called for its effect alone: the class below is looked up by name and not kept in Handles,
    // but the class set-up and the manager object still have to come first.
    Ready();
    // Each call constructs a Java object only to get at its class, so the constructor runs every
    // time and nothing stored in that object carries over to the next call.
    Java::Class::Find(className).New().GetClass().CallStatic(method, std::forward<A>(args)...);
}

template <class... A>
void Pay(const char* method, A&&... args) {
    Ready();
    // Unlike StaticThroughNew, the method is called on the new object itself. Purchases therefore
    // share no PayUtil instance from one call to the next.
    Java::Class::Find("com.brenmoor.googlepay.PayUtil").New().Call(method, std::forward<A>(args)...);
}

template <class... A>
void Statistics(const char* method, A&&... args) {
    Ready().StatisticsClass.CallStatic(method, std::forward<A>(args)...);
}

template <class... A>
void Ad(const char* method, A&&... args) {
    // The Java result is dropped, so this suits only methods whose answer is not needed;
    // _HasRewardedVideo calls AdClass directly for that reason.
    Ready().AdClass.Call(method, std::forward<A>(args)...);
}

template <class... A>
void Brenmoor(const char* method, A&&... args) {
    Ready().BrenmoorClass.CallStatic(method, std::forward<A>(args)...);
}

// Int and Double fix the C++ type before boxing, so a whole number given to Double still crosses
// as a floating-point value.
Java::Value Int(int v) { return Box(v); }
Java::Value Double(double v) { return Box(v); }

} // namespace

void OrvaneMobileAndroid::SetPlayerClass(std::string className) {
    std::lock_guard<std::mutex> lock(playerClassMutex);
    // Takes effect at the next Activity() call, because the name is read there each time and no
    // handle to the player class is kept.
    PlayerClassName() = std::move(className);
}

std::string OrvaneMobileAndroid::PlayerClass() {
    std::lock_guard<std::mutex> lock(playerClassMutex);
    // Returns a copy made under the lock, so the caller's text cannot change when SetPlayerClass
    // runs later.
    return PlayerClassName();
}

// Set-up.

void OrvaneMobileAndroid::InitializeSdk(const std::string& jsonAds, const std::string& facebookid,
                                        const std::string& /*app_flyers_id: the SDK takes the developer key instead*/,
                                        const std::string& umengId, const std::string& umengChannel,
                                        const std::string& pk, const std::string& pangleAppID) {
    Handles& h = Ready();
    auto settings = AdManagerSettings::Instance();
    // The fallback of 120 applies only when there is no settings object. A RepeatTime that is
    // present is sent as it stands, even 0.
    h.PluginClass.CallStatic("setRepeatTime", Int(settings ? settings->RepeatTime : 120));
    // The game id and secret come from the settings resource in both overloads; a caller of the
    // long one cannot supply its own.
    h.BrenmoorClass.CallStatic("initApi", OrvaneMobileContent::GameId(), OrvaneMobileContent::GameSecret(), Activity());
    h.BrenmoorClass.CallStatic("initKorelAdSdk", Activity(), jsonAds, facebookid, OrvaneMobileContent::APPSFLYER_DEV_KEY(),
                               umengId, umengChannel, pk, pangleAppID);
}

// Takes its values from the settings resource, with an empty text for pk, and hands them to the
// long overload. The AppsFlyer app id fills its place in the list but goes no further, as that
// overload ignores it.
void OrvaneMobileAndroid::InitializeSdk() {
    InitializeSdk(OrvaneMobileContent::AdJsonString(), OrvaneMobileContent::FacebookAppid(),
                  OrvaneMobileContent::AppsFlyerAppid(), OrvaneMobileContent::UmengAppid(),
                  OrvaneMobileContent::umengChannel(), std::string(), OrvaneMobileContent::PangleAppID());
}

void OrvaneMobileAndroid::withLogDebug(bool debug) {
    // Java is told first, so if this call throws, isDebug keeps its old value and the two sides
    // still agree.
    Brenmoor("setDebug", Box(debug));
    isDebug = debug;
}

void OrvaneMobileAndroid::onPause() { Ready().BrenmoorAdManagerClass.CallStatic("onMopubPause"); }
void OrvaneMobileAndroid::onResume() { Ready().BrenmoorAdManagerClass.CallStatic("onMopubResume"); }

// Advertising.

void OrvaneMobileAndroid::autoLoadAd() {
    Ad("autoLoad");
    OrvaneLog("andorid_autoLoadAd");
}

void OrvaneMobileAndroid::_GetADID() {
    Ad("getADID", Activity());
    OrvaneLog("andorid_GetADID");
}

void OrvaneMobileAndroid::_consentInformationReset() {
    Ad("consentInformationReset");
    OrvaneLog("_consentInformationReset");
}

void OrvaneMobileAndroid::_LoadInterstitialAd() {
    Ad("loadInterstitialAd");
    // Written once the Java call has returned. It shows that loading was asked for, not that an ad
    // is ready; for rewarded videos _HasRewardedVideo asks that.
    OrvaneLog("OrvaneMobileAndroid:_LoadInterstitialAd");
}

void OrvaneMobileAndroid::_ShowInterstitialAd() {
    Ad("showInterstitialAd");
    OrvaneLog("_ShowInterstitialAd");
}

void OrvaneMobileAndroid::_LoadRewardedVideoAd() {
    Ad("loadRewardedVideoAd");
    OrvaneLog("OrvaneMobileAndroid:_LoadRewardedVideoAd");
}

void OrvaneMobileAndroid::_ShowRewardedVideoAd() {
    Ad("showRewardedVideoAd");
    OrvaneLog("OrvaneMobileAndroid:_ShowRewardedVideoAd");
}

void OrvaneMobileAndroid::_ShowRewardedVideoAd(const std::string& adid) {
    // The Java method has the same name as in the overload without an id; the extra argument is
    // what tells the two calls apart.
    Ad("showRewardedVideoAd", adid);
    OrvaneLog("OrvaneMobileAndroid:_ShowRewardedVideoAd");
}

bool OrvaneMobileAndroid::_HasRewardedVideo() { return Ready().AdClass.Call("hasRewardedVideo").AsBool(); }

bool OrvaneMobileAndroid::_HasRewardedVideo(const std::string& adId) {
    return Ready().AdClass.Call("hasRewardedVideo", adId).AsBool();
}

void OrvaneMobileAndroid::_LoadRewardedInterstitialAd() {
    Ad("loadRewardedInterstitialAd");
    OrvaneLog("andorid_LoadRewardedInterstitialAd");
}

void OrvaneMobileAndroid::_ShowRewardedInterstitialAd() {
    Ad("showRewardedInterstitialAd");
    OrvaneLog("andorid_ShowRewardedInterstitialAd");
}

void OrvaneMobileAndroid::_LoadAppOpenAd() {
    Ad("fetchAd");
    OrvaneLog("andorid_LoadAppOpenAd");
}

void OrvaneMobileAndroid::_ShowAppOpenAd() {
    Ad("showAdIfAvailable");
    OrvaneLog("andorid_ShowAppOpenAd");
}

void OrvaneMobileAndroid::_LoadAndShowBannerAd(AdPosition adPostion, AdSize adSize) {
    OrvaneLog("_LoadAndShowBannerAd--" + PositionName(adPostion));
    // Both enums cross as their numeric values, so renumbering AdPosition or AdSize changes what
    // Java receives without any error from the C++ compiler.
    Ad("loadAndShowBannerAd", Int(static_cast<int>(adPostion)), Int(static_cast<int>(adSize)));
}

void OrvaneMobileAndroid::_LoadAndShowBannerAd(AdPosition adPostion) {
    OrvaneLog("_LoadAndShowBannerAd--" + PositionName(adPostion));
    // Fixes the size at H_50 and leaves the Java call to the two-argument overload, which logs the
    // position as well.
    _LoadAndShowBannerAd(adPostion, AdSize::H_50);
}

void OrvaneMobileAndroid::_HideBannerAd() { Ad("hideBannerAd"); }

// Purchases.

void OrvaneMobileAndroid::_InternalPay(const std::string& productId, const std::string& actId,
                                       const std::string& accountId, const std::string& profileId) {
    // One-time products and subscriptions share the Java method InternalPay, and the third
    // argument separates them: "inapp" here, "subs" in Subscription. Subscription also sends no
    // account or profile id, so the two calls differ in argument count.
    Pay("InternalPay", Activity(), productId, "inapp", actId, accountId, profileId);
}

void OrvaneMobileAndroid::Subscription(const std::string& productId, const std::string& actId) {
    Pay("InternalPay", Activity(), productId, "subs", actId);
}

void OrvaneMobileAndroid::CheckPurchases(const std::string& skuType) { Pay("checkPurchases", Activity(), skuType); }

// Empty here: no Java call is made, and the class set-up is not started either.
void OrvaneMobileAndroid::_Restore() {}

void OrvaneMobileAndroid::_querySkuDetail(const std::vector<std::string>& skus) {
    // The list crosses as a single JSON string, so the ids a and b arrive as ["a","b"]. An empty
    // vector arrives as [], and null cannot occur because a vector is always present.
    Pay("querySkuDetail", Activity(), CompactJson::Array(skus));
}

void OrvaneMobileAndroid::QueryPurchases(const std::string& skuType) { Pay("queryPurchases", Activity(), skuType); }

void OrvaneMobileAndroid::QueryHistoryPurchases(const std::string& skuType) {
    Pay("queryHistoryPurchases", Activity(), skuType);
}

void OrvaneMobileAndroid::_ValidateAndTrackInAppPurchase(const std::string& signature, const std::string& purchaseData,
                                                         const std::string& price, const std::string& currency) {
    Statistics("validateAndTrackInAppPurchase", Activity(), "", signature, purchaseData, price, currency);
}

void OrvaneMobileAndroid::_InitApplePaySharedSecretKey(const std::string&) {}

// Statistics and events.

void OrvaneMobileAndroid::_Pay(double cash, int source, double coin) {
    // Java takes the coins before the source, the reverse of this method's parameters. With cash
    // 1.99, source 2 and coin 100 the call is pay(1.99, 100, 2); source moves to the end in
    // _PayItem too.
    Statistics("pay", Double(cash), Double(coin), Int(source));
    OrvaneLog("payEvent");
}

void OrvaneMobileAndroid::_PayItem(double cash, int source, const std::string& itemName, int amount, double price) {
    Statistics("pay", Double(cash), itemName, Int(amount), Double(price), Int(source));
    OrvaneLog("_PayItem");
}

void OrvaneMobileAndroid::_buyProductEvent(double price, const std::string& productId) {
    Statistics("buyProduct", Double(price), productId);
    OrvaneLog("_buyProductEvent");
}

void OrvaneMobileAndroid::_Buy(const std::string& itemName, int amount, double price) {
    Statistics("buy", itemName, Int(amount), Double(price));
    OrvaneLog("_Buy");
}

void OrvaneMobileAndroid::_Use(const std::string& itemName, int amount, double price) {
    Statistics("use", itemName, Int(amount), Double(price));
    OrvaneLog("_Use");
}

void OrvaneMobileAndroid::_StartLevel(const std::string& levelName) {
    Statistics("startLevel", levelName);
    OrvaneLog("_StartLevel");
}

void OrvaneMobileAndroid::_FinishLevel(const std::string& levelName) {
    Statistics("finishLevel", levelName);
    OrvaneLog("_FinishLevel");
}

void OrvaneMobileAndroid::_FailLevel(const std::string& levelName) {
    Statistics("failLevel", levelName);
    OrvaneLog("_FailLevel");
}

void OrvaneMobileAndroid::_Bonus(double coin, int source) {
    Statistics("bonus", Double(coin), Int(source));
    OrvaneLog("_Bonus");
}

void OrvaneMobileAndroid::_BonusItem(const std::string& itemName, int amount, double price, int source) {
    // Shares the Java name bonus with _Bonus: four arguments mean an item, two mean coins. Adding
    // or dropping an argument would therefore address a different method.
    Statistics("bonus", itemName, Int(amount), Double(price), Int(source));
    OrvaneLog("_BonusItem");
}

void OrvaneMobileAndroid::_CustomEvent(const std::string& key, const Lable& lable) {
    Statistics("customEvent", key, LableJson(lable));
    OrvaneLog("_CustomEvent--" + key);
}

void OrvaneMobileAndroid::_CustomEventFacebook(const std::string& key, const Lable& lable) {
    Statistics("customEventFacebook", key, LableJson(lable));
    OrvaneLog("_CustomEvent--" + key);
}

void OrvaneMobileAndroid::_CustomLogEventFacebook(const std::string& key, double valueToSum, const Lable& lable) {
    // The sum travels as its own number, beside the label's JSON and not inside it, where it would
    // become a string.
    Statistics("faceBookLogEvent", key, Double(valueToSum), LableJson(lable));
    OrvaneLog("_CustomLogEventFacebook");
}

void OrvaneMobileAndroid::_CustomEventFirebase(const std::string& key, const Lable& lable) {
    Statistics("customEventFirebase", key, LableJson(lable));
    OrvaneLog("_CustomEvent--" + key);
}

void OrvaneMobileAndroid::_CustomEventAppsflyer(const std::string& key, const Lable& lable) {
    Statistics("customEventAf", key, LableJson(lable));
    OrvaneLog("_CustomEvent--" + key);
}

void OrvaneMobileAndroid::_CustomEventUmeng(const std::string& key, const Lable& lable) {
    Statistics("customEventUm", key, LableJson(lable));
    OrvaneLog("_CustomEvent--" + key);
}

// An ordinary custom event under a fixed key, so it follows the same path as _CustomEvent and is
// logged there as "_CustomEvent--brenmoorgameinfo".
void OrvaneMobileAndroid::_BrenmoorGameInfo(const Lable& lable) { _CustomEvent("brenmoorgameinfo", lable); }

// Login, sharing and pages.

namespace {
constexpr const char* kLoginActivity = "com.brenmoor.login.LoginActivity";
constexpr const char* kLoginUtils = "com.brenmoor.login.LoginUtils";
} // namespace

// Google and Facebook logins go through the same Java method, and the number chooses between them:
// 1 for Google, 0 for Facebook.
void OrvaneMobileAndroid::_LoginUseGoogle() { StaticThroughNew(kLoginActivity, "jump", Activity(), Int(1)); }
void OrvaneMobileAndroid::_LoginUseFacebook() { StaticThroughNew(kLoginActivity, "jump", Activity(), Int(0)); }

void OrvaneMobileAndroid::_LoginUseGoogleInClient(const std::string& clientId) {
    StaticThroughNew(kLoginActivity, "jumpGoogle", Activity(), clientId);
}

void OrvaneMobileAndroid::_ShareImgByFacebook(const std::string& path) {
    StaticThroughNew(kLoginActivity, "jumpShare", Activity(), path);
}

void OrvaneMobileAndroid::_LogOutGoogle() { StaticThroughNew(kLoginUtils, "loginOutToGoogle", Activity()); }
void OrvaneMobileAndroid::_LogOutFacebook() { StaticThroughNew(kLoginUtils, "loginOutToFacebook"); }

void OrvaneMobileAndroid::_openFriendFinderDeepLink() {
    StaticThroughNew(kLoginUtils, "openFriendFinderDeepLink", Activity());
}

void OrvaneMobileAndroid::_uploadPhoto(const std::string& path) {
    StaticThroughNew(kLoginUtils, "uploadPhoto", Activity(), path);
}

void OrvaneMobileAndroid::_uploadVideo(const std::string& path) {
    StaticThroughNew(kLoginUtils, "uploadVideo", Activity(), path);
}

void OrvaneMobileAndroid::_ShareText(const std::string& extraText) {
    // This static is called on the class itself, with no new object and no helper, so Ready has to
    // be run by hand.
    Ready();
    Java::Class::Find("com.brenmoor.core.utils.ShareUtil").CallStatic("shareText", Activity(), extraText);
}

void OrvaneMobileAndroid::_ShowWebView(const std::string& url) {
    StaticThroughNew("com.brenmoor.webview.WebViewUtil", "openHtml", Activity(), url);
}

void OrvaneMobileAndroid::_showFeedBackHtml(const Lable& lable) { Brenmoor("showFeedBackHtml", Activity(), LableJson(lable)); }

void OrvaneMobileAndroid::_Showbbs(const std::string& bbsId, const std::string& userId) {
    Brenmoor("showbbs", Activity(), bbsId, userId);
}

void OrvaneMobileAndroid::_ShowBBSWithEmail(const std::string& bbsId, const std::string& email) {
    Brenmoor("showbbsEmail", Activity(), bbsId, email);
}

void OrvaneMobileAndroid::_ShowGameRecommendView() { Brenmoor("showGameRecommend", Activity()); }

void OrvaneMobileAndroid::_FeedBackSubmit(const std::string& msg, const std::string& connect, const std::string& docInfo) {
    Brenmoor("feedback", msg, connect, docInfo);
}

void OrvaneMobileAndroid::_hideLoading() {
    Ready();
    // The method is called on the activity object itself, so the activity found through
    // PlayerClass has to offer hideLoading.
    Activity().Call("hideLoading");
}

void OrvaneMobileAndroid::launchReview() {
    Ready();
    Java::Class::Find("com.brenmoor.google.GoogleReviewManager").CallStatic("launchReview", Activity());
}

// Local notifications.

void OrvaneMobileAndroid::_SetLocalNotification(int id, const std::string& title, const std::string& content, int delayTime) {
    // The Java names in this group begin with a capital letter and are matched exactly, case
    // included. The delay is passed on unchanged, in whatever unit the Java side expects.
    Ready().NotificationClass.CallStatic("SetLocalNotification", Int(id), title, content, Int(delayTime));
}

void OrvaneMobileAndroid::_CancelLocalNotification(int id) {
    Ready().NotificationClass.CallStatic("CancelLocalNotification", Int(id));
}

void OrvaneMobileAndroid::_CancelAllLocalNotification() { Ready().NotificationClass.CallStatic("CancelAllLocalNotification"); }

// Google games.

void OrvaneMobileAndroid::_GameLogin() { GoogleGames().Call("loginGame", Activity()); }
// "gamesave" is the default save name. _SavedGame without a name writes under the same one, so
// change both together or a load will no longer find what was saved.
void OrvaneMobileAndroid::_LoadGame() { GoogleGames().Call("loadGame", Activity(), "gamesave"); }
void OrvaneMobileAndroid::_LoadGame(const std::string& name) { GoogleGames().Call("loadGame", Activity(), name); }
void OrvaneMobileAndroid::_SavedGame(const std::string& data) { GoogleGames().Call("saveGame", Activity(), "gamesave", data); }

void OrvaneMobileAndroid::_SavedGame(const std::string& name, const std::string& data) {
    GoogleGames().Call("saveGame", Activity(), name, data);
}

void OrvaneMobileAndroid::_DeleteGame(const std::string&) {}
void OrvaneMobileAndroid::_LoadAllGame() {}
void OrvaneMobileAndroid::_ResolveConflictGame(const std::string&, const std::string&) {}

void OrvaneMobileAndroid::_ShowLeaderBoard() { GoogleGames().Call("showLeaderBoard"); }

void OrvaneMobileAndroid::_ShowLeaderBoard(const std::string& id, TimeSpan timeSpan) {
    // The time span crosses as the enum's number, here and in _LoadLeaderBoard, so the order of
    // its enumerators matters.
    GoogleGames().Call("showLeaderBoard", id, Int(static_cast<int>(timeSpan)));
}

void OrvaneMobileAndroid::_LoadLeaderBoard(const std::string& id, TimeSpan timeSpan) {
    GoogleGames().Call("loadLeaderBoard", id, Int(static_cast<int>(timeSpan)));
}

void OrvaneMobileAndroid::_SubmitLeaderBoardScore(const std::string& id, std::int64_t score) {
    // Boxed as a 64-bit Java long. Going through Int would cut large scores: 3000000000 would turn
    // into -1294967296.
    GoogleGames().Call("submitLeaderBoardScore", id, Box(Java::Value::Long(score)));
}

int OrvaneMobileAndroid::_isGooglePlayServicesAvailable() {
    Ready();
    // A class handle of its own, not the manager object.
    return Java::Class::Find(kGoogleGameManager).CallStatic("isGooglePlayServicesAvailable").AsInt();
}

} // namespace Fenwix
