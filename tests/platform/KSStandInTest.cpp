// The mini-game SDK stand-in answers as the SDK does: on the main loop, a frame or more after
// the call, exactly one callback per call, as its script says.
#include "fenwix/engine/Player.h"
#include "fenwix/platform/kuaishou/KS.h"

#include "support/ConsoleCapture.h"
#include "support/Files.h"
#include "support/TestPlayer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

class KSStandInTest : public testing::Test {
protected:
    void SetUp() override { KS::StandIn::Reset(); }
    void TearDown() override { KS::StandIn::Reset(); }

    // "ok <frame> <code>" or "error <frame> <code> <message>" for each login answer.
    void Login() {
        KS::Login([this](const KS::KSLoginResult& r) { got.push_back("ok " + Frame() + " " + r.code); },
                  [this](int32_t code, const std::string& m) { got.push_back("error " + Frame() + " " + std::to_string(code) + " " + m); });
    }
    static std::string Frame() { return std::to_string(Engine::Time::FrameCount()); }

    Engine::TestPlayer player;
    std::vector<std::string> got;
};

TEST_F(KSStandInTest, AnswersOnALaterFrameOnTheMainThreadInScriptOrder) {
    player.Frames(1);
    const long long called = Engine::Time::FrameCount();
    const auto mainThread = std::this_thread::get_id();
    KS::StandIn::SetLoginCode("c1");
    // A queued outcome is used up by one call. The first login takes this failure, and the second
    // falls back to success with the code set above.
    KS::StandIn::QueueLogin(KS::StandIn::Outcome::Failure(40001, "denied"));
    Login();
    Login();
    std::thread::id answeredOn;
    KS::AddShortcut([&](const KS::KSAddShortcutResult&) { answeredOn = std::this_thread::get_id(); }, nullptr);
    EXPECT_TRUE(got.empty());
    // Two logins and the shortcut.
    EXPECT_EQ(KS::StandIn::PendingAnswers(), 3);
    player.Frames(1);
    const std::string next = std::to_string(called + 1);
    EXPECT_EQ(got, (std::vector<std::string>{"error " + next + " 40001 denied", "ok " + next + " c1"}));
    EXPECT_EQ(answeredOn, mainThread);
    EXPECT_EQ(KS::StandIn::PendingAnswers(), 0);
    EXPECT_EQ(KS::StandIn::LoginCalls(), 2);
    // Further frames would bring out a second answer to the same call.
    player.Frames(3);
    EXPECT_EQ(got.size(), 2u) << "one answer per call";
}

TEST_F(KSStandInTest, DelayAndFreshCodes) {
    KS::StandIn::SetAnswerDelayFrames(3);
    player.Frames(1);
    const long long called = Engine::Time::FrameCount();
    Login();
    Login();
    // With a delay of 3, two frames must pass in silence and the third brings both answers.
    player.Frames(2);
    EXPECT_TRUE(got.empty());
    player.Frames(1);
    ASSERT_EQ(got.size(), 2u);
    // Cuts the entry at its last space, which leaves "ok <frame>" without the generated code.
    EXPECT_EQ(got[0].substr(0, got[0].rfind(' ')), "ok " + std::to_string(called + 3));
    EXPECT_NE(got[0], got[1]) << "each login gets a code of its own";
    // The length of what follows the last space, that is, of the code itself.
    EXPECT_GE(got[0].size() - got[0].rfind(' ') - 1, 16u);
}

TEST_F(KSStandInTest, PaymentOfAnUnsignedOrderIsRefused) {
    std::vector<std::string> paid;
    auto pay = [&](KS::KSPayParam param) {
        KS::RequestPayment(param,
                           [&](const std::optional<KS::KSPayResult>& r) { paid.push_back(r ? "ok " + r->orderID + " " + r->thirdPartyTradeNo : "ok none"); },
                           [&](int32_t code, const std::string& m) { paid.push_back("error " + std::to_string(code) + " " + m); });
    };
    KS::KSPayParam good;
    good.third_party_trade_no = "T1";
    good.sign = "s";
    KS::KSPayParam unsigned_ = good;
    unsigned_.sign.clear();
    pay(good);
    pay(unsigned_);
    // The four calls are answered together in the frame below, yet this failure reaches the third
    // and not the first. The outcome is therefore settled when the call is made, not when it is
    // answered; the same holds for SetPaymentResultGiven.
    KS::StandIn::QueuePayment(KS::StandIn::Outcome::Failure(-2, "cancelled"));
    pay(good);
    KS::StandIn::SetPaymentResultGiven(false);
    pay(good);
    player.Frames(1);
    ASSERT_EQ(paid.size(), 4u);
    EXPECT_EQ(paid[0], "ok KS1 T1");
    // Compares the 13 characters up to the space after the code, so the wording of the message is
    // free to change.
    EXPECT_EQ(paid[1].substr(0, 13), "error -10001 ");
    EXPECT_EQ(paid[2], "error -2 cancelled");
    EXPECT_EQ(paid[3], "ok none");
    // The refused and the cancelled payment are recorded too.
    EXPECT_EQ(KS::StandIn::Payments().size(), 4u);
}

