// What a singleton lookup costs against a plain pointer and against searching the scene each
// time, and what a frame wait costs a routine against waiting for the next frame.
#include "fenwix/core/CoroutineRunner.h"
#include "fenwix/core/WaitForFrame.h"
#include "support/TestPlayer.h"

#include <benchmark/benchmark.h>

#include <memory>

using namespace Engine;
using Fenwix::CoroutineRunner;

namespace {

// One player for the whole program, with `objects` plain objects in its scene so that a
// search has something to walk.
TestPlayer& SharedPlayer() {
    static std::unique_ptr<TestPlayer> player = [] {
        auto p = std::make_unique<TestPlayer>();
        for (int i = 0; i < 1000; ++i) {
            GameObject::Create("Filler")->AddComponent<MonoBehaviour>();
        }
        CoroutineRunner::Instance();
        p->Frames(1);
        return p;
    }();
    return *player;
}

void BM_RawPointer(benchmark::State& state) {
    SharedPlayer();
    CoroutineRunner* raw = CoroutineRunner::Instance().Get();
    for (auto _ : state) {
        benchmark::DoNotOptimize(raw);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_RawPointer);

void BM_Instance(benchmark::State& state) {
    SharedPlayer();
    for (auto _ : state) {
        auto r = CoroutineRunner::Instance();
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_Instance);

void BM_SearchEachTime(benchmark::State& state) {
    SharedPlayer();
    for (auto _ : state) {
        auto r = FindObjectOfType<CoroutineRunner>();
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_SearchEachTime);

Routine WaitFrames(int each) {
    for (;;) {
        co_yield Fenwix::WaitForFrame(each);
    }
}

Routine NextFrames() {
    for (;;) {
        co_yield nullptr;
    }
}

// One frame of the player with state.range(0) routines waiting one frame at a time.
template <bool UseWaitForFrame>
void BM_FrameWithRoutines(benchmark::State& state) {
    TestPlayer& player = SharedPlayer();
    auto runner = CoroutineRunner::Instance();
    runner->Reset();
    for (int i = 0; i < state.range(0); ++i) {
        runner->StartCoroutine(UseWaitForFrame ? WaitFrames(1) : NextFrames());
    }
    for (auto _ : state) {
        player.Frames(1);
    }
    runner->Reset();
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FrameWithRoutines<false>)->Name("BM_FrameNextFrame")->Arg(1000);
BENCHMARK(BM_FrameWithRoutines<true>)->Name("BM_FrameWaitForFrame")->Arg(1000);

} // namespace

BENCHMARK_MAIN();
