package android.app;

/**
 * Desktop stand-in, not Android's class: the activity the publisher SDK's calls take first.
 * Only its identity matters on the desktop.
 */
public class Activity {
    @Override
    public String toString() {
        return "activity";
    }
}
