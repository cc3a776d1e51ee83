// Routines that return values, and waits for several things at once: results, errors, the
// frame each goes on in, what happens to the routines a wait started.
#include "RoutineFixture.h"

#include "fenwix/engine/Console.h"
#include "fenwix/engine/RoutineWhen.h"
#include "support/ConsoleCapture.h"
#include "support/TestPlayer.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Engine;
using EngineTest::Plain;
using RoutineTesting::Fixture;
using RoutineTesting::Mark;
using RoutineTesting::Marks;

namespace {


class ManualOperation : public AsyncOperation {
public:
    void Finish() { Complete(); }
};

// Sets its flag when destroyed: tells that a routine's frame was freed.
struct Guard {
    bool* flag;
    ~Guard() {
        if (flag) *flag = true;
    }
};

// Returns `value` after waiting `frames` frames (0: at once); optionally throws instead.
RoutineOf<int> After(int frames, int value, bool* freed = nullptr, bool fail = false) {
    Guard g{freed};
    for (int i = 0; i < frames; ++i) co_yield nullptr;
    if (fail) throw std::runtime_error("part " + std::to_string(value) + " failed");
    co_return value;
}

Routine Sleep(int frames, bool* freed = nullptr) {
    Guard g{freed};
    for (int i = 0; i < frames; ++i) co_yield nullptr;
}

} // namespace

TEST(RoutineResults, NestedRoutineGivesItsValue) {
    Fixture f;
    f.RunTo(10);
    std::vector<std::string> got;
    f.host->StartCoroutine([](std::vector<std::string>* got) -> Routine {
        int a = co_await After(0, 7);  // never waits: same step
        Mark();
        int b = co_await After(2, 5);
        Mark();
        // Move-only results come out as they went in.
        std::unique_ptr<std::string> text = co_await []() -> RoutineOf<std::unique_ptr<std::string>> {
            co_yield nullptr;
            co_return std::make_unique<std::string>("made");
        }();
        Mark();
        got->push_back(std::to_string(a + b) + " " + *text);
    }(&got));
    f.RunTo(20);
    EXPECT_EQ(got, (std::vector<std::string>{"12 made"}));
    EXPECT_EQ(Marks(), (std::vector<long long>{10, 12, 13}));
}

TEST(RoutineResults, ErrorOfANestedRoutineWithAResultIsRaisedInTheOuterOne) {
    Fixture f;
    ConsoleCapture console;
    std::string caught;
    f.host->StartCoroutine([](std::string* caught) -> Routine {
        try {
            (void)co_await After(1, 3, nullptr, true);
        } catch (const std::exception& e) {
            *caught = e.what();
        }
        Mark();
        // Not caught: ends this routine, reported under its name.
        (void)co_await After(1, 4, nullptr, true);
        Mark();
    }(&caught), "outer");
    f.player.Frames(4);
    EXPECT_EQ(caught, "part 3 failed");
    EXPECT_EQ(Marks().size(), 1u);
    EXPECT_EQ(console.Count(LogType::Error, "Routine 'outer' on 'Host' ended with an error: part 4 failed"), 1u);
    EXPECT_EQ(f.player->Routines().RunningCount(), 0u);
}

