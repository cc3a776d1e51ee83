package com.brenmoor.standin;

import engine.bridge.Messages;

import java.util.ArrayList;
import java.util.List;

/* Desktop stand-in of the maker's Android SDK, not the SDK itself: what every stand-in class
 * shares. Calls are recorded as the Java side received them, and answers go to the scene object
 * "OrvaneMobile" through the engine's messages, each from a new thread of its own, as the SDK's
 * callbacks come from threads of the SDK's. */
public final class StandIn {
    private static final List<String> calls = new ArrayList<>();

    private StandIn() {}

    /** Notes {@code cls.method(args)}; each argument as its Java type and value. */
    public static void record(String cls, String method, Object... args) {
        StringBuilder line = new StringBuilder(cls).append('.').append(method).append('(');
        for (int i = 0; i < args.length; ++i) {
            if (i > 0) line.append(", ");
            Object a = args[i];
            if (a == null) {
                line.append("null");
            } else if (a instanceof StandInActivity) {
                line.append("activity");
            } else {
                line.append(a.getClass().getSimpleName()).append(':').append(a);
            }
        }
        line.append(')');
        synchronized (calls) {
            calls.add(line.toString());
        }
    }

    /** The calls recorded since the last take, one a line. */
    public static String takeCalls() {
        synchronized (calls) {
            String all = String.join("\n", calls);
            calls.clear();
            return all;
        }
    }

    /**
     * Sends callback and text pairs to the hub, in order, from one thread of the stand-in's own
     * (one answer's steps arrive in the order the SDK gives them).
     */
    public static void answer(String... callbackAndText) {
        String[] pairs = callbackAndText.clone();
        Thread t = new Thread(() -> {
            for (int i = 0; i + 1 < pairs.length; i += 2) {
                Messages.send("OrvaneMobile", pairs[i], pairs[i + 1]);
            }
        }, "brenmoor-sdk");
        t.setDaemon(true);
        t.start();
    }
}
