// The desktop simulation of the facade: its answers through the hub, frame by frame, and the
// lines it writes. It never reaches for Java (no bridge is in use here, so a call would throw).
#include "HubRecorder.h"

#include "support/ConsoleCapture.h"
#include "support/TestPlayer.h"

#include "fenwix/engine/Player.h"
#include "fenwix/mobile/OrvaneMobileEditor.h"

#include <gtest/gtest.h>

using namespace MobileTest;
using Editor = Fenwix::OrvaneMobileEditor;

namespace {

// Drives the desktop simulation in a test player and compares the events per frame and the console
// lines with what is expected. SetUp lets a first operation create the hub and attaches a recorder
// to it; tests then call an operation and step the player, often through ByFrame. Answers come in
// later frames, so a test has to run frames before it can judge what was raised. The
// MobileEditorStart tests do without the fixture, since they need no player or handle the hub
// themselves.
class MobileEditor : public ::testing::Test {
protected:
    void SetUp() override {
        // Called for its side effect: afterwards the hub exists and the recorder has something to
        // attach to.
        Editor::autoLoadAd();
        // The next line dereferences the instance. A fatal failure here makes the framework skip
        // the test body.
        ASSERT_TRUE(Fenwix::OrvaneMobileManger::Instance());
        recorder_ = std::make_unique<HubRecorder>(*Fenwix::OrvaneMobileManger::Instance());
    }
    void TearDown() override {
        recorder_.reset();
        // The flag is static and outlives the fixture. LinesItWrites leaves it on, which would add
        // debug lines to the tests that follow.
        Fenwix::OrvaneMobileBase::isDebug = false;
    }

    // What was raised in each of the next `frames` frames.
    std::vector<std::vector<std::string>> ByFrame(int frames) {
        std::vector<std::vector<std::string>> out;
        for (int i = 0; i < frames; ++i) {
            // Emptied before every frame, so an entry holds the raises of that frame alone. An
            // interstitial shown in the first frame and dismissed in the second gives two lists of
            // one line, not a growing one.
            recorder_->Clear();
            player_.Frames(1);
            out.push_back(recorder_->Lines());
        }
        return out;
    }

    Engine::TestPlayer player_;
    std::unique_ptr<HubRecorder> recorder_;
};

using Frames = std::vector<std::vector<std::string>>;

} // namespace

