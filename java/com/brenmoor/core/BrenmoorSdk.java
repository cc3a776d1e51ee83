package com.brenmoor.core;

import com.brenmoor.standin.StandIn;
import com.brenmoor.standin.StandInActivity;

/* Desktop stand-in of the maker's Android SDK, not the SDK itself: it records what it is
 * called with and answers through the engine's messages from a thread of its own. */
public final class BrenmoorSdk {
    private BrenmoorSdk() {}

    public static void initApi(String a0, String a1, StandInActivity a2) {
        StandIn.record("com.brenmoor.core.BrenmoorSdk", "initApi", a0, a1, a2);
    }

    public static void initKorelAdSdk(StandInActivity a0, String a1, String a2, String a3, String a4, String a5, String a6, String a7) {
        StandIn.record("com.brenmoor.core.BrenmoorSdk", "initKorelAdSdk", a0, a1, a2, a3, a4, a5, a6, a7);
    }

    public static void setDebug(boolean a0) {
        StandIn.record("com.brenmoor.core.BrenmoorSdk", "setDebug", a0);
    }

    public static void showFeedBackHtml(StandInActivity a0, String a1) {
        StandIn.record("com.brenmoor.core.BrenmoorSdk", "showFeedBackHtml", a0, a1);
    }

    public static void showbbs(StandInActivity a0, String a1, String a2) {
        StandIn.record("com.brenmoor.core.BrenmoorSdk", "showbbs", a0, a1, a2);
    }

    public static void showbbsEmail(StandInActivity a0, String a1, String a2) {
        StandIn.record("com.brenmoor.core.BrenmoorSdk", "showbbsEmail", a0, a1, a2);
    }

    public static void showGameRecommend(StandInActivity a0) {
        StandIn.record("com.brenmoor.core.BrenmoorSdk", "showGameRecommend", a0);
    }

    public static void feedback(String a0, String a1, String a2) {
        StandIn.record("com.brenmoor.core.BrenmoorSdk", "feedback", a0, a1, a2);
        StandIn.answer("feedBackSubmitComplected", "{\"code\":0}");
    }
}
