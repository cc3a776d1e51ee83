/*
 * Receives the SDK's answers as named messages and turns them into events that game code listens
 * to. The registration at the end ties message names to handlers. The "Did" handlers for banners,
 * interstitials and rewarded ads log and go through an Emit method, which can also be addressed by
 * its own name; the "on" handlers for ads raise the same events directly, often with a fixed text.
 * Most other answers hand their text on unparsed, while restoreResult and hasRewardedVideo parse
 * theirs and raise typed values. Awake records the hub that Instance finds, so it has to run
 * before anything looks the hub up.
 */
#include "fenwix/mobile/OrvaneMobileManger.h"

#include "fenwix/engine/Console.h"
#include "fenwix/engine/TypeRegistry.h"
#include "fenwix/mobile/OrvaneMobile.h"

namespace Fenwix {

namespace {
// Not tied to isDebug: these lines appear on the console with the facade's debug log switched off
// as well.
void Write(std::string_view line) { Engine::Console::Log(line); }
} // namespace

// Filled by the first hub's Awake; InitManager and the desktop simulation test for a hub through
// Instance.
Engine::Ref<OrvaneMobileManger> OrvaneMobileManger::instance_;

void OrvaneMobileManger::Awake() {
    // A second hub (a scene that carries one of its own) never takes over from the first.
    if (!instance_) instance_ = Engine::Ref<OrvaneMobileManger>(this);
    // Only a root object is asked to survive a scene change; a hub placed under a parent is left
    // out. The test applies to a second hub too, even though it did not become the instance.
    if (!transform().Parent()) Engine::DontDestroyOnLoad(&gameObject());
}

// The one place where the hub calls out to the SDK instead of passing its answers on: the
// application's pause state goes to the facade, and no event is raised.
void OrvaneMobileManger::OnApplicationPause(bool paused) {
    if (paused) {
        OrvaneMobile::onPause();
    } else {
        OrvaneMobile::onResume();
    }
}

// The text is handed on as received, without parsing. The console line has a leading underscore
// that the registered message name lacks, which matters when searching a log for it.
void OrvaneMobileManger::bannerDidLoadAd(Text argsJson) {
    Write("_bannerDidLoadAd");
    EmitAdLoadedEvent(argsJson);
}

// The whole message becomes the first argument of the failure event; EmitAdFailedEvent leaves the
// second one empty.
void OrvaneMobileManger::bannerDidFailToLoadWithMsg(Text argsJson) {
    Write("_bannerDidFailToLoadWithMsg");
    EmitAdFailedEvent(argsJson);
}

// A tap is reported to the game as Clicked, here and in the interstitial and rewarded video
// handlers.
void OrvaneMobileManger::bannerDidReceiveTapEvent(Text argsJson) {
    Write("_bannerDidReceiveTapEvent");
    EmitAdClickedEvent(argsJson);
}

// Raises the same event as onInterstitialLoaded, but with the sender's text where that one sends a
// constant.
void OrvaneMobileManger::interstitialDidLoadAd(Text argsJson) {
    Write("_interstitialDidLoadAd");
    EmitInterstitialLoadedEvent(argsJson);
}

// Covers loading only; for interstitials there is no counterpart for an ad that loaded and then
// failed to play.
void OrvaneMobileManger::interstitialDidFailToLoadWithMsg(Text argsJson) {
    Write("_interstitialDidFailToLoadWithMsg");
    EmitInterstitialFailedEvent(argsJson);
}

void OrvaneMobileManger::interstitialDidReceiveTapEvent(Text argsJson) {
    Write("_interstitialDidReceiveTapEvent");
    EmitInterstitialClickedEvent(argsJson);
}

void OrvaneMobileManger::interstitialDidAppear(Text argsJson) {
    Write("_interstitialDidAppear");
    EmitInterstitialShownEvent(argsJson);
}

// Disappearing is called Dismissed for interstitials, but Closed for rewarded videos, rewarded
// interstitials and app open ads.
void OrvaneMobileManger::interstitialDidDisappear(Text argsJson) {
    Write("_interstitialDidDisappear");
    EmitInterstitialDismissedEvent(argsJson);
}

// Goes to the plain Loaded event; the LoadedCache event is separate and is not raised from here.
void OrvaneMobileManger::rewardedVideoDidLoadAd(Text argsJson) {
    Write("_rewardedVideoDidLoadAd");
    EmitRewardedVideoLoadedEvent(argsJson);
}

// Reports a failed load; a failure to play has its own event, raised by
// EmitRewardedVideoFailedToPlayEvent.
void OrvaneMobileManger::rewardedVideoDidFailToLoadWithMsg(Text argsJson) {
    Write("_rewardedVideoDidFailToLoadWithMsg");
    EmitRewardedVideoFailedEvent(argsJson);
}

void OrvaneMobileManger::rewardedVideoDidReceiveTapEvent(Text argsJson) {
    Write("_rewardedVideoDidReceiveTapEvent");
    EmitRewardedVideoClickedEvent(argsJson);
}

void OrvaneMobileManger::rewardedVideoDidAppear(Text argsJson) {
    Write("_rewardedVideoDidAppear");
    EmitRewardedVideoShownEvent(argsJson);
}

// Closing says nothing about a reward. A listener that grants one has to wait for the reward
// event, not for this one.
void OrvaneMobileManger::rewardedVideoDidDisappear(Text argsJson) {
    Write("_rewardedVideoDidDisappear");
    EmitRewardedVideoClosedEvent(argsJson);
}

// The hub neither pairs nor reorders reward and close: the game sees them in the order in which
// the messages arrive.
void OrvaneMobileManger::rewardedVideoAdShouldReward(Text argsJson) {
    Write("_rewardedVideoAdShouldReward");
    EmitRewardedVideoReceivedRewardEvent(argsJson);
}

// The Emit methods of rewarded interstitials repeat the message name instead of the event's, so
// this one leads to MOnRewardedInterstitialLoadedEvent.
void OrvaneMobileManger::rewardedInterstitialDidLoadAd(Text argsJson) {
    Write("_rewardedInterstitialDidLoadAd");
    EmitRewardedInterstitialDidLoadAd(argsJson);
}

void OrvaneMobileManger::rewardedInterstitialDidFailToLoadWithMsg(Text argsJson) {
    Write("_rewardedInterstitialDidFailToLoadWithMsg");
    EmitRewardedInterstitialDidFailToLoadWithMsg(argsJson);
}

void OrvaneMobileManger::rewardedInterstitialDidAppear(Text argsJson) {
    Write("_rewardedInterstitialDidAppear");
    EmitRewardedInterstitialDidAppear(argsJson);
}

void OrvaneMobileManger::rewardedInterstitialDidDisappear(Text argsJson) {
    Write("_rewardedInterstitialDidDisappear");
    EmitRewardedInterstitialDidDisappear(argsJson);
}

// Kept apart from the load failure above: this one ends in
// MOnRewardedInterstitialFailedToPlayEvent, that one in MOnRewardedInterstitialFailedEvent.
void OrvaneMobileManger::rewardedInterstitialAdDidFailToPlayWithMsg(Text argsJson) {
    Write("_rewardedInterstitialAdDidFailToPlayWithMsg");
    EmitRewardedInterstitialAdDidFailToPlayWithMsg(argsJson);
}

// Logs the payload along with the name, which the other rewarded interstitial handlers do not. The
// line is written even when nobody listens; the test for listeners comes in the Emit method.
void OrvaneMobileManger::rewardedInterstitialAdShouldReward(Text argsJson) {
    Write("_rewardedInterstitialAdShouldReward--" + argsJson);
    EmitRewardedInterstitialAdShouldReward(argsJson);
}

// App open handlers raise their events directly, with no Emit method between.
void OrvaneMobileManger::appOpenAdDidLoad(Text argsJson) {
    Write("_appOpenAdDidLoad--" + argsJson);
    // Without a listener the handler stops here, so the second console line tells that somebody
    // was subscribed when the message came.
    if (MOnAppOpenAdLoadedEvent.Empty()) return;
    Write("MOnAppOpenAdLoadedEvent");
    MOnAppOpenAdLoadedEvent.Raise(argsJson);
}

void OrvaneMobileManger::appOpenAdDidFailToLoad(Text argsJson) {
    Write("_appOpenAdDidFailToLoad--" + argsJson);
    if (MOnAppOpenAdFailedEvent.Empty()) return;
    Write("MOnAppOpenAdFailedEvent");
    // The message fills the first argument and the second stays empty, as in the other failure
    // events.
    MOnAppOpenAdFailedEvent.Raise(argsJson, std::string());
}

void OrvaneMobileManger::appOpenAdDidAppear(Text argsJson) {
    Write("_appOpenAdDidAppear--" + argsJson);
    if (MOnAppOpenAdShownEvent.Empty()) return;
    Write("MOnAppOpenAdShownEvent");
    MOnAppOpenAdShownEvent.Raise(argsJson);
}

// Leads to the Closed event; the first console line is written with or without a listener.
void OrvaneMobileManger::appOpenAdDidDisappear(Text argsJson) {
    Write("_appOpenAdDidDisappear--" + argsJson);
    if (MOnAppOpenAdClosedEvent.Empty()) return;
    Write("MOnAppOpenAdClosedEvent");
    MOnAppOpenAdClosedEvent.Raise(argsJson);
}

// The second argument is a constant 0 and is not read from the message: a text "x" reaches
// listeners as "x" and 0.
void OrvaneMobileManger::EmitAdLoadedEvent(Text argsJson) { MOnAdLoadedEvent.Raise(argsJson, 0.0f); }

// Listeners find the error in the first argument, since nothing splits the message into an id and
// a reason.
void OrvaneMobileManger::EmitAdFailedEvent(Text argsJson) { MOnAdFailedEvent.Raise(argsJson, std::string()); }

void OrvaneMobileManger::EmitAdClickedEvent(Text argsJson) { MOnAdClickedEvent.Raise(argsJson); }

void OrvaneMobileManger::EmitInterstitialLoadedEvent(Text argsJson) { MOnInterstitialLoadedEvent.Raise(argsJson); }

void OrvaneMobileManger::EmitInterstitialFailedEvent(Text argsJson) { MOnInterstitialFailedEvent.Raise(argsJson, std::string()); }

void OrvaneMobileManger::EmitInterstitialDismissedEvent(Text argsJson) { MOnInterstitialDismissedEvent.Raise(argsJson); }

void OrvaneMobileManger::EmitInterstitialShownEvent(Text argsJson) { MOnInterstitialShownEvent.Raise(argsJson); }

void OrvaneMobileManger::EmitInterstitialClickedEvent(Text argsJson) { MOnInterstitialClickedEvent.Raise(argsJson); }

void OrvaneMobileManger::EmitRewardedVideoLoadedEvent(Text argsJson) { MOnRewardedVideoLoadedEvent.Raise(argsJson); }

// No other handler here leads to this method; it is reached through its own registered name. The
// same goes for the Expired and FailedToPlay methods below.
void OrvaneMobileManger::EmitRewardedVideoLoadedCacheEvent(Text argsJson) { MOnRewardedVideoLoadedCacheEvent.Raise(argsJson); }

void OrvaneMobileManger::EmitRewardedVideoShownEvent(Text argsJson) { MOnRewardedVideoShownEvent.Raise(argsJson); }

void OrvaneMobileManger::EmitRewardedVideoFailedEvent(Text argsJson) { MOnRewardedVideoFailedEvent.Raise(argsJson, std::string()); }

void OrvaneMobileManger::EmitRewardedVideoClickedEvent(Text argsJson) { MOnRewardedVideoClickedEvent.Raise(argsJson); }

void OrvaneMobileManger::EmitRewardedVideoExpiredEvent(Text argsJson) { MOnRewardedVideoExpiredEvent.Raise(argsJson); }

void OrvaneMobileManger::EmitRewardedVideoFailedToPlayEvent(Text argsJson) { MOnRewardedVideoFailedToPlayEvent.Raise(argsJson, std::string()); }

// The middle text is empty and the amount is 1 whatever the message holds, so a listener that
// wants more has to read the first argument.
void OrvaneMobileManger::EmitRewardedVideoReceivedRewardEvent(Text argsJson) { MOnRewardedVideoReceivedRewardEvent.Raise(argsJson, std::string(), 1.0f); }

void OrvaneMobileManger::EmitRewardedVideoClosedEvent(Text argsJson) { MOnRewardedVideoClosedEvent.Raise(argsJson); }

void OrvaneMobileManger::EmitRewardedInterstitialDidLoadAd(Text argsJson) { MOnRewardedInterstitialLoadedEvent.Raise(argsJson); }

void OrvaneMobileManger::EmitRewardedInterstitialDidFailToLoadWithMsg(Text argsJson) { MOnRewardedInterstitialFailedEvent.Raise(argsJson, std::string()); }

void OrvaneMobileManger::EmitRewardedInterstitialDidAppear(Text argsJson) { MOnRewardedInterstitialShownEvent.Raise(argsJson); }

void OrvaneMobileManger::EmitRewardedInterstitialDidDisappear(Text argsJson) { MOnRewardedInterstitialClosedEvent.Raise(argsJson); }

// Tests for listeners before logging, unlike the other Emit methods: the console line is absent
// when nobody is subscribed.
void OrvaneMobileManger::EmitRewardedInterstitialAdShouldReward(Text argsJson) {
    if (MOnRewardedInterstitialReceivedRewardEvent.Empty()) return;
    Write("EmitRewardedInterstitialAdShouldReward");
    MOnRewardedInterstitialReceivedRewardEvent.Raise(argsJson, std::string(), 1.0f);
}

// Both this and the load failure hand the message over whole, with an empty second argument; only
// the event tells them apart.
void OrvaneMobileManger::EmitRewardedInterstitialAdDidFailToPlayWithMsg(Text argsJson) { MOnRewardedInterstitialFailedToPlayEvent.Raise(argsJson, std::string()); }

// Logs the name alone, whereas Purchase, SkuDetail and HistoryPurchase write the payload as well.
void OrvaneMobileManger::internalPayResult(Text json) {
    Write("internalPayResult");
    MOnPayResultEvent.Raise(json);
}

// The console shows "android_Purchase" while the registered message is plain "Purchase";
// HistoryPurchase differs in the same way.
void OrvaneMobileManger::Purchase(Text json) {
    Write("android_Purchase");
    Write("json--" + json);
    MOnPurchaseEvent.Raise(json);
}

// The JSON is logged before the event is raised, so it is on the console even if a listener fails
// on it.
void OrvaneMobileManger::SkuDetail(Text json) {
    Write("SkuDetail");
    Write("json--" + json);
    MOnSkuDetailEvent.Raise(json);
}

void OrvaneMobileManger::HistoryPurchase(Text json) {
    Write("android_HistoryPurchase");
    Write("json--" + json);
    MOnPHistoryPurchaseEvent.Raise(json);
}

// From here to facebookLoginDeleteResult the text goes straight to the event, with no console line
// and no check, so a listener must cope with malformed or empty text itself.
void OrvaneMobileManger::loginDidComplete(Text json) { MloginDidCompleteEvent.Raise(json); }

void OrvaneMobileManger::onGetADID(Text json) { MGetADIDEvent.Raise(json); }

void OrvaneMobileManger::ConversionData(Text json) { MOnConversionDataEvent.Raise(json); }

void OrvaneMobileManger::ImpressionData(Text json) { MOnImpressionDataEvent.Raise(json); }

// Raises only the Google event; a listener on MloginDidCompleteEvent does not hear of it. The
// Facebook handler below works the same way.
void OrvaneMobileManger::loginUseGoogleDidComplete(Text json) { MloginUseGoogleEvent.Raise(json); }

void OrvaneMobileManger::loginUseFacebookDidComplete(Text json) { MloginUseFacebookEvent.Raise(json); }

void OrvaneMobileManger::feedBackSubmitComplected(Text json) { MfeedBackSubmitEvent.Raise(json); }

void OrvaneMobileManger::webviewDidOpen(Text json) { MWebviewOpenEvent.Raise(json); }

void OrvaneMobileManger::webviewDidClose(Text json) { MWebviewCloseEvent.Raise(json); }

// For the game login and saved game answers the hub keeps no record of requests, so whatever ties
// an answer to its request has to be in the text.
void OrvaneMobileManger::loginGame(Text json) { MloginGameEvent.Raise(json); }

void OrvaneMobileManger::loadGame(Text json) { MloadGameEvent.Raise(json); }

void OrvaneMobileManger::saveGame(Text json) { MsaveGameEvent.Raise(json); }

void OrvaneMobileManger::deleteGame(Text json) { MdeleteGameEvent.Raise(json); }

void OrvaneMobileManger::loadAllGame(Text json) { MloadAllGameEvent.Raise(json); }

void OrvaneMobileManger::resolveConflictGame(Text json) { MresolveConflictGameEvent.Raise(json); }

void OrvaneMobileManger::PlayerLeaderboardScore(Text json) { MPlayerLeaderboardScoreEvent.Raise(json); }

// Shares its event with PlayerLeaderboardScore, so one listener receives both messages and can
// tell them apart only by their text.
void OrvaneMobileManger::downLoadHighScore(Text json) { MPlayerLeaderboardScoreEvent.Raise(json); }

void OrvaneMobileManger::acknowledgePurchase(Text json) { MacknowledgePurchaseEvent.Raise(json); }

void OrvaneMobileManger::Validate(Text json) { MValidateEvent.Raise(json); }

void OrvaneMobileManger::facebookShareComplete(Text json) { MShareCompleteEvent.Raise(json); }

void OrvaneMobileManger::facebookUploadComplete(Text json) { MFacebookUploadCompleteEvent.Raise(json); }

void OrvaneMobileManger::facebookFriendFinderResult(Text json) { MFacebookFriendFinderResultEvent.Raise(json); }

// The message name is general, but the event it raises is the Google one.
void OrvaneMobileManger::signOut(Text json) { MOnGoogleSignOutEvent.Raise(json); }

void OrvaneMobileManger::facebookLoginDeleteResult(Text json) { MFacebookLoginDeleteResultEvent.Raise(json); }

// The incoming text is dropped and listeners get the constant that is logged. As bannerDidLoadAd
// raises the same event with the sender's text, a listener must not assume that the argument is
// JSON.
void OrvaneMobileManger::onBannerLoaded(Text) {
    const std::string line = "Android_onBannerLoaded";
    Write(line);
    MOnAdLoadedEvent.Raise(line, 0.0f);
}

// Here the incoming text is kept, because it carries the error; as elsewhere, the second argument
// stays empty.
void OrvaneMobileManger::onBannerFailed(Text errorMsg) {
    Write("Android_onBannerFailed");
    MOnAdFailedEvent.Raise(errorMsg, std::string());
}

void OrvaneMobileManger::onBannerClicked(Text) {
    const std::string line = "Android_onBannerClicked";
    Write(line);
    MOnAdClickedEvent.Raise(line);
}

// The interstitial handlers follow the banner pattern: a failure passes its message on, the others
// send their own log line as the event text.
void OrvaneMobileManger::onInterstitialLoaded(Text) {
    const std::string line = "Android_onInterstitialLoaded";
    Write(line);
    MOnInterstitialLoadedEvent.Raise(line);
}

void OrvaneMobileManger::onInterstitialFailed(Text errorMsg) {
    Write("Android_onInterstitialFailed");
    MOnInterstitialFailedEvent.Raise(errorMsg, std::string());
}

void OrvaneMobileManger::onInterstitialShown(Text) {
    const std::string line = "Android_onInterstitialShown";
    Write(line);
    MOnInterstitialShownEvent.Raise(line);
}

void OrvaneMobileManger::onInterstitialClicked(Text) {
    const std::string line = "Android_onInterstitialClicked";
    Write(line);
    MOnInterstitialClickedEvent.Raise(line);
}

void OrvaneMobileManger::onInterstitialDismissed(Text) {
    const std::string line = "Android_onInterstitialDismissed";
    Write(line);
    MOnInterstitialDismissedEvent.Raise(line);
}

// The event text lacks the "Android_" prefix that the console line has, unlike the neighbouring
// handlers, so a listener comparing texts has to expect "onRewardedVideoLoadSuccess".
void OrvaneMobileManger::onRewardedVideoLoadSuccess(Text) {
    const std::string line = "Android_onRewardedVideoLoadSuccess";
    Write(line);
    MOnRewardedVideoLoadedEvent.Raise(std::string("onRewardedVideoLoadSuccess"));
}

void OrvaneMobileManger::onRewardedVideoLoadFailure(Text errorMsg) {
    Write("Android_onRewardedVideoLoadFailure");
    MOnRewardedVideoFailedEvent.Raise(errorMsg, std::string());
}

void OrvaneMobileManger::onRewardedVideoClicked(Text) {
    const std::string line = "Android_onRewardedVideoClicked";
    Write(line);
    MOnRewardedVideoClickedEvent.Raise(line);
}

// Raises Closed alone; a viewer who left early and one who earned the reward look the same in this
// event.
void OrvaneMobileManger::onRewardedVideoClosed(Text) {
    const std::string line = "Android_onRewardedVideoClosed";
    Write(line);
    MOnRewardedVideoClosedEvent.Raise(line);
}

// Completion is what counts as the reward: it raises the reward event with an amount of 1 and does
// not raise Closed, which needs a message of its own.
void OrvaneMobileManger::onRewardedVideoCompleted(Text) {
    const std::string line = "Android_onRewardedVideoCompleted";
    Write(line);
    MOnRewardedVideoReceivedRewardEvent.Raise(line, std::string(), 1.0f);
}

// Started is reported as Shown, the event that rewardedVideoDidAppear raises too.
void OrvaneMobileManger::onRewardedVideoStarted(Text) {
    const std::string line = "Android_onRewardedVideoStarted";
    Write(line);
    MOnRewardedVideoShownEvent.Raise(line);
}

void OrvaneMobileManger::restoreResult(Text json) {
    Write("_restoreResult");
    // The SDK sends an array of objects with three string members; anything else is logged and
    // the well-formed records among it still reach the game.
    std::vector<OrderiOS> orders;
    // With exceptions switched off, malformed text yields a discarded value. That value is not an
    // array either, so the one test below covers both bad syntax and a wrong type.
    const auto parsed = nlohmann::json::parse(json, nullptr, false);
    if (!parsed.is_array()) {
        Engine::Console::LogWarning("restoreResult: not a JSON array of orders: " + json);
    } else {
        for (const auto& item : parsed) {
            // Gives a pointer to the string inside the parsed document, or null when the item is
            // no object, the key is absent or its value is not a string, such as a bare number
            // 123. The pointer stays valid because the document is not modified in the loop.
            const auto text = [&](const char* key) -> const nlohmann::json* {
                if (!item.is_object()) return nullptr;
                auto found = item.find(key);
                return found != item.end() && found->is_string() ? &*found : nullptr;
            };
            const auto* orderId = text("orderId");
            const auto* purchaseTime = text("purchaseTime");
            const auto* productId = text("productId");
            // A record counts only as a whole: {"orderId":"A","productId":"P"} has no
            // purchaseTime, so it is logged and skipped, and the loop goes on with the next one.
            if (!orderId || !purchaseTime || !productId) {
                Engine::Console::LogWarning("restoreResult: an order without orderId, purchaseTime and productId texts: " +
                                            item.dump());
                continue;
            }
            // The braces fill OrderiOS by position, so this order has to match the order of its
            // members.
            orders.push_back({orderId->get<std::string>(), purchaseTime->get<std::string>(), productId->get<std::string>()});
        }
    }
    // Raised after either branch, so a game waiting for the restore gets an answer even to
    // unreadable text. An empty list can therefore mean no orders, none well formed, or no array
    // at all.
    RestoreResultEvent.Raise(orders);
}

void OrvaneMobileManger::hasRewardedVideo(Text json) {
    const auto parsed = nlohmann::json::parse(json, nullptr, false);
    // Stays empty when the text is not a JSON object, which keeps that case distinct from "{}",
    // where listeners receive a map without entries.
    std::optional<nlohmann::json::object_t> values;
    if (parsed.is_object()) {
        // Copies the members out, so the values do not depend on the parsed document.
        values = parsed.get<nlohmann::json::object_t>();
    } else {
        Engine::Console::LogWarning("hasRewardedVideo: not a JSON object: " + json);
    }
    // Also raised after a parse failure, so listeners must test the optional before reading it.
    MhasRewardedVideoEvent.Raise(values);
}

// The strings are the contract with the sender and are matched by spelling: a method can be
// renamed freely, but its string has to stay as it is, "feedBackSubmitComplected" included. A new
// handler needs an entry here as well.
ENGINE_REGISTER_TYPE(OrvaneMobileManger, t) {
    using M = OrvaneMobileManger;
    // The Emit methods are listed beside the handlers that call them, so a sender may address one
    // directly; the event is the same, but the handler's console line is then missing.
    t
        .Message("bannerDidLoadAd", &M::bannerDidLoadAd)
        .Message("bannerDidFailToLoadWithMsg", &M::bannerDidFailToLoadWithMsg)
        .Message("bannerDidReceiveTapEvent", &M::bannerDidReceiveTapEvent)
        .Message("interstitialDidLoadAd", &M::interstitialDidLoadAd)
        .Message("interstitialDidFailToLoadWithMsg", &M::interstitialDidFailToLoadWithMsg)
        .Message("interstitialDidReceiveTapEvent", &M::interstitialDidReceiveTapEvent)
        .Message("interstitialDidAppear", &M::interstitialDidAppear)
        .Message("interstitialDidDisappear", &M::interstitialDidDisappear)
        .Message("rewardedVideoDidLoadAd", &M::rewardedVideoDidLoadAd)
        .Message("rewardedVideoDidFailToLoadWithMsg", &M::rewardedVideoDidFailToLoadWithMsg)
        .Message("rewardedVideoDidReceiveTapEvent", &M::rewardedVideoDidReceiveTapEvent)
        .Message("rewardedVideoDidAppear", &M::rewardedVideoDidAppear)
        .Message("rewardedVideoDidDisappear", &M::rewardedVideoDidDisappear)
        .Message("rewardedVideoAdShouldReward", &M::rewardedVideoAdShouldReward)
        .Message("rewardedInterstitialDidLoadAd", &M::rewardedInterstitialDidLoadAd)
        .Message("rewardedInterstitialDidFailToLoadWithMsg", &M::rewardedInterstitialDidFailToLoadWithMsg)
        .Message("rewardedInterstitialDidAppear", &M::rewardedInterstitialDidAppear)
        .Message("rewardedInterstitialDidDisappear", &M::rewardedInterstitialDidDisappear)
        .Message("rewardedInterstitialAdDidFailToPlayWithMsg", &M::rewardedInterstitialAdDidFailToPlayWithMsg)
        .Message("rewardedInterstitialAdShouldReward", &M::rewardedInterstitialAdShouldReward)
        .Message("appOpenAdDidLoad", &M::appOpenAdDidLoad)
        .Message("appOpenAdDidFailToLoad", &M::appOpenAdDidFailToLoad)
        .Message("appOpenAdDidAppear", &M::appOpenAdDidAppear)
        .Message("appOpenAdDidDisappear", &M::appOpenAdDidDisappear)
        .Message("internalPayResult", &M::internalPayResult)
        .Message("Purchase", &M::Purchase)
        .Message("SkuDetail", &M::SkuDetail)
        .Message("HistoryPurchase", &M::HistoryPurchase)
        .Message("restoreResult", &M::restoreResult)
        .Message("hasRewardedVideo", &M::hasRewardedVideo)
        .Message("loginDidComplete", &M::loginDidComplete)
        .Message("onGetADID", &M::onGetADID)
        .Message("ConversionData", &M::ConversionData)
        .Message("ImpressionData", &M::ImpressionData)
        .Message("loginUseGoogleDidComplete", &M::loginUseGoogleDidComplete)
        .Message("loginUseFacebookDidComplete", &M::loginUseFacebookDidComplete)
        .Message("feedBackSubmitComplected", &M::feedBackSubmitComplected)
        .Message("webviewDidOpen", &M::webviewDidOpen)
        .Message("webviewDidClose", &M::webviewDidClose)
        .Message("loginGame", &M::loginGame)
        .Message("loadGame", &M::loadGame)
        .Message("saveGame", &M::saveGame)
        .Message("deleteGame", &M::deleteGame)
        .Message("loadAllGame", &M::loadAllGame)
        .Message("resolveConflictGame", &M::resolveConflictGame)
        .Message("PlayerLeaderboardScore", &M::PlayerLeaderboardScore)
        .Message("downLoadHighScore", &M::downLoadHighScore)
        .Message("acknowledgePurchase", &M::acknowledgePurchase)
        .Message("Validate", &M::Validate)
        .Message("facebookShareComplete", &M::facebookShareComplete)
        .Message("facebookUploadComplete", &M::facebookUploadComplete)
        .Message("facebookFriendFinderResult", &M::facebookFriendFinderResult)
        .Message("signOut", &M::signOut)
        .Message("facebookLoginDeleteResult", &M::facebookLoginDeleteResult)
        .Message("EmitAdLoadedEvent", &M::EmitAdLoadedEvent)
        .Message("EmitAdFailedEvent", &M::EmitAdFailedEvent)
        .Message("EmitAdClickedEvent", &M::EmitAdClickedEvent)
        .Message("EmitInterstitialLoadedEvent", &M::EmitInterstitialLoadedEvent)
        .Message("EmitInterstitialFailedEvent", &M::EmitInterstitialFailedEvent)
        .Message("EmitInterstitialDismissedEvent", &M::EmitInterstitialDismissedEvent)
        .Message("EmitInterstitialShownEvent", &M::EmitInterstitialShownEvent)
        .Message("EmitInterstitialClickedEvent", &M::EmitInterstitialClickedEvent)
        .Message("EmitRewardedVideoLoadedEvent", &M::EmitRewardedVideoLoadedEvent)
        .Message("EmitRewardedVideoLoadedCacheEvent", &M::EmitRewardedVideoLoadedCacheEvent)
        .Message("EmitRewardedVideoShownEvent", &M::EmitRewardedVideoShownEvent)
        .Message("EmitRewardedVideoFailedEvent", &M::EmitRewardedVideoFailedEvent)
        .Message("EmitRewardedVideoClickedEvent", &M::EmitRewardedVideoClickedEvent)
        .Message("EmitRewardedVideoExpiredEvent", &M::EmitRewardedVideoExpiredEvent)
        .Message("EmitRewardedVideoFailedToPlayEvent", &M::EmitRewardedVideoFailedToPlayEvent)
        .Message("EmitRewardedVideoReceivedRewardEvent", &M::EmitRewardedVideoReceivedRewardEvent)
        .Message("EmitRewardedVideoClosedEvent", &M::EmitRewardedVideoClosedEvent)
        .Message("EmitRewardedInterstitialDidLoadAd", &M::EmitRewardedInterstitialDidLoadAd)
        .Message("EmitRewardedInterstitialDidFailToLoadWithMsg", &M::EmitRewardedInterstitialDidFailToLoadWithMsg)
        .Message("EmitRewardedInterstitialDidAppear", &M::EmitRewardedInterstitialDidAppear)
        .Message("EmitRewardedInterstitialDidDisappear", &M::EmitRewardedInterstitialDidDisappear)
        .Message("EmitRewardedInterstitialAdShouldReward", &M::EmitRewardedInterstitialAdShouldReward)
        .Message("EmitRewardedInterstitialAdDidFailToPlayWithMsg", &M::EmitRewardedInterstitialAdDidFailToPlayWithMsg)
        .Message("onBannerLoaded", &M::onBannerLoaded)
        .Message("onBannerFailed", &M::onBannerFailed)
        .Message("onBannerClicked", &M::onBannerClicked)
        .Message("onInterstitialLoaded", &M::onInterstitialLoaded)
        .Message("onInterstitialFailed", &M::onInterstitialFailed)
        .Message("onInterstitialShown", &M::onInterstitialShown)
        .Message("onInterstitialClicked", &M::onInterstitialClicked)
        .Message("onInterstitialDismissed", &M::onInterstitialDismissed)
        .Message("onRewardedVideoLoadSuccess", &M::onRewardedVideoLoadSuccess)
        .Message("onRewardedVideoLoadFailure", &M::onRewardedVideoLoadFailure)
        .Message("onRewardedVideoClicked", &M::onRewardedVideoClicked)
        .Message("onRewardedVideoClosed", &M::onRewardedVideoClosed)
        .Message("onRewardedVideoCompleted", &M::onRewardedVideoCompleted)
        .Message("onRewardedVideoStarted", &M::onRewardedVideoStarted);
}

} // namespace Fenwix
