// The two back ends the Java bridge tests run on: a JVM on the bridge's jar and the tests' own
// classes (tests/engine/fixtures/java), and a stand-in scripted to answer like those classes.
#pragma once

#include "fenwix/engine/java/JniBackend.h"
#include "fenwix/engine/java/StandInBackend.h"

#include <latch>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace EngineTest {

// Every test that starts the JVM starts it like this, so whichever case runs first in a process
// makes the one JVM the others get. -Xcheck:jni makes JNI misuse visible in JvmOutput().
inline std::shared_ptr<Engine::Java::JniBackend> StartTestJvm() {
    Engine::Java::JvmOptions options;
    options.classPath = {FENWIX_BINARY_DIR "/java/fenwix-tests.jar"};
    options.options = {"-Xcheck:jni"};
    return Engine::Java::JniBackend::Start(options);
}

// enginetest.Probe and enginetest.Callback as the stand-in knows them.
inline std::shared_ptr<Engine::Java::StandInBackend> MakeProbeStandIn() {
    using namespace Engine::Java;
    auto java = StandInBackend::Create();
    const std::string probe = "enginetest.Probe";
    java->DefineClass("enginetest.Callback");
    java->DefineClass(probe);

    // Objects' names, as the Java class keeps them in a field.
    struct Names {
        std::mutex mutex;
        std::map<const Ref*, std::string> byObject;
        void Set(const Object& o, std::string name) {
            std::lock_guard<std::mutex> lock(mutex);
            byObject[o.GetRef().get()] = std::move(name);
        }
        std::string Get(const Object& o) {
            std::lock_guard<std::mutex> lock(mutex);
            return byObject[o.GetRef().get()];
        }
    };
    auto names = std::make_shared<Names>();
    java->OnNew(probe, {"java.lang.String"}, [names](const Object& self, auto args) {
        names->Set(self, args[0].AsString());
        return Value();
    });
    java->OnNew(probe, {"java.lang.String", "int"}, [names](const Object& self, auto args) {
        std::string name;
        for (int i = 0; i < args[1].AsInt(); ++i) {
            name += args[0].AsString();
        }
        names->Set(self, name);
        return Value();
    });
    java->OnMethod(probe, "name", {}, [names](const Object& self, auto) { return Value(names->Get(self)); });
    java->OnMethod(probe, "greet", {"java.lang.String"},
                   [names](const Object& self, auto args) { return Value(names->Get(self) + " greets " + args[0].AsString()); });
    Object current = java->MakeObject(probe);
    names->Set(current, "current");
    java->PutStatic(probe, "current", current);
    java->PutStatic(probe, "counter", 1);
    java->PutStatic(probe, "label", "start");

    const std::vector<std::pair<StandInBackend::Params, std::string>> kinds = {
        {{"int"}, "int"},
        {{"long"}, "long"},
        {{"double"}, "double"},
        {{"boolean"}, "boolean"},
        {{"java.lang.String"}, "String"},
        {{"java.lang.Integer"}, "Integer"},
        {{"enginetest.Callback"}, "Callback"},
        {{"java.lang.Object"}, "Object"},
        {{"int", "int"}, "int,int"},
        {{"java.lang.String", "int"}, "String,int"},
    };
    for (const auto& [params, answer] : kinds) {
        java->OnStatic(probe, "kind", params, [answer = answer](auto) { return Value(answer); });
    }
    java->OnStatic(probe, "echo", {"java.lang.String"}, [](auto args) { return args[0]; });
    java->OnStatic(probe, "nothing", {}, [](auto) { return Value(); });
    java->OnStatic(probe, "boxed", {}, [](auto) { return Box(7); });
    java->OnStatic(probe, "big", {}, [](auto) { return Value::Long(1LL << 40); });
    java->OnStatic(probe, "third", {}, [](auto) { return Value(1.0f / 3.0f); });
    java->OnStatic(probe, "no", {}, [](auto) { return Value(false); });
    java->OnStatic(probe, "twoTexts", {"java.lang.String", "java.lang.String"}, [](auto) { return Value(); });
    java->OnStatic(probe, "fail", {"java.lang.String"}, [](auto args) -> Value {
        throw JavaException("java.lang.IllegalStateException", args[0].AsString());
    });
    java->OnStatic(probe, "callOnThreads", {"enginetest.Callback", "int"}, [](auto args) {
        Object cb = args[0].AsObject();
        const int count = args[1].AsInt();
        std::vector<std::thread> threads;
        auto started = std::make_shared<std::latch>(count);
        for (int i = 0; i < count; ++i) {
            threads.emplace_back([cb, i, started] {
                started->arrive_and_wait();  // all alive at once, like the Java class's threads
                cb.Call("onReceiveValue", i, "v" + std::to_string(i));
            });
        }
        for (auto& t : threads) {
            t.join();
        }
        return Value();
    });
    java->OnStatic(probe, "ask", {"enginetest.Callback", "java.lang.String"}, [](auto args) {
        Value answer = args[0].AsObject().Call("ask", args[1]);
        return answer.IsNull() ? Value(0) : Value(answer.AsInt());  // Java unboxes, null as 0
    });
    return java;
}

} // namespace EngineTest
