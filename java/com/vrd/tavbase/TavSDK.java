package com.vrd.tavbase;

import android.app.Activity;
import com.fenwix.standin.TavStandIn;

/**
 * Desktop stand-in of the publisher SDK's entry class, not the real SDK. Every call is written
 * to the stand-in's log; answers come on threads of their own after the stand-in's delay
 * (com.fenwix.standin.TavStandIn), the way the real SDK answers off the caller's thread.
 */
public final class TavSDK {
    private static volatile IJavaCallback<String> logoutCallback;

    private TavSDK() {
    }

    public static void Init(Activity activity, IJavaCallback<String> cb) {
        TavStandIn.enter("Init", activity, cb);
        TavStandIn.answer("Init", cb);
    }

    public static void Login(Activity activity, IJavaCallback<String> cb) {
        TavStandIn.enter("Login", activity, cb);
        TavStandIn.answer("Login", cb);
    }

    public static void SetLogoutEvent(IJavaCallback<String> cb) {
        TavStandIn.enter("SetLogoutEvent", cb);
        logoutCallback = cb;
    }

    /** Logging out is announced through the logout callback, as the real SDK does. */
    public static void Logout(Activity activity) {
        TavStandIn.enter("Logout", activity);
        TavStandIn.answer("Logout", logoutCallback);
    }

    public static void Pay(Activity activity, String order, IJavaCallback<String> cb) {
        TavStandIn.enter("Pay", activity, order, cb);
        TavStandIn.answer("Pay", cb);
    }

    public static void SubmitInfo(Activity activity, String role) {
        TavStandIn.enter("SubmitInfo", activity, role);
    }

    public static String GetSdkConfig(Activity activity) {
        TavStandIn.enter("GetSdkConfig", activity);
        return TavStandIn.text("GetSdkConfig");
    }

    public static void ActionReport(Activity activity, String eventName, int eventType, int eventValue) {
        TavStandIn.enter("ActionReport", activity, eventName, eventType, eventValue);
    }

    public static boolean HasGameExit(Activity activity) {
        TavStandIn.enter("HasGameExit", activity);
        return TavStandIn.exitAnswer();
    }

    /** Stand-in control: a logout notice from the SDK's side (the account was switched). */
    public static void notifyLogout() {
        TavStandIn.answer("Logout", logoutCallback);
    }

    /** Stand-in control: forget the logout callback. */
    public static void forget() {
        logoutCallback = null;
    }
}
