// The publisher SDK layer (TavSDK, AdManager, AppConfig, SdkFuc) on both bridge back ends:
// the recording stand-in scripted like the desktop Java stand-ins, and a JVM running those.
// Answers come from threads of the Java side; the game sees them on the main loop.
#include "PublisherSides.h"

#include "support/ConsoleCapture.h"
#include "support/TestPlayer.h"

#include "fenwix/core/Errors.h"
#include "fenwix/engine/GameObject.h"
#include "fenwix/engine/Player.h"
#include "fenwix/engine/TypeRegistry.h"
#include "fenwix/sdk/JavaCallback.h"
#include "fenwix/sdk/SdkFuc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <thread>
#include <vector>

using namespace Fenwix;
using namespace Engine::Java;

namespace {

class SdkHolder : public Engine::MonoBehaviour {
    ENGINE_TYPE(SdkHolder, Engine::MonoBehaviour, "Test.SdkHolder")
};
ENGINE_REGISTER_TYPE(SdkHolder, t) { (void)t; }

// One callback as the game saw it. Thread and frame are read when the callback runs, so they show
// where and when it was delivered, not when Java answered.
struct Answer {
    int32_t code;
    std::string text;
    std::thread::id thread;
    long long frame;
};

// A tag for the typed suite: the fixture asks it for the side to test, and SideNames turns it into
// the name shown in results.
struct StandInSide {
    static std::unique_ptr<SdkTest::PublisherSide> Make() { return std::make_unique<SdkTest::StandInPublisher>(); }
};
struct JniSide {
    static std::unique_ptr<SdkTest::PublisherSide> Make() { return std::make_unique<SdkTest::JvmPublisher>(); }
};
struct SideNames {
    template <class T>
    static std::string GetName(int) {
        return std::is_same_v<T, StandInSide> ? "StandIn" : "Jni";
    }
};

// One fixture per side. SetUp installs the side's backend in the bridge and creates the holder,
// but leaves SdkFuc::Init to the case, since some cases test what happens without it.
template <class Side>
class TavSdk : public ::testing::Test {
protected:
    void SetUp() override {
        if constexpr (std::is_same_v<Side, JniSide>) {
            if (!JniBackend::Built()) {
                // Leaves SetUp at once, with side_ still null. TearDown runs even for a skipped
                // case and uses that null to tell that there is nothing to undo.
                GTEST_SKIP() << "built without a JDK";
            }
            // The JVM's output goes on growing across cases; remembering its length lets TearDown
            // look only at what this case added.
            outputBefore_ = JniBackend::JvmOutput().size();
        }
        side_ = Side::Make();
        Bridge::Use(side_->Backend());
        holder_ = Engine::GameObject::Create("Sdk")->template AddComponent<SdkHolder>();
    }
    void TearDown() override {
        if (!side_) {
            return;
        }
        // Comes first: on the JVM it waits for answers still under way and calls Java by class
        // name, for which the bridge must still be in place. Only then are SdkFuc's state and the
        // backend removed.
        side_->Reset();
        SdkFuc::ResetForTests();
        Bridge::Use(nullptr);
        if constexpr (std::is_same_v<Side, JniSide>) {
            // -Xcheck:jni's verdict on what the case did.
            const std::string output = JniBackend::JvmOutput().substr(outputBefore_);
            EXPECT_EQ(output.find("WARNING"), std::string::npos) << output;
        }
    }

    // Init, and the start-up answer (which starts the ad centre) in; the log taken.
    void Started() {
        SdkFuc::Init(holder_, nullptr);
        // A failed ASSERT leaves this helper only, not the calling test, which would carry on
        // without the start-up answer.
        ASSERT_TRUE(side_->WaitForDelivered(1));
        player_.Frames(1);
        // Discards the lines from start-up, so a case that compares the log sees only its own
        // calls.
        side_->TakeLog();
    }
    // The callback holds `this`, so it must not outlive the fixture. It appends to answers_
    // without a lock, which relies on answers arriving on the thread that runs the frames.
    ResultCallback Recording() {
        return [this](int32_t code, std::string text) {
            answers_.push_back({code, std::move(text), std::this_thread::get_id(), Engine::Time::FrameCount()});
        };
    }

