// SdkFuc's hand-off of SDK answers to the main loop: the cost per answer at 10,000 answers per
// frame, against the plain way of doing it (a mutex-guarded vector, pushed and then swapped
// out and run), and against a lock-free list (what SdkHandOver was at first). Each iteration is one frame's worth: put every answer, take them all, run them.
#include "BenchReport.h"

#include "support/TestPlayer.h"

#include "fenwix/engine/GameObject.h"
#include "fenwix/engine/TypeRegistry.h"
#include "fenwix/sdk/SdkFuc.h"
#include "fenwix/sdk/SdkHandOver.h"
#include "fenwix/sdk/TavStandIn.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Both the length of every put loop and the factor in PerAnswer, so the per-answer figure stays
// right when this changes.
constexpr int kAnswers = 10000;

// An empty component: SdkFuc::Init needs a live MonoBehaviour as its holder, and one without an
// Update adds no work of its own to the frame.
class BenchHolder : public Engine::MonoBehaviour {
    ENGINE_TYPE(BenchHolder, Engine::MonoBehaviour, "Bench.SdkHolder")
};
ENGINE_REGISTER_TYPE(BenchHolder, t) { (void)t; }

// What one answer carries: the game's callback, the code and the text.
struct Game {
    // Every callback adds to this, and DoNotOptimize reads it after the loop, so the compiler
    // cannot drop the calls as having no effect.
    long long sum = 0;
};
using Callback = std::function<void(int32_t, const std::string&)>;

// Each answer copies the shared_ptr (one reference count up, one down later) and builds its own
// 13-character string. All the variants pay this same cost inside the timing, so the differences
// between them come from the hand-off.
std::function<void()> AnswerFor(const std::shared_ptr<const Callback>& handler, int32_t code) {
    return [handler, code, text = std::string("{\"uid\":\"u-1\"}")] { (*handler)(code, text); };
}

// Answers pushed onto an atomic list head, taken with one exchange and reversed.
class LockFreeList {
public:
    // Answers still in the list are freed here without being run; TakeInto deletes their nodes and
    // the local vector destroys the actions.
    ~LockFreeList() {
        std::vector<std::function<void()>> rest;
        TakeInto(rest);
    }
    void Put(std::function<void()> action) {
        Node* node = new Node{std::move(action), head_.load(std::memory_order_relaxed)};
        // A failed exchange writes the current head into node->next, so the retry needs no body.
        // The release order makes the node's action visible to the thread that takes the list with
        // acquire.
        while (!head_.compare_exchange_weak(node->next, node, std::memory_order_release, std::memory_order_relaxed)) {
        }
    }
    // Appends to `out` without clearing it, so the caller empties it between frames.
    void TakeInto(std::vector<std::function<void()>>& out) {
        // Takes the whole list in one step. Nodes are never popped singly, so a head address that
        // gets reused cannot mislead a taker; a Put that comes later starts a new list.
        Node* node = head_.exchange(nullptr, std::memory_order_acquire);
        Node* oldest = nullptr;
        // Puts of 1, 2, 3 leave the list as 3, 2, 1; relinking each node in front of `oldest`
        // gives back 1, 2, 3, the order they were put in.
        while (node) {
            Node* next = node->next;
            node->next = oldest;
            oldest = node;
            node = next;
        }
        while (oldest) {
            Node* next = oldest->next;
            out.push_back(std::move(oldest->action));
            delete oldest;
            oldest = next;
        }
    }

private:
    struct Node {
        std::function<void()> action;
        Node* next;
    };
    std::atomic<Node*> head_{nullptr};
};

