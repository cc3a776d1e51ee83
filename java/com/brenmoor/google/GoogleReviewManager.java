package com.brenmoor.google;

import com.brenmoor.standin.StandIn;
import com.brenmoor.standin.StandInActivity;

/* Desktop stand-in of the maker's Android SDK, not the SDK itself: it records what it is
 * called with and answers through the engine's messages from a thread of its own. */
public final class GoogleReviewManager {
    private GoogleReviewManager() {}

    public static void launchReview(StandInActivity a0) {
        StandIn.record("com.brenmoor.google.GoogleReviewManager", "launchReview", a0);
    }
}
