package com.vrd.tavbase;

/**
 * Desktop stand-in of the publisher SDK's answer interface (not the real SDK): a code and a
 * value, called on the SDK's own threads.
 */
public interface IJavaCallback<T> {
    void onReceiveValue(int code, T value);
}
