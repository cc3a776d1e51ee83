// The frame loop: clocks, phase order, hand-offs from other threads, messages, frame services,
// bounded runs and quitting.
#include "Recorder.h"

#include "support/ConsoleCapture.h"
#include "support/TestPlayer.h"
#include "fenwix/engine/TypeRegistry.h"
#include "support/Files.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <limits>
#include <thread>
#include <unistd.h>

using namespace Engine;
using EngineTest::Journal;
using EngineTest::JournalText;
using EngineTest::Recorder;

TEST(Clock, ManualStepsAdvanceFrameDeltaAndTime) {
    TestPlayer player;
    EXPECT_EQ(Time::FrameCount(), 0);
    player->Step(0.5);
    player->Step(0.25);
    EXPECT_EQ(Time::FrameCount(), 2);
    EXPECT_EQ(Time::DeltaTime(), 0.25);
    EXPECT_EQ(Time::TimeSinceStart(), 0.75);
    Time::SetTimeScale(2);
    player->Tick(0.25);
    EXPECT_EQ(Time::DeltaTime(), 0.5);
    EXPECT_EQ(Time::UnscaledDeltaTime(), 0.25);
    EXPECT_EQ(Time::TimeSinceStart(), 1.25);
    EXPECT_EQ(Time::UnscaledTime(), 1.0);
    player->Step(-1);  // a negative delta is taken as 0
    EXPECT_EQ(Time::UnscaledTime(), 1.0);

    // Real time is the wall clock's whatever the manual clock does: a long step does not move
    // it, a real pause does (the steady clock never runs short of a sleep).
    const double before = Time::RealtimeSinceStartup();
    player->Step(1000);
    EXPECT_LT(Time::RealtimeSinceStartup(), 1000.0);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_GE(Time::RealtimeSinceStartup() - before, 0.02);
}

