package com.brenmoor.api;

import com.brenmoor.standin.StandIn;

import engine.bridge.Messages;

/* Desktop stand-in of the maker's game-service API class, not the API itself: it records what it
 * is called with and answers each call once, on the scene object "OrvaneMobileServices" through
 * the engine's messages, from a thread of its own as the API's answers come from its threads.
 * An answer is {"code":200,"data":"<method>:<first argument>"}, so a caller can tell its own. */
public final class ApiManager {
    private static final String NAME = "com.brenmoor.api.ApiManager";

    private ApiManager() {}

    private static String quoted(String text) {
        StringBuilder out = new StringBuilder("\"");
        for (char c : text.toCharArray()) {
            if (c == '"' || c == '\\') out.append('\\');
            out.append(c);
        }
        return out.append('"').toString();
    }

    private static void answer(String callback, String method, Object first) {
        String data = first == null ? method : method + ":" + first;
        String text = "{\"code\":200,\"data\":" + quoted(data) + "}";
        Thread t = new Thread(() -> Messages.send("OrvaneMobileServices", callback, text), "brenmoor-api");
        t.setDaemon(true);
        t.start();
    }

    public static void configSync(String appVer, Integer lastVer) {
        StandIn.record(NAME, "configSync", appVer, lastVer);
        answer("ConfigSync", "configSync", appVer);
    }

    public static void channelPayOrder(Integer channel, String goodsid) {
        StandIn.record(NAME, "channelPayOrder", channel, goodsid);
        answer("ChannelpayOrder", "channelPayOrder", channel);
    }

    public static void channelPayGetAppVersion(String channel) {
        StandIn.record(NAME, "channelPayGetAppVersion", channel);
        answer("ChannelpayGetAppVersion", "channelPayGetAppVersion", channel);
    }

    public static void dedeemConsume(String redeemcode) {
        StandIn.record(NAME, "dedeemConsume", redeemcode);
        answer("DedeemConsume", "dedeemConsume", redeemcode);
    }

    public static void userLogin(String id, Integer type, String name, String icon) {
        StandIn.record(NAME, "userLogin", id, type, name, icon);
        answer("UserLogin", "userLogin", id);
    }

    public static void userSync(String archive, Integer archiveVersion) {
        StandIn.record(NAME, "userSync", archive, archiveVersion);
        answer("UserSync", "userSync", archive);
    }

    public static void userHeartbeat() {
        StandIn.record(NAME, "userHeartbeat");
        answer("UserHeartbeat", "userHeartbeat", null);
    }

    public static void userResumepurchase() {
        StandIn.record(NAME, "userResumepurchase");
        answer("UserResumepurchase", "userResumepurchase", null);
    }

    public static void userConsume(String goodsid, String orderId) {
        StandIn.record(NAME, "userConsume", goodsid, orderId);
        answer("UserConsume", "userConsume", goodsid);
    }

    public static void userQueryOrder(String goodsid, String orderId) {
        StandIn.record(NAME, "userQueryOrder", goodsid, orderId);
        answer("UserQueryOrder", "userQueryOrder", goodsid);
    }

    public static void userUploadScore(Integer score, String info, String rankingid) {
        StandIn.record(NAME, "userUploadScore", score, info, rankingid);
        answer("UserUploadScore", "userUploadScore", score);
    }

    public static void userGetUserRank(String rankingid) {
        StandIn.record(NAME, "userGetUserRank", rankingid);
        answer("UserGetUserRank", "userGetUserRank", rankingid);
    }

    public static void getActivitiesWithChannel(String channel, String language) {
        StandIn.record(NAME, "getActivitiesWithChannel", channel, language);
        answer("GetActivitiesWithChannel", "getActivitiesWithChannel", channel);
    }

    public static void gameAnoncementsWithChannel(String channel, String version, String language) {
        StandIn.record(NAME, "gameAnoncementsWithChannel", channel, version, language);
        answer("GameAnoncementsWithChannel", "gameAnoncementsWithChannel", channel);
    }

    public static void redeemConsume(String redeemCode, String channel) {
        StandIn.record(NAME, "redeemConsume", redeemCode, channel);
        answer("RedeemConsume", "redeemConsume", redeemCode);
    }

    public static void redeemUserConsume(String redeemCode, String channel, String clientId) {
        StandIn.record(NAME, "redeemUserConsume", redeemCode, channel, clientId);
        answer("RedeemUserConsume", "redeemUserConsume", redeemCode);
    }

    public static void feedbackSubmit(String msg, String connect, String docInfo) {
        StandIn.record(NAME, "feedbackSubmit", msg, connect, docInfo);
        answer("feedBackSubmitComplected", "feedbackSubmit", msg);
    }

    public static void googleValidate(String payToken, String gporderId, String sku, String price, Integer skuType,
                                      String actId) {
        StandIn.record(NAME, "googleValidate", payToken, gporderId, sku, price, skuType, actId);
        answer("GoogleValidate", "googleValidate", payToken);
    }

    public static void gameInfoUpload(String lable) {
        StandIn.record(NAME, "gameInfoUpload", lable);
        answer("GamekeyinfoUpload", "gameInfoUpload", lable);
    }

    public static void Serverinfo() {
        StandIn.record(NAME, "Serverinfo");
        answer("Serverinfo", "Serverinfo", null);
    }
}
