// The frame each kind of wait resumes in, nesting, errors, and ownership of routines.
#include "RoutineFixture.h"

#include "support/ConsoleCapture.h"
#include "fenwix/engine/SceneManager.h"
#include "support/TestPlayer.h"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

using namespace Engine;
using EngineTest::Plain;
using RoutineTesting::Fixture;
using RoutineTesting::Mark;
using RoutineTesting::Marks;

namespace {


// A wait of N frames written against the step protocol, armed on its first advance.
class FrameWait : public IRoutineStep {
public:
    explicit FrameWait(int frames) : frames_(frames) {}
    bool MoveNext() override {
        ++calls;
        if (stop_ < 0) stop_ = Time::FrameCount() + frames_;
        if (Time::FrameCount() >= stop_) {
            stop_ = -1;
            return false;
        }
        return true;
    }
    void Reset() override { stop_ = -1; }
    int calls = 0;

private:
    int frames_;
    long long stop_ = -1;
};

// Done when Finish is called.
class ManualOperation : public AsyncOperation {
public:
    void Finish() { Complete(); }
};

} // namespace

TEST(Routines, FirstStepRunsInsideStartCoroutine) {
    Fixture f;
    f.RunTo(4);
    auto body = []() -> Routine {
        Mark();
        co_yield nullptr;
        Mark();
        co_await NextFrame{};
        Mark();
    };
    Coroutine c = f.host->StartCoroutine(body());
    EXPECT_EQ(Marks(), (std::vector<long long>{4}));
    EXPECT_TRUE(c.IsRunning());
    f.RunTo(6);
    EXPECT_EQ(Marks(), (std::vector<long long>{4, 5, 6}));
    EXPECT_FALSE(c.IsRunning());
}

