package com.brenmoor.standin;

/* Desktop stand-in of the running Android activity, not a real one. */
public final class StandInActivity {
    public void hideLoading() {
        StandIn.record("com.brenmoor.standin.StandInActivity", "hideLoading");
    }
}
