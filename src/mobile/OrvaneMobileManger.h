// The mobile SDK's event hub: one scene component (on the object "OrvaneMobile", kept across
// scene loads) whose public methods the Android SDK calls by name through the engine's message
// mechanism, with one text each. Every callback raises its event, on the main thread, and only
// when the event has subscribers; the texts pass through as the SDK sent them.
//
//   auto hub = Fenwix::OrvaneMobileManger::Instance();
//   auto token = hub->MOnRewardedVideoReceivedRewardEvent.Subscribe(
//       [](const std::string& json, const std::string&, float amount) { ... });
//   ...
//   hub->MOnRewardedVideoReceivedRewardEvent.Unsubscribe(token);
#pragma once

#include "fenwix/Export.h"

#include "fenwix/core/Event.h"
#include "fenwix/engine/GameObject.h"
#include "fenwix/mobile/OrderiOS.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace Fenwix {

class FENWIX_API OrvaneMobileManger final : public Engine::MonoBehaviour {
    ENGINE_TYPE(OrvaneMobileManger, Engine::MonoBehaviour, "Fenwix.OrvaneMobileManger")

    using Text = const std::string&;

    // The first hub made in this player; null before the facade's first use.
    static Engine::Ref<OrvaneMobileManger> Instance() { return instance_; }

    // Advertising.
    Event<Text, float> MOnAdLoadedEvent;  // the float is always 0
    Event<Text, Text> MOnAdFailedEvent;   // the second text is always empty, as in every failure
    Event<Text> MOnAdClickedEvent;
    Event<Text> MOnInterstitialLoadedEvent;
    Event<Text, Text> MOnInterstitialFailedEvent;
    Event<Text> MOnInterstitialDismissedEvent;
    Event<Text> MOnInterstitialShownEvent;
    Event<Text> MOnInterstitialClickedEvent;
    Event<Text> MOnRewardedVideoLoadedEvent;
    Event<Text> MOnRewardedVideoLoadedCacheEvent;
    Event<Text, Text> MOnRewardedVideoFailedEvent;
    Event<Text> MOnRewardedVideoShownEvent;
    Event<Text> MOnRewardedVideoClickedEvent;
    Event<Text> MOnRewardedVideoExpiredEvent;
    Event<Text, Text> MOnRewardedVideoFailedToPlayEvent;
    Event<Text, Text, float> MOnRewardedVideoReceivedRewardEvent;  // empty text, 1.0
    Event<Text> MOnRewardedVideoClosedEvent;
    Event<Text> MOnRewardedInterstitialLoadedEvent;
    Event<Text> MOnRewardedInterstitialLoadedCacheEvent;  // never raised
    Event<Text, Text> MOnRewardedInterstitialFailedEvent;
    Event<Text> MOnRewardedInterstitialShownEvent;
    Event<Text, Text> MOnRewardedInterstitialFailedToPlayEvent;
    Event<Text, Text, float> MOnRewardedInterstitialReceivedRewardEvent;  // empty text, 1.0
    Event<Text> MOnRewardedInterstitialClosedEvent;
    Event<Text> MOnAppOpenAdLoadedEvent;
    Event<Text, Text> MOnAppOpenAdFailedEvent;
    Event<Text> MOnAppOpenAdShownEvent;
    Event<Text> MOnAppOpenAdClosedEvent;

    // Services.
    Event<Text> MFacebookLoginDeleteResultEvent;
    Event<Text> MGetADIDEvent;
    Event<Text> MFacebookFriendFinderResultEvent;
    Event<Text> MFacebookUploadCompleteEvent;
    Event<Text> MShareCompleteEvent;
    Event<Text> MValidateEvent;
    Event<Text> MacknowledgePurchaseEvent;
    Event<Text> MPlayerLeaderboardScoreEvent;
    Event<Text> MsaveGameEvent;
    Event<Text> MloadGameEvent;
    Event<Text> MdeleteGameEvent;
    Event<Text> MloadAllGameEvent;
    Event<Text> MresolveConflictGameEvent;
    Event<Text> MloginGameEvent;
    Event<Text> MWebviewOpenEvent;
    Event<Text> MWebviewCloseEvent;
    Event<Text> MfeedBackSubmitEvent;
    Event<Text> MloginUseFacebookEvent;
    Event<Text> MloginUseGoogleEvent;
    Event<Text> MOnConversionDataEvent;
    Event<Text> MOnImpressionDataEvent;
    Event<Text> MOnSkuDetailEvent;
    Event<Text> MloginDidCompleteEvent;
    // The parsed JSON object; none when the text is not a JSON object.
    Event<const std::optional<nlohmann::json::object_t>&> MhasRewardedVideoEvent;
    Event<const std::vector<OrderiOS>&> RestoreResultEvent;
    Event<Text> MOnPurchaseEvent;
    Event<Text> MOnPHistoryPurchaseEvent;
    Event<Text> MOnPayResultEvent;
    Event<Text> MOnGoogleSignOutEvent;

