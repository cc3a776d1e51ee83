// Cost of destroying one root with many children (a scene's container object), per child.
#include "engine/GameObject.h"
#include "engine/TestPlayer.h"

#include <benchmark/benchmark.h>

namespace {

void BM_DestroyWideHierarchy(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    Engine::TestPlayer player;
    for (auto _ : state) {
        state.PauseTiming();
        auto root = Engine::GameObject::Create("Root");
        for (int i = 0; i < n; ++i) {
            Engine::GameObject::Create("Child")->transform().SetParent(&root->transform());
        }
        state.ResumeTiming();
        Engine::DestroyImmediate(root.Get());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_DestroyWideHierarchy)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
