// A static Java method taking two texts, called through the bridge's JNI back end, against the
// bare JNI a hand-written binding would do: two NewStringUTF, CallStaticVoidMethod, and freeing
// the two local references (without that the bare loop would leak). Goal: bridge / bare <= 1.5;
// the ratio of the medians of seven repetitions is printed at the end.
#include <benchmark/benchmark.h>

#include "BenchReport.h"

#include <cstdio>
#include <string>

#if FENWIX_WITH_JNI
#include "fenwix/engine/java/JniBackend.h"

#include <jni.h>

namespace {

std::shared_ptr<Engine::Java::JniBackend> Jvm() {
    Engine::Java::JvmOptions options;
    options.classPath = {FENWIX_BENCH_JAR};
    static auto jvm = Engine::Java::JniBackend::Start(options);
    Engine::Java::Bridge::Use(jvm);
    return jvm;
}

void BM_TwoTexts_Bridge(benchmark::State& state) {
    Jvm();
    Engine::Java::Class target = Engine::Java::Class::Find("enginebench.Target");
    for (auto _ : state) {
        target.CallStatic("twoTexts", "level-complete", "chapter-3");
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TwoTexts_Bridge)->Repetitions(7)->ReportAggregatesOnly(true);

void BM_TwoTexts_BareJni(benchmark::State& state) {
    auto* env = static_cast<JNIEnv*>(Jvm()->Env());
    jclass target = env->FindClass("enginebench/Target");
    jmethodID method = env->GetStaticMethodID(target, "twoTexts", "(Ljava/lang/String;Ljava/lang/String;)V");
    for (auto _ : state) {
        jstring a = env->NewStringUTF("level-complete");
        jstring b = env->NewStringUTF("chapter-3");
        env->CallStaticVoidMethod(target, method, a, b);
        env->DeleteLocalRef(a);
        env->DeleteLocalRef(b);
    }
    env->DeleteLocalRef(target);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TwoTexts_BareJni)->Repetitions(7)->ReportAggregatesOnly(true);

} // namespace
#endif

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
#if FENWIX_WITH_JNI
    BenchReport::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    BenchReport::PrintRatio(reporter, "BM_TwoTexts_Bridge", "BM_TwoTexts_BareJni", "(goal <= 1.5)");
#else
    std::printf("java_bench: built without JNI, nothing to measure\n");
#endif
    benchmark::Shutdown();
    return 0;
}