// Each row: a routine started in frame 10 that waits once; the frame it goes on in.
TEST(RoutineResults, ResumeFrameOfEachCombinedWait) {
    struct Case {
        const char* name;
        std::function<Routine(Fixture&)> make;
        long long resumesIn;
    };
    const std::vector<Case> cases = {
        {"all of routines that never wait: at once",
         [](Fixture&) -> Routine { co_await WhenAll(After(0, 1), Sleep(0)); Mark(); }, 10},
        // The parts are started after the waiter, so the last, ending in frame 13, is seen in 14.
        {"all of routines waiting 1 and 3 frames",
         [](Fixture&) -> Routine { co_await WhenAll(After(1, 1), Sleep(3)); Mark(); }, 14},
        {"any of routines waiting 4 and 2 frames",
         [](Fixture&) -> Routine { co_await WhenAny(Sleep(4), After(2, 2)); Mark(); }, 13},
        {"all of nothing: at once",
         [](Fixture&) -> Routine { co_await WhenAll(std::vector<RoutineOf<int>>{}); Mark(); }, 10},
        // A routine the waiter starts comes after it in the list: ending in 12, it is seen in 13.
        {"all of a handle the waiter started",
         [](Fixture& f) -> Routine { co_await WhenAll(f.host->StartCoroutine(Sleep(2))); Mark(); }, 13},
        {"any of an operation done already: at once",
         [](Fixture&) -> Routine {
             auto op = std::make_shared<ManualOperation>();
             op->Finish();
             co_await WhenAny(std::make_shared<ManualOperation>(), op);
             Mark();
         },
         10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.RunTo(10);
        f.host->StartCoroutine(c.make(f));
        f.RunTo(20);
        EXPECT_EQ(Marks(), (std::vector<long long>{c.resumesIn}));
    }
}

TEST(RoutineResults, WhenAllGivesResultsInOrderAndRunsThePartsSideBySide) {
    Fixture f;
    f.RunTo(10);
    std::vector<int> got;
    f.host->StartCoroutine([](std::vector<int>* got) -> Routine {
        std::vector<RoutineOf<int>> parts;
        parts.push_back(After(3, 30));
        parts.push_back(After(1, 10));
        parts.push_back(After(2, 20));
        *got = co_await WhenAll(std::move(parts));
        Mark();
    }(&got));
    // The three run at once beside their waiter, on the same owner.
    EXPECT_EQ(f.player->Routines().RunningCountOwnedBy(f.host.Get()), 4u);
    f.RunTo(20);
    EXPECT_EQ(got, (std::vector<int>{30, 10, 20}));
    EXPECT_EQ(Marks(), (std::vector<long long>{14}));
}

TEST(RoutineResults, WhenAllRaisesTheFirstErrorAndStopsTheOthers) {
    Fixture f;
    ConsoleCapture console;
    f.RunTo(10);
    bool slowFreed = false;
    std::string caught;
    f.host->StartCoroutine([](bool* slowFreed, std::string* caught) -> Routine {
        try {
            co_await WhenAll(After(20, 1, slowFreed), After(2, 2, nullptr, true));
        } catch (const std::exception& e) {
            *caught = e.what();
        }
        Mark();
    }(&slowFreed, &caught));
    f.RunTo(13);
    EXPECT_EQ(caught, "part 2 failed");
    EXPECT_EQ(Marks(), (std::vector<long long>{13}));
    EXPECT_TRUE(slowFreed);
    EXPECT_EQ(f.player->Routines().RunningCount(), 0u);
    // The error went to the waiter, which handled it: nothing reaches the console.
    EXPECT_EQ(console.Count(LogType::Error, ""), 0u);
}

TEST(RoutineResults, WhenAnyTellsWhichFinishedAndStopsTheRoutinesItStarted) {
    Fixture f;
    f.RunTo(10);
    bool loserFreed = false;
    bool laterStarted = false;
    WhenAnyResult<int> first{99, 0};
    Coroutine given = f.host->StartCoroutine(Sleep(30));
    f.host->StartCoroutine([](bool* loserFreed, WhenAnyResult<int>* first) -> Routine {
        std::vector<RoutineOf<int>> racers;
        racers.push_back(After(5, 50, loserFreed));
        racers.push_back(After(1, 10));
        *first = co_await WhenAny(std::move(racers));
        Mark();
    }(&loserFreed, &first));
    // Something already finished at the yield: routines after it are never started.
    f.host->StartCoroutine([](Coroutine given, bool* laterStarted) -> Routine {
        size_t which = co_await WhenAny(given, []() -> Routine { co_return; }(),
                                        [](bool* s) -> Routine { *s = true; co_return; }(laterStarted));
        Marks().push_back(static_cast<long long>(which));
    }(given, &laterStarted));
    f.RunTo(20);
    EXPECT_EQ(first.index, 1u);
    EXPECT_EQ(first.value, 10);
    EXPECT_EQ(Marks(), (std::vector<long long>{1, 12}));
    EXPECT_TRUE(loserFreed);
    EXPECT_FALSE(laterStarted);
    // A handle given to the wait is only watched, never stopped.
    EXPECT_TRUE(given.IsRunning());
}

TEST(RoutineResults, OperationsAndHandlesAreWatched) {
    Fixture f;
    f.RunTo(10);
    auto a = std::make_shared<ManualOperation>();
    auto b = std::make_shared<ManualOperation>();
    f.host->StartCoroutine([](std::shared_ptr<ManualOperation> a, std::shared_ptr<ManualOperation> b) -> Routine {
        // A local, not a braced list inside the co_await (docs/ENGINE.md, compiler workarounds).
        std::vector<AsyncOperationHandle> both{a, b};
        co_await WhenAll(std::move(both));
        Mark();
    }(a, b));
    f.RunTo(12);
    a->Finish();
    f.RunTo(14);
    EXPECT_TRUE(Marks().empty());
    b->Finish();  // between frames: the next routine phase sees it
    f.RunTo(15);
    EXPECT_EQ(Marks(), (std::vector<long long>{15}));
}

TEST(RoutineResults, OwnerDestroyedWhileWaitingEndsTheWaiterAndItsParts) {
    Fixture f;
    bool waiterFreed = false, partFreed = false;
    auto op = std::make_shared<ManualOperation>();
    f.host->StartCoroutine([](bool* waiterFreed, bool* partFreed, std::shared_ptr<ManualOperation> op) -> Routine {
        Guard g{waiterFreed};
        co_await WhenAll(Sleep(50, partFreed), op);
        Mark();
    }(&waiterFreed, &partFreed, op));
    f.player.Frames(2);
    Destroy(f.go);
    f.player.Frames(2);
    EXPECT_TRUE(waiterFreed);
    EXPECT_TRUE(partFreed);
    EXPECT_TRUE(Marks().empty());
    EXPECT_EQ(f.player->Routines().RunningCount(), 0u);
}

TEST(RoutineResults, StoppingTheWaiterStopsThePartsToo) {
    Fixture f;
    bool partFreed = false;
    Coroutine waiter = f.host->StartCoroutine([](bool* partFreed) -> Routine {
        co_await WhenAny(Sleep(50, partFreed), Sleep(60));
    }(&partFreed));
    f.player.Frames(1);
    f.host->StopCoroutine(waiter);
    EXPECT_TRUE(partFreed);
    EXPECT_EQ(f.player->Routines().RunningCount(), 0u);
}

TEST(RoutineResults, WaitingListDescribesCombinedWaits) {
    Fixture f;
    f.host->StartCoroutine([]() -> Routine { co_await WhenAll(Sleep(0), Sleep(5), Sleep(5)); }(), "all");
    f.host->StartCoroutine([]() -> Routine { co_await WhenAny(Sleep(5), std::make_shared<ManualOperation>()); }(),
                           "any");
    auto list = f.player->WaitingRoutines();
    std::vector<std::string> waits;
    for (const auto& info : list) {
        if (info.name == "all" || info.name == "any") waits.push_back(info.name + ": " + info.waitingFor);
    }
    EXPECT_EQ(waits, (std::vector<std::string>{"all: all of 3 (1 done)", "any: any of 2"}));
}

TEST(RoutineResults, StartedRoutineKeepsItsResult) {
    Fixture f;
    ConsoleCapture console;
    CoroutineOf<int> good = StartCoroutine(*f.host, After(2, 42), "good");
    CoroutineOf<int> bad = StartCoroutine(*f.host, After(1, 0, nullptr, true), "bad");
    EXPECT_TRUE(good.IsRunning());
    EXPECT_FALSE(good.Result());
    std::vector<int> seen;
    f.host->StartCoroutine([](CoroutineOf<int> good, CoroutineOf<int> bad, std::vector<int>* seen) -> Routine {
        std::vector<CoroutineOf<int>> both{good, bad};
        co_await WhenAll(std::move(both));
        seen->push_back(good.Result().value_or(-1));
        seen->push_back(bad.Result().value_or(-1));
    }(good, bad, &seen));
    f.player.Frames(4);
    EXPECT_EQ(seen, (std::vector<int>{42, -1}));
    EXPECT_TRUE(good.Returned());
    EXPECT_TRUE(bad.Error());
    // A separately started routine's error is its own, logged as always.
    EXPECT_EQ(console.Count(LogType::Error, "Routine 'bad' on 'Host' ended with an error: part 0 failed"), 1u);

    f.go->SetActive(false);
    CoroutineOf<int> refused = StartCoroutine(*f.host, After(0, 1), "refused");
    EXPECT_FALSE(refused);
    EXPECT_FALSE(refused.Result());
}

// Stopped in the step that also ends it, right after a combined wait: nothing is undone twice.
TEST(RoutineResults, StoppingItselfInItsLastStepAfterAWait) {
    Fixture f;
    bool partFreed = false;
    f.host->StartCoroutine([](Plain* host, bool* partFreed) -> Routine {
        co_await WhenAll(Sleep(1, partFreed));
        host->StopAllCoroutines();
        Mark();
    }(f.host.Get(), &partFreed));
    f.player.Frames(3);
    EXPECT_TRUE(partFreed);
    EXPECT_EQ(Marks().size(), 1u);
    EXPECT_EQ(f.player->Routines().RunningCount(), 0u);
}
