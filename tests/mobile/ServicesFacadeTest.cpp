// The services facade on the Android bridge (recorded by the Java stand-in) and its hub.
#include "ServicesCallTable.h"

#include "fenwix/mobile/OrvaneMobileServices.h"
#include "fenwix/mobile/OrvaneMobileServicesAndroid.h"
#include "fenwix/mobile/OrvaneMobileServicesEditor.h"
#include "fenwix/mobile/OrvaneMobileServicesManger.h"

#include "fenwix/engine/SceneManager.h"
#include "fenwix/engine/java/Bridge.h"
#include "fenwix/engine/java/StandInBackend.h"
#include "fenwix/engine/java/Value.h"

#include "support/ConsoleCapture.h"
#include "support/Subscription.h"
#include "support/TestPlayer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <type_traits>
#include <vector>

namespace {

using namespace Fenwix;
namespace Java = Engine::Java;
using Android = OrvaneMobileServicesAndroid;
using Hub = OrvaneMobileServicesManger;

// "Integer 5", "String abc": what Java receives, boxes told apart from primitives.
std::string Describe(const Java::Value& v) {
    // Only Int tells boxed from primitive: a boxed 7 gives "Integer 7" and a primitive one "int
    // 7", so a facade that passes a bare int fails the table. Kinds without a case of their own
    // give just the kind's name, so a mismatch in their value would go unnoticed.
    switch (v.GetKind()) {
    case Java::Kind::Int: return (v.IsBoxed() ? "Integer " : "int ") + std::to_string(v.AsInt());
    case Java::Kind::String: return "String " + v.AsString();
    case Java::Kind::Null: return "null";
    default: return std::string(Java::KindName(v.GetKind()));
    }
}

// Puts a recording back end behind the process-wide bridge for each test, so facade calls can be
// read back from java_ without a JVM.
class ServicesAndroidTest : public testing::Test {
protected:
    // The facade is reset before anything else because its state is class-level and would carry
    // over from an earlier test. The player already exists here, as members are built before SetUp
    // runs.
    void SetUp() override {
        Android::ResetForTests();
        // The SDK's class with the methods the facade calls, answering nothing.
        for (const char* method : {"configSync", "channelPayOrder", "channelPayGetAppVersion", "dedeemConsume", "userLogin",
                                   "userSync", "userHeartbeat", "userResumepurchase", "userConsume", "userQueryOrder",
                                   "userUploadScore", "userGetUserRank", "getActivitiesWithChannel",
                                   "gameAnoncementsWithChannel", "redeemConsume", "redeemUserConsume", "feedbackSubmit",
                                   "googleValidate", "gameInfoUpload", "Serverinfo"}) {
            // This answer is only a default: a test that scripts the same method again replaces
            // it, as the error and login tests below do.
            java_->OnStatic("com.brenmoor.api.ApiManager", method, [](std::span<const Java::Value>) { return Java::Value(); });
        }
        Java::Bridge::Use(java_);
    }
    // Runs while java_ and player_ are still alive. Detaching the bridge keeps the next test from
    // reaching this test's back end.
    void TearDown() override {
        Android::ResetForTests();
        Java::Bridge::Use(nullptr);
    }
    std::shared_ptr<Java::StandInBackend> java_ = Java::StandInBackend::Create();
    Engine::TestPlayer player_;
};

TEST_F(ServicesAndroidTest, EveryOperationIsOneStaticCallOnTheApiManager) {
    const auto cases = ServicesTest::ServicesOperationCases();
    for (const auto& c : cases) {
        // Drops what earlier rows recorded, so the count of one below belongs to this row alone.
        java_->ClearCalls();
        c.call();
        const auto calls = java_->Calls();
        // Has to be an ASSERT: with no recorded call, the reads of calls[0] below would be out of
        // range.
        ASSERT_EQ(calls.size(), 1u) << c.method;
        EXPECT_EQ(calls[0].kind, Java::StandInBackend::Call::Kind::Static) << c.method;
        EXPECT_EQ(calls[0].className, "com.brenmoor.api.ApiManager") << c.method;
        EXPECT_EQ(calls[0].member, c.method);
        std::vector<std::string> got;
        for (const auto& a : calls[0].args) got.push_back(Describe(a));
        // Comparing whole vectors checks number, order, type and value at once; for userHeartbeat
        // both sides must be empty.
        EXPECT_EQ(got, c.args) << c.method;
    }
}

// These two have no row in the call table, because on Android they must leave the bridge
// untouched.
TEST_F(ServicesAndroidTest, DesktopOnlyOperationsCallNothing) {
    Android::_userOrder("gem.100", "act");
    Android::_PayrecordSubmit();
    EXPECT_TRUE(java_->Calls().empty());
}

// Starts with no hub, then makes two calls: the first one creates the hub and fails in Java, the
// second must find the same hub and still reach Java.
TEST_F(ServicesAndroidTest, FirstUseMakesTheHubOnceAndAJavaErrorEndsOnlyThatCall) {
    EXPECT_FALSE(Hub::Instance());
    java_->OnStatic("com.brenmoor.api.ApiManager", "userHeartbeat", [](std::span<const Java::Value>) -> Java::Value {
        throw Java::JavaException("java.lang.IllegalStateException", "not initialised");
    });
    Engine::ConsoleCapture console;
    // The exception thrown by the script must not come out of this call; it may show only as the
    // one console error counted below.
    Android::_userHeartbeat();
    ASSERT_TRUE(Hub::Instance());
    EXPECT_EQ(Hub::Instance()->gameObject().Name(), "OrvaneMobileServices");
    EXPECT_EQ(console.Count(Engine::LogType::Error, "not initialised"), 1u);
    Android::_userResumepurchase();
    // Still one hub after the second call, so creation is not repeated on each use.
    EXPECT_EQ(Engine::FindObjectsOfType<Hub>().size(), 1u);
    EXPECT_EQ(java_->CallsOf("userResumepurchase").size(), 1u);
}

TEST_F(ServicesAndroidTest, TheSdksAnswerReachesTheHubByName) {
    // As the SDK does: the answer is a message to the hub's object, delivered on the next frame.
    java_->OnStatic("com.brenmoor.api.ApiManager", "userLogin", [](std::span<const Java::Value> args) {
        // Runs inside _userLogin, before the test has subscribed. The id is spliced into the JSON
        // unescaped, which works for "dev-7" but would break for an id holding a quote.
        Java::SendMessage("OrvaneMobileServices", "UserLogin", R"({"code":200,"data":")" + args[0].AsString() + "\"}");
        return Java::Value();
    });
    std::vector<std::string> seen;
    Android::_userLogin("dev-7", 0, "Ann", "");
    ASSERT_TRUE(Hub::Instance());
    // Subscribing after the call is possible only because the message waits for a frame. The hub
    // itself does not exist until that first call has been made.
    TestSupport::Subscription s(Hub::Instance()->UserLoginResponsesEvent, [&](const std::string& text) { seen.push_back(text); });
    // Guards the timing: a message delivered at once, rather than on the frame, would break the
    // order this test relies on.
    EXPECT_TRUE(seen.empty());
    player_.Frames(1);
    EXPECT_EQ(seen, std::vector<std::string>{R"({"code":200,"data":"dev-7"})"});
}