    Engine::TestPlayer player_;
    // Null when the case was skipped in SetUp.
    std::unique_ptr<SdkTest::PublisherSide> side_;
    Engine::Ref<SdkHolder> holder_;
    std::vector<Answer> answers_;
    size_t outputBefore_ = 0;
};

using Sides = ::testing::Types<StandInSide, JniSide>;
TYPED_TEST_SUITE(TavSdk, Sides, SideNames);

// Leaves some fields unset, among them extinfo and the server's, so the written order also carries
// defaults.
OrderInfo SampleOrder() {
    OrderInfo order;
    order.orderId = "A1";
    order.money = 6;
    order.name = "60 gems";
    order.roleId = "r7";
    order.roleLv = 10;
    order.productId = "gems60";
    return order;
}

} // namespace

TYPED_TEST(TavSdk, AnAnswerFromAJavaThreadReachesTheGameOnTheMainLoopOneFrameLater) {
    this->Started();
    // Start-up has already delivered an answer, so cases wait for a count relative to this one.
    const int before = this->side_->Delivered();
    this->side_->SetDelay(std::chrono::milliseconds(20));
    this->side_->SetAnswer("Login", 7, "{\"uid\":\"u-1\"}");
    SdkFuc::Login("", this->Recording());
    // Returns once the callback has finished on the Java thread. No frame has run since, so the
    // answer can only be waiting.
    ASSERT_TRUE(this->side_->WaitForDelivered(before + 1));
    const long long answeredAfter = Engine::Time::FrameCount();
    EXPECT_TRUE(this->answers_.empty()) << "never on the Java thread, never before a frame";

    this->player_.Frames(1);
    ASSERT_EQ(this->answers_.size(), 1u);
    EXPECT_EQ(this->answers_[0].code, 7);
    EXPECT_EQ(this->answers_[0].text, "{\"uid\":\"u-1\"}");
    EXPECT_EQ(this->answers_[0].thread, std::this_thread::get_id());
    // Frames do not advance by themselves here, so the single frame run above is exactly one after
    // the count noted.
    EXPECT_EQ(this->answers_[0].frame, answeredAfter + 1);
    // Two further frames show that an answer is removed once handed over, not repeated.
    this->player_.Frames(2);
    EXPECT_EQ(this->answers_.size(), 1u);
}

TYPED_TEST(TavSdk, TwoAnswersBeforeAFrameGiveTwoCallbacksInThatFrame) {
    this->Started();
    const int before = this->side_->Delivered();
    // The last argument makes a single Pay answer twice. The layer must not treat a callback as
    // spent after its first answer.
    this->side_->SetAnswer("Pay", -2, "cancelled", 2);
    SdkFuc::Pay(SampleOrder(), this->Recording());
    ASSERT_TRUE(this->side_->WaitForDelivered(before + 2));
    const long long answeredAfter = Engine::Time::FrameCount();

    this->player_.Frames(1);
    ASSERT_EQ(this->answers_.size(), 2u);
    for (const Answer& a : this->answers_) {
        EXPECT_EQ(a.code, -2);
        EXPECT_EQ(a.text, "cancelled");
        EXPECT_EQ(a.frame, answeredAfter + 1);
        EXPECT_EQ(a.thread, std::this_thread::get_id());
    }
}

