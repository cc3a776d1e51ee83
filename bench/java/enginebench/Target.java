package enginebench;

/** What java_bench calls: nothing to do, so the call itself is what is measured. */
public final class Target {
    private Target() {}

    public static void twoTexts(String a, String b) {}
}
