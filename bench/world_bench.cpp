// Costs of the object world: destroying one root with many children (a scene's container
// object), destroying many objects that each run a routine (a scene unload), and adding a
// component by its registered name (what scene building does).
#include "fenwix/engine/GameObject.h"
#include "support/TestPlayer.h"
#include "fenwix/engine/TypeRegistry.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

// Each iteration builds a new tree with the clock stopped, so the DestroyImmediate of the root is
// what gets timed. The item count is iterations times n, which makes the reported rate one per
// child; the root is not counted.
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

class Busy : public Engine::MonoBehaviour {
    ENGINE_TYPE(Busy, Engine::MonoBehaviour, "Bench.Busy")
};

// Never returns, so each routine is still unfinished when its object is destroyed, which is the
// case this benchmark measures.
Engine::Routine Forever() {
    for (;;) {
        co_yield nullptr;
    }
}

void BM_DestroyObjectsRunningRoutines(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    Engine::TestPlayer player;
    std::vector<Engine::Ref<Engine::GameObject>> objects;
    for (auto _ : state) {
        state.PauseTiming();
        // Clearing keeps the vector's capacity, and the objects are made and stored here so that
        // the timed loop only walks them.
        objects.clear();
        player.Frames(1);  // frees what the last round destroyed
        for (int i = 0; i < n; ++i) {
            auto object = Engine::GameObject::Create("Busy");
            object->AddComponent<Busy>()->StartCoroutine(Forever());
            objects.push_back(object);
        }
        state.ResumeTiming();
        for (auto& object : objects) {
            Engine::DestroyImmediate(object);
        }
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_DestroyObjectsRunningRoutines)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

class Tuned : public Engine::MonoBehaviour {
    ENGINE_TYPE(Tuned, Engine::MonoBehaviour, "Bench.Tuned")
public:
    int a = 0, b = 0, c = 0, d = 0, e = 0, f = 0, g = 0, h = 0;
};

// Registration is what lets the benchmark below reach the type through the string "Bench.Tuned",
// which must match the one in ENGINE_TYPE.
ENGINE_REGISTER_TYPE(Tuned, t) {
    t.Field("a", &Tuned::a).Field("b", &Tuned::b).Field("c", &Tuned::c).Field("d", &Tuned::d);
    t.Field("e", &Tuned::e).Field("f", &Tuned::f).Field("g", &Tuned::g).Field("h", &Tuned::h);
}

void BM_AddComponentByName(benchmark::State& state) {
    Engine::TestPlayer player;
    auto object = Engine::GameObject::Create("Host");
    for (auto _ : state) {
        auto c = object->AddComponent("Bench.Tuned");
        // Keeps the optimizer from treating the result as unused.
        benchmark::DoNotOptimize(c);
        state.PauseTiming();
        // Removed off the clock, so that the host does not gather one more component with each
        // iteration and every add starts from a similar object.
        Engine::DestroyImmediate(c.Get());
        state.ResumeTiming();
    }
}
// Takes no size argument: an iteration is one add, so the time per iteration is already the cost
// per component.
BENCHMARK(BM_AddComponentByName);

} // namespace

BENCHMARK_MAIN();