// Rate plus invert gives time divided by answers, in seconds: 100 iterations in 0.1 s are
// 1,000,000 answers, so 1e-7, which the console prints as 100n.
void PerAnswer(benchmark::State& state) {
    state.counters["ns_per_answer"] = benchmark::Counter(static_cast<double>(state.iterations()) * kAnswers,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_HandOff_MutexVector(benchmark::State& state) {
    Game game;
    // Holds `game` by reference, so `game` is declared first and outlives it. One frame adds
    // 49,995,000 from the codes 0 to 9999 and 130,000 from the text lengths.
    auto handler = std::make_shared<const Callback>([&game](int32_t code, const std::string& text) { game.sum += code + text.size(); });
    std::mutex mutex;
    std::vector<std::function<void()>> pending;
    std::vector<std::function<void()>> work;
    for (auto _ : state) {
        for (int i = 0; i < kAnswers; ++i) {
            std::lock_guard<std::mutex> lock(mutex);
            pending.push_back(AnswerFor(handler, i));
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            // Only the swap is under the lock; the callbacks run after it is released. `pending`
            // gets the emptied vector back with its capacity, so later frames need not grow it
            // again.
            work.swap(pending);
        }
        for (auto& fn : work) {
            fn();
        }
        // Needed before the next swap, which would otherwise put answers that have already run
        // back into `pending`.
        work.clear();
    }
    benchmark::DoNotOptimize(game.sum);
    PerAnswer(state);
}
BENCHMARK(BM_HandOff_MutexVector)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

void BM_HandOff_SdkHandOver(benchmark::State& state) {
    Game game;
    auto handler = std::make_shared<const Callback>([&game](int32_t code, const std::string& text) { game.sum += code + text.size(); });
    Fenwix::SdkHandOver handOver;
    std::vector<std::function<void()>> work;
    for (auto _ : state) {
        for (int i = 0; i < kAnswers; ++i) {
            handOver.Put(AnswerFor(handler, i));
        }
        // `work` is empty at this point in every iteration, as in the mutex version.
        handOver.TakeInto(work);
        for (auto& fn : work) {
            fn();
        }
        work.clear();
    }
    benchmark::DoNotOptimize(game.sum);
    PerAnswer(state);
}
BENCHMARK(BM_HandOff_SdkHandOver)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

void BM_HandOff_LockFreeList(benchmark::State& state) {
    Game game;
    auto handler = std::make_shared<const Callback>([&game](int32_t code, const std::string& text) { game.sum += code + text.size(); });
    LockFreeList list;
    std::vector<std::function<void()>> work;
    for (auto _ : state) {
        for (int i = 0; i < kAnswers; ++i) {
            list.Put(AnswerFor(handler, i));
        }
        list.TakeInto(work);
        for (auto& fn : work) {
            fn();
        }
        work.clear();
    }
    benchmark::DoNotOptimize(game.sum);
    PerAnswer(state);
}
BENCHMARK(BM_HandOff_LockFreeList)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

// The whole way: SdkFuc.RunKorelMain, then one player frame (the frame service and the
// holder's routine), over the bridge's stand-in.
void BM_HandOff_SdkFucFrame(benchmark::State& state) {
    Engine::TestPlayer player;
    auto holder = Engine::GameObject::Create("Sdk")->AddComponent<BenchHolder>();
    auto java = Engine::Java::StandInBackend::Create();
    Fenwix::TavStandIn sdk(java);
    Engine::Java::Bridge::Use(java);
    Fenwix::SdkFuc::Init(holder, nullptr);
    // One frame before the timing, so first-frame work of the new objects is not counted.
    player->Step(1.0 / 60);
    Game game;
    auto handler = std::make_shared<const Callback>([&game](int32_t code, const std::string& text) { game.sum += code + text.size(); });
    for (auto _ : state) {
        for (int i = 0; i < kAnswers; ++i) {
            Fenwix::SdkFuc::RunKorelMain(AnswerFor(handler, i));
        }
        player->Step(1.0 / 60);
    }
    benchmark::DoNotOptimize(game.sum);
    Fenwix::SdkFuc::ResetForTests();
    Engine::Java::Bridge::Use(nullptr);
    PerAnswer(state);
}
BENCHMARK(BM_HandOff_SdkFucFrame)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

// A frame of the same player with nothing handed over: what the whole way costs besides.
void BM_HandOff_EmptyFrame(benchmark::State& state) {
    Engine::TestPlayer player;
    auto holder = Engine::GameObject::Create("Sdk")->AddComponent<BenchHolder>();
    auto java = Engine::Java::StandInBackend::Create();
    Fenwix::TavStandIn sdk(java);
    Engine::Java::Bridge::Use(java);
    Fenwix::SdkFuc::Init(holder, nullptr);
    for (auto _ : state) {
        player->Step(1.0 / 60);
    }
    // No PerAnswer here: the result is read as time per frame, to be set against the frame time of
    // BM_HandOff_SdkFucFrame.
    Fenwix::SdkFuc::ResetForTests();
    Engine::Java::Bridge::Use(nullptr);
}
BENCHMARK(BM_HandOff_EmptyFrame)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    BenchReport::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The names must match the registered benchmark functions, and the ratios can only be printed
    // once the run has filled the reporter. All three share the mutex vector as the base.
    BenchReport::PrintRatio(reporter, "BM_HandOff_SdkHandOver", "BM_HandOff_MutexVector");
    BenchReport::PrintRatio(reporter, "BM_HandOff_LockFreeList", "BM_HandOff_MutexVector");
    BenchReport::PrintRatio(reporter, "BM_HandOff_SdkFucFrame", "BM_HandOff_MutexVector");
    benchmark::Shutdown();
    return 0;
}
