#include "support/ConsoleCapture.h"
#include "fenwix/package/PackageNotify.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

using namespace Fenwix::Package;
using Engine::ConsoleCapture;
using Engine::LogType;

TEST(PackageNotifyTest, ProgressRaisesEvenWhenUnchanged) {
    std::vector<float> seen;
    auto token = PackageNotify::OnProgressChanged.Subscribe([&](float v) { seen.push_back(v); });
    EXPECT_EQ(PackageNotify::Progress(), 0.0f);
    PackageNotify::SetProgress(0.2f);
    PackageNotify::SetProgress(0.2f);
    EXPECT_EQ(PackageNotify::Progress(), 0.2f);
    EXPECT_EQ(seen, (std::vector<float>{0.2f, 0.2f}));
    PackageNotify::OnProgressChanged.Unsubscribe(token);
    PackageNotify::SetProgress(1.0f);
    EXPECT_EQ(seen.size(), 2u);
}

TEST(PackageNotifyTest, LogsVersionAndTipsButNotCorruption) {
    ConsoleCapture console;
    std::vector<std::string> order;
    PackageNotify::OnVersionChanged.Subscribe([&](const std::string& v) { order.push_back("first " + v); });
    PackageNotify::OnVersionChanged.Subscribe([&](const std::string& v) { order.push_back("second " + v); });
    std::vector<std::pair<std::optional<std::string>, bool>> tips;
    PackageNotify::OnTipsChanged.Subscribe([&](const std::optional<std::string>& t, bool e) { tips.emplace_back(t, e); });
    std::vector<std::string> corrupted;
    PackageNotify::OnPackageCorrupted.Subscribe([&](const std::string& p, const std::string& h) { corrupted.push_back(p + "=" + h); });

    PackageNotify::ChangeVersion("1.2.3");
    PackageNotify::ChangeTips("Extracting", false);
    PackageNotify::ChangeTips("Copy failed", true);
    PackageNotify::ChangeTips(std::nullopt, false); // a tip key missing from the locale
    size_t before = console.Entries().size();
    PackageNotify::CorruptedPackage("/p/abc", "ffff");

    EXPECT_EQ(order, (std::vector<std::string>{"first 1.2.3", "second 1.2.3"}));
    ASSERT_EQ(tips.size(), 3u);
    EXPECT_EQ(tips[1], (std::pair<std::optional<std::string>, bool>{"Copy failed", true}));
    EXPECT_EQ(tips[2].first, std::nullopt);
    EXPECT_EQ(corrupted, (std::vector<std::string>{"/p/abc=ffff"}));

    EXPECT_EQ(console.Count(LogType::Log, "Package version 1.2.3"), 1u);
    EXPECT_EQ(console.Count(LogType::Log, "Extracting"), 1u);
    EXPECT_EQ(console.Count(LogType::Error, "Copy failed"), 1u);
    EXPECT_EQ(console.Entries().size(), before) << "CorruptedPackage logs nothing";
}

TEST(PackageNotifyTest, ThrowingSubscriberIsLoggedNotPropagated) {
    ConsoleCapture console;
    PackageNotify::OnProgressChanged.Subscribe([](float) { throw std::runtime_error("screen gone"); });
    EXPECT_NO_THROW(PackageNotify::SetProgress(0.5f));
    EXPECT_EQ(PackageNotify::Progress(), 0.5f);
    EXPECT_EQ(console.Count(LogType::Error, "screen gone"), 1u);
}

TEST(PackageNotifyTest, ConcurrentSubscriptionsAreNotLost) {
    int calls = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 100; ++i) PackageNotify::OnVersionChanged.Subscribe([&](const std::string&) { ++calls; });
        });
    }
    for (auto& th : threads) th.join();
    PackageNotify::ChangeVersion("x");
    EXPECT_EQ(calls, 400);
}