TEST_F(MobileEditor, AdvertisingAnswersArriveFrameByFrame) {
    struct Case {
        const char* name;
        std::function<void()> run;
        // The one line written at the moment of the request.
        std::string line;
        // The outer index counts frames after the request, and the inner list keeps the order
        // within a frame. The empty third frame shows that nothing trails behind the answer.
        Frames frames;
    };
    const std::vector<Case> cases = {
        {"_LoadInterstitialAd", [] { Editor::_LoadInterstitialAd(); }, "_LoadInterstitialAd",
         {{"MOnInterstitialLoadedEvent|_LoadInterstitialAd"}, {}, {}}},
        {"_ShowInterstitialAd", [] { Editor::_ShowInterstitialAd(); }, "_ShowInterstitialAd",
         {{"MOnInterstitialShownEvent|"}, {"MOnInterstitialDismissedEvent|"}, {}}},
        {"_LoadRewardedVideoAd", [] { Editor::_LoadRewardedVideoAd(); }, "_LoadRewardedVideoAd",
         {{"MOnRewardedVideoLoadedEvent|_LoadRewardedVideoAd"}, {}, {}}},
        // Shown in frame n+1; the reward and then the close in frame n+2.
        {"_ShowRewardedVideoAd", [] { Editor::_ShowRewardedVideoAd(); }, "_ShowRewardedVideoAd",
         {{"MOnRewardedVideoShownEvent|"}, {"MOnRewardedVideoReceivedRewardEvent|||1", "MOnRewardedVideoClosedEvent|"}, {}}},
        {"_ShowRewardedVideoAd adid", [] { Editor::_ShowRewardedVideoAd("unit-3"); }, "_ShowRewardedVideoAd",
         {{"MOnRewardedVideoShownEvent|"}, {"MOnRewardedVideoReceivedRewardEvent|||1", "MOnRewardedVideoClosedEvent|"}, {}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const long long asked = Engine::Time::FrameCount();
        {
            // The capture ends with this block, before any frame runs, so it sees what the request
            // writes and not what the answer may write.
            Engine::ConsoleCapture console;
            recorder_->Clear();
            c.run();
            // Must be fatal, because the next line reads the first entry.
            ASSERT_EQ(console.Entries().size(), 1u);
            EXPECT_EQ(console.Entries()[0].text, c.line);
            EXPECT_TRUE(recorder_->raised.empty()) << "nothing is raised in the frame that asked";
        }
        EXPECT_EQ(ByFrame(3), c.frames);
        // Confirms that the three steps were exactly three engine frames, so the positions in the
        // table are real frame distances. It also means that a case's answer is over before the
        // next case asks.
        EXPECT_EQ(Engine::Time::FrameCount(), asked + 3);
    }
}

TEST_F(MobileEditor, TheAvailabilityQueriesAnswerYes) {
    EXPECT_TRUE(Editor::_HasRewardedVideo());
    EXPECT_TRUE(Editor::_HasRewardedVideo("any"));
}

TEST_F(MobileEditor, LinesItWrites) {
    using P = Fenwix::OrvaneMobileBase::AdPosition;
    using S = Fenwix::OrvaneMobileBase::AdSize;
    struct Case {
        const char* name;
        std::function<void()> run;
        std::vector<std::string> lines;       // always
        std::vector<std::string> debugLines;  // only in debug mode
    };
    const std::vector<Case> cases = {
        {"_LoadAndShowBannerAd", [] { Editor::_LoadAndShowBannerAd(P::TopLeft, S::H_90); }, {"_LoadAndShowBannerAd--TopLeft"}, {}},
        // The one-argument form is the two-argument one with H_50.
        {"_LoadAndShowBannerAd position", [] { Editor::_LoadAndShowBannerAd(P::BottomCenter); },
         {"_LoadAndShowBannerAd--BottomCenter"}, {}},
        {"_querySkuDetail", [] { Editor::_querySkuDetail({"gem.100", "g\"em"}); }, {R"(["gem.100","g\"em"])"}, {}},
        {"_querySkuDetail none", [] { Editor::_querySkuDetail({}); }, {"[]"}, {}},
        {"_InternalPay", [] { Editor::_InternalPay("p", "act-9", "a", "pr"); }, {"actId--act-9"}, {}},
        {"_showFeedBackHtml", [] { Editor::_showFeedBackHtml({{"uid", "7"}, {"name", "Zoë"}}); },
         {R"({"uid":"7","name":"Zo\u00eb"}###)"}, {}},
        {"_LoadRewardedInterstitialAd", [] { Editor::_LoadRewardedInterstitialAd(); }, {}, {"Orvane->_LoadRewardedInterstitialAd"}},
        {"_ShowRewardedInterstitialAd", [] { Editor::_ShowRewardedInterstitialAd(); }, {}, {"Orvane->_ShowRewardedInterstitialAd"}},
        {"_LoadAppOpenAd", [] { Editor::_LoadAppOpenAd(); }, {}, {"Orvane->_LoadAppOpenAd"}},
        {"_ShowAppOpenAd", [] { Editor::_ShowAppOpenAd(); }, {}, {"Orvane->_ShowAppOpenAd"}},
        {"_LoginUseGoogleInClient", [] { Editor::_LoginUseGoogleInClient("c"); }, {}, {"Orvane->_LoginUseGoogleInClient"}},
    };
    // Every case runs in both modes, so the lines marked as unconditional are shown not to depend
    // on the flag.
    for (bool debug : {false, true}) {
        Editor::withLogDebug(debug);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (debug ? " debug" : ""));
            Engine::ConsoleCapture console;
            c.run();
            std::vector<std::string> lines;
            for (const auto& e : console.Entries()) lines.push_back(e.text);
            auto want = c.lines;
            // Debug lines are added to the expected ones, not put in their place. For
            // _LoadAppOpenAd that means no line with the flag off and one with it on.
            if (debug) want.insert(want.end(), c.debugLines.begin(), c.debugLines.end());
            EXPECT_EQ(lines, want);
        }
    }
}

