package com.brenmoor.notification.local;

import com.brenmoor.standin.StandIn;

/* Desktop stand-in of the maker's Android SDK, not the SDK itself: it records what it is
 * called with and answers through the engine's messages from a thread of its own. */
public final class NotificationUtil {
    private NotificationUtil() {}

    public static void SetLocalNotification(int a0, String a1, String a2, int a3) {
        StandIn.record("com.brenmoor.notification.local.NotificationUtil", "SetLocalNotification", a0, a1, a2, a3);
    }

    public static void CancelLocalNotification(int a0) {
        StandIn.record("com.brenmoor.notification.local.NotificationUtil", "CancelLocalNotification", a0);
    }

    public static void CancelAllLocalNotification() {
        StandIn.record("com.brenmoor.notification.local.NotificationUtil", "CancelAllLocalNotification");
    }
}