TYPED_TEST(TavSdk, EveryLogoutNoticeReachesTheLogoutCallback) {
    this->Started();
    const int before = this->side_->Delivered();
    this->side_->SetAnswer("Logout", 1, "logged out");
    SdkFuc::SetLogoutEvent(this->Recording());
    SdkFuc::Logout();             // the SDK announces its own logout
    this->side_->NotifyLogout();  // and an account switch on its side
    ASSERT_TRUE(this->side_->WaitForDelivered(before + 2));
    // NotifyLogout leaves no line, as it is a notice from Java and not a call to it. The callback
    // is registered once and serves both notices.
    EXPECT_EQ(this->side_->TakeLog(), "SetLogoutEvent(cb)\nLogout(activity)");

    this->player_.Frames(1);
    ASSERT_EQ(this->answers_.size(), 2u);
    EXPECT_EQ(this->answers_[1].text, "logged out");
}

TYPED_TEST(TavSdk, ANullCallbackStillCallsTheSdkAndDropsTheAnswer) {
    this->Started();
    const int before = this->side_->Delivered();
    Engine::ConsoleCapture console;
    SdkFuc::Login("", nullptr);
    SdkFuc::OpenRewardVideoAd("ad-1", nullptr);
    ASSERT_TRUE(this->side_->WaitForDelivered(before + 2));
    // Java is still given a callback object, shown as cb, although the game passed none. Both
    // answers come back and are counted as delivered.
    EXPECT_EQ(this->side_->TakeLog(), "Login(activity,cb)\nOpenRewardVideoAd(activity,ad-1,cb)");
    this->player_.Frames(2);
    // Calling an empty std::function would throw and be logged as an error, so a zero here shows
    // that the null was checked for.
    EXPECT_EQ(console.Count(Engine::LogType::Error), 0u);
    // The hand-over goes on serving the next answer.
    SdkFuc::Login("", this->Recording());
    ASSERT_TRUE(this->side_->WaitForDelivered(before + 3));
    this->player_.Frames(1);
    EXPECT_EQ(this->answers_.size(), 1u);
}

TYPED_TEST(TavSdk, ACallbackThatThrowsIsLoggedAndTheNextOneStillRuns) {
    this->Started();
    const int before = this->side_->Delivered();
    Engine::ConsoleCapture console;
    SdkFuc::Login("", [](int32_t, std::string) { throw std::runtime_error("game bug"); });
    // Waiting between the two calls fixes their order in the queue, so the throwing callback runs
    // first and the recording one after it in the same frame.
    ASSERT_TRUE(this->side_->WaitForDelivered(before + 1));
    SdkFuc::Login("", this->Recording());
    ASSERT_TRUE(this->side_->WaitForDelivered(before + 2));
    this->player_.Frames(1);
    EXPECT_EQ(this->answers_.size(), 1u);
    EXPECT_EQ(console.Count(Engine::LogType::Error, "game bug"), 1u);
}

TYPED_TEST(TavSdk, AJavaExceptionReachesTheCallerWithItsMessage) {
    this->Started();
    this->side_->SetFailure("Login", "account service down");
    try {
        SdkFuc::Login("", this->Recording());
        // Reached only if Login returns normally; without it, a missing exception would pass
        // unnoticed.
        ADD_FAILURE() << "no exception";
    } catch (const JavaException& e) {
        EXPECT_EQ(e.JavaClass(), "java.lang.IllegalStateException");
        EXPECT_EQ(e.JavaMessage(), "account service down");
    }
    this->side_->SetFailure("GetValue", "no config");
    EXPECT_THROW(AppConfig::GetValue("k"), JavaException);
    // An empty optional lifts the scripted failure, so the same method can answer again.
    this->side_->SetFailure("GetValue", std::nullopt);
    this->side_->SetValue("k", "v");
    EXPECT_EQ(AppConfig::GetValue("k"), "v") << "the failed call left nothing behind";
    this->player_.Frames(2);
    // The Login that threw must not have left an answer behind either.
    EXPECT_TRUE(this->answers_.empty());
}

