package com.brenmoor.login;

import com.brenmoor.standin.StandIn;
import com.brenmoor.standin.StandInActivity;

/* Desktop stand-in of the maker's Android SDK, not the SDK itself: it records what it is
 * called with and answers through the engine's messages from a thread of its own. */
public final class LoginUtils {

    public static void loginOutToGoogle(StandInActivity a0) {
        StandIn.record("com.brenmoor.login.LoginUtils", "loginOutToGoogle", a0);
        StandIn.answer("signOut", "{\"code\":0}");
    }

    public static void loginOutToFacebook() {
        StandIn.record("com.brenmoor.login.LoginUtils", "loginOutToFacebook");
    }

    public static void openFriendFinderDeepLink(StandInActivity a0) {
        StandIn.record("com.brenmoor.login.LoginUtils", "openFriendFinderDeepLink", a0);
        StandIn.answer("facebookFriendFinderResult", "{\"code\":0}");
    }

    public static void uploadPhoto(StandInActivity a0, String a1) {
        StandIn.record("com.brenmoor.login.LoginUtils", "uploadPhoto", a0, a1);
        StandIn.answer("facebookUploadComplete", a1);
    }

    public static void uploadVideo(StandInActivity a0, String a1) {
        StandIn.record("com.brenmoor.login.LoginUtils", "uploadVideo", a0, a1);
        StandIn.answer("facebookUploadComplete", a1);
    }
}
