package engine.bridge;

import java.lang.ref.Cleaner;
import java.lang.reflect.InvocationHandler;
import java.lang.reflect.Method;
import java.lang.reflect.Proxy;

/**
 * The Java half of a bridge proxy: every interface call goes to the C++ handler registered under
 * {@code id}. The handler is released when this object is collected, so it lives exactly as
 * long as Java can still call it.
 */
public final class NativeHandler implements InvocationHandler {
    private static final Cleaner CLEANER = Cleaner.create();
    private final long id;

    private NativeHandler(long id) {
        this.id = id;
        // The action must not hold this object, or it would never become unreachable.
        CLEANER.register(this, new Release(id));
    }

    /** A proxy implementing {@code interfaceName} whose calls go to native handler {@code id}. */
    public static Object implement(String interfaceName, long id) throws ClassNotFoundException {
        ClassLoader loader = NativeHandler.class.getClassLoader();
        Class<?> type = Class.forName(interfaceName, true, loader);
        return Proxy.newProxyInstance(loader, new Class<?>[] {type}, new NativeHandler(id));
    }

    @Override
    public Object invoke(Object proxy, Method method, Object[] args) {
        if (method.getDeclaringClass() == Object.class) {
            switch (method.getName()) {
                case "equals": return proxy == args[0];
                case "hashCode": return System.identityHashCode(proxy);
                case "toString": return "NativeProxy@" + Long.toHexString(id);
                default: break;
            }
        }
        Object result = call(id, method.getName(), args == null ? new Object[0] : args);
        Class<?> type = method.getReturnType();
        if (result == null && type.isPrimitive() && type != void.class) {
            return zero(type);
        }
        return result;
    }

    // A handler that failed (logged on the C++ side) answers null; a primitive result needs a value.
    private static Object zero(Class<?> type) {
        if (type == boolean.class) return Boolean.FALSE;
        if (type == char.class) return (char) 0;
        if (type == byte.class) return (byte) 0;
        if (type == short.class) return (short) 0;
        if (type == int.class) return 0;
        if (type == long.class) return 0L;
        if (type == float.class) return 0f;
        return 0d;
    }

    private static final class Release implements Runnable {
        private final long id;

        Release(long id) {
            this.id = id;
        }

        @Override
        public void run() {
            release(id);
        }
    }

    private static native Object call(long id, String method, Object[] args);

    private static native void release(long id);
}