TYPED_TEST(TavSdk, EachJavaCallTakesItsArgumentsInOrderAndTheActivityFirst) {
    this->Started();
    const OrderInfo order = SampleOrder();
    RoleInfo role;
    role.roleId = "r7";
    struct Case {
        const char* name;
        std::function<void()> call;
        std::string log;
    };
    // Most entries pass a null callback, since only the outgoing call matters. Numbers and
    // booleans are logged with their Java type, so int:2 also shows that the argument went over as
    // an int and not as text. The two forms of the reward video share a Java name and differ in
    // their number of texts.
    const std::vector<Case> cases = {
        {"Login", [] { TavSDK::Login(nullptr); }, "Login(activity,cb)"},
        {"SetLogoutEvent", [] { TavSDK::SetLogoutEvent(nullptr); }, "SetLogoutEvent(cb)"},
        {"Logout", [] { TavSDK::Logout(); }, "Logout(activity)"},
        {"Pay", [&] { TavSDK::Pay(order, nullptr); }, "Pay(activity," + order.ToJson() + ",cb)"},
        {"SubmitInfo", [&] { TavSDK::SubmitInfo(role); }, "SubmitInfo(activity," + role.ToJson() + ")"},
        {"ActionReport", [] { TavSDK::ActionReport("level", 2, 30); }, "ActionReport(activity,level,int:2,int:30)"},
        {"GetSdkConfig", [] { TavSDK::GetSdkConfig(); }, "GetSdkConfig(activity)"},
        {"HasGameExit", [] { TavSDK::HasGameExit(); }, "HasGameExit(activity)"},
        {"AdManager.Init", [] { AdManager::Init(); }, "getInstance()\nAdInit(activity)"},
        {"reward video, four", [] { AdManager::OpenRewardVideoAd("o-1", "s-1", "t-1", nullptr); },
         "OpenRewardVideoAd(activity,o-1,s-1,t-1,cb)"},
        {"reward video, two", [] { AdManager::OpenRewardVideoAd("ad-1", nullptr); }, "OpenRewardVideoAd(activity,ad-1,cb)"},
        {"interstitial", [] { AdManager::OpenInterstitialAd("ad-2", nullptr); }, "OpenInterstitialAd(activity,ad-2,cb)"},
        {"banner", [] { AdManager::OpenBannerAd("ad-3", false, nullptr); }, "OpenBannerAd(activity,ad-3,boolean:false,cb)"},
        {"close banner", [] { AdManager::CloseBannerAd(); }, "CloseBannerAd()"},
        {"AppConfig", [] { AppConfig::GetValue("channel"); }, "GetValue(channel)"},
        {"sorvik reward video", [] { SdkFuc::OpenSorvikRewardVideoAd("cp-1", "su-1", "ad-4", nullptr); },
         "OpenRewardVideoAd(activity,cp-1,su-1,ad-4,cb)"},
    };
    for (const Case& c : cases) {
        c.call();
        // TakeLog also empties the log, so each comparison covers just the call made above it.
        EXPECT_EQ(this->side_->TakeLog(), c.log) << c.name;
    }
}

TYPED_TEST(TavSdk, BeforeInitNothingIsSentAndNoAnswerComes) {
    RoleInfo role;
    struct Case {
        const char* name;
        std::function<void()> call;
    };
    // Started is deliberately not called here. These calls return quietly without reaching Java.
    const std::vector<Case> cases = {
        {"Login", [this] { SdkFuc::Login("", this->Recording()); }},
        {"Pay", [this] { SdkFuc::Pay(SampleOrder(), this->Recording()); }},
        {"SetLogoutEvent", [this] { SdkFuc::SetLogoutEvent(this->Recording()); }},
        {"Logout", [] { SdkFuc::Logout(); }},
        {"CreateRole", [&] { SdkFuc::CreateRole(role); }},
        {"SubmitInfo", [&] { TavSDK::SubmitInfo(role); }},
        {"ActionReport", [] { TavSDK::ActionReport("level", 1, 1); }},
    };
    for (const Case& c : cases) {
        c.call();
        EXPECT_EQ(this->side_->TakeLog(), "") << c.name;
    }
    // HasExit has to return an answer and cannot silently do nothing, so it throws instead.
    EXPECT_THROW(SdkFuc::HasExit(), InvalidOperationException);
    this->player_.Frames(3);
    EXPECT_TRUE(this->answers_.empty());
    EXPECT_EQ(this->side_->Delivered(), 0);

    this->side_->SetText("GetSdkConfig", "{\"channel\":\"desk\"}");
    // The config can be read without Init, unlike the calls above.
    EXPECT_EQ(TavSDK::GetSdkConfig(), "{\"channel\":\"desk\"}");
    EXPECT_EQ(this->side_->TakeLog(), "GetSdkConfig(activity)");
}

