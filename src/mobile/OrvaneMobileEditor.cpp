/*
 * Stands in for the device SDK on the desktop: most operations ignore their arguments and only see
 * to it that the event hub exists. Interstitial and rewarded video operations also imitate the
 * SDK's answers. They pass a list of steps to Later, which runs them as a coroutine on the hub,
 * and each step raises hub events in a later frame than the call. Other operations write a console
 * line at most, so a listener waiting for their answer hears nothing.
 */
#include "fenwix/mobile/OrvaneMobileEditor.h"

#include "fenwix/engine/Console.h"
#include "fenwix/engine/Routine.h"
#include "fenwix/mobile/CompactJson.h"
#include "fenwix/mobile/OrvaneMobileManger.h"

#include <functional>

namespace Fenwix {

namespace {

using Step = std::function<void(OrvaneMobileManger&)>;

// Derives from the base only to reach its protected InitManager on behalf of the free functions
// below; with the base constructor deleted, it is never instantiated.
class Start : OrvaneMobileBase {
public:
    static void Hub() {
        // The event hub alone decides here: while it exists, InitManager and its separate test for
        // the services hub are not run.
        if (!OrvaneMobileManger::Instance()) InitManager();
    }
};

// The steps run on the hub's routine, one frame apart, as the SDK's answers would arrive.
Engine::Routine Answer(std::vector<Step> steps) {
    // The steps are a by-value parameter, so the coroutine frame owns them; a reference would
    // dangle as soon as Later returned.
    for (auto& step : steps) {
        // Yielding before the step, not after it, keeps even the first answer out of the caller's
        // own call, so a listener added right after the operation still hears it.
        co_yield nullptr;
        // The hub is looked up anew after each yield because it may have gone while the routine
        // was suspended; a step that finds none is dropped.
        if (auto hub = OrvaneMobileManger::Instance()) step(*hub);
    }
}

// The hub has to be started before the lookup. Without a running player none comes into being, and
// the steps are then dropped with a warning that names the operation.
void Later(std::vector<Step> steps, const char* name) {
    Start::Hub();
    auto hub = OrvaneMobileManger::Instance();
    if (!hub) {
        Engine::Console::LogWarning(std::string("OrvaneMobileEditor: no event hub for ") + name);
        return;
    }
    hub->StartCoroutine(Answer(std::move(steps)), name);
}

// Logs whatever isDebug says, unlike OrvaneLog, and starts the hub first, so an operation that
// calls Write needs no Start::Hub of its own.
void Write(std::string_view line) {
    Start::Hub();
    Engine::Console::Log(line);
}

} // namespace

void OrvaneMobileEditor::InitializeSdk() { Start::Hub(); }
// The ids are not checked or stored, so a wrong one goes unnoticed here.
void OrvaneMobileEditor::InitializeSdk(const std::string&, const std::string&, const std::string&, const std::string&,
                                       const std::string&, const std::string&) {
    Start::Hub();
}

// On the desktop the flag is all there is to set: it lets the simulation's debug lines show.
void OrvaneMobileEditor::withLogDebug(bool debug) {
    Start::Hub();
    // The flag is the base class's static, so lines that other classes send to OrvaneLog, such as
    // the one in OrvaneMobileContent::AdJsonString, follow it too.
    isDebug = debug;
}

void OrvaneMobileEditor::autoLoadAd() { Start::Hub(); }
// Unlike the other operations, pause and resume do not even start the hub.
void OrvaneMobileEditor::onPause() {}
void OrvaneMobileEditor::onResume() {}
void OrvaneMobileEditor::_consentInformationReset() { Start::Hub(); }
void OrvaneMobileEditor::_GetADID() { Start::Hub(); }

// Loading succeeds whenever a hub exists; the event text is the operation's name, not an
// advertising unit's id.
void OrvaneMobileEditor::_LoadInterstitialAd() {
    Write("_LoadInterstitialAd");
    Later({[](OrvaneMobileManger& hub) { hub.MOnInterstitialLoadedEvent.Raise(std::string("_LoadInterstitialAd")); }},
          "_LoadInterstitialAd");
}

// Needs no earlier load. Shown comes in the first step and Dismissed one frame later, both with an
// empty text.
void OrvaneMobileEditor::_ShowInterstitialAd() {
    Write("_ShowInterstitialAd");
    Later({[](OrvaneMobileManger& hub) { hub.MOnInterstitialShownEvent.Raise(std::string()); },
           [](OrvaneMobileManger& hub) { hub.MOnInterstitialDismissedEvent.Raise(std::string()); }},
          "_ShowInterstitialAd");
}

void OrvaneMobileEditor::_LoadRewardedVideoAd() {
    Write("_LoadRewardedVideoAd");
    Later({[](OrvaneMobileManger& hub) { hub.MOnRewardedVideoLoadedEvent.Raise(std::string("_LoadRewardedVideoAd")); }},
          "_LoadRewardedVideoAd");
}

void OrvaneMobileEditor::_ShowRewardedVideoAd() {
    Write("_ShowRewardedVideoAd");
    Later({[](OrvaneMobileManger& hub) { hub.MOnRewardedVideoShownEvent.Raise(std::string()); },
           [](OrvaneMobileManger& hub) {
               // Reward and close share one step, with the reward first, so a listener that
               // settles the outcome on close already knows of it. The amount is fixed at 1.
               hub.MOnRewardedVideoReceivedRewardEvent.Raise(std::string(), std::string(), 1.0f);
               hub.MOnRewardedVideoClosedEvent.Raise(std::string());
           }},
          "_ShowRewardedVideoAd");
}

// The id is dropped, so every advertising unit plays the same simulated video.
void OrvaneMobileEditor::_ShowRewardedVideoAd(const std::string&) { _ShowRewardedVideoAd(); }

// True even before any load, so a game's handling of "no video ready" is not exercised through
// this answer.
bool OrvaneMobileEditor::_HasRewardedVideo() {
    Start::Hub();
    return true;
}

bool OrvaneMobileEditor::_HasRewardedVideo(const std::string&) { return _HasRewardedVideo(); }

// Raises no event, unlike the plain interstitial; its only trace is a line that appears while
// isDebug is set.
void OrvaneMobileEditor::_LoadRewardedInterstitialAd() {
    Start::Hub();
    OrvaneLog("_LoadRewardedInterstitialAd");
}

void OrvaneMobileEditor::_ShowRewardedInterstitialAd() {
    Start::Hub();
    OrvaneLog("_ShowRewardedInterstitialAd");
}

// App open ads are likewise log only: neither loading nor showing raises an event.
void OrvaneMobileEditor::_LoadAppOpenAd() {
    Start::Hub();
    OrvaneLog("_LoadAppOpenAd");
}

void OrvaneMobileEditor::_ShowAppOpenAd() {
    Start::Hub();
    OrvaneLog("_ShowAppOpenAd");
}

// The size is ignored; BottomCenter gives the line "_LoadAndShowBannerAd--BottomCenter".
void OrvaneMobileEditor::_LoadAndShowBannerAd(AdPosition adPostion, AdSize) {
    Write("_LoadAndShowBannerAd--" + PositionName(adPostion));
}

void OrvaneMobileEditor::_LoadAndShowBannerAd(AdPosition adPostion) { _LoadAndShowBannerAd(adPostion, AdSize::H_50); }

void OrvaneMobileEditor::_HideBannerAd() { Start::Hub(); }

// Only actId is written, and no pay result is raised, so a purchase started here stays unanswered.
void OrvaneMobileEditor::_InternalPay(const std::string&, const std::string& actId, const std::string&, const std::string&) {
    Write("actId--" + actId);
}

void OrvaneMobileEditor::Subscription(const std::string&, const std::string&) { Start::Hub(); }
void OrvaneMobileEditor::CheckPurchases(const std::string&) { Start::Hub(); }
void OrvaneMobileEditor::_Restore() { Start::Hub(); }
// Shows the request as a JSON array; no SkuDetail answer follows.
void OrvaneMobileEditor::_querySkuDetail(const std::vector<std::string>& skus) { Write(CompactJson::Array(skus)); }
void OrvaneMobileEditor::QueryPurchases(const std::string&) { Start::Hub(); }
void OrvaneMobileEditor::QueryHistoryPurchases(const std::string&) { Start::Hub(); }
void OrvaneMobileEditor::_ValidateAndTrackInAppPurchase(const std::string&, const std::string&, const std::string&,
                                                        const std::string&) {
    Start::Hub();
}
void OrvaneMobileEditor::_InitApplePaySharedSecretKey(const std::string&) { Start::Hub(); }
void OrvaneMobileEditor::_AppsflyerValidate(const std::string&, const std::string&) { Start::Hub(); }

void OrvaneMobileEditor::_Pay(double, int, double) { Start::Hub(); }
void OrvaneMobileEditor::_PayItem(double, int, const std::string&, int, double) { Start::Hub(); }
void OrvaneMobileEditor::_buyProductEvent(double, const std::string&) { Start::Hub(); }
void OrvaneMobileEditor::_Buy(const std::string&, int, double) { Start::Hub(); }
void OrvaneMobileEditor::_Use(const std::string&, int, double) { Start::Hub(); }
void OrvaneMobileEditor::_Bonus(double, int) { Start::Hub(); }
void OrvaneMobileEditor::_BonusItem(const std::string&, int, double, int) { Start::Hub(); }
void OrvaneMobileEditor::_StartLevel(const std::string&) { Start::Hub(); }
void OrvaneMobileEditor::_FinishLevel(const std::string&) { Start::Hub(); }
void OrvaneMobileEditor::_FailLevel(const std::string&) { Start::Hub(); }

// The labels are not even turned into JSON here, so this build does not show what a device would
// send.
void OrvaneMobileEditor::_CustomEvent(const std::string&, const Lable&) { Start::Hub(); }
void OrvaneMobileEditor::_CustomEventFacebook(const std::string&, const Lable&) { Start::Hub(); }
void OrvaneMobileEditor::_CustomLogEventFacebook(const std::string&, double, const Lable&) { Start::Hub(); }
void OrvaneMobileEditor::_CustomEventFirebase(const std::string&, const Lable&) { Start::Hub(); }
void OrvaneMobileEditor::_CustomEventAppsflyer(const std::string&, const Lable&) { Start::Hub(); }
void OrvaneMobileEditor::_CustomEventUmeng(const std::string&, const Lable&) { Start::Hub(); }
void OrvaneMobileEditor::_BrenmoorGameInfo(const Lable&) { Start::Hub(); }

void OrvaneMobileEditor::_LoginUseGoogle() { Start::Hub(); }

void OrvaneMobileEditor::_LoginUseGoogleInClient(const std::string&) {
    Start::Hub();
    OrvaneLog("_LoginUseGoogleInClient");
}

void OrvaneMobileEditor::_LogOutGoogle() { Start::Hub(); }
void OrvaneMobileEditor::_LoginUseFacebook() { Start::Hub(); }
void OrvaneMobileEditor::_LogOutFacebook() { Start::Hub(); }
void OrvaneMobileEditor::_ShareImgByFacebook(const std::string&) { Start::Hub(); }
void OrvaneMobileEditor::_openFriendFinderDeepLink() { Start::Hub(); }
void OrvaneMobileEditor::_uploadPhoto(const std::string&) { Start::Hub(); }
void OrvaneMobileEditor::_uploadVideo(const std::string&) { Start::Hub(); }
void OrvaneMobileEditor::_ShareText(const std::string&) { Start::Hub(); }

// Nothing is stored: a _LoadGame after a _SavedGame brings back no data and raises no event.
void OrvaneMobileEditor::_GameLogin() { Start::Hub(); }
void OrvaneMobileEditor::_LoadGame() { Start::Hub(); }
void OrvaneMobileEditor::_LoadGame(const std::string&) { Start::Hub(); }
void OrvaneMobileEditor::_SavedGame(const std::string&) { Start::Hub(); }
void OrvaneMobileEditor::_SavedGame(const std::string&, const std::string&) { Start::Hub(); }
void OrvaneMobileEditor::_DeleteGame(const std::string&) { Start::Hub(); }
void OrvaneMobileEditor::_LoadAllGame() { Start::Hub(); }
void OrvaneMobileEditor::_ResolveConflictGame(const std::string&, const std::string&) { Start::Hub(); }
void OrvaneMobileEditor::_ShowLeaderBoard() { Start::Hub(); }
void OrvaneMobileEditor::_ShowLeaderBoard(const std::string&, TimeSpan) { Start::Hub(); }
void OrvaneMobileEditor::_LoadLeaderBoard(const std::string&, TimeSpan) { Start::Hub(); }
void OrvaneMobileEditor::_SubmitLeaderBoardScore(const std::string&, std::int64_t) { Start::Hub(); }
void OrvaneMobileEditor::launchReview() { Start::Hub(); }

void OrvaneMobileEditor::_SetLocalNotification(int, const std::string&, const std::string&, int) { Start::Hub(); }
void OrvaneMobileEditor::_CancelLocalNotification(int) { Start::Hub(); }
void OrvaneMobileEditor::_CancelAllLocalNotification() { Start::Hub(); }

void OrvaneMobileEditor::_ShowWebView(const std::string&) { Start::Hub(); }
// The marker follows the closing brace: one pair "a", "1" is written as {"a":"1"}###.
void OrvaneMobileEditor::_showFeedBackHtml(const Lable& lable) { Write(CompactJson::Object(lable) + "###"); }
void OrvaneMobileEditor::_Showbbs(const std::string&, const std::string&) { Start::Hub(); }
void OrvaneMobileEditor::_ShowBBSWithEmail(const std::string&, const std::string&) { Start::Hub(); }
void OrvaneMobileEditor::_ShowGameRecommendView() { Start::Hub(); }
void OrvaneMobileEditor::_FeedBackSubmit(const std::string&, const std::string&, const std::string&) { Start::Hub(); }
void OrvaneMobileEditor::_hideLoading() { Start::Hub(); }

} // namespace Fenwix