TEST_F(MobileEditor, EveryOtherOperationDoesNothing) {
    using T = Fenwix::OrvaneMobileBase::TimeSpan;
    // With debug on, an operation that wrote even a debug line would fail the test.
    Editor::withLogDebug(true);
    Engine::ConsoleCapture console;
    Editor::InitializeSdk();
    Editor::InitializeSdk("ads", "fb", "af", "um", "ch", "pangle");
    Editor::onPause();
    Editor::onResume();
    Editor::_consentInformationReset();
    Editor::_GetADID();
    Editor::_HideBannerAd();
    Editor::Subscription("p", "a");
    Editor::CheckPurchases("inapp");
    Editor::_Restore();
    Editor::QueryPurchases("inapp");
    Editor::QueryHistoryPurchases("inapp");
    Editor::_ValidateAndTrackInAppPurchase("s", "d", "1", "USD");
    Editor::_InitApplePaySharedSecretKey("k");
    Editor::_AppsflyerValidate("sku", "tx");
    Editor::_Pay(1, 2, 3);
    Editor::_PayItem(1, 2, "i", 3, 4);
    Editor::_buyProductEvent(1, "p");
    Editor::_Buy("i", 1, 2);
    Editor::_Use("i", 1, 2);
    Editor::_Bonus(1, 2);
    Editor::_BonusItem("i", 1, 2, 3);
    Editor::_StartLevel("l");
    Editor::_FinishLevel("l");
    Editor::_FailLevel("l");
    Editor::_CustomEvent("k", {{"a", "b"}});
    Editor::_CustomEventFacebook("k", {});
    Editor::_CustomLogEventFacebook("k", 1, {});
    Editor::_CustomEventFirebase("k", {});
    Editor::_CustomEventAppsflyer("k", {});
    Editor::_CustomEventUmeng("k", {});
    Editor::_BrenmoorGameInfo({});
    Editor::_LoginUseGoogle();
    Editor::_LogOutGoogle();
    Editor::_LoginUseFacebook();
    Editor::_LogOutFacebook();
    Editor::_ShareImgByFacebook("p");
    Editor::_openFriendFinderDeepLink();
    Editor::_uploadPhoto("p");
    Editor::_uploadVideo("p");
    Editor::_ShareText("t");
    Editor::_GameLogin();
    Editor::_LoadGame();
    Editor::_LoadGame("n");
    Editor::_SavedGame("d");
    Editor::_SavedGame("n", "d");
    Editor::_DeleteGame("n");
    Editor::_LoadAllGame();
    Editor::_ResolveConflictGame("n", "d");
    Editor::_ShowLeaderBoard();
    Editor::_ShowLeaderBoard("b", T::TIME_SPAN_DAILY);
    Editor::_LoadLeaderBoard("b", T::TIME_SPAN_WEEKLY);
    Editor::_SubmitLeaderBoardScore("b", 1);
    Editor::launchReview();
    Editor::_SetLocalNotification(1, "t", "c", 2);
    Editor::_CancelLocalNotification(1);
    Editor::_CancelAllLocalNotification();
    Editor::_ShowWebView("u");
    Editor::_Showbbs("b", "u");
    Editor::_ShowBBSWithEmail("b", "e");
    Editor::_ShowGameRecommendView();
    Editor::_FeedBackSubmit("m", "c", "d");
    Editor::_hideLoading();
    Editor::_LoginUseAppleSign();
    // The simulation's answers arrive up to two frames after the request, as in the table above,
    // so the check waits three frames before it concludes that nothing is raised.
    player_.Frames(3);
    // The message is built only when the check fails, which means there is at least one entry to
    // read.
    EXPECT_TRUE(console.Entries().empty()) << console.Entries()[0].text;
    EXPECT_TRUE(recorder_->raised.empty());
}

// Uses plain TEST, because the fixture's player would supply exactly what has to be absent here.
// The request still returns normally; it writes "no event hub" and leaves no hub behind.
TEST(MobileEditorStart, AnswersNeedAPlayerAndAreDroppedWithoutOne) {
    // No player: nothing to answer through, and nothing breaks.
    Engine::ConsoleCapture console;
    Editor::_LoadInterstitialAd();
    EXPECT_FALSE(Fenwix::OrvaneMobileManger::Instance());
    EXPECT_TRUE(console.Contains("no event hub"));
}

TEST(MobileEditorStart, AHubDestroyedMidAnswerEndsTheAnswer) {
    Engine::TestPlayer player;
    // This request both creates the hub and starts an answer that would raise the shown event in
    // the next frame.
    Editor::_ShowRewardedVideoAd();
    auto hub = Fenwix::OrvaneMobileManger::Instance();
    ASSERT_TRUE(hub);
    int raised = 0;
    // Subscribing after the request is early enough, since nothing has been raised yet. Had the
    // hub lived, the count would become 1.
    auto token = hub->MOnRewardedVideoShownEvent.Subscribe([&](const std::string&) { ++raised; });
    // Takes effect at once, before the first frame of the answer, so the pending answer meets a
    // hub that is already gone.
    Engine::DestroyImmediate(&hub->gameObject());
    // Long enough for the whole sequence: shown in the first frame, reward and close in the
    // second.
    player.Frames(3);
    EXPECT_EQ(raised, 0);
    (void)token;
}

TEST(MobileEditorStart, PausingTheGameGoesToTheSimulationNotToJava) {
    // No bridge is in use: a Java call from the hub's pause would be logged as an error.
    Engine::TestPlayer player;
    // Creates the hub, which has to exist to hear about the pause. The capture starts afterwards,
    // so it covers the pause and the resume only.
    Editor::autoLoadAd();
    Engine::ConsoleCapture console;
    player->SetPaused(true);
    // A frame follows each change, so that pausing and resuming are both processed separately
    // instead of cancelling out.
    player.Frames(1);
    player->SetPaused(false);
    player.Frames(1);
    // Only errors are counted; other lines are allowed.
    EXPECT_EQ(console.Count(Engine::LogType::Error), 0u);
}