TYPED_TEST(TavSdk, InitTwiceAsksTwiceAndEveryStartUpAnswerStartsTheAdCentre) {
    SdkFuc::Init(this->holder_, nullptr);
    SdkFuc::Init(this->holder_, nullptr);
    // No frame is run in this case, yet the log below already holds the ad centre's lines: the
    // start-up answer starts it on the Java thread, without waiting for the main loop.
    ASSERT_TRUE(this->side_->WaitForDelivered(2));
    // The answers may come before the second Init and side by side: count the lines.
    const std::string log = this->side_->TakeLog();
    // Counts by search, since the order of lines is not fixed. The searched texts do not overlap:
    // "Init(activity,cb)" is not found inside "AdInit(activity)", which has no cb.
    auto count = [&log](const std::string& line) {
        size_t n = 0;
        for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) {
            ++n;
        }
        return n;
    };
    EXPECT_EQ(count("Init(activity,cb)"), 2u) << log;
    EXPECT_EQ(count("getInstance()"), 2u) << log;
    EXPECT_EQ(count("AdInit(activity)"), 2u) << log;
    EXPECT_TRUE(AdManager::HasAdCenter());
    this->side_->SetExitAnswer(true);
    EXPECT_TRUE(SdkFuc::HasExit());
}

TYPED_TEST(TavSdk, WithoutAnAdCentreAdCallsFailWithANullObjectError) {
    // Has to precede Init, whose answer looks the ad centre up.
    this->side_->SetAdCenter(false);
    SdkFuc::Init(this->holder_, nullptr);
    ASSERT_TRUE(this->side_->WaitForDelivered(1));
    // The lookup is made and finds nothing, so no AdInit line follows.
    EXPECT_EQ(this->side_->TakeLog(), "Init(activity,cb)\ngetInstance()");
    EXPECT_FALSE(AdManager::HasAdCenter());
    EXPECT_THROW(SdkFuc::OpenRewardVideoAd("ad-1", this->Recording()), NullObjectError);
    EXPECT_THROW(SdkFuc::OpenSorvikRewardVideoAd("cp", "su", "ad", this->Recording()), NullObjectError);
    EXPECT_THROW(AdManager::OpenBannerAd("ad", true, nullptr), NullObjectError);
    EXPECT_THROW(AdManager::CloseBannerAd(), NullObjectError);
    // The calls fail before anything is sent, so Java sees none of them.
    EXPECT_EQ(this->side_->TakeLog(), "");
    this->player_.Frames(2);
    EXPECT_TRUE(this->answers_.empty());
}

TYPED_TEST(TavSdk, TheRoleReportsWriteTheirSubTypeIntoTheCallersRecord) {
    this->Started();
    RoleInfo role;
    role.roleId = "r7";
    role.roleLv = 3;
    // Each report takes the record by reference and overwrites subType. One record serves for all
    // three, so a value left from the previous report would show.
    const std::vector<std::pair<std::function<void(RoleInfo&)>, std::string>> cases = {
        {SdkFuc::CreateRole, "roleCreate"},
        {SdkFuc::EnterGame, "roleEnter"},
        {SdkFuc::UpdateRole, "roleUpgrade"},
    };
    for (const auto& [report, subType] : cases) {
        report(role);
        EXPECT_EQ(role.subType, subType);
        const std::string log = this->side_->TakeLog();
        // ToJson is called after the report, so the expected text already contains the subType
        // that the report has just set.
        EXPECT_EQ(log, "SubmitInfo(activity," + role.ToJson() + ")");
        // The comparison above uses ToJson on both sides and would still agree if it left subType
        // out; this looks for the field itself.
        EXPECT_NE(log.find("\"subType\":\"" + subType + "\""), std::string::npos) << log;
    }
}

