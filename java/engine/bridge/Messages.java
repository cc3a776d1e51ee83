package engine.bridge;

/** Scene messages from Java: delivered to the named object on the game's main thread next frame. */
public final class Messages {
    private Messages() {}

    /** Calls {@code method} with {@code text} on the scene object {@code objectName}; any thread. */
    public static void send(String objectName, String method, String text) {
        post(objectName, method, text);
    }

    private static native void post(String objectName, String method, String text);
}
