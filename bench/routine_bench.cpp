// Cost of stepping routines: 10,000 routines that each wait one frame, stepped frame after
// frame. Reported as nanoseconds per routine per frame (the budget is 100 ns), beside the cost
// of a per-frame Update call on the same number of components for comparison.
#include "fenwix/engine/GameObject.h"
#include "support/TestPlayer.h"

#include <benchmark/benchmark.h>

namespace {

constexpr int kRoutines = 10000;

class Host : public Engine::MonoBehaviour {
    ENGINE_TYPE(Host, Engine::MonoBehaviour, "Bench.Host")
};

class Ticker : public Engine::MonoBehaviour {
    ENGINE_TYPE(Ticker, Engine::MonoBehaviour, "Bench.Ticker")
    long long ticks = 0;

protected:
    void Update() override { ++ticks; }
};

Engine::Routine EveryFrame(long long* ticks) {
    for (;;) {
        ++*ticks;
        co_yield nullptr;
    }
}

// Whole frames of a player whose only work is the routines.
void BM_PlayerFrameWithRoutines(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    Engine::TestPlayer player;
    auto host = Engine::GameObject::Create("Host")->AddComponent<Host>();
    long long ticks = 0;
    for (int i = 0; i < n; ++i) {
        host->StartCoroutine(EveryFrame(&ticks));
    }
    for (auto _ : state) {
        player->Step(1.0 / 60);
    }
    benchmark::DoNotOptimize(ticks);
    state.counters["ns_per_routine"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * n,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PlayerFrameWithRoutines)->Arg(kRoutines)->Unit(benchmark::kMicrosecond);

// The routine phase alone.
void BM_RoutinePhase(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    Engine::TestPlayer player;
    auto host = Engine::GameObject::Create("Host")->AddComponent<Host>();
    long long ticks = 0;
    for (int i = 0; i < n; ++i) {
        host->StartCoroutine(EveryFrame(&ticks));
    }
    long long frame = 0;
    for (auto _ : state) {
        ++frame;
        player->Routines().SetClock(frame, frame / 60.0);
        player->Routines().StepFrame();
    }
    benchmark::DoNotOptimize(ticks);
    state.counters["ns_per_routine"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * n,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RoutinePhase)->Arg(kRoutines)->Unit(benchmark::kMicrosecond);

// For comparison: the same number of components with an Update, one per object.
void BM_PlayerFrameWithUpdates(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    Engine::TestPlayer player;
    for (int i = 0; i < n; ++i) {
        Engine::GameObject::Create("T")->AddComponent<Ticker>();
    }
    for (auto _ : state) {
        player->Step(1.0 / 60);
    }
    state.counters["ns_per_update"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * n,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PlayerFrameWithUpdates)->Arg(kRoutines)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
