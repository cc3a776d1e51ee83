// The Java bridge: classes found by name, static and instance calls resolved by name and argument
// types, static fields, objects that implement a Java interface in C++ (proxies), and scene
// messages posted from Java. Two back ends implement it: StandInBackend (recording, in-process,
// scripted by tests and the desktop player) and JniBackend (a real JVM). docs/JAVA.md.
//
//   Java::Bridge::Use(Java::StandInBackend::Create());   // or JniBackend::Start({})
//   Java::Class player = Java::Class::Find("com.example.Player");
//   Java::Object activity = player.GetStatic("currentActivity").AsObject();
//   Java::Object cb = Java::MakeProxy("com.example.IJavaCallback",
//       [](std::string_view method, std::span<const Java::Value> args) -> Java::Value { ... });
//   Java::Class::Find("com.example.Sdk").CallStatic("Login", activity, cb);
#pragma once

#include "fenwix/Export.h"

#include "fenwix/engine/java/Value.h"

#include <array>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace Engine::Java {

// What a proxy does when Java calls one of its interface's methods: gets the method's name and
// the arguments (primitives arrive boxed) and returns the result (null for void). Runs on the
// calling Java thread. An exception it throws is logged and the Java caller gets null (zero for
// a primitive result); it never reaches Java or ends the process.
using ProxyHandler = std::function<Value(std::string_view method, std::span<const Value> args)>;

// One implementation of the bridge. Every member may be called from any thread.
class FENWIX_API Backend : public std::enable_shared_from_this<Backend> {
public:
    virtual ~Backend();
    virtual std::string_view Name() const = 0;

    // `name` is the Java binary name ("java.lang.String", "a.Outer$Inner").
    virtual RefPtr FindClass(std::string_view name) = 0;
    virtual RefPtr ClassOf(const Ref& object) = 0;
    virtual std::string ClassName(const Ref& cls) = 0;
    virtual RefPtr NewObject(const Ref& cls, std::span<const Value> args) = 0;
    virtual Value CallStatic(const Ref& cls, std::string_view method, std::span<const Value> args) = 0;
    virtual Value CallMethod(const Ref& object, std::string_view method, std::span<const Value> args) = 0;
    virtual Value GetStaticField(const Ref& cls, std::string_view field) = 0;
    virtual void SetStaticField(const Ref& cls, std::string_view field, const Value& value) = 0;
    virtual RefPtr MakeProxy(std::string_view interfaceName, ProxyHandler handler) = 0;
    virtual bool IsSameObject(const Ref& a, const Ref& b) = 0;

protected:
    // An Object of this back end around `ref`.
    Object Wrap(RefPtr ref) { return Object(shared_from_this(), std::move(ref)); }
};

// A Java class. Copies share the handle; it is released when the last copy goes.
class FENWIX_API Class {
public:
    Class() = default;
    Class(std::shared_ptr<Backend> backend, RefPtr ref);

    // The class named `name` through the bridge in use; BridgeError when there is no bridge or
    // no such class.
    static Class Find(std::string_view name);

    bool IsNull() const { return !ref_; }
    explicit operator bool() const { return !IsNull(); }
    std::string Name() const;

    template <class... A>
    Value CallStatic(std::string_view method, A&&... args) const;
    Value CallStaticWith(std::string_view method, std::span<const Value> args) const;

    // A new object made by the constructor that takes `args`.
    template <class... A>
    Object New(A&&... args) const;
    Object NewWith(std::span<const Value> args) const;

    Value GetStatic(std::string_view field) const;
    void SetStatic(std::string_view field, const Value& value) const;

    // Drops this copy's hold on the class.
    void Reset() { ref_.reset(); backend_.reset(); }

private:
    const Ref& Checked() const;
    std::shared_ptr<Backend> backend_;
    RefPtr ref_;
};

// An object implementing the Java interface `interfaceName` whose methods run `handler`.
// The handler lives as long as Java or C++ still holds the object.
FENWIX_API Object MakeProxy(std::string_view interfaceName, ProxyHandler handler);

// Which back end the bridge uses.
class FENWIX_API Bridge {
public:
    // From now on (null: none; then every lookup is a BridgeError). Objects made earlier keep
    // their own back end.
    static void Use(std::shared_ptr<Backend> backend);
    static std::shared_ptr<Backend> Current();
    // BridgeError when none is in use.
    static std::shared_ptr<Backend> Required();
};

// Calls `method` with `text` on the scene object `objectName` (its components that registered
// that message) on the main thread in the next frame. Any thread; from Java it is
// engine.bridge.Messages.send(objectName, method, text). Without a running player the message is
// dropped with a warning.
FENWIX_API void SendMessage(std::string objectName, std::string method, std::string text);

template <class... A>
Value Class::CallStatic(std::string_view method, A&&... args) const {
    const std::array<Value, sizeof...(A)> values = {Value(std::forward<A>(args))...};
    return CallStaticWith(method, values);
}

template <class... A>
Object Class::New(A&&... args) const {
    const std::array<Value, sizeof...(A)> values = {Value(std::forward<A>(args))...};
    return NewWith(values);
}

} // namespace Engine::Java
