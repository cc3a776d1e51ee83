package com.vrd.tavbase;

import com.fenwix.standin.TavStandIn;

/** Desktop stand-in of the publisher SDK's application configuration, not the real SDK. */
public final class AppConfig {
    private AppConfig() {
    }

    /** The value the stand-in was given for {@code key}, or null. */
    public static String GetValue(String key) {
        TavStandIn.enter("GetValue", key);
        return TavStandIn.value(key);
    }
}