// Tests the hub alone, with no Java back end: messages are sent to its object by name and
// delivered by running frames.
class ServicesHubTest : public testing::Test {
protected:
    void SetUp() override {
        OrvaneMobileServicesBase::InitManager();
        hub_ = Hub::Instance();
        // A fatal failure in SetUp makes the test framework skip the test body, so the tests can
        // use hub_ without checking it first.
        ASSERT_TRUE(hub_);
    }
    Engine::TestPlayer player_;
    Engine::Ref<Hub> hub_;
};

struct HubCase {
    const char* callback;
    // A pointer to member, so the table names an event without needing a hub; the loop applies it
    // to hub_.
    Hub::TextEvent Hub::*event;
    const char* written;  // the console line before the raise, or null
};

TEST_F(ServicesHubTest, EachCallbackSentByNameRaisesItsEvent) {
    // The written text is not always the callback's name: UserSync writes "userSync".
    // GoogleValidate and OverseaPayAppleValidate share one event, PayValidateEvent.
    const HubCase cases[] = {
        {"LoginStatus", &Hub::LoginStatusEvent, "LoginStatus"},
        {"ChannelpayOrder", &Hub::ChannelpayOrderResponsesEvent, "ChannelpayOrder"},
        {"ChannelpayGetAppVersion", &Hub::ChannelpayGetAppVersionResponsesEvent, "ChannelpayGetAppVersion"},
        {"ConfigSync", &Hub::ConfigSyncResponsesEvent, "ConfigSync"},
        {"DedeemConsume", &Hub::DedeemConsumeResponsesEvent, "DedeemConsume"},
        {"UserLogin", &Hub::UserLoginResponsesEvent, "UserLogin"},
        {"UserSync", &Hub::UserSyncResponsesEvent, "userSync"},
        {"UserHeartbeat", &Hub::UserHeartbeatResponsesEvent, "UserHeartbeat"},
        {"UserOrder", &Hub::UserOrderResponsesEvent, "UserOrder"},
        {"UserResumepurchase", &Hub::UserResumepurchaseResponsesEvent, "UserResumepurchase"},
        {"UserConsume", &Hub::UserConsumeResponsesEvent, "UserConsume"},
        {"UserQueryOrder", &Hub::UserQueryOrderResponsesEvent, "UserQueryOrder"},
        {"UserUploadScore", &Hub::UserUploadScoreResponsesEvent, "UserUploadScore"},
        {"UserGetUserRank", &Hub::UserGetUserRankResponsesEvent, "UserGetUserRank"},
        {"PurchaseCallBack", &Hub::PurchaseCallBackEvent, "PurchaseCallBack"},
        {"GetActivitiesWithChannel", &Hub::GetActivitiesWithChannelkEvent, nullptr},
        {"GameAnoncementsWithChannel", &Hub::GameAnoncementsWithChannelEvent, nullptr},
        {"RedeemConsume", &Hub::RedeemConsumeEvent, nullptr},
        {"RedeemUserConsume", &Hub::RedeemUserConsumeEvent, nullptr},
        {"feedBackSubmitComplected", &Hub::MfeedBackSubmitEvent, nullptr},
        {"GoogleValidate", &Hub::PayValidateEvent, nullptr},
        {"OverseaPayAppleValidate", &Hub::PayValidateEvent, nullptr},
        {"GamekeyinfoUpload", &Hub::GamekeyinfoUploadEvent, nullptr},
        {"Serverinfo", &Hub::ServerinfoEvent, nullptr},
    };
    for (const auto& c : cases) {
        // Declared before the subscription whose handler captures it by reference, so it is
        // destroyed after it.
        std::vector<std::string> seen;
        TestSupport::Subscription s((*hub_).*c.event, [&](const std::string& text) { seen.push_back(text); });
        Engine::ConsoleCapture console;
        // Carries the callback's own name, so the text seen can only have come from this row's
        // message.
        const std::string payload = std::string(R"({"code":200,"data":")") + c.callback + "\"}";
        Java::SendMessage("OrvaneMobileServices", c.callback, payload);
        player_.Frames(1);
        EXPECT_EQ(seen, std::vector<std::string>{payload}) << c.callback;
        std::vector<std::string> lines;
        // Takes entries of every log type, so a stray warning or error fails the row as surely as
        // a wrong line.
        for (const auto& e : console.Entries()) lines.push_back(e.text);
        if (c.written) {
            EXPECT_EQ(lines, std::vector<std::string>{c.written}) << c.callback;
        } else {
            EXPECT_TRUE(lines.empty()) << c.callback << ": " << (lines.empty() ? "" : lines[0]);
        }
    }
}

