package com.brenmoor.core.utils;

import com.brenmoor.standin.StandIn;
import com.brenmoor.standin.StandInActivity;

/* Desktop stand-in of the maker's Android SDK, not the SDK itself: it records what it is
 * called with and answers through the engine's messages from a thread of its own. */
public final class ShareUtil {
    private ShareUtil() {}

    public static void shareText(StandInActivity a0, String a1) {
        StandIn.record("com.brenmoor.core.utils.ShareUtil", "shareText", a0, a1);
    }
}
