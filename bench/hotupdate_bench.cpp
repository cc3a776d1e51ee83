// Loading a game module from bundle bytes (an anonymous memory file, then the dynamic loader)
// against the dynamic loader opening the same file on disk; both check the ABI record, run
// the entry point and unload again. The ratio of the medians is printed (goal: at most 1.2).
#include "fenwix/engine/TypeRegistry.h"
#include "fenwix/engine/hotupdate/HotUpdateRuntime.h"
#include "fenwix/engine/hotupdate/Module.h"

#include "support/HotUpdateSupport.h"

#include <benchmark/benchmark.h>

#include <dlfcn.h>

#include <cstdio>
#include <map>
#include <string>

namespace {

using namespace Engine::HotUpdate;

void BM_ModuleFromBytes(benchmark::State& state) {
    auto module = TestSupport::HotModule("hot_good");
    for (auto _ : state) {
        auto loaded = HotUpdateRuntime::LoadModule(module);
        if (!loaded.Ok()) {
            state.SkipWithError(loaded.error.c_str());
            break;
        }
        HotUpdateRuntime::ResetForTests();
    }
}
BENCHMARK(BM_ModuleFromBytes)->Repetitions(7)->ReportAggregatesOnly(true);

void BM_ModuleFromFile(benchmark::State& state) {
    const std::string path = TestSupport::HotModulePath("hot_good");
    for (auto _ : state) {
        void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        auto* record = handle ? static_cast<const ModuleAbiRecord*>(dlsym(handle, kModuleRecordSymbol)) : nullptr;
        auto entry = handle ? reinterpret_cast<ModuleEntry>(dlsym(handle, kModuleEntrySymbol)) : nullptr;
        if (!record || !entry) {
            state.SkipWithError("the module did not open");
            break;
        }
        ModuleContext context{kEngineAbiVersion, kTypeRegistryVersion, record->name};
        entry(&context);
        Engine::TypeRegistry::Unregister("HotTest.Counter");
        dlclose(handle);
    }
}
BENCHMARK(BM_ModuleFromFile)->Repetitions(7)->ReportAggregatesOnly(true);

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                times[run.run_name.function_name] = run.GetAdjustedRealTime();
            }
        }
    }
    std::map<std::string, double> times;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto a = reporter.times.find("BM_ModuleFromBytes");
    auto b = reporter.times.find("BM_ModuleFromFile");
    if (a != reporter.times.end() && b != reporter.times.end() && b->second > 0) {
        std::printf("ratio BM_ModuleFromBytes / BM_ModuleFromFile = %.3f (goal <= 1.2)\n", a->second / b->second);
    }
    benchmark::Shutdown();
    return 0;
}
