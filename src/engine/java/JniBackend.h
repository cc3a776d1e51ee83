// The Java bridge over JNI: a real JVM in this process (started here with JNI_CreateJavaVM on a
// desktop, or adopted from the platform on Android). Methods, constructors and static fields are
// found through reflection once per class and name, then called through their JNI ids; texts
// cross as UTF-16, so any Unicode text survives. Threads that are not the JVM's own are attached
// on first use and detached when they end. docs/JAVA.md.
#pragma once

#include "fenwix/Export.h"

#include "fenwix/engine/java/Bridge.h"

#include <memory>
#include <string>
#include <vector>

namespace Engine::Java {

struct JvmOptions {
    // Where the bridge's own classes are (engine.bridge.*). Default: $FENWIX_JAVA_CLASS_PATH,
    // else the jar this build made.
    std::string bridgeClassPath;
    // More class path entries, after the bridge's.
    std::vector<std::string> classPath;
    // Options for the JVM as on a java command line ("-Xcheck:jni", "-Xmx256m").
    std::vector<std::string> options;
    // libjvm.so. Default: $JAVA_HOME/lib/server/libjvm.so, else the one found at build time.
    std::string jvmLibrary;
};

class FENWIX_API JniBackend : public Backend {
public:
    // False when the library was built without jni.h; Start then always fails.
    static bool Built();
    // The JVM of this process: started with `options` by the first call (a JVM can be created
    // only once per process), the same back end afterwards (later options are ignored).
    // BridgeError when no JVM can be loaded or the bridge's classes are not on the class path.
    static std::shared_ptr<JniBackend> Start(const JvmOptions& options = {});
    // Around a JVM started by someone else (a JavaVM*, e.g. from JNI_OnLoad); registers the
    // bridge's native methods, so its classes must be loadable.
    static std::shared_ptr<JniBackend> Adopt(void* javaVm);
    // Everything the JVM printed through its output hook since it started here, -Xcheck:jni's
    // warnings among them (they are also written to stderr).
    static std::string JvmOutput();

    // The calling thread's JNIEnv* (attached if it was not), for code that speaks JNI itself.
    void* Env();

    std::string_view Name() const override { return "jni"; }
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

    // The global reference behind an object or class of this back end (a jobject).
    static void* Handle(const Ref& ref);

    struct State;
    ~JniBackend() override;

private:
    JniBackend();
    std::unique_ptr<State> state_;
};

} // namespace Engine::Java
