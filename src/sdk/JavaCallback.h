// C++ objects the publisher SDK's Java side calls back: IJavaCallback (a code and a value,
// "com.vrd.tavbase.IJavaCallback") and ValueCallback (one value, "android.webkit.ValueCallback").
// Each is a bridge proxy; Java calls "onReceiveValue" on threads of its own, any number of
// times, and the callable runs there at once (SdkFuc is what moves answers to the main loop).
//
//   Fenwix::IJavaCallback<std::string> cb([](int32_t code, std::string text) { ... });
//   sdk.CallStatic("Login", activity, cb.JavaObject());
//
// The callable lives as long as Java or C++ still holds the proxy; a null one drops the call.
// A Java null text arrives as "".
#pragma once

#include "fenwix/engine/java/Bridge.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace Fenwix {

namespace Detail {
template <class T>
T FromJava(const Engine::Java::Value& value) {
    if constexpr (std::is_same_v<T, std::string>) {
        return value.IsNull() ? std::string() : value.AsString();
    } else {
        return value.template As<T>();
    }
}
} // namespace Detail

template <class T = std::string>
class IJavaCallback {
public:
    static constexpr const char* kInterface = "com.vrd.tavbase.IJavaCallback";
    using Callback = std::function<void(int32_t code, T value)>;

    explicit IJavaCallback(Callback localCallback)
        : localCallback_(std::make_shared<const Callback>(std::move(localCallback))) {
        proxy_ = Engine::Java::MakeProxy(kInterface,
            [callback = localCallback_](std::string_view method, std::span<const Engine::Java::Value> args) {
                if (method == "onReceiveValue" && args.size() == 2 && *callback) {
                    (*callback)(args[0].AsInt(), Detail::FromJava<T>(args[1]));
                }
                return Engine::Java::Value();
            });
    }

    const Callback& localCallback() const { return *localCallback_; }
    const Engine::Java::Object& JavaObject() const { return proxy_; }

private:
    std::shared_ptr<const Callback> localCallback_;
    Engine::Java::Object proxy_;
};

template <class T = std::string>
class ValueCallback {
public:
    static constexpr const char* kInterface = "android.webkit.ValueCallback";
    using Callback = std::function<void(T value)>;

    explicit ValueCallback(Callback localCallback)
        : localCallback_(std::make_shared<const Callback>(std::move(localCallback))) {
        proxy_ = Engine::Java::MakeProxy(kInterface,
            [callback = localCallback_](std::string_view method, std::span<const Engine::Java::Value> args) {
                if (method == "onReceiveValue" && args.size() == 1 && *callback) {
                    (*callback)(Detail::FromJava<T>(args[0]));
                }
                return Engine::Java::Value();
            });
    }

    const Callback& localCallback() const { return *localCallback_; }
    const Engine::Java::Object& JavaObject() const { return proxy_; }

private:
    std::shared_ptr<const Callback> localCallback_;
    Engine::Java::Object proxy_;
};

} // namespace Fenwix
