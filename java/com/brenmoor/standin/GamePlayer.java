package com.brenmoor.standin;

/* Desktop stand-in of the engine's Java player class: its static field is the running activity. */
public final class GamePlayer {
    public static StandInActivity currentActivity = new StandInActivity();

    private GamePlayer() {}
}
