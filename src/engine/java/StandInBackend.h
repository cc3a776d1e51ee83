// The recording stand-in of the Java bridge: an in-process back end whose classes, methods and
// static fields are scripted in C++ (by tests, and by the desktop player where no JVM runs). It
// records every call, with its arguments as Java receives them and the calling thread. Scripts
// and calls may come from any thread.
//
//   auto java = Java::StandInBackend::Create();
//   java->DefineClass("com.example.Sdk");
//   java->OnStatic("com.example.Sdk", "Version", {}, [](auto) { return Java::Value("1.0"); });
//   Java::Bridge::Use(java);
#pragma once

#include "fenwix/Export.h"

#include "fenwix/engine/java/Bridge.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace Engine::Java {

class FENWIX_API StandInBackend : public Backend {
public:
    using StaticAnswer = std::function<Value(std::span<const Value> args)>;
    using MethodAnswer = std::function<Value(const Object& self, std::span<const Value> args)>;
    // Parameter types by Java name ("int", "java.lang.Integer", "java.lang.String", a class or
    // interface name): calls are then resolved among the overloads like the JVM does, and the
    // recorded arguments are converted to them. Without them a method takes any arguments.
    using Params = std::vector<std::string>;

    struct Call {
        enum class Kind { Static, Instance, New, GetStatic, SetStatic };
        Kind kind;
        std::string className;
        std::string member;  // method or field; empty for New
        std::vector<Value> args;
        std::thread::id thread;
    };

    static std::shared_ptr<StandInBackend> Create();

    std::string_view Name() const override { return "stand-in"; }

    // Makes `name` a known class; `supertypes` are the classes and interfaces its objects may be
    // passed as. Defining again adds to the supertypes.
    void DefineClass(const std::string& name, const std::vector<std::string>& supertypes = {});
    // Answers for a static or an instance method (the class is defined if it was not). A Java
    // exception is scripted by throwing JavaException from the answer.
    void OnStatic(const std::string& cls, const std::string& method, StaticAnswer answer);
    void OnStatic(const std::string& cls, const std::string& method, Params params, StaticAnswer answer);
    void OnMethod(const std::string& cls, const std::string& method, MethodAnswer answer);
    void OnMethod(const std::string& cls, const std::string& method, Params params, MethodAnswer answer);
    // Constructors: `answer` gets the new object and the arguments (its result is ignored). A
    // class without any takes any arguments.
    void OnNew(const std::string& cls, Params params, MethodAnswer answer);
    // Sets a static field without recording it (what the Java side holds before the game runs).
    void PutStatic(const std::string& cls, const std::string& field, Value value);
    // A new object of a defined class, not recorded (for answers that return one).
    Object MakeObject(const std::string& cls);

    std::vector<Call> Calls() const;
    // Only the calls of one member ("Login", or a field name).
    std::vector<Call> CallsOf(std::string_view member) const;
    void ClearCalls();

    // Backend.
    RefPtr FindClass(std::string_view name) override;
    RefPtr ClassOf(const Ref& object) override;
    std::string ClassName(const Ref& cls) override;
    RefPtr NewObject(const Ref& cls, std::span<const Value> args) override;
    Value CallStatic(const Ref& cls, std::string_view method, std::span<const Value> args) override;
    Value CallMethod(const Ref& object, std::string_view method, std::span<const Value> args) override;
    Value GetStaticField(const Ref& cls, std::string_view field) override;
    void SetStaticField(const Ref& cls, std::string_view field, const Value& value) override;
    RefPtr MakeProxy(std::string_view interfaceName, ProxyHandler handler) override;
    bool IsSameObject(const Ref& a, const Ref& b) override;

private:
    StandInBackend() = default;
    struct Method {
        std::optional<Params> params;
        StaticAnswer staticAnswer;
        MethodAnswer methodAnswer;
    };
    // Values as kept here: an object by its ref alone, since an Object holds its back end and a
    // stand-in keeping Objects of itself would never be freed.
    struct Stored {
        Value value;
        RefPtr object;
    };
    struct Recorded {
        Call::Kind kind;
        std::string className;
        std::string member;
        std::vector<Stored> args;
        std::thread::id thread;
    };
    static Stored Keep(const Value& value);
    Value Restore(const Stored& stored);
    Call Restore(const Recorded& recorded);

    struct ClassInfo;
    ClassInfo& Define(const std::string& name);
    Value Invoke(const std::string& cls, Call::Kind kind, std::string_view method, std::span<const Value> args,
                 const Object* self);
    void Record(Call call);

    mutable std::mutex mutex_;
    std::map<std::string, std::shared_ptr<ClassInfo>, std::less<>> classes_;
    std::vector<Recorded> calls_;
};

} // namespace Engine::Java
