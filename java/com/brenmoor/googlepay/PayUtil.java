package com.brenmoor.googlepay;

import com.brenmoor.standin.StandIn;
import com.brenmoor.standin.StandInActivity;

/* Desktop stand-in of the maker's Android SDK, not the SDK itself: it records what it is
 * called with and answers through the engine's messages from a thread of its own. */
public final class PayUtil {

    public void InternalPay(StandInActivity a0, String a1, String a2, String a3, String a4, String a5) {
        StandIn.record("com.brenmoor.googlepay.PayUtil", "InternalPay", a0, a1, a2, a3, a4, a5);
        StandIn.answer("internalPayResult", "{\"code\":0,\"productId\":\"" + a1 + "\"}");
    }

    public void InternalPay(StandInActivity a0, String a1, String a2, String a3) {
        StandIn.record("com.brenmoor.googlepay.PayUtil", "InternalPay", a0, a1, a2, a3);
        StandIn.answer("internalPayResult", "{\"code\":0,\"productId\":\"" + a1 + "\"}");
    }

    public void checkPurchases(StandInActivity a0, String a1) {
        StandIn.record("com.brenmoor.googlepay.PayUtil", "checkPurchases", a0, a1);
        StandIn.answer("Purchase", "[]");
    }

    public void querySkuDetail(StandInActivity a0, String a1) {
        StandIn.record("com.brenmoor.googlepay.PayUtil", "querySkuDetail", a0, a1);
        StandIn.answer("SkuDetail", a1);
    }

    public void queryPurchases(StandInActivity a0, String a1) {
        StandIn.record("com.brenmoor.googlepay.PayUtil", "queryPurchases", a0, a1);
        StandIn.answer("Purchase", "[]");
    }

    public void queryHistoryPurchases(StandInActivity a0, String a1) {
        StandIn.record("com.brenmoor.googlepay.PayUtil", "queryHistoryPurchases", a0, a1);
        StandIn.answer("HistoryPurchase", "[]");
    }
}
