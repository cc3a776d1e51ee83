package com.brenmoor.core.utils;

import com.brenmoor.standin.StandIn;
import com.brenmoor.standin.StandInActivity;

/* Desktop stand-in of the maker's Android SDK, not the SDK itself: it records what it is
 * called with and answers through the engine's messages from a thread of its own. */
public final class PhoneUtils {
    private PhoneUtils() {}

    public static String getNetworkType() {
        StandIn.record("com.brenmoor.core.utils.PhoneUtils", "getNetworkType");
        return "WIFI";
    }

    public static String getMd5Id(StandInActivity a0) {
        StandIn.record("com.brenmoor.core.utils.PhoneUtils", "getMd5Id", a0);
        return "0123456789abcdef0123456789abcdef";
    }

    public static String getLanguage(StandInActivity a0) {
        StandIn.record("com.brenmoor.core.utils.PhoneUtils", "getLanguage", a0);
        return "en";
    }

    public static boolean hasNotchScreen() {
        StandIn.record("com.brenmoor.core.utils.PhoneUtils", "hasNotchScreen");
        return true;
    }

    public static String getSDKVersionName() {
        StandIn.record("com.brenmoor.core.utils.PhoneUtils", "getSDKVersionName");
        return "13";
    }

    public static String getSimOperatorByMnc() {
        StandIn.record("com.brenmoor.core.utils.PhoneUtils", "getSimOperatorByMnc");
        return "standin-carrier";
    }

    public static String getModel() {
        StandIn.record("com.brenmoor.core.utils.PhoneUtils", "getModel");
        return "standin-phone";
    }

    public static void restartApplication(StandInActivity a0) {
        StandIn.record("com.brenmoor.core.utils.PhoneUtils", "restartApplication", a0);
    }
}
