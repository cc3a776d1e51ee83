package com.vrd.tavbase;

import android.app.Activity;
import com.fenwix.standin.TavStandIn;

/**
 * Desktop stand-in of the publisher SDK's ad centre, not the real SDK. "getInstance" gives
 * none while the stand-in is told so; ads answer like TavSDK's calls.
 */
public class IAdCenter {
    private static final IAdCenter INSTANCE = new IAdCenter();

    protected IAdCenter() {
    }

    public static IAdCenter getInstance() {
        TavStandIn.enter("getInstance");
        return TavStandIn.hasAdCenter() ? INSTANCE : null;
    }

    public void Init(Activity activity) {
        TavStandIn.enter("AdInit", activity);
    }

    public void OpenRewardVideoAd(Activity activity, String cpOrderID, String suid, String type, IJavaCallback<String> cb) {
        TavStandIn.enter("OpenRewardVideoAd", activity, cpOrderID, suid, type, cb);
        TavStandIn.answer("OpenRewardVideoAd", cb);
    }

    public void OpenRewardVideoAd(Activity activity, String adId, IJavaCallback<String> cb) {
        TavStandIn.enter("OpenRewardVideoAd", activity, adId, cb);
        TavStandIn.answer("OpenRewardVideoAd", cb);
    }

    public void OpenInterstitialAd(Activity activity, String adId, IJavaCallback<String> cb) {
        TavStandIn.enter("OpenInterstitialAd", activity, adId, cb);
        TavStandIn.answer("OpenInterstitialAd", cb);
    }

    public void OpenBannerAd(Activity activity, String adId, boolean isBottom, IJavaCallback<String> cb) {
        TavStandIn.enter("OpenBannerAd", activity, adId, isBottom, cb);
        TavStandIn.answer("OpenBannerAd", cb);
    }

    public void CloseBannerAd() {
        TavStandIn.enter("CloseBannerAd");
    }
}
