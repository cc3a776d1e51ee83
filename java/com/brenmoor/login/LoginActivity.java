package com.brenmoor.login;

import com.brenmoor.standin.StandIn;
import com.brenmoor.standin.StandInActivity;

/* Desktop stand-in of the maker's Android SDK, not the SDK itself: it records what it is
 * called with and answers through the engine's messages from a thread of its own. */
public final class LoginActivity {

    public static void jump(StandInActivity a0, int a1) {
        StandIn.record("com.brenmoor.login.LoginActivity", "jump", a0, a1);
        StandIn.answer(a1 == 1 ? "loginUseGoogleDidComplete" : "loginUseFacebookDidComplete", "{\"code\":0}");
    }

    public static void jumpGoogle(StandInActivity a0, String a1) {
        StandIn.record("com.brenmoor.login.LoginActivity", "jumpGoogle", a0, a1);
        StandIn.answer("loginUseGoogleDidComplete", "{\"code\":0}");
    }

    public static void jumpShare(StandInActivity a0, String a1) {
        StandIn.record("com.brenmoor.login.LoginActivity", "jumpShare", a0, a1);
        StandIn.answer("facebookShareComplete", "{\"code\":0}");
    }
}
