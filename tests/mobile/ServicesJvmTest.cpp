// The services facade's Android bridge through a real JVM, against the API's Java stand-in (the
// bridge's jar): every operation of the call table as the Java side received it, and each answer,
// sent from the stand-in's own thread, raising its hub event on the main thread.
#if defined(FENWIX_WITH_JNI)

#include "ServicesCallTable.h"

#include "fenwix/engine/java/JniBackend.h"
#include "fenwix/mobile/OrvaneMobileServicesAndroid.h"
#include "fenwix/mobile/OrvaneMobileServicesManger.h"

#include "support/Subscription.h"
#include "support/TestPlayer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <map>
#include <sstream>
#include <thread>

namespace {

using Engine::Java::JniBackend;
using Android = Fenwix::OrvaneMobileServicesAndroid;
using Hub = Fenwix::OrvaneMobileServicesManger;

// The hub callback each API method answers on, by the event it raises.
const std::map<std::string, Hub::TextEvent Hub::*>& EventOfMethod() {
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

class MobileJvmServices : public ::testing::Test {
protected:
    void SetUp() override {
        Engine::Java::JvmOptions options;
        options.options = {"-Xcheck:jni"};
        jvm_ = JniBackend::Start(options);
        Engine::Java::Bridge::Use(jvm_);
        outputBefore_ = JniBackend::JvmOutput().size();
        Android::ResetForTests();
        (void)TakeCalls();
    }
    void TearDown() override {
        Android::ResetForTests();
        Engine::Java::Bridge::Use(nullptr);
        // -Xcheck:jni reports misuse (leaked local references among it) as warnings.
        EXPECT_EQ(JniBackend::JvmOutput().substr(outputBefore_).find("WARNING"), std::string::npos)
            << JniBackend::JvmOutput().substr(outputBefore_);
    }

    static std::vector<std::string> TakeCalls() {
        std::vector<std::string> out;
        std::istringstream all(Engine::Java::Class::Find("com.brenmoor.standin.StandIn").CallStatic("takeCalls").AsString());
        for (std::string line; std::getline(all, line);) out.push_back(line);
        return out;
    }

    // "Integer 7" as the stand-in writes it: "Integer:7".
    static std::string AsJava(const std::string& arg) {
        std::string out = arg;
        out[out.find(' ')] = ':';
        return out;
    }
    static std::string ExpectedCall(const ServicesTest::AndroidCase& c) {
        std::string line = std::string(Android::kPluginClassName) + "." + c.method + "(";
        for (size_t i = 0; i < c.args.size(); ++i) line += (i ? ", " : "") + AsJava(c.args[i]);
        return line + ")";
    }
    // The stand-in's answer: the method and its first argument's value.
    static std::string ExpectedAnswer(const ServicesTest::AndroidCase& c) {
        std::string data = c.method;
        if (!c.args.empty()) data += ":" + c.args[0].substr(c.args[0].find(' ') + 1);
        return nlohmann::json{{"code", 200}, {"data", data}}.dump();
    }

    // Frames until `done` holds, the stand-in's threads having their time to answer; a bounded
    // wait, so a missing answer fails the test instead of holding it.
    bool FramesUntil(const std::function<bool()>& done) {
        for (int i = 0; i < 2000 && !done(); ++i) {
            player_.Frames(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    }

    std::shared_ptr<JniBackend> jvm_;
    size_t outputBefore_ = 0;
    Engine::TestPlayer player_;
};

struct Raised {
    std::string text;
    std::thread::id thread;
};

} // namespace

TEST_F(MobileJvmServices, EveryOperationReachesTheApiAndItsAnswerRaisesItsEvent) {
    const auto cases = ServicesTest::ServicesOperationCases();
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
        EXPECT_EQ(TakeCalls(), std::vector<std::string>{ExpectedCall(c)});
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