TYPED_TEST(TavSdk, LoginSendsTheSameCallWhateverItsExtraText) {
    this->Started();
    SdkFuc::Login("first", nullptr);
    const std::string first = this->side_->TakeLog();
    SdkFuc::Login("{\"other\":true}", nullptr);
    EXPECT_EQ(this->side_->TakeLog(), first);
    EXPECT_EQ(first, "Login(activity,cb)");
}

TYPED_TEST(TavSdk, AnswersForAGoneHolderWaitForTheNextInit) {
    this->Started();
    const int before = this->side_->Delivered();
    Engine::Destroy(&this->holder_->gameObject());
    // Lets the destruction take effect before Login is called, so the answer arrives with no
    // holder to run it.
    this->player_.Frames(1);
    SdkFuc::Login("", this->Recording());
    // Java still answers and the answer is counted, but the two frames that follow do not bring it
    // to the game.
    ASSERT_TRUE(this->side_->WaitForDelivered(before + 1));
    this->player_.Frames(2);
    EXPECT_TRUE(this->answers_.empty());

    auto second = Engine::GameObject::Create("Sdk2")->template AddComponent<SdkHolder>();
    SdkFuc::Init(second, nullptr);
    // The second count is the new Init's own start-up answer. That Init was given no callback, so
    // just the earlier Login's answer is recorded.
    ASSERT_TRUE(this->side_->WaitForDelivered(before + 2));
    this->player_.Frames(1);
    ASSERT_EQ(this->answers_.size(), 1u);
    EXPECT_EQ(SdkFuc::Holder(), second);
}

TYPED_TEST(TavSdk, AValueCallbackForwardsWhatJavaGivesIt) {
    std::vector<std::string> got;
    ValueCallback<std::string> cb([&](std::string value) { got.push_back(std::move(value)); });
    // Forwarded during the Java call itself: the values are checked below without a frame in
    // between, unlike the answers that go through SdkFuc.
    cb.JavaObject().Call("onReceiveValue", "first");
    cb.JavaObject().Call("onReceiveValue", nullptr);
    // A Java null arrives as an empty text, so the callback cannot tell the two apart.
    EXPECT_EQ(got, (std::vector<std::string>{"first", ""}));
    ValueCallback<std::string> empty(nullptr);
    EXPECT_NO_THROW(empty.JavaObject().Call("onReceiveValue", "dropped"));
}

TYPED_TEST(TavSdk, ManyCallsFromTheMainLoopLeaveNothingBehind) {
    this->Started();
    RoleInfo role;
    role.roleId = "r7";
    // Each round makes texts, an activity read and a callback proxy on the Java side: on the
    // JVM, -Xcheck:jni (TearDown) reports any local reference left over.
    for (int i = 0; i < 3000; ++i) {
        TavSDK::SubmitInfo(role);
        TavSDK::ActionReport("tick", i, -i);
        // The text the side gives when a case has scripted none.
        EXPECT_EQ(TavSDK::GetSdkConfig(), "GetSdkConfig text");
        EXPECT_EQ(AppConfig::GetValue("absent"), "");
        // Made and dropped in the same round without being called, so the proxy's creation and
        // release are repeated 3000 times.
        IJavaCallback<std::string> unused([](int32_t, std::string) {});
        ASSERT_FALSE(unused.JavaObject().IsNull());
    }
    const std::string log = this->side_->TakeLog();
    // Four calls per round are logged; making the callback adds no line. That gives 12,000 lines
    // with newlines only between them, hence 11,999.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 4 * 3000 - 1);
}
