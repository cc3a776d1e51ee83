// Completion callbacks and event handlers: a failing one is logged and the rest still run.
#include "fenwix/engine/AsyncOperation.h"
#include "support/ConsoleCapture.h"
#include "fenwix/engine/Signal.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace Engine;

namespace {
class Operation : public AsyncOperation {
public:
    void Finish() { Complete(); }
};
} // namespace

TEST(Callbacks, FailingCompletionCallbackDoesNotStopTheOthers) {
    ConsoleCapture console;
    Operation op;
    std::vector<int> ran;
    op.OnCompleted([&](AsyncOperation&) { ran.push_back(1); });
    op.OnCompleted([&](AsyncOperation&) { throw std::runtime_error("callback failed"); });
    op.OnCompleted([&](AsyncOperation&) { ran.push_back(3); });
    op.OnCompleted(nullptr);
    op.Finish();
    op.Finish();  // once only
    EXPECT_EQ(ran, (std::vector<int>{1, 3}));
    EXPECT_EQ(op.Progress(), 1.0f);
    // Added after completion: runs at once, under the same guard.
    op.OnCompleted([&](AsyncOperation&) { throw 42; });
    op.OnCompleted([&](AsyncOperation&) { ran.push_back(5); });
    EXPECT_EQ(ran, (std::vector<int>{1, 3, 5}));
    EXPECT_EQ(console.Count(LogType::Error, "completion callback failed"), 2u);
}

TEST(Callbacks, SignalRaisesInOrderAndSurvivesFailingOrUnsubscribingHandlers) {
    ConsoleCapture console;
    Signal<int> signal;
    std::vector<std::string> seen;
    int second = 0;
    signal.Subscribe([&](int v) { seen.push_back("a" + std::to_string(v)); });
    second = signal.Subscribe([&](int) {
        seen.push_back("b");
        signal.Unsubscribe(second);  // during the raise: this raise still reaches the rest
    });
    signal.Subscribe([&](int) { throw std::runtime_error("handler broke"); });
    signal.Subscribe([&](int v) { seen.push_back("d" + std::to_string(v)); });
    signal.Raise(1);
    signal.Raise(2);
    EXPECT_EQ(seen, (std::vector<std::string>{"a1", "b", "d1", "a2", "d2"}));
    EXPECT_EQ(console.Count(LogType::Error, "handler broke"), 2u);
    EXPECT_EQ(signal.Count(), 3u);
}
