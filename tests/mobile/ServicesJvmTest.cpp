// The services facade's Android bridge through a real JVM, against the API's Java stand-in (the
// bridge's jar): every operation of the call table as the Java side received it, and each answer,
// sent from the stand-in's own thread, raising its hub event on the main thread.
#if defined(FENWIX_WITH_JNI)

#include "ServicesCallTable.h"
#include "StandInJvm.h"

#include "fenwix/mobile/OrvaneMobileServicesAndroid.h"
#include "fenwix/mobile/OrvaneMobileServicesManger.h"

#include "support/Subscription.h"
#include "support/TestPlayer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <thread>

namespace {

using Android = Fenwix::OrvaneMobileServicesAndroid;
using Hub = Fenwix::OrvaneMobileServicesManger;

// The hub callback each API method answers on, by the event it raises.
const std::map<std::string, Hub::TextEvent Hub::*>& EventOfMethod() {
    // Built on the first call and kept for the whole run. The keys are Java method names, which
    // differ from callback names: feedbackSubmit answers through MfeedBackSubmitEvent. A table row
    // without an entry here makes at() throw.
    static const std::map<std::string, Hub::TextEvent Hub::*> events = {
        {"configSync", &Hub::ConfigSyncResponsesEvent},
        {"channelPayOrder", &Hub::ChannelpayOrderResponsesEvent},
        {"channelPayGetAppVersion", &Hub::ChannelpayGetAppVersionResponsesEvent},
        {"dedeemConsume", &Hub::DedeemConsumeResponsesEvent},
        {"userLogin", &Hub::UserLoginResponsesEvent},
        {"userSync", &Hub::UserSyncResponsesEvent},
        {"userHeartbeat", &Hub::UserHeartbeatResponsesEvent},
        {"userResumepurchase", &Hub::UserResumepurchaseResponsesEvent},
        {"userConsume", &Hub::UserConsumeResponsesEvent},
        {"userQueryOrder", &Hub::UserQueryOrderResponsesEvent},
        {"userUploadScore", &Hub::UserUploadScoreResponsesEvent},
        {"userGetUserRank", &Hub::UserGetUserRankResponsesEvent},
        {"getActivitiesWithChannel", &Hub::GetActivitiesWithChannelkEvent},
        {"gameAnoncementsWithChannel", &Hub::GameAnoncementsWithChannelEvent},
        {"redeemConsume", &Hub::RedeemConsumeEvent},
        {"redeemUserConsume", &Hub::RedeemUserConsumeEvent},
        {"feedbackSubmit", &Hub::MfeedBackSubmitEvent},
        {"googleValidate", &Hub::PayValidateEvent},
        {"gameInfoUpload", &Hub::GamekeyinfoUploadEvent},
        {"Serverinfo", &Hub::ServerinfoEvent},
    };
    return events;
}

class MobileJvmServices : public MobileTest::StandInJvmTest {
protected:
    void SetUp() override {
        StandInJvmTest::SetUp();
        Android::ResetForTests();
        (void)TakeCalls();
    }
    // The reverse of SetUp: the facade lets go of its state before the base tears down what it was
    // using.
    void TearDown() override {
        Android::ResetForTests();
        StandInJvmTest::TearDown();
    }

    // "Integer 7" as the stand-in writes it: "Integer:7".
    static std::string AsJava(const std::string& arg) {
        // Changes only the first space, so "String lvl 3" becomes "String:lvl 3". An argument
        // without a space would make find return npos and the write go out of range.
        std::string out = arg;
        out[out.find(' ')] = ':';
        return out;
    }
    // The configSync row gives the plugin class name followed by ".configSync(String:1.2.0,
    // Integer:7)"; a row without arguments ends in "()".
    static std::string ExpectedCall(const ServicesTest::AndroidCase& c) {
        std::string line = std::string(Android::kPluginClassName) + "." + c.method + "(";
        for (size_t i = 0; i < c.args.size(); ++i) line += (i ? ", " : "") + AsJava(c.args[i]);
        return line + ")";
    }
    // The stand-in's answer: the method and its first argument's value.
    static std::string ExpectedAnswer(const ServicesTest::AndroidCase& c) {
        // For configSync the data is "configSync:1.2.0", for userHeartbeat just "userHeartbeat".
        // The result is compared as text, so member order and escaping count too.
        std::string data = c.method;
        if (!c.args.empty()) data += ":" + c.args[0].substr(c.args[0].find(' ') + 1);
        return nlohmann::json{{"code", 200}, {"data", data}}.dump();
    }

    bool FramesUntil(const std::function<bool()>& done) { return StandInJvmTest::FramesUntil(player_, done); }

    Engine::TestPlayer player_;
};

// The thread id has to be taken inside the handler; after the wait it could no longer be told
// which thread raised the event.
struct Raised {
    std::string text;
    std::thread::id thread;
};

} // namespace

TEST_F(MobileJvmServices, EveryOperationReachesTheApiAndItsAnswerRaisesItsEvent) {
    const auto cases = ServicesTest::ServicesOperationCases();
    // Without this the hub would not exist yet, and there would be nothing to subscribe to before
    // the first call.
    Android::PluginClass();  // makes the hub
    auto hub = Hub::Instance();
    ASSERT_TRUE(hub);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        std::vector<Raised> raised;
        TestSupport::Subscription s((*hub).*EventOfMethod().at(c.method),
                                    [&](const std::string& text) { raised.push_back({text, std::this_thread::get_id()}); });
        (void)TakeCalls();
        c.call();
        // Read straight after the call with no frames between, so the Java side must have recorded
        // it by the time the facade returns. Only the answer is waited for.
        EXPECT_EQ(TakeCalls(), std::vector<std::string>{ExpectedCall(c)});
        // The answer comes from another thread at no fixed time, so frames run until the event is
        // raised. The ASSERT also protects raised[0] below.
        ASSERT_TRUE(FramesUntil([&] { return !raised.empty(); }));
        EXPECT_EQ(raised[0].text, ExpectedAnswer(c));
        EXPECT_EQ(raised[0].thread, std::this_thread::get_id());
    }
}

TEST_F(MobileJvmServices, DesktopOnlyOperationsReachNoJava) {
    Android::_userOrder("gem.100", "act");
    Android::_PayrecordSubmit();
    EXPECT_TRUE(TakeCalls().empty());
}

#endif
