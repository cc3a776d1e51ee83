/*
 * Checks RunOnce::Invoke, whose only state is the caller's bool: the action runs while the flag is
 * false, and the flag is set once the action has returned without throwing.
 */
#include "fenwix/core/RunOnce.h"

#include <gtest/gtest.h>

#include <stdexcept>

using Fenwix::RunOnce;

TEST(RunOnce, RunsTheActionOncePerFlag) {
    bool flag = false, other = false;
    int calls = 0;
    auto action = [&] { ++calls; };
    RunOnce::Invoke(flag, action);
    RunOnce::Invoke(flag, action);
    EXPECT_TRUE(flag);
    EXPECT_EQ(calls, 1);
    RunOnce::Invoke(other, action);  // each flag on its own
    EXPECT_EQ(calls, 2);

    bool preset = true;
    RunOnce::Invoke(preset, action);
    EXPECT_EQ(calls, 2);
}

TEST(RunOnce, AnEmptyActionStillSetsTheFlag) {
    bool flag = false;
    RunOnce::Invoke(flag, nullptr);
    EXPECT_TRUE(flag);
    int calls = 0;
    RunOnce::Invoke(flag, [&] { ++calls; });
    EXPECT_EQ(calls, 0);
}

TEST(RunOnce, AFailingActionLeavesTheFlagClearForTheNextTry) {
    bool flag = false;
    int calls = 0;
    // Throws on its first call only, so of the three Invokes one fails, one succeeds and one is
    // skipped, leaving calls at 2.
    auto flaky = [&] {
        if (++calls == 1) throw std::runtime_error("not yet");
    };
    EXPECT_THROW(RunOnce::Invoke(flag, flaky), std::runtime_error);
    EXPECT_FALSE(flag);
    RunOnce::Invoke(flag, flaky);
    EXPECT_TRUE(flag);
    RunOnce::Invoke(flag, flaky);
    EXPECT_EQ(calls, 2);
}
