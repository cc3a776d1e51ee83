package android.webkit;

/** Desktop stand-in, not Android's interface: the one-value callback game code may implement. */
public interface ValueCallback<T> {
    void onReceiveValue(T value);
}
