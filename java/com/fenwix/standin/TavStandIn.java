package com.fenwix.standin;

import android.app.Activity;
import com.vrd.tavbase.IJavaCallback;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import java.util.concurrent.atomic.AtomicInteger;

/**
 * What the desktop stand-ins of the publisher SDK (com.vrd.tavbase) answer, and what they were
 * asked. Answers run on a thread of their own after {@link #setDelayMillis} (system property
 * "tavsdk.standin.delayMillis" at start), so callers see the hand-off the real SDK makes them
 * deal with. The C++ recording stand-in (fenwix/sdk/TavStandIn.h) answers and logs alike.
 */
public final class TavStandIn {
    private static final class Answer {
        final int code;
        final String text;
        final int count;

        Answer(int code, String text, int count) {
            this.code = code;
            this.text = text;
            this.count = count;
        }
    }

    private static final Object LOCK = new Object();
    private static final List<String> LOG = new ArrayList<>();
    private static final Map<String, Answer> ANSWERS = new HashMap<>();
    private static final Map<String, String> FAILURES = new HashMap<>();
    private static final Map<String, String> TEXTS = new HashMap<>();
    private static final Map<String, String> VALUES = new HashMap<>();
    private static final AtomicInteger DELIVERED = new AtomicInteger();
    private static final AtomicInteger UNDER_WAY = new AtomicInteger();
    private static volatile long delayMillis = Long.getLong("tavsdk.standin.delayMillis", 0L);
    private static volatile boolean adCenter = true;
    private static volatile boolean exitAnswer = false;

    private TavStandIn() {
    }

    public static void setDelayMillis(long millis) {
        delayMillis = Math.max(0L, millis);
    }

    /** Each later call of {@code method} answers {@code count} times with this code and text. */
    public static void setAnswer(String method, int code, String text, int count) {
        synchronized (LOCK) {
            ANSWERS.put(method, new Answer(code, text, count));
        }
    }

    /** {@code method} throws IllegalStateException(message) from now on; null: it works again. */
    public static void setFailure(String method, String message) {
        synchronized (LOCK) {
            if (message == null) {
                FAILURES.remove(method);
            } else {
                FAILURES.put(method, message);
            }
        }
    }

    public static void setText(String method, String text) {
        synchronized (LOCK) {
            TEXTS.put(method, text);
        }
    }

    public static void setValue(String key, String value) {
        synchronized (LOCK) {
            VALUES.put(key, value);
        }
    }

    public static void setAdCenter(boolean present) {
        adCenter = present;
    }

    public static void setExitAnswer(boolean answer) {
        exitAnswer = answer;
    }

    /** The calls since the last take, one "Method(arg,arg)" per line. */
    public static String takeLog() {
        synchronized (LOCK) {
            String text = String.join("\n", LOG);
            LOG.clear();
            return text;
        }
    }

    /** Answers whose callback has returned. */
    public static int delivered() {
        return DELIVERED.get();
    }

    /** Waits until no answer is under way; false when some still are after {@code millis}. */
    public static boolean awaitIdle(long millis) throws InterruptedException {
        long deadline = System.nanoTime() + millis * 1_000_000L;
        synchronized (UNDER_WAY) {
            while (UNDER_WAY.get() > 0) {
                long left = (deadline - System.nanoTime()) / 1_000_000L;
                if (left <= 0) {
                    return false;
                }
                UNDER_WAY.wait(left);
            }
        }
        return true;
    }

    /** Back to the state the stand-in starts in. */
    public static void reset() {
        synchronized (LOCK) {
            LOG.clear();
            ANSWERS.clear();
            FAILURES.clear();
            TEXTS.clear();
            VALUES.clear();
        }
        DELIVERED.set(0);
        delayMillis = 0L;
        adCenter = true;
        exitAnswer = false;
    }

    // For the stand-in SDK classes.

    public static void enter(String method, Object... args) {
        StringBuilder line = new StringBuilder(method).append('(');
        for (int i = 0; i < args.length; ++i) {
            if (i > 0) {
                line.append(',');
            }
            line.append(describe(args[i]));
        }
        line.append(')');
        String failure;
        synchronized (LOCK) {
            LOG.add(line.toString());
            failure = FAILURES.get(method);
        }
        if (failure != null) {
            throw new IllegalStateException(failure);
        }
    }

    public static void answer(String method, IJavaCallback<String> cb) {
        if (cb == null) {
            return;
        }
        Answer answer;
        synchronized (LOCK) {
            answer = ANSWERS.getOrDefault(method, new Answer(0, method + " ok", 1));
        }
        final long delay = delayMillis;
        UNDER_WAY.incrementAndGet();
        Thread thread = new Thread(() -> {
            try {
                if (delay > 0) {
                    Thread.sleep(delay);
                }
                for (int i = 0; i < answer.count; ++i) {
                    cb.onReceiveValue(answer.code, answer.text);
                    DELIVERED.incrementAndGet();
                }
            } catch (InterruptedException e) {
                Thread.currentThread().interrupt();
            } finally {
                synchronized (UNDER_WAY) {
                    UNDER_WAY.decrementAndGet();
                    UNDER_WAY.notifyAll();
                }
            }
        }, "tavsdk-standin");
        thread.setDaemon(true);
        thread.start();
    }

    public static String text(String method) {
        synchronized (LOCK) {
            return TEXTS.getOrDefault(method, method + " text");
        }
    }

    public static String value(String key) {
        synchronized (LOCK) {
            return VALUES.get(key);
        }
    }

    public static boolean hasAdCenter() {
        return adCenter;
    }

    public static boolean exitAnswer() {
        return exitAnswer;
    }

    private static String describe(Object arg) {
        if (arg == null) {
            return "null";
        }
        if (arg instanceof Activity) {
            return "activity";
        }
        if (arg instanceof IJavaCallback) {
            return "cb";
        }
        if (arg instanceof Boolean) {
            return "boolean:" + arg;
        }
        if (arg instanceof Integer) {
            return "int:" + arg;
        }
        return arg.toString();
    }
}
