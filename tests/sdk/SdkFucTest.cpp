// SdkFuc's hand-off to the main loop on its own: when a handed-over action runs, whoever puts
// it and from wherever.
#include "support/TestPlayer.h"

#include "fenwix/engine/GameObject.h"
#include "fenwix/engine/Player.h"
#include "fenwix/engine/TypeRegistry.h"
#include "fenwix/engine/java/StandInBackend.h"
#include "fenwix/sdk/SdkFuc.h"
#include "fenwix/sdk/TavStandIn.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace Fenwix;

namespace {

// Hands an action over from its Update, i.e. after the frame has taken what was waiting.
class LateHandOver : public Engine::MonoBehaviour {
    ENGINE_TYPE(LateHandOver, Engine::MonoBehaviour, "Test.LateHandOver")
public:
    // Null until a test points it at its own list. Update does nothing while it is null, so the
    // frame run in SetUp puts no action.
    std::vector<long long>* ranIn = nullptr;
    // Frame in which the action was put; -1 means not yet, which also limits the component to a
    // single hand-over.
    long long putIn = -1;
    void Update() override {
        if (ranIn && putIn < 0) {
            putIn = Engine::Time::FrameCount();
            // The pointer is copied into the action, which therefore does not need the component
            // when it runs.
            SdkFuc::RunKorelMain([ran = ranIn] { ran->push_back(Engine::Time::FrameCount()); });
        }
    }
};
ENGINE_REGISTER_TYPE(LateHandOver, t) { (void)t; }

class SdkFucHandOff : public ::testing::Test {
protected:
    void SetUp() override {
        Engine::Java::Bridge::Use(java_);
        holder_ = Engine::GameObject::Create("Sdk")->AddComponent<LateHandOver>();
        SdkFuc::Init(holder_, nullptr);
        player_.Frames(1);
    }
    void TearDown() override {
        sdk_.reset();
        SdkFuc::ResetForTests();
        Engine::Java::Bridge::Use(nullptr);
    }
    Engine::TestPlayer player_;
    // Declared before sdk_, whose initializer takes it; members are initialized in declaration
    // order.
    std::shared_ptr<Engine::Java::StandInBackend> java_ = Engine::Java::StandInBackend::Create();
    std::unique_ptr<TavStandIn> sdk_ = std::make_unique<TavStandIn>(java_);
    Engine::Ref<LateHandOver> holder_;
};

} // namespace

TEST_F(SdkFucHandOff, ActionsPutFromOtherThreadsRunInTheNextFrameAndNullOnesDoNothing) {
    std::vector<std::pair<int, std::thread::id>> ran;
    std::thread([&] {
        SdkFuc::RunKorelMain([&] { ran.push_back({1, std::this_thread::get_id()}); });
        SdkFuc::RunKorelMain(nullptr);
        SdkFuc::RunKorelMain([&] { ran.push_back({2, std::this_thread::get_id()}); });
    }).join();
    EXPECT_TRUE(ran.empty());
    player_.Frames(1);
    ASSERT_EQ(ran.size(), 2u);
    // The ids equal the test's own thread, the one that drives the frames, not the one that put
    // the actions. The null between them did not hold up the second.
    EXPECT_EQ(ran[0], std::make_pair(1, std::this_thread::get_id()));
    EXPECT_EQ(ran[1], std::make_pair(2, std::this_thread::get_id()));
}

TEST_F(SdkFucHandOff, AnActionPutDuringAFrameRunsInTheNextOne) {
    std::vector<long long> ran;
    // Arms Update, which puts its action in the middle of the next frame.
    holder_->ranIn = &ran;
    player_.Frames(1);
    ASSERT_GE(holder_->putIn, 0);
    EXPECT_TRUE(ran.empty()) << "not in the frame it was put in";
    player_.Frames(1);
    EXPECT_EQ(ran, (std::vector<long long>{holder_->putIn + 1}));
}

TEST_F(SdkFucHandOff, TheRoutineFormYieldsOnceThenRunsItsAction) {
    const std::vector<bool> withAction = {false, true};
    for (bool with : withAction) {
        long long ranIn = -1;
        SdkFuc::Action action;
        if (with) {
            action = [&ranIn] { ranIn = Engine::Time::FrameCount(); };
        }
        const long long started = Engine::Time::FrameCount();
        Engine::Coroutine routine = holder_->StartCoroutine(SdkFuc::RunKorelMainIE(action));
        // StartCoroutine has run the routine as far as its yield, so it is alive but the action is
        // still to come.
        EXPECT_TRUE(routine.IsRunning());
        EXPECT_EQ(ranIn, -1);
        player_.Frames(1);
        EXPECT_FALSE(routine.IsRunning()) << "with action: " << with;
        // Without an action the routine ends in the same frame and ranIn keeps its -1.
        EXPECT_EQ(ranIn, with ? started + 1 : -1);
    }
}

TEST_F(SdkFucHandOff, AnInactiveHolderKeepsAnswersForTheNextInit) {
    holder_->gameObject().SetActive(false);
    std::vector<int> ran;
    SdkFuc::RunKorelMain([&] { ran.push_back(1); });
    // Frames alone do not run the action while the holder is inactive, yet it is kept, not
    // dropped.
    player_.Frames(2);
    EXPECT_TRUE(ran.empty());
    holder_->gameObject().SetActive(true);
    SdkFuc::Init(holder_, nullptr);
    player_.Frames(1);
    EXPECT_EQ(ran, (std::vector<int>{1}));
}