TEST(Clock, RunForStopsAtFramesOrSecondsOfTheClock) {
    struct Case {
        const char* name;
        RunLimit limit;
        long long frames;
    };
    const std::vector<Case> cases = {
        {"frames", RunLimit{7, std::nullopt}, 7},
        {"manual seconds", RunLimit{std::nullopt, 2.0}, 8},  // 0.25 s per frame
        {"first limit wins", RunLimit{3, 2.0}, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestPlayer player;
        EXPECT_EQ(player->RunFor(c.limit), 0);
        EXPECT_EQ(Time::FrameCount(), c.frames);
        EXPECT_TRUE(player->IsRunning());
    }
}

TEST(Clock, RealTimeClockRunsPacedFramesAndEndsAtItsLimit) {
    // A capped run can never fit more frames into its wall time than the rate allows (a slow
    // machine only makes fewer); an uncapped one (rate 0) steps an empty scene far faster.
    struct Case {
        const char* name;
        int rate;
        double seconds;
        long long atLeast, atMost;
    };
    const Case cases[] = {
        {"capped at 40", 40, 0.25, 1, 10 + 2},  // 0.25 s at 40 a second, plus the first frame
        {"uncapped", 0, 0.05, 200, std::numeric_limits<long long>::max()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlayerConfig config;
        config.clock = ClockMode::RealTime;
        config.targetFrameRate = c.rate;
        TestPlayer player(config);
        // TestPlayer forces the manual clock; a real-time player is made directly on its folder.
        auto folder = player.Folder();
        player.End();
        config.dataPath = folder;
        config.persistentDataPath = folder / "persistent";
        Player real(config);
        EXPECT_EQ(real.RunFor(RunLimit{std::nullopt, c.seconds}), 0);
        EXPECT_GE(real.FrameCount(), c.atLeast);
        EXPECT_LE(real.FrameCount(), c.atMost);
        EXPECT_LE(real.DeltaTime(), config.maximumDeltaTime);
        EXPECT_GE(real.RealtimeSinceStartup(), c.seconds);
    }
}

TEST(Clock, QuitEndsRunWithTheExitCode) {
    TestPlayer player;
    auto go = GameObject::Create("Quitter");
    auto r = go->AddComponent<Recorder>();
    r->onUpdate = [](Recorder& self) {
        if (Time::FrameCount() == 4) Application::Quit(7);
        (void)self;
    };
    EXPECT_EQ(player->Run(), 7);
    EXPECT_EQ(Time::FrameCount(), 4);
    EXPECT_EQ(r->updates, 4);
}

TEST(Clock, OnlyOnePlayerAtATime) {
    TestPlayer player;
    EXPECT_THROW(Player(PlayerConfig{}), std::logic_error);
    EXPECT_EQ(Player::Current(), &player.Get());
}

// A player whose construction fails must not stay registered as the current one.
TEST(Clock, PlayerThatFailsToStartLeavesTheSlotFree) {
    // The working folder goes back however the test ends: later tests resolve paths from it.
    struct BackHome {
        std::filesystem::path home = std::filesystem::current_path();
        ~BackHome() { EXPECT_EQ(::chdir(home.c_str()), 0); }
    };
    {
        const TestSupport::ScratchDir scratch;
        const auto gone = scratch.path() / "gone";
        std::filesystem::create_directory(gone);
        BackHome back;
        ASSERT_EQ(::chdir(gone.c_str()), 0);
        std::filesystem::remove(gone);
        // No data path and no working folder to default it to.
        EXPECT_THROW(Player(PlayerConfig{}), std::filesystem::filesystem_error);
    }
    EXPECT_EQ(Player::Current(), nullptr);
    TestPlayer player;
    EXPECT_EQ(Player::Current(), &player.Get());
}

TEST(Frame, PhasesRunInOrder) {
    TestPlayer player;
    auto go = GameObject::Create("P");
    auto r = go->AddComponent<Recorder>();
    player.Frames(1);  // Start is out of the way
    Journal().clear();
    player->AddFrameService([] { Journal().push_back("service"); });
    r->onUpdate = [](Recorder& self) {
        Journal().push_back("update");
        self.StartCoroutine([]() -> Routine {
            co_yield nullptr;
            Journal().push_back("routine");
        }());
        self.StartCoroutine([]() -> Routine {
            co_yield WaitForEndOfFrame{};
            Journal().push_back("end-of-frame");
        }());
        self.onUpdate = nullptr;
    };
    player->RunOnMainThread([] { Journal().push_back("hand-off"); });
    player.Frames(1);
    EXPECT_EQ(JournalText(), "hand-off service update end-of-frame");
    Journal().clear();
    player.Frames(1);
    EXPECT_EQ(JournalText(), "service routine");
}

TEST(Frame, HandOffsFromOtherThreadsRunOnTheMainThreadInOrder) {
    TestPlayer player;
    const auto mainThread = std::this_thread::get_id();
    std::vector<int> seen;
    std::atomic<bool> wrongThread{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 250; ++i) {
                player->RunOnMainThread([&, t, i] {
                    if (std::this_thread::get_id() != mainThread) wrongThread = true;
                    seen.push_back(t * 1000 + i);
                });
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_TRUE(seen.empty());  // nothing runs before the next frame
    player.Frames(1);
    ASSERT_EQ(seen.size(), 1000u);
    EXPECT_FALSE(wrongThread);
    // Per thread, the order of posting is kept.
    std::vector<int> last(4, -1);
    for (int v : seen) {
        EXPECT_GT(v % 1000, last[v / 1000]);
        last[v / 1000] = v % 1000;
    }

    // A hand-off posted by a hand-off runs in the following frame; a failing one is logged.
    ConsoleCapture console;
    int n = 0;
    player->RunOnMainThread([&] {
        throw std::runtime_error("bad hand-off");
    });
    player->RunOnMainThread([&] { player->RunOnMainThread([&] { ++n; }); });
    player.Frames(1);
    EXPECT_EQ(n, 0);
    player.Frames(1);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(console.Count(LogType::Error, "bad hand-off"), 1u);
}

namespace {
class Receiver : public MonoBehaviour {
    ENGINE_TYPE(Receiver, MonoBehaviour, "Test.Receiver")
    std::vector<std::string> got;
    void OnResult(const std::string& text) { got.push_back(text); }
    void Fail(const std::string&) { throw std::runtime_error("handler failed"); }
};
class OtherReceiver : public MonoBehaviour {
    ENGINE_TYPE(OtherReceiver, MonoBehaviour, "Test.OtherReceiver")
};
ENGINE_REGISTER_TYPE(Receiver, t) { t.Message("OnResult", &Receiver::OnResult).Message("Fail", &Receiver::Fail); }
} // namespace

TEST(Messages, DeliveredByObjectAndMethodNameOnTheNextFrame) {
    TestPlayer player;
    ConsoleCapture console;
    auto hub = GameObject::Create("SdkHub");
    auto a = hub->AddComponent<Receiver>();
    hub->AddComponent<OtherReceiver>();
    auto b = hub->AddComponent<Receiver>();

    std::thread sdk([&] { player->SendMessage("SdkHub", "OnResult", "{\"code\":0}"); });
    sdk.join();
    EXPECT_TRUE(a->got.empty());
    player.Frames(1);
    EXPECT_EQ(a->got, (std::vector<std::string>{"{\"code\":0}"}));
    EXPECT_EQ(b->got, a->got);  // every component that has the method gets it

    struct Case {
        const char* object;
        const char* method;
        LogType type;
        const char* logged;
    };
    const std::vector<Case> cases = {
        {"Nobody", "OnResult", LogType::Warning, "no active object named 'Nobody'"},
        {"SdkHub", "OnMissing", LogType::Warning, "'OnMissing' on 'SdkHub' has no receiver"},
        {"SdkHub", "Fail", LogType::Error, "handler failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        console.Clear();
        player->SendMessage(c.object, c.method, "x");
        EXPECT_TRUE(player.Frames(1));
        EXPECT_GE(console.Count(c.type, c.logged), 1u);
    }

    hub->SetActive(false);
    console.Clear();
    player->SendMessage("SdkHub", "OnResult", "late");
    player.Frames(1);
    EXPECT_EQ(a->got.size(), 1u);
    EXPECT_EQ(console.Count(LogType::Warning, "no active object"), 1u);
}

TEST(Frame, FrameServicesRunEachFrameUntilRemoved) {
    TestPlayer player;
    ConsoleCapture console;
    int polls = 0;
    int id = player->AddFrameService([&] { ++polls; });
    player->AddFrameService([] { throw std::runtime_error("poll failed"); });
    player.Frames(3);
    EXPECT_EQ(polls, 3);
    EXPECT_EQ(console.Count(LogType::Error, "poll failed"), 3u);
    player->RemoveFrameService(id);
    player.Frames(2);
    EXPECT_EQ(polls, 3);

    // A service removing itself while it runs.
    int once = 0;
    int self = 0;
    self = player->AddFrameService([&] {
        ++once;
        player->RemoveFrameService(self);
    });
    player.Frames(3);
    EXPECT_EQ(once, 1);
}

TEST(Clock, HasEndedFromQuitOrShutdownOn) {
    {
        TestPlayer player;
        EXPECT_FALSE(player->HasEnded());
        player.Frames(1);
        EXPECT_FALSE(player->HasEnded());
        Application::Quit();
        EXPECT_FALSE(player->HasEnded());  // the frame asking for it still runs to its end
        player.Frames(1);
        EXPECT_TRUE(player->HasEnded());
    }
    {
        // Components tearing down during shutdown already see the player as ended.
        TestPlayer player;
        bool seenEnded = false;
        auto rec = GameObject::Create("R")->AddComponent<Recorder>();
        rec->onDestroy = [&](Recorder&) { seenEnded = Player::Current()->HasEnded(); };
        player.Frames(1);
        player->Shutdown();
        EXPECT_TRUE(seenEnded);
        EXPECT_TRUE(player->HasEnded());
    }
}
