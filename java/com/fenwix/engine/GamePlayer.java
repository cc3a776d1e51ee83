package com.fenwix.engine;

import android.app.Activity;

/**
 * Desktop stand-in of the engine's Android player class: on a device the running activity is
 * published here; on the desktop it is one stand-in activity.
 */
public final class GamePlayer {
    public static Activity currentActivity = new Activity();

    private GamePlayer() {
    }
}
