package com.brenmoor.advert;

import com.brenmoor.standin.StandIn;
import com.brenmoor.standin.StandInActivity;

/* Desktop stand-in of the maker's Android SDK, not the SDK itself: it records what it is
 * called with and answers through the engine's messages from a thread of its own. */
public final class BrenmoorAdManager {
    private static final BrenmoorAdManager INSTANCE = new BrenmoorAdManager();

    private BrenmoorAdManager() {}

    public static BrenmoorAdManager getInstance() {
        StandIn.record("com.brenmoor.advert.BrenmoorAdManager", "getInstance");
        return INSTANCE;
    }

    public static void setRepeatTime(int a0) {
        StandIn.record("com.brenmoor.advert.BrenmoorAdManager", "setRepeatTime", a0);
    }

    public static void onMopubPause() {
        StandIn.record("com.brenmoor.advert.BrenmoorAdManager", "onMopubPause");
    }

    public static void onMopubResume() {
        StandIn.record("com.brenmoor.advert.BrenmoorAdManager", "onMopubResume");
    }

    public void autoLoad() {
        StandIn.record("com.brenmoor.advert.BrenmoorAdManager", "autoLoad");
    }

    public void getADID(StandInActivity a0) {
        StandIn.record("com.brenmoor.advert.BrenmoorAdManager", "getADID", a0);
        StandIn.answer("onGetADID", "standin-adid");
    }

    public void consentInformationReset() {
        StandIn.record("com.brenmoor.advert.BrenmoorAdManager", "consentInformationReset");
    }

    public void loadInterstitialAd() {
        StandIn.record("com.brenmoor.advert.BrenmoorAdManager", "loadInterstitialAd");
        StandIn.answer("interstitialDidLoadAd", "{\"adId\":\"standin\"}");
    }

    public void showInterstitialAd() {
        StandIn.record("com.brenmoor.advert.BrenmoorAdManager", "showInterstitialAd");
        StandIn.answer("interstitialDidAppear", "{\"adId\":\"standin\"}", "interstitialDidDisappear", "{\"adId\":\"standin\"}");
    }

    public void loadRewardedVideoAd() {
        StandIn.record("com.brenmoor.advert.BrenmoorAdManager", "loadRewardedVideoAd");
        StandIn.answer("rewardedVideoDidLoadAd", "{\"adId\":\"standin\"}");
    }

    public void showRewardedVideoAd() {
        StandIn.record("com.brenmoor.advert.BrenmoorAdManager", "showRewardedVideoAd");
        StandIn.answer("rewardedVideoDidAppear", "{\"adId\":\"standin\"}", "rewardedVideoAdShouldReward", "{\"adId\":\"standin\"}", "rewardedVideoDidDisappear", "{\"adId\":\"standin\"}");
    }

    public void showRewardedVideoAd(String a0) {
        StandIn.record("com.brenmoor.advert.BrenmoorAdManager", "showRewardedVideoAd", a0);
        StandIn.answer("rewardedVideoDidAppear", a0, "rewardedVideoAdShouldReward", a0, "rewardedVideoDidDisappear", a0);
    }

    public boolean hasRewardedVideo() {
        StandIn.record("com.brenmoor.advert.BrenmoorAdManager", "hasRewardedVideo");
        return true;
    }

    public boolean hasRewardedVideo(String a0) {
        StandIn.record("com.brenmoor.advert.BrenmoorAdManager", "hasRewardedVideo", a0);
        return !a0.isEmpty();
    }

    public void loadRewardedInterstitialAd() {
        StandIn.record("com.brenmoor.advert.BrenmoorAdManager", "loadRewardedInterstitialAd");
        StandIn.answer("rewardedInterstitialDidLoadAd", "{\"adId\":\"standin\"}");
    }

    public void showRewardedInterstitialAd() {
        StandIn.record("com.brenmoor.advert.BrenmoorAdManager", "showRewardedInterstitialAd");
        StandIn.answer("rewardedInterstitialDidAppear", "{\"adId\":\"standin\"}", "rewardedInterstitialAdShouldReward", "{\"adId\":\"standin\"}", "rewardedInterstitialDidDisappear", "{\"adId\":\"standin\"}");
    }

    public void fetchAd() {
        StandIn.record("com.brenmoor.advert.BrenmoorAdManager", "fetchAd");
        StandIn.answer("appOpenAdDidLoad", "{\"adId\":\"standin\"}");
    }

    public void showAdIfAvailable() {
        StandIn.record("com.brenmoor.advert.BrenmoorAdManager", "showAdIfAvailable");
        StandIn.answer("appOpenAdDidAppear", "{\"adId\":\"standin\"}", "appOpenAdDidDisappear", "{\"adId\":\"standin\"}");
    }

    public void loadAndShowBannerAd(int a0, int a1) {
        StandIn.record("com.brenmoor.advert.BrenmoorAdManager", "loadAndShowBannerAd", a0, a1);
        StandIn.answer("bannerDidLoadAd", "{\"adId\":\"standin\"}");
    }

    public void hideBannerAd() {
        StandIn.record("com.brenmoor.advert.BrenmoorAdManager", "hideBannerAd");
    }
}