// Each row: a routine that waits once, started in frame 10; the frame it goes on in.
TEST(Routines, ResumeFrameOfEachWait) {
    struct Case {
        const char* name;
        std::function<Routine()> make;
        long long resumesIn;
    };
    static FrameWait reused(3);
    const std::vector<Case> cases = {
        {"next frame", [] () -> Routine { co_yield nullptr; Mark(); }, 11},
        {"step object 3 frames", [] () -> Routine { co_yield FrameWait(3); Mark(); }, 13},
        {"step object 0 frames: at once", [] () -> Routine { co_yield FrameWait(0); Mark(); }, 10},
        {"step by shared_ptr", [] () -> Routine { co_yield std::make_shared<FrameWait>(2); Mark(); }, 12},
        {"until frame 15", [] () -> Routine { co_yield WaitUntil([] { return Time::FrameCount() >= 15; }); Mark(); }, 15},
        {"while before frame 12", [] () -> Routine { co_await WaitWhile([] { return Time::FrameCount() < 12; }); Mark(); }, 12},
        {"until, already true: at once", [] () -> Routine { co_yield WaitUntil([] { return true; }); Mark(); }, 10},
        // 4 frames of 0.25 s: game time goes from 2.5 (frame 10) to 3.5 in frame 14.
        {"1 second", [] () -> Routine { co_yield WaitForSeconds(1.0); Mark(); }, 14},
        {"0 seconds: next frame", [] () -> Routine { co_await WaitForSeconds(0); Mark(); }, 11},
        {"NaN seconds: next frame, not never",
         [] () -> Routine { co_await WaitForSeconds(std::numeric_limits<double>::quiet_NaN()); Mark(); }, 11},
        // Started between frames 10 and 11, so the next end of frame is frame 11's.
        {"end of frame", [] () -> Routine { co_yield WaitForEndOfFrame{}; Mark(); }, 11},
        {"nested routine that waits 2 frames",
         [] () -> Routine {
             co_yield []() -> Routine { co_yield nullptr; co_yield nullptr; }();
             Mark();
         },
         12},
        {"nested routine that never waits: at once",
         [] () -> Routine {
             co_await []() -> Routine { co_return; }();
             Mark();
         },
         10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.RunTo(10);
        f.host->StartCoroutine(c.make());
        f.RunTo(20);
        EXPECT_EQ(Marks(), (std::vector<long long>{c.resumesIn}));
    }
}

TEST(Routines, StartedFromUpdateEndOfFrameIsTheSameFrame) {
    Fixture f;
    auto r = f.go->AddComponent<EngineTest::Recorder>();
    r->onUpdate = [](EngineTest::Recorder& self) {
        if (Time::FrameCount() != 10) return;
        self.StartCoroutine([]() -> Routine {
            co_yield WaitForEndOfFrame{};
            Mark();
            co_yield WaitForEndOfFrame{};  // yielded in the end-of-frame phase: the next one
            Mark();
            co_yield nullptr;
            Mark();
        }());
    };
    f.RunTo(15);
    EXPECT_EQ(Marks(), (std::vector<long long>{10, 11, 12}));
}

TEST(Routines, StepObjectIsAdvancedOncePerFrameAndCanBeYieldedAgain) {
    Fixture f;
    f.RunTo(10);
    auto wait = std::make_shared<FrameWait>(3);
    f.host->StartCoroutine([](std::shared_ptr<FrameWait> w) -> Routine {
        co_yield w;
        Mark();
        co_yield w;  // the same object waits anew
        Mark();
    }(wait));
    f.RunTo(20);
    EXPECT_EQ(Marks(), (std::vector<long long>{13, 16}));
    EXPECT_EQ(wait->calls, 8);  // 4 advances per wait: at the yield and in the 3 frames after
}

TEST(Routines, WaitingForOperationsAndOtherRoutines) {
    Fixture f;
    f.RunTo(10);
    auto op = std::make_shared<ManualOperation>();
    f.host->StartCoroutine([](std::shared_ptr<ManualOperation> op) -> Routine {
        co_yield op;
        Mark();
    }(op));
    Coroutine other = f.host->StartCoroutine([]() -> Routine {
        co_yield FrameWait(5);
    }());
    f.host->StartCoroutine([](Coroutine other) -> Routine {
        co_yield other;
        Mark();
    }(other));
    f.RunTo(12);
    EXPECT_TRUE(Marks().empty());
    op->Finish();  // done between frames: the waiting routine goes on in the next routine phase
    f.RunTo(13);
    EXPECT_EQ(Marks(), (std::vector<long long>{13}));
    f.RunTo(20);
    // The awaited routine ends in frame 15; its waiter was started after it, so it is checked
    // later in the same routine phase.
    EXPECT_EQ(Marks(), (std::vector<long long>{13, 15}));

    // An operation already done when yielded does not cost a frame.
    auto done = std::make_shared<ManualOperation>();
    done->Finish();
    f.host->StartCoroutine([](std::shared_ptr<ManualOperation> op) -> Routine {
        co_await op;
        Mark();
    }(done));
    EXPECT_EQ(Marks().back(), 20);
}

TEST(Routines, ErrorInANestedRoutineSurfacesInTheOuterOne) {
    Fixture f;
    auto inner = []() -> Routine {
        co_yield nullptr;
        throw std::runtime_error("inner failed");
    };
    std::string caught;
    f.host->StartCoroutine([](auto inner, std::string* caught) -> Routine {
        try {
            co_yield inner();
        } catch (const std::exception& e) {
            *caught = e.what();
        }
        Mark();
    }(inner, &caught));
    f.player.Frames(3);
    EXPECT_EQ(caught, "inner failed");
    EXPECT_EQ(Marks().size(), 1u);
}

TEST(Routines, UncaughtErrorEndsThatRoutineAloneAndIsReportedByName) {
    Fixture f;
    ConsoleCapture console;
    int ticks = 0;
    f.host->StartCoroutine([](int* ticks) -> Routine {
        for (;;) {
            ++*ticks;
            co_yield nullptr;
        }
    }(&ticks), "ticker");
    Coroutine bad = f.host->StartCoroutine([]() -> Routine {
        co_yield nullptr;
        co_yield []() -> Routine {
            co_yield nullptr;
            throw std::runtime_error("deep trouble");
        }();
        Mark();  // never reached
    }().Named("downloader"));
    // A step object that raises is an error of the routine waiting on it.
    struct Exploding : IRoutineStep {
        bool MoveNext() override { throw std::logic_error("step exploded"); }
    };
    f.host->StartCoroutine([]() -> Routine { co_yield Exploding(); }(), "stepper");

    EXPECT_TRUE(f.player.Frames(5));
    EXPECT_FALSE(bad.IsRunning());
    EXPECT_EQ(ticks, 6);
    EXPECT_TRUE(Marks().empty());
    EXPECT_EQ(console.Count(LogType::Error, "Routine 'downloader' on 'Host' ended with an error: deep trouble"), 1u);
    EXPECT_EQ(console.Count(LogType::Error, "Routine 'stepper' on 'Host' ended with an error: step exploded"), 1u);
    EXPECT_EQ(f.player->Routines().RunningCount(), 1u);
}

namespace {
struct Guard {
    bool* flag;
    ~Guard() { *flag = true; }
};
Routine Forever(bool* cleaned) {
    Guard g{cleaned};
    for (;;) co_yield nullptr;
}
} // namespace

// Each row ends a looping routine in a different way; its locals must be destroyed and it
// must not run again.
TEST(Routines, EndsWithItsOwnerOrWhenStopped) {
    struct Case {
        const char* name;
        std::function<void(Fixture&, Coroutine&)> end;
        long long stillRunsUntil;  // last frame the routine's body may run
    };
    const std::vector<Case> cases = {
        {"object destroyed (end of frame)", [](Fixture& f, Coroutine&) { Destroy(f.go); }, 0},
        {"object deactivated", [](Fixture& f, Coroutine&) { f.go->SetActive(false); }, 0},
        {"parent deactivated",
         [](Fixture& f, Coroutine&) {
             auto parent = GameObject::Create("Parent");
             f.go->transform().SetParent(&parent->transform());
             parent->SetActive(false);
         },
         0},
        {"component destroyed", [](Fixture& f, Coroutine&) { Destroy(f.host); }, 0},
        {"StopCoroutine", [](Fixture& f, Coroutine& c) { f.host->StopCoroutine(c); }, 0},
        {"StopAllCoroutines", [](Fixture& f, Coroutine&) { f.host->StopAllCoroutines(); }, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        bool cleaned = false;
        Coroutine routine = f.host->StartCoroutine(Forever(&cleaned));
        f.player.Frames(2);
        c.end(f, routine);
        f.player.Frames(1);
        EXPECT_TRUE(cleaned);
        EXPECT_FALSE(routine.IsRunning());
        EXPECT_EQ(f.player->Routines().RunningCount(), 0u);
    }
}

TEST(Routines, DisablingTheComponentDoesNotStopItsRoutines) {
    Fixture f;
    int ticks = 0;
    f.host->StartCoroutine([](int* t) -> Routine {
        for (;;) {
            ++*t;
            co_yield nullptr;
        }
    }(&ticks));
    f.host->SetEnabled(false);
    f.player.Frames(3);
    EXPECT_EQ(ticks, 4);
}

TEST(Routines, StartOnInactiveObjectIsRefused) {
    Fixture f;
    ConsoleCapture console;
    f.go->SetActive(false);
    bool ran = false;
    Coroutine c = f.host->StartCoroutine([](bool* r) -> Routine {
        *r = true;
        co_return;
    }(&ran), "late");
    EXPECT_FALSE(ran);
    EXPECT_FALSE(c);
    EXPECT_EQ(console.Count(LogType::Error, "'late' could not be started"), 1u);
}

TEST(Routines, RoutineStoppingItselfOrStartingOthers) {
    Fixture f;
    // Stops itself mid-body: nothing after the next suspension runs.
    f.host->StartCoroutine([](Plain* host) -> Routine {
        Mark();
        host->StopAllCoroutines();
        co_yield nullptr;
        Mark();
    }(f.host.Get()));
    // Starts another routine from inside a step; the new one's first step runs at once.
    f.host->StartCoroutine([](Plain* host) -> Routine {
        co_yield nullptr;
        host->StartCoroutine([]() -> Routine {
            Mark();
            co_yield nullptr;
            Mark();
        }());
    }(f.host.Get()));
    f.player.Frames(4);
    EXPECT_EQ(Marks(), (std::vector<long long>{0, 1, 2}));
}

TEST(Routines, WaitingListNamesRoutinesAndTheirWaits) {
    Fixture f;
    f.host->StartCoroutine([]() -> Routine { co_yield WaitForSeconds(5); }(), "slow");
    f.host->StartCoroutine([]() -> Routine {
        co_yield []() -> Routine { co_yield FrameWait(9); }();
    }().Named("outer"));
    f.host->StartCoroutine([]() -> Routine { co_yield nullptr; }());
    auto list = f.player->WaitingRoutines();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].name, "slow");
    EXPECT_EQ(list[0].owner, "Host");
    EXPECT_NE(list[0].waitingFor.find("seconds"), std::string::npos);
    EXPECT_EQ(list[1].name, "outer");
    EXPECT_EQ(list[1].waitingFor, "step object (nested 1 deep)");
    EXPECT_EQ(list[2].name, "(unnamed)");
    EXPECT_EQ(list[2].waitingFor, "next frame");
}

TEST(Routines, TimeScaleStretchesSecondWaits) {
    Fixture f;
    Time::SetTimeScale(0.5);
    f.host->StartCoroutine([]() -> Routine {
        co_yield WaitForSeconds(1);
        Mark();
    }());
    f.RunTo(20);
    // 0.125 s of game time per frame: 1 s is 8 frames.
    EXPECT_EQ(Marks(), (std::vector<long long>{8}));
}
