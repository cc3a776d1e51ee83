// The facade's Android bridge through a real JVM, against the SDK's Java stand-ins (the
// bridge's jar): every operation of the call table as the Java side received it, and answers
// sent from the stand-ins' own threads reaching the hub's events on the main thread.
#if defined(FENWIX_WITH_JNI)

#include "HubRecorder.h"
#include "MobileTestSupport.h"
#include "StandInJvm.h"

#include "fenwix/mobile/OrvaneMobileManger.h"

#include <gtest/gtest.h>

#include <charconv>
#include <thread>

using namespace MobileTest;

namespace {

class MobileJvm : public StandInJvmTest {
protected:
    void SetUp() override {
        StandInJvmTest::SetUp();
        player_ = PlayerWithSettings();
        (void)TakeCalls();
    }
    void TearDown() override {
        player_.reset();  // while the bridge and the check are still on
        StandInJvmTest::TearDown();
    }

    // A call as the stand-in writes it: each argument as its Java type and value.
    static std::string AsJavaRecords(const JavaCall& call) {
        std::string line = call.cls + "." + call.member + "(";
        for (size_t i = 0; i < call.args.size(); ++i) {
            if (i) line += ", ";
            const Arg& a = call.args[i];
            if (a.activity) {
                line += "activity";
                continue;
            }
            const Value& v = a.value;
            switch (v.GetKind()) {
                case Engine::Java::Kind::String: line += "String:" + v.AsString(); break;
                case Engine::Java::Kind::Int: line += "Integer:" + std::to_string(v.AsInt()); break;
                case Engine::Java::Kind::Long: line += "Long:" + std::to_string(v.AsLong()); break;
                case Engine::Java::Kind::Boolean: line += std::string("Boolean:") + (v.AsBool() ? "true" : "false"); break;
                case Engine::Java::Kind::Double: {
                    char buf[32];
                    auto end = std::to_chars(buf, buf + sizeof buf, v.AsDouble()).ptr;
                    std::string text(buf, end);
                    if (text.find_first_of(".e") == std::string::npos) text += ".0";  // as Java writes it
                    line += "Double:" + text;
                    break;
                }
                default: line += v.Describe();
            }
        }
        return line + ")";
    }

    static std::vector<std::string> Expected(const OperationCase& c) {
        std::vector<std::string> out;
        // The constructors of "through a new object" calls are not the SDK's to record.
        for (const auto& call : c.calls) {
            if (call.kind != Kind::New) out.push_back(AsJavaRecords(call));
        }
        return out;
    }

    bool FramesUntil(const std::function<bool()>& done) { return StandInJvmTest::FramesUntil(*player_, done); }

    FacadeStateGuard state_;
    std::unique_ptr<Engine::TestPlayer> player_;
};

} // namespace

TEST_F(MobileJvm, EveryOperationReachesTheSdkAsTheTableSays) {
    Android::_ShowLeaderBoard();
    for (const auto& c : AndroidOperationCases()) {
        SCOPED_TRACE(c.name);
        (void)TakeCalls();
        c.run();
        EXPECT_EQ(TakeCalls(), Expected(c));
    }
    for (const auto& c : UtilsOperationCases()) {
        SCOPED_TRACE(c.name);
        (void)TakeCalls();
        c.run();
        EXPECT_EQ(TakeCalls(), Expected(c));
    }
}

TEST_F(MobileJvm, TheSdkAnswersReachTheHubOnTheMainThread) {
    Android::_HideBannerAd();
    auto hub = Fenwix::OrvaneMobileManger::Instance();
    ASSERT_TRUE(hub);
    HubRecorder recorder(*hub);
    // A unit of its own, so answers to other tests' calls cannot be taken for these.
    Android::_ShowRewardedVideoAd("unit-answer-1");
    const auto ours = [&] {
        std::vector<std::string> out;
        for (const auto& r : recorder.raised) {
            if (r.line.find("unit-answer-1") != std::string::npos) out.push_back(r.line);
        }
        return out;
    };
    ASSERT_TRUE(FramesUntil([&] { return ours().size() >= 3; }));
    EXPECT_EQ(ours(), (std::vector<std::string>{"MOnRewardedVideoShownEvent|unit-answer-1",
                                                "MOnRewardedVideoReceivedRewardEvent|unit-answer-1||1",
                                                "MOnRewardedVideoClosedEvent|unit-answer-1"}));
    for (const auto& r : recorder.raised) EXPECT_EQ(r.thread, std::this_thread::get_id());
}

TEST_F(MobileJvm, PurchasesAndSavesAnswerThroughTheirEvents) {
    Android::_HideBannerAd();
    HubRecorder recorder(*Fenwix::OrvaneMobileManger::Instance());
    Android::_InternalPay("gem.answer", "a", "b", "c");
    Android::_SavedGame("slot-answer", "data");
    Android::_querySkuDetail({"sku.answer"});
    const auto has = [&](const std::string& line) {
        for (const auto& r : recorder.raised) {
            if (r.line == line) return true;
        }
        return false;
    };
    const std::vector<std::string> wanted = {
        R"(MOnPayResultEvent|{"code":0,"productId":"gem.answer"})",
        "MsaveGameEvent|slot-answer",
        R"(MOnSkuDetailEvent|["sku.answer"])",
    };
    ASSERT_TRUE(FramesUntil([&] {
        for (const auto& w : wanted) {
            if (!has(w)) return false;
        }
        return true;
    }));
}

TEST_F(MobileJvm, DeviceQueriesAnswerWhatTheSdkSays) {
    using U = Fenwix::OrvaneMobileUtilsAndroid;
    EXPECT_EQ(U::_GetNetworkType(), "WIFI");
    EXPECT_EQ(U::_GetDeviceId(), "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(U::_GetLanguage(), "en");
    EXPECT_TRUE(U::_HasNotchScreen());
    EXPECT_EQ(U::_GetModel(), "standin-phone");
    EXPECT_TRUE(Android::_HasRewardedVideo());
    EXPECT_FALSE(Android::_HasRewardedVideo(""));
    EXPECT_EQ(Android::_isGooglePlayServicesAvailable(), 0);
}

#endif
