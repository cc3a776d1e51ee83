// The hand-over between the SDK's answer threads and the main loop.
#include "fenwix/sdk/SdkHandOver.h"

#include <gtest/gtest.h>

#include <latch>
#include <thread>
#include <vector>

using Fenwix::SdkHandOver;

// Exercises a queue of actions that other threads fill with Put and one consumer empties with
// TakeAll or TakeInto. Taking only moves the actions out; the taker runs them itself, in the order
// put. The cases cover that order on one thread, several threads putting during the taking, and
// the release of actions left in the queue.
TEST(SdkHandOverTest, TakesEverythingPutInTheOrderItWasPut) {
    SdkHandOver handOver;
    EXPECT_TRUE(handOver.TakeAll().empty());
    std::vector<int> ran;
    for (int i = 0; i < 5; ++i) {
        handOver.Put([&ran, i] { ran.push_back(i); });
    }
    EXPECT_FALSE(handOver.Empty());
    for (auto& fn : handOver.TakeAll()) {
        fn();
    }
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_TRUE(handOver.Empty());
    EXPECT_TRUE(handOver.TakeAll().empty());
}

TEST(SdkHandOverTest, PutsFromManyThreadsWhileTakingEachArriveOnceInTheirThreadsOrder) {
    constexpr int kThreads = 4;
    constexpr int kEach = 5000;
    SdkHandOver handOver;
    std::vector<std::vector<int>> seen(kThreads);
    // The extra count is for the consuming thread, so putting and taking begin together.
    std::latch start(kThreads + 1);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            for (int i = 0; i < kEach; ++i) {
                // Runs on the consuming thread, not on the one that put it, so the lists in `seen`
                // need no lock.
                handOver.Put([&seen, t, i] { seen[t].push_back(i); });
            }
        });
    }
    start.arrive_and_wait();
    std::vector<SdkHandOver::Action> batch;
    size_t taken = 0;
    while (taken < size_t(kThreads) * kEach) {
        // TakeInto gets the same vector each round; clearing it keeps actions that already ran
        // from running again.
        batch.clear();
        handOver.TakeInto(batch);
        for (auto& fn : batch) {
            fn();
        }
        taken += batch.size();
        std::this_thread::yield();
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_TRUE(handOver.Empty());
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(seen[t].size(), size_t(kEach));
        for (int i = 0; i < kEach; ++i) {
            ASSERT_EQ(seen[t][i], i) << "thread " << t;
        }
    }
}

TEST(SdkHandOverTest, WhatIsNeverTakenIsFreedWithIt) {
    auto held = std::make_shared<int>(1);
    {
        SdkHandOver handOver;
        handOver.Put([held] {});
        // One count is `held`, the other the copy inside the waiting action.
        EXPECT_EQ(held.use_count(), 2);
    }
    EXPECT_EQ(held.use_count(), 1);
}
