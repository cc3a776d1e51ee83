// Frame waits: the frame a routine goes on in, re-use of one wait object, and the protocol.
#include "CoreSceneSupport.h"

#include "fenwix/core/CoroutineRunner.h"
#include "fenwix/core/WaitForFrame.h"
#include "fenwix/engine/Player.h"
#include "support/TestPlayer.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Engine;
using Fenwix::CoroutineRunner;
using FrameWait = Fenwix::WaitForFrame;

namespace {

// Goes to frame `from`, then marks the frame after each of `waits` yields of one object.
Routine WaitTwice(long long from, int frames, std::vector<long long>* marks) {
    while (Time::FrameCount() < from) {
        co_yield nullptr;
    }
    marks->push_back(Time::FrameCount());
    FrameWait wait(frames);
    co_yield wait;
    marks->push_back(Time::FrameCount());
    co_yield wait;
    marks->push_back(Time::FrameCount());
}

Routine WaitOnce(int frames, std::vector<long long>* marks) {
    marks->push_back(Time::FrameCount());
    co_yield FrameWait(frames);
    marks->push_back(Time::FrameCount());
}

// The shared runner is made fresh for each test.
class WaitForFrame : public ::testing::Test {
    CoreTesting::FreshSingletons fresh_;
};

} // namespace

TEST_F(WaitForFrame, YieldedAtFrame10ResumesAt13AndTheSameObjectWaitsThreeMore) {
    TestPlayer player;
    std::vector<long long> marks;
    Coroutine r = CoroutineRunner::Instance()->StartCoroutine(WaitTwice(10, 3, &marks));
    player.Frames(20);
    EXPECT_EQ(marks, (std::vector<long long>{10, 13, 16}));
    EXPECT_FALSE(r.IsRunning());
}

TEST_F(WaitForFrame, FrameCountsAndTheFrameTheRoutineGoesOnIn) {
    struct Case {
        int frames;
        long long resumesAfter;  // frames after the one it was yielded in
    };
    for (const Case& c : {Case{1, 1}, Case{2, 2}, Case{5, 5}, Case{0, 0}, Case{-4, 0}}) {
        SCOPED_TRACE(c.frames);
        TestPlayer player;
        player.Frames(3);
        std::vector<long long> marks;
        // Started between frames 3 and 4: the wait is armed against frame 3.
        GameObject::Create("Host")->AddComponent<MonoBehaviour>()->StartCoroutine(WaitOnce(c.frames, &marks));
        player.Frames(8);
        ASSERT_EQ(marks.size(), 2u);
        EXPECT_EQ(marks[1] - marks[0], c.resumesAfter);
        player.End();
    }
}

TEST_F(WaitForFrame, ProtocolArmsOnFirstAdvanceAndResetDisarms) {
    TestPlayer player;
    player.Frames(5);
    FrameWait wait(2);
    EXPECT_FALSE(wait.Current().has_value());
    EXPECT_TRUE(wait.MoveNext());   // armed for frame 7
    player.Frames(1);
    EXPECT_TRUE(wait.MoveNext());
    wait.Reset();                   // back to not armed: the next advance counts from frame 6
    player.Frames(1);
    EXPECT_TRUE(wait.MoveNext());   // armed for frame 9
    player.Frames(1);
    EXPECT_TRUE(wait.MoveNext());
    player.Frames(1);
    EXPECT_FALSE(wait.MoveNext());  // frame 9: done, and disarmed again
    EXPECT_TRUE(wait.MoveNext());   // a fresh wait from frame 9
    EXPECT_FALSE(wait.Current().has_value());
}
