/*
 * Drives the static notification channel and checks what reaches its subscribers and what reaches
 * the console. A call such as SetProgress or ChangeVersion runs the handlers before it returns, so
 * results can be checked on the next line. The handlers write to local variables by reference, so
 * they have to be removed before those go out of scope, by token or through a Subscription object.
 */
#include "support/ConsoleCapture.h"
#include "fenwix/package/PackageNotify.h"
#include "support/Subscription.h"

#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>
#include <thread>

using namespace Fenwix::Package;
using Engine::ConsoleCapture;
using Engine::LogType;
using TestSupport::Subscription;

// The channel is process-wide: each test starts from progress 0 and unsubscribes its handlers.
class PackageNotifyTest : public ::testing::Test {
protected:
    void SetUp() override { PackageNotify::ResetForTests(); }
    void TearDown() override { PackageNotify::ResetForTests(); }
};

TEST_F(PackageNotifyTest, ProgressRaisesEvenWhenUnchanged) {
    std::vector<float> seen;
    auto token = PackageNotify::OnProgressChanged.Subscribe([&](float v) { seen.push_back(v); });
    EXPECT_EQ(PackageNotify::Progress(), 0.0f);
    PackageNotify::SetProgress(0.2f);
    // The same value again, on purpose: the event reports each call and not each change, so two
    // entries are expected.
    PackageNotify::SetProgress(0.2f);
    EXPECT_EQ(PackageNotify::Progress(), 0.2f);
    EXPECT_EQ(seen, (std::vector<float>{0.2f, 0.2f}));
    // The handler refers to the local vector, so it must be gone before the test ends. The next
    // call proves it is, as the count stays at 2.
    PackageNotify::OnProgressChanged.Unsubscribe(token);
    PackageNotify::SetProgress(1.0f);
    EXPECT_EQ(seen.size(), 2u);
}

TEST_F(PackageNotifyTest, LogsVersionAndTipsButNotCorruption) {
    ConsoleCapture console;
    std::vector<std::string> order;
    // Two handlers on one event show that they run in the order they subscribed.
    Subscription first(PackageNotify::OnVersionChanged, [&](const std::string& v) { order.push_back("first " + v); });
    Subscription second(PackageNotify::OnVersionChanged, [&](const std::string& v) { order.push_back("second " + v); });
    std::vector<std::pair<std::optional<std::string>, bool>> tips;
    Subscription tip(PackageNotify::OnTipsChanged,
                     [&](const std::optional<std::string>& t, bool e) { tips.emplace_back(t, e); });
    std::vector<std::string> corrupted;
    Subscription corrupt(PackageNotify::OnPackageCorrupted,
                         [&](const std::string& p, const std::string& h) { corrupted.push_back(p + "=" + h); });

    PackageNotify::ChangeVersion("1.2.3");
    PackageNotify::ChangeTips("Extracting", false);
    PackageNotify::ChangeTips("Copy failed", true);
    // A tip without text still reaches the subscribers, as an empty optional, and so brings the
    // count to three.
    PackageNotify::ChangeTips(std::nullopt, false); // a tip key missing from the locale
    // Taken after the tips and just before the corruption call, so any line logged in between can
    // come from that call alone.
    size_t before = console.Entries().size();
    PackageNotify::CorruptedPackage("/p/abc", "ffff");

    EXPECT_EQ(order, (std::vector<std::string>{"first 1.2.3", "second 1.2.3"}));
    ASSERT_EQ(tips.size(), 3u);
    EXPECT_EQ(tips[1], (std::pair<std::optional<std::string>, bool>{"Copy failed", true}));
    EXPECT_EQ(tips[2].first, std::nullopt);
    EXPECT_EQ(corrupted, (std::vector<std::string>{"/p/abc=ffff"}));

    // Logged once although two handlers listen, so the line comes from the channel and not from
    // each delivery. For tips, the flag chooses between the log and error levels.
    EXPECT_EQ(console.Count(LogType::Log, "Package version 1.2.3"), 1u);
    EXPECT_EQ(console.Count(LogType::Log, "Extracting"), 1u);
    EXPECT_EQ(console.Count(LogType::Error, "Copy failed"), 1u);
    EXPECT_EQ(console.Entries().size(), before) << "CorruptedPackage logs nothing";
}

TEST_F(PackageNotifyTest, ThrowingSubscriberIsLoggedNotPropagated) {
    ConsoleCapture console;
    Subscription failing(PackageNotify::OnProgressChanged, [](float) { throw std::runtime_error("screen gone"); });
    // The handler's exception must stop inside the channel: the caller goes on, the new progress
    // is kept, and the exception's text lands in the error log.
    EXPECT_NO_THROW(PackageNotify::SetProgress(0.5f));
    EXPECT_EQ(PackageNotify::Progress(), 0.5f);
    EXPECT_EQ(console.Count(LogType::Error, "screen gone"), 1u);
}

TEST_F(PackageNotifyTest, ConcurrentSubscriptionsAreNotLost) {
    ConsoleCapture console;
    // A plain int will do, because the handlers run in the single ChangeVersion call on this
    // thread, after the others have ended.
    int calls = 0;
    std::mutex mutex;
    std::vector<Fenwix::EventToken> tokens;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 100; ++i) {
                // Subscribing happens outside the lock so that the threads really compete for the
                // event. The mutex guards just the local token list.
                auto token = PackageNotify::OnVersionChanged.Subscribe([&](const std::string&) { ++calls; });
                std::lock_guard<std::mutex> lock(mutex);
                tokens.push_back(token);
            }
        });
    }
    // All threads must finish before the event is raised; only then are 4 times 100 handlers, 400
    // calls, certain to be due.
    for (auto& th : threads) th.join();
    PackageNotify::ChangeVersion("x");
    EXPECT_EQ(calls, 400);
    // Each token must still remove a handler of its own, so a lost or doubled token would fail
    // here. This also takes away the handlers that refer to the local counter.
    for (auto token : tokens) EXPECT_TRUE(PackageNotify::OnVersionChanged.Unsubscribe(token));
}