TEST_F(ServicesHubTest, TheFirstHubIsTheInstanceAndRootHubsOutliveSceneLoads) {
    // SetUp has already made the hub, so this second call must add nothing.
    OrvaneMobileServicesBase::InitManager();
    EXPECT_EQ(Engine::FindObjectsOfType<Hub>().size(), 1u);
    // Hubs made by hand do not take the first one's place; only one without a parent is kept.
    auto root = Engine::GameObject::Create("Other")->AddComponent<Hub>();
    auto holder = Engine::GameObject::Create("Holder");
    auto child = Engine::GameObject::Create("Child");
    // The parent is set before the component is added, so the hub is already nested when it comes
    // into being. That is the case which must not be kept across scene loads.
    child->transform().SetParent(Engine::Ref<Engine::Transform>(&holder->transform()));
    auto nested = child->AddComponent<Hub>();
    EXPECT_EQ(Hub::Instance().Get(), hub_.Get());
    player_.WriteFile("scenes/Next.json", R"({"objects": [{"name": "Plain"}]})");
    Engine::SceneManager::LoadScene("Next");
    // Runs the frames in which the load takes effect; the checks below are about what is left
    // afterwards.
    player_.Frames(2);
    ASSERT_TRUE(hub_);
    EXPECT_TRUE(root);
    // The reference tests false once its object is gone: the nested hub went with the old scene,
    // while the parentless one stayed.
    EXPECT_FALSE(nested);
    EXPECT_EQ(Hub::Instance().Get(), hub_.Get());
}

TEST_F(ServicesHubTest, AHandlerThatThrowsIsLoggedAndTheNextAnswerStillArrives) {
    int calls = 0;
    TestSupport::Subscription s(hub_->UserLoginResponsesEvent, [&](const std::string& text) {
        ++calls;
        if (text == "bad") throw std::runtime_error("handler broke");
    });
    Engine::ConsoleCapture console;
    // Both messages are queued before the single frame, so two handler calls show that the
    // exception from "bad" neither escapes the frame nor drops the message behind it.
    Java::SendMessage("OrvaneMobileServices", "UserLogin", "bad");
    Java::SendMessage("OrvaneMobileServices", "UserLogin", "{}");
    player_.Frames(1);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(console.Count(Engine::LogType::Error, "handler broke"), 1u);
}

// Result 1 becomes code 200 and 2 becomes 4000, while -1 passes through as it is. The text goes
// into data, with Chinese characters unescaped.
TEST(ServicesDesktopAnswerTest, ResultCodesBecomeTheSdkCodes) {
    EXPECT_EQ(OrvaneMobileServicesEditor::AnswerText(1, "u1"), R"({"code":200,"data":"u1"})");
    EXPECT_EQ(OrvaneMobileServicesEditor::AnswerText(2, "错误的签名"), R"({"code":4000,"data":"错误的签名"})");
    EXPECT_EQ(OrvaneMobileServicesEditor::AnswerText(-1, "x"), R"({"code":-1,"data":"x"})");
    // Checked at compile time, so this test file builds only where OrvaneMobileServices is an
    // alias of the editor class.
    static_assert(std::is_same_v<OrvaneMobileServices, OrvaneMobileServicesEditor>, "the desktop build uses the client");
}

} // namespace
