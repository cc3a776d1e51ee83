package com.brenmoor.google;

import com.brenmoor.standin.StandIn;
import com.brenmoor.standin.StandInActivity;

/* Desktop stand-in of the maker's Android SDK, not the SDK itself: it records what it is
 * called with and answers through the engine's messages from a thread of its own. */
public final class GoogleGameManager {
    private static final GoogleGameManager INSTANCE = new GoogleGameManager();

    private GoogleGameManager() {}

    public static GoogleGameManager getInstance() {
        StandIn.record("com.brenmoor.google.GoogleGameManager", "getInstance");
        return INSTANCE;
    }

    public static int isGooglePlayServicesAvailable() {
        StandIn.record("com.brenmoor.google.GoogleGameManager", "isGooglePlayServicesAvailable");
        return 0;
    }

    public void loginGame(StandInActivity a0) {
        StandIn.record("com.brenmoor.google.GoogleGameManager", "loginGame", a0);
        StandIn.answer("loginGame", "{\"code\":0}");
    }

    public void loadGame(StandInActivity a0, String a1) {
        StandIn.record("com.brenmoor.google.GoogleGameManager", "loadGame", a0, a1);
        StandIn.answer("loadGame", a1);
    }

    public void saveGame(StandInActivity a0, String a1, String a2) {
        StandIn.record("com.brenmoor.google.GoogleGameManager", "saveGame", a0, a1, a2);
        StandIn.answer("saveGame", a1);
    }

    public void showLeaderBoard() {
        StandIn.record("com.brenmoor.google.GoogleGameManager", "showLeaderBoard");
    }

    public void showLeaderBoard(String a0, int a1) {
        StandIn.record("com.brenmoor.google.GoogleGameManager", "showLeaderBoard", a0, a1);
    }

    public void loadLeaderBoard(String a0, int a1) {
        StandIn.record("com.brenmoor.google.GoogleGameManager", "loadLeaderBoard", a0, a1);
        StandIn.answer("PlayerLeaderboardScore", a0);
    }

    public void submitLeaderBoardScore(String a0, long a1) {
        StandIn.record("com.brenmoor.google.GoogleGameManager", "submitLeaderBoardScore", a0, a1);
    }
}