    // The SDK's callbacks. Each one that delegates writes "_" + its name first.
    void bannerDidLoadAd(Text argsJson);
    void bannerDidFailToLoadWithMsg(Text argsJson);
    void bannerDidReceiveTapEvent(Text argsJson);
    void interstitialDidLoadAd(Text argsJson);
    void interstitialDidFailToLoadWithMsg(Text argsJson);
    void interstitialDidReceiveTapEvent(Text argsJson);
    void interstitialDidAppear(Text argsJson);
    void interstitialDidDisappear(Text argsJson);
    void rewardedVideoDidLoadAd(Text argsJson);
    void rewardedVideoDidFailToLoadWithMsg(Text argsJson);
    void rewardedVideoDidReceiveTapEvent(Text argsJson);
    void rewardedVideoDidAppear(Text argsJson);
    void rewardedVideoDidDisappear(Text argsJson);
    void rewardedVideoAdShouldReward(Text argsJson);
    void rewardedInterstitialDidLoadAd(Text argsJson);
    void rewardedInterstitialDidFailToLoadWithMsg(Text argsJson);
    void rewardedInterstitialDidAppear(Text argsJson);
    void rewardedInterstitialDidDisappear(Text argsJson);
    void rewardedInterstitialAdDidFailToPlayWithMsg(Text argsJson);
    void rewardedInterstitialAdShouldReward(Text argsJson);
    void appOpenAdDidLoad(Text argsJson);
    void appOpenAdDidFailToLoad(Text argsJson);
    void appOpenAdDidAppear(Text argsJson);
    void appOpenAdDidDisappear(Text argsJson);

    void internalPayResult(Text json);
    void Purchase(Text json);
    void SkuDetail(Text json);
    void HistoryPurchase(Text json);
    // A JSON array of {"orderId", "purchaseTime", "productId"}.
    void restoreResult(Text json);
    void hasRewardedVideo(Text json);

    void loginDidComplete(Text json);
    void onGetADID(Text json);
    void ConversionData(Text json);
    void ImpressionData(Text json);
    void loginUseGoogleDidComplete(Text json);
    void loginUseFacebookDidComplete(Text json);
    void feedBackSubmitComplected(Text json);
    void webviewDidOpen(Text json);
    void webviewDidClose(Text json);
    void loginGame(Text json);
    void loadGame(Text json);
    void saveGame(Text json);
    void deleteGame(Text json);
    void loadAllGame(Text json);
    void resolveConflictGame(Text json);
    void PlayerLeaderboardScore(Text json);
    void downLoadHighScore(Text json);
    void acknowledgePurchase(Text json);
    void Validate(Text json);
    void facebookShareComplete(Text json);
    void facebookUploadComplete(Text json);
    void facebookFriendFinderResult(Text json);
    void signOut(Text json);
    void facebookLoginDeleteResult(Text json);

    void EmitAdLoadedEvent(Text argsJson);
    void EmitAdFailedEvent(Text argsJson);
    void EmitAdClickedEvent(Text argsJson);
    void EmitInterstitialLoadedEvent(Text argsJson);
    void EmitInterstitialFailedEvent(Text argsJson);
    void EmitInterstitialDismissedEvent(Text argsJson);
    void EmitInterstitialShownEvent(Text argsJson);
    void EmitInterstitialClickedEvent(Text argsJson);
    void EmitRewardedVideoLoadedEvent(Text argsJson);
    void EmitRewardedVideoLoadedCacheEvent(Text argsJson);
    void EmitRewardedVideoShownEvent(Text argsJson);
    void EmitRewardedVideoFailedEvent(Text argsJson);
    void EmitRewardedVideoClickedEvent(Text argsJson);
    void EmitRewardedVideoExpiredEvent(Text argsJson);
    void EmitRewardedVideoFailedToPlayEvent(Text argsJson);
    void EmitRewardedVideoReceivedRewardEvent(Text argsJson);
    void EmitRewardedVideoClosedEvent(Text argsJson);
    void EmitRewardedInterstitialDidLoadAd(Text argsJson);
    void EmitRewardedInterstitialDidFailToLoadWithMsg(Text argsJson);
    void EmitRewardedInterstitialDidAppear(Text argsJson);
    void EmitRewardedInterstitialDidDisappear(Text argsJson);
    void EmitRewardedInterstitialAdShouldReward(Text argsJson);
    void EmitRewardedInterstitialAdDidFailToPlayWithMsg(Text argsJson);

    // The older SDK's callbacks: they carry no text of their own (the failures carry the error
    // message), so each raises its event with its own line, "Android_" + its name.
    void onBannerLoaded(Text unused);
    void onBannerFailed(Text errorMsg);
    void onBannerClicked(Text unused);
    void onInterstitialLoaded(Text unused);
    void onInterstitialFailed(Text errorMsg);
    void onInterstitialShown(Text unused);
    void onInterstitialClicked(Text unused);
    void onInterstitialDismissed(Text unused);
    void onRewardedVideoLoadSuccess(Text unused);
    void onRewardedVideoLoadFailure(Text errorMsg);
    void onRewardedVideoClicked(Text unused);
    void onRewardedVideoClosed(Text unused);
    void onRewardedVideoCompleted(Text unused);
    void onRewardedVideoStarted(Text unused);

protected:
    void Awake() override;
    void OnApplicationPause(bool paused) override;

private:
    static Engine::Ref<OrvaneMobileManger> instance_;
};

} // namespace Fenwix
