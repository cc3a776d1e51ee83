package com.brenmoor.statistics;

import com.brenmoor.standin.StandIn;
import com.brenmoor.standin.StandInActivity;

/* Desktop stand-in of the maker's Android SDK, not the SDK itself: it records what it is
 * called with and answers through the engine's messages from a thread of its own. */
public final class StatisticsManager {
    private StatisticsManager() {}

    public static void validateAndTrackInAppPurchase(StandInActivity a0, String a1, String a2, String a3, String a4, String a5) {
        StandIn.record("com.brenmoor.statistics.StatisticsManager", "validateAndTrackInAppPurchase", a0, a1, a2, a3, a4, a5);
        StandIn.answer("Validate", "{\"valid\":true}");
    }

    public static void pay(double a0, double a1, int a2) {
        StandIn.record("com.brenmoor.statistics.StatisticsManager", "pay", a0, a1, a2);
    }

    public static void pay(double a0, String a1, int a2, double a3, int a4) {
        StandIn.record("com.brenmoor.statistics.StatisticsManager", "pay", a0, a1, a2, a3, a4);
    }

    public static void buyProduct(double a0, String a1) {
        StandIn.record("com.brenmoor.statistics.StatisticsManager", "buyProduct", a0, a1);
    }

    public static void buy(String a0, int a1, double a2) {
        StandIn.record("com.brenmoor.statistics.StatisticsManager", "buy", a0, a1, a2);
    }

    public static void use(String a0, int a1, double a2) {
        StandIn.record("com.brenmoor.statistics.StatisticsManager", "use", a0, a1, a2);
    }

    public static void startLevel(String a0) {
        StandIn.record("com.brenmoor.statistics.StatisticsManager", "startLevel", a0);
    }

    public static void finishLevel(String a0) {
        StandIn.record("com.brenmoor.statistics.StatisticsManager", "finishLevel", a0);
    }

    public static void failLevel(String a0) {
        StandIn.record("com.brenmoor.statistics.StatisticsManager", "failLevel", a0);
    }

    public static void bonus(double a0, int a1) {
        StandIn.record("com.brenmoor.statistics.StatisticsManager", "bonus", a0, a1);
    }

    public static void bonus(String a0, int a1, double a2, int a3) {
        StandIn.record("com.brenmoor.statistics.StatisticsManager", "bonus", a0, a1, a2, a3);
    }

    public static void customEvent(String a0, String a1) {
        StandIn.record("com.brenmoor.statistics.StatisticsManager", "customEvent", a0, a1);
    }

    public static void customEventFacebook(String a0, String a1) {
        StandIn.record("com.brenmoor.statistics.StatisticsManager", "customEventFacebook", a0, a1);
    }

    public static void faceBookLogEvent(String a0, double a1, String a2) {
        StandIn.record("com.brenmoor.statistics.StatisticsManager", "faceBookLogEvent", a0, a1, a2);
    }

    public static void customEventFirebase(String a0, String a1) {
        StandIn.record("com.brenmoor.statistics.StatisticsManager", "customEventFirebase", a0, a1);
    }

    public static void customEventAf(String a0, String a1) {
        StandIn.record("com.brenmoor.statistics.StatisticsManager", "customEventAf", a0, a1);
    }

    public static void customEventUm(String a0, String a1) {
        StandIn.record("com.brenmoor.statistics.StatisticsManager", "customEventUm", a0, a1);
    }
}
