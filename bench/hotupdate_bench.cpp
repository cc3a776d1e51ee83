// Loading a game module from bundle bytes against the dynamic loader opening the same file on
// disk; both check the ABI record and run the entry point; the unload after each is left out of
// the time (a game never unloads a module).
//
// The content system places a module's verified bytes into a sealed memory file once, when it
// checks them; the load opens that file. So three figures: the placing alone
// (BM_ModulePlacing), the load from placed bytes (BM_ModuleFromBytes, goal: at most 1.2 times
// the disk load) and both together (BM_ModuleFromBytesTotal), all printed as ratios.
//
// A module shares the engine's inline statics (one per process, as unique symbols), which may
// keep it mapped after dlclose; a second dlopen of the same path would only count a reference.
// So each disk load opens a copy of its own, made before the timing starts, as each memory load
// is a file of its own. The iterations are fixed to bound the mappings and files left.
#include "fenwix/engine/TypeRegistry.h"
#include "fenwix/engine/hotupdate/HotUpdateRuntime.h"
#include "fenwix/engine/hotupdate/Module.h"

#include "support/HotUpdateSupport.h"

#include "BenchReport.h"

#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

using namespace Engine::HotUpdate;

constexpr long kIterations = 300;
long copyCount = 0;

// As the content system holds a module's entry before placing it.
std::vector<std::uint8_t> ModuleBytes() { return TestSupport::ReadBinary(TestSupport::HotModulePath("hot_good")); }

void BM_ModulePlacing(benchmark::State& state) {
    const auto bytes = ModuleBytes();
    std::vector<VerifiedBytes> placed;
    placed.reserve(kIterations);
    for (auto _ : state) placed.push_back(TestSupport::MakeVerifiedBytes("hot_good.so", bytes));
}
BENCHMARK(BM_ModulePlacing)->Iterations(kIterations)->Repetitions(7)->ReportAggregatesOnly(true);

// One timed load; the reset after it is not timed. False (the run marked failed) if refused.
bool LoadOnce(benchmark::State& state, const VerifiedBytes& bytes) {
    auto loaded = HotUpdateRuntime::LoadModule(bytes);
    if (!loaded.Ok()) {
        state.SkipWithError(loaded.error.c_str());
        return false;
    }
    state.PauseTiming();
    HotUpdateRuntime::ResetForTests();
    state.ResumeTiming();
    return true;
}

void BM_ModuleFromBytes(benchmark::State& state) {
    const auto bytes = ModuleBytes();
    std::vector<VerifiedBytes> placed;
    for (long i = 0; i < kIterations; ++i) placed.push_back(TestSupport::MakeVerifiedBytes("hot_good.so", bytes));
    size_t next = 0;
    for (auto _ : state) {
        if (!LoadOnce(state, placed[next++])) {
            break;
        }
    }
}
BENCHMARK(BM_ModuleFromBytes)->Iterations(kIterations)->Repetitions(7)->ReportAggregatesOnly(true);

void BM_ModuleFromBytesTotal(benchmark::State& state) {
    const auto bytes = ModuleBytes();
    std::vector<VerifiedBytes> placed;
    placed.reserve(kIterations);
    for (auto _ : state) {
        placed.push_back(TestSupport::MakeVerifiedBytes("hot_good.so", bytes));
        if (!LoadOnce(state, placed.back())) {
            break;
        }
    }
}
BENCHMARK(BM_ModuleFromBytesTotal)->Iterations(kIterations)->Repetitions(7)->ReportAggregatesOnly(true);

void BM_ModuleFromFile(benchmark::State& state) {
    const std::string path = TestSupport::HotModulePath("hot_good");
    const auto bytes = TestSupport::ReadBinary(path);
    const auto dir = std::filesystem::temp_directory_path() / ("fenwix-hotupdate-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::vector<std::string> copies;
    for (long i = 0; i < kIterations; ++i) {
        copies.push_back((dir / ("copy" + std::to_string(copyCount++) + ".so")).string());
        std::ofstream(copies.back(), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                              static_cast<std::streamsize>(bytes.size()));
    }
    size_t next = 0;
    for (auto _ : state) {
        void* handle = dlopen(copies[next++].c_str(), RTLD_NOW | RTLD_LOCAL);
        auto* record = handle ? static_cast<const ModuleAbiRecord*>(dlsym(handle, kModuleRecordSymbol)) : nullptr;
        auto entry = handle ? reinterpret_cast<ModuleEntry>(dlsym(handle, kModuleEntrySymbol)) : nullptr;
        if (!record || !entry) {
            state.SkipWithError("the module did not open");
            break;
        }
        ModuleContext context{kEngineAbiVersion, kTypeRegistryVersion, record->name};
        entry(&context);
        state.PauseTiming();
        Engine::TypeRegistry::Unregister("HotTest.Counter");
        dlclose(handle);
        state.ResumeTiming();
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}
BENCHMARK(BM_ModuleFromFile)->Iterations(kIterations)->Repetitions(7)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    BenchReport::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    BenchReport::PrintRatio(reporter, "BM_ModuleFromBytes", "BM_ModuleFromFile", "(goal <= 1.2)");
    BenchReport::PrintRatio(reporter, "BM_ModulePlacing", "BM_ModuleFromFile", "(once, when the bytes are verified)");
    BenchReport::PrintRatio(reporter, "BM_ModuleFromBytesTotal", "BM_ModuleFromFile", "(placing and load)");
    benchmark::Shutdown();
    return 0;
}
