/*
 * Tests an event that calls its subscribed handlers in order when raised. Subscribe hands back a
 * token, and that token is the only way to remove a single handler; Clear drops them all. A raise
 * works on the handlers present when it began, so handlers may change the subscriptions while they
 * run. Subscribing, unsubscribing and raising may also happen on several threads at once, which
 * the last test puts under load.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "fenwix/core/Event.h"

using Fenwix::Event;
using Fenwix::EventToken;

TEST(EventTest, RaisesInSubscriptionOrderAndUnsubscribesByToken) {
    Event<int, const std::string&> event;
    std::vector<std::string> calls;
    EventToken a = event.Subscribe([&](int n, const std::string& s) { calls.push_back("a" + std::to_string(n) + s); });
    EventToken b = event.Subscribe([&](int n, const std::string&) { calls.push_back("b" + std::to_string(n)); });
    EventToken c = event.Subscribe([&](int, const std::string&) { calls.push_back("c"); });
    EXPECT_TRUE(a && b && c);
    EXPECT_NE(a, b);
    event.Raise(1, "x");
    EXPECT_TRUE(event.Unsubscribe(b));
    EXPECT_FALSE(event.Unsubscribe(b)); // once only
    // A default token stands for no subscription, so removing it reports false.
    EXPECT_FALSE(event.Unsubscribe(EventToken{}));
    event.Raise(2, "y");
    // The first raise reaches a, b and c; the second skips b and keeps the order of the other two.
    EXPECT_EQ(calls, (std::vector<std::string>{"a1x", "b1", "c", "a2y", "c"}));
    EXPECT_EQ(event.Count(), 2u);
}

TEST(EventTest, EmptyEventsAndEmptyHandlers) {
    Event<> event;
    EXPECT_TRUE(event.Empty());
    EXPECT_NO_THROW(event.Raise());
    EXPECT_FALSE(event.Subscribe(nullptr)); // nothing to call, nothing subscribed
    EXPECT_TRUE(event.Empty());
    int n = 0;
    event.Subscribe([&] { ++n; });
    event.Clear();
    event.Raise();
    EXPECT_EQ(n, 0);
}

TEST(EventTest, SameHandlerTwiceIsCalledTwiceAndTokensBelongToTheirEvent) {
    Event<> one;
    Event<> other;
    int n = 0;
    auto handler = [&] { ++n; };
    EventToken t1 = one.Subscribe(handler);
    one.Subscribe(handler);
    one.Raise();
    // Equal handlers are not merged: each subscription has its own token and its own call.
    // Removing t1 leaves one, so the next raise takes n from 2 to 3.
    EXPECT_EQ(n, 2);
    EXPECT_FALSE(other.Unsubscribe(t1));
    EXPECT_TRUE(one.Unsubscribe(t1));
    one.Raise();
    EXPECT_EQ(n, 3);
}

TEST(EventTest, ChangesDuringARaiseApplyFromTheNextRaise) {
    Event<> event;
    std::vector<std::string> calls;
    // Declared ahead of the handlers, which capture the tokens by reference and read them only
    // during a raise, when both have been assigned.
    EventToken self;
    EventToken victim;
    self = event.Subscribe([&] {
        calls.push_back("self");
        event.Unsubscribe(self);
        event.Unsubscribe(victim);
        // Runs once, because the handler has just removed itself; otherwise every raise would add
        // another "new".
        event.Subscribe([&] { calls.push_back("new"); });
    });
    victim = event.Subscribe([&] { calls.push_back("victim"); });
    event.Raise();
    // The victim is still called although it was unsubscribed before its turn, and "new" has to
    // wait.
    EXPECT_EQ(calls, (std::vector<std::string>{"self", "victim"}));
    event.Raise();
    EXPECT_EQ(calls, (std::vector<std::string>{"self", "victim", "new"}));
}

TEST(EventTest, ThrowingHandlerEndsTheRaiseAndReachesTheRaiser) {
    Event<int> event;
    std::vector<int> seen;
    event.Subscribe([&](int v) { seen.push_back(v); });
    event.Subscribe([](int v) {
        if (v == 1) {
            throw std::runtime_error("handler failed");
        }
    });
    event.Subscribe([&](int v) { seen.push_back(v * 10); });
    EXPECT_THROW(event.Raise(1), std::runtime_error);
    event.Raise(2);
    // Raise(1) records 1 and throws before the third handler. Raise(2) records 2 and 20, so the
    // exception cost no subscription.
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 20}));
}

TEST(EventTest, ConcurrentSubscribeAndUnsubscribeLoseNothing) {
    Event<int> event;
    std::atomic<long> sum{0};
    const EventToken keeper = event.Subscribe([&](int v) { sum += v; });
    constexpr int Threads = 4;
    constexpr int Rounds = 300;
    std::atomic<bool> stop{false};
    // One thread keeps raising while the others churn subscriptions.
    std::thread raiser([&] {
        while (!stop.load()) {
            event.Raise(1);
        }
    });
    std::vector<std::thread> churn;
    // One list per thread, sized before the threads start, so each thread writes only to its own
    // list and needs no lock.
    std::vector<std::vector<EventToken>> kept(Threads);
    for (int t = 0; t < Threads; ++t) {
        // t is captured by value because the loop changes it while the threads run.
        churn.emplace_back([&, t] {
            for (int i = 0; i < Rounds; ++i) {
                EventToken temp = event.Subscribe([](int) {});
                // Each round keeps one subscription and drops one, so 4 threads of 300 rounds
                // leave 1200, and the keeper makes 1201.
                kept[t].push_back(event.Subscribe([](int) {}));
                EXPECT_TRUE(event.Unsubscribe(temp));
            }
        });
    }
    for (auto& th : churn) {
        th.join();
    }
    // Set only after the churn threads have joined, so raises can overlap their whole run. Joining
    // the raiser then leaves sum unchanged until the final raise.
    stop = true;
    raiser.join();
    // Every subscription that was kept is there, every removed one is gone.
    EXPECT_EQ(event.Count(), 1u + Threads * Rounds);
    for (const auto& tokens : kept) {
        for (EventToken token : tokens) {
            EXPECT_TRUE(event.Unsubscribe(token));
        }
    }
    EXPECT_EQ(event.Count(), 1u);
    // How often the raiser got round is not known, so only the difference made by the last raise
    // is checked.
    const long before = sum.load();
    event.Raise(5);
    EXPECT_EQ(sum.load(), before + 5);
    EXPECT_TRUE(event.Unsubscribe(keeper));
}