TEST_F(KSStandInTest, ScriptFromTextAndFromTheEnvironment) {
    // The login list holds one entry, so the second login below gets the scripted code. The
    // commonUse entry names no code or message and is answered with -1 and "failed".
    KS::StandIn::Configure(R"({"loginCode": "scripted", "launchOption": "{'query':{'a':'1'}}",
                               "login": [{"ok": false, "code": 7, "message": "no"}], "commonUse": [{"ok": false}]})");
    EXPECT_EQ(KS::GetLaunchOption(), "{'query':{'a':'1'}}");
    Login();
    Login();
    std::vector<std::string> common;
    KS::addCommonUse([&](const KS::KSAddCommonUseResult& r) { common.push_back("ok " + r.msg); },
                     [&](int32_t code, const std::string& m) { common.push_back("error " + std::to_string(code) + " " + m); });
    player.Frames(1);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].substr(0, 6), "error ");
    EXPECT_EQ(got[0].substr(got[0].size() - 5), " 7 no");
    EXPECT_EQ(got[1].substr(got[1].size() - 9), " scripted");
    EXPECT_EQ(common, (std::vector<std::string>{"error -1 failed"}));

    // In order: not an object, not JSON, a login entry that is no list, and a login code that is
    // no string.
    for (const char* bad : {"[]", "not json", R"({"login": {"ok": true}})", R"({"loginCode": 5})"}) {
        EXPECT_THROW(KS::StandIn::Configure(bad), std::invalid_argument) << bad;
    }

    TestSupport::ScratchDir dir;
    TestSupport::WriteFile(dir / "ks.json", R"({"launchOption": "{\"query\":{\"from\":\"env\"}}"})");
    ::setenv("FENWIX_KS_SCRIPT", (dir / "ks.json").c_str(), 1);
    // The variable takes effect through Reset, so it is set before this call. It is unset again
    // before the test ends, or the Reset in TearDown would meet it.
    KS::StandIn::Reset();
    EXPECT_EQ(KS::GetLaunchOption(), R"({"query":{"from":"env"}})");
    ::unsetenv("FENWIX_KS_SCRIPT");
}

TEST_F(KSStandInTest, ResetDropsPendingAnswersAndLogKeepsLines) {
    Engine::ConsoleCapture console;
    Login();
    KS::StandIn::Reset();
    // One frame would be enough for an answer at the default delay, so silence after two means the
    // call was dropped.
    player.Frames(2);
    EXPECT_TRUE(got.empty());
    KS::Log("hello");
    // The kept line is the bare text; the prefix appears on the console alone.
    EXPECT_EQ(KS::StandIn::LogLines(), std::vector<std::string>{"hello"});
    EXPECT_TRUE(console.Contains("[KS] hello"));
}

// A plain TEST, because the fixture would bring a running player with it.
TEST(KSStandInWithoutPlayer, CallIsLoggedAndNothingAnswers) {
    KS::StandIn::Reset();
    Engine::ConsoleCapture console;
    bool called = false;
    KS::Login([&](const KS::KSLoginResult&) { called = true; }, [&](int32_t, const std::string&) { called = true; });
    EXPECT_FALSE(called);
    EXPECT_EQ(console.Count(Engine::LogType::Error, "[KS] Login needs a running player"), 1u);
    // The refused call must not stay behind as pending, where a player started later could answer
    // it.
    EXPECT_EQ(KS::StandIn::PendingAnswers(), 0);
    KS::StandIn::Reset();
}

} // namespace
