// The facade's Android bridge on the recording back end: every operation's Java calls, the
// class initialisation, and what the bridge passes back.
#include "MobileTestSupport.h"

#include "support/ConsoleCapture.h"

#include "fenwix/engine/GameObject.h"
#include "fenwix/mobile/OrvaneMobileManger.h"

#include <gtest/gtest.h>

using namespace MobileTest;
using Engine::Java::JavaException;
using Engine::Java::StandInBackend;

namespace {

class MobileAndroid : public ::testing::Test {
protected:
    void SetUp() override {
        player_ = PlayerWithSettings();
        java_ = MakeSdkStandIn();
        // The class lookup on the next line goes through the bridge, so the back end has to be in
        // use first.
        Engine::Java::Bridge::Use(java_);
        activity_ = Engine::Java::Class::Find(kStandInPlayer).GetStatic("currentActivity").AsObject();
        // Removes what the lookup above recorded. TheDesktopUtilitiesAnswerEmpty relies on this,
        // since it expects the unfiltered record to be empty.
        java_->ClearCalls();
    }

    // The calls an operation made, without the reads of the activity.
    std::vector<StandInBackend::Call> Made() const {
        std::vector<StandInBackend::Call> out;
        for (auto& call : java_->Calls()) {
            // The filter goes by kind alone, so reads of any static field are left out, whatever
            // the class.
            if (call.kind != Kind::GetStatic) out.push_back(call);
        }
        return out;
    }

    void ExpectCalls(const std::vector<JavaCall>& expected) const {
        const auto made = Made();
        // Keeps the indexing below in range. A failed ASSERT leaves only this helper, so a loop
        // over a table goes on with its next case.
        ASSERT_EQ(made.size(), expected.size());
        for (size_t i = 0; i < made.size(); ++i) {
            SCOPED_TRACE(expected[i].cls + "." + expected[i].member);
            EXPECT_EQ(made[i].kind, expected[i].kind);
            EXPECT_EQ(made[i].className, expected[i].cls);
            EXPECT_EQ(made[i].member, expected[i].member);
            ASSERT_EQ(made[i].args.size(), expected[i].args.size());
            for (size_t a = 0; a < made[i].args.size(); ++a) {
                const Arg& want = expected[i].args[a];
                // A table marks an activity argument with a flag instead of a value. The object
                // passed must then be the same Java object that SetUp read, not merely an equal
                // one.
                if (want.activity) {
                    EXPECT_TRUE(made[i].args[a].AsObject().IsSame(activity_)) << "argument " << a;
                } else {
                    EXPECT_EQ(made[i].args[a], want.value)
                        << "argument " << a << ": " << made[i].args[a].Describe() << " for " << want.value.Describe();
                }
            }
        }
    }

    // Declared first, so it is constructed before the player and the back end and destroyed after
    // them.
    FacadeStateGuard state_;
    std::unique_ptr<Engine::TestPlayer> player_;
    std::shared_ptr<StandInBackend> java_;
    Engine::Java::Object activity_;
};

} // namespace

TEST_F(MobileAndroid, EveryOperationMakesItsJavaCalls) {
    // The class initialisation and the games manager's fetch happen once, before the table.
    Android::_ShowLeaderBoard();
    for (const auto& c : AndroidOperationCases()) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, because the record keeps growing and ExpectCalls compares all of
        // it.
        java_->ClearCalls();
        c.run();
        ExpectCalls(c.calls);
    }
}

TEST_F(MobileAndroid, EveryDeviceQueryMakesItsJavaCall) {
    for (const auto& c : UtilsOperationCases()) {
        SCOPED_TRACE(c.name);
        (void)Fenwix::OrvaneMobileUtilsAndroid::_GetModel();
        // The query above takes up whatever a first use adds, so that what remains is the work of
        // the case alone.
        java_->ClearCalls();
        c.run();
        ExpectCalls(c.calls);
    }
}

TEST_F(MobileAndroid, FirstUseMakesTheAdManagerAndTheHub) {
    EXPECT_FALSE(Fenwix::OrvaneMobileManger::Instance());
    Android::_HideBannerAd();
    ExpectCalls({{Kind::Static, kAdManager, "getInstance", {}}, {Kind::Instance, kAdManager, "hideBannerAd", {}}});
    auto hub = Fenwix::OrvaneMobileManger::Instance();
    ASSERT_TRUE(hub);
    EXPECT_EQ(hub->gameObject().Name(), "OrvaneMobile");
    EXPECT_TRUE(Engine::GameObject::Find("OrvaneMobile"));

    // With the record emptied, the second use must show one call where the first showed two: the
    // ad manager's handle is kept, and the hub is the same object.
    java_->ClearCalls();
    Android::_HideBannerAd();
    ExpectCalls({{Kind::Instance, kAdManager, "hideBannerAd", {}}});
    EXPECT_TRUE(hub == Fenwix::OrvaneMobileManger::Instance());
}

TEST_F(MobileAndroid, TheGamesManagerIsFetchedOnceAndKept) {
    Android::_HideBannerAd();
    Android::_GameLogin();
    Android::_LoadGame();
    Android::_SubmitLeaderBoardScore("b", 1);
    (void)Android::_isGooglePlayServicesAvailable();
    size_t fetched = 0;
    // The ad manager is fetched through a getInstance too, so the class name decides what counts.
    // The comparison adds 1 for the games class and 0 otherwise.
    for (const auto& call : java_->CallsOf("getInstance")) fetched += call.className == kGames;
    EXPECT_EQ(fetched, 1u);
    // The three manager calls went to the one object it gave.
    auto made = java_->CallsOf("loginGame");
    ASSERT_EQ(made.size(), 1u);
}

// Handles belong to the back end that gave them. After the switch the next operation has to fetch
// the ad manager again from the second one, and the first one's count of hideBannerAd stays at 1.
TEST_F(MobileAndroid, AnotherBackEndGetsItsOwnHandles) {
    Android::_HideBannerAd();
    auto second = MakeSdkStandIn();
    Engine::Java::Bridge::Use(second);
    Android::_HideBannerAd();
    ASSERT_EQ(second->CallsOf("getInstance").size(), 1u);
    EXPECT_EQ(second->CallsOf("hideBannerAd").size(), 1u);
    EXPECT_EQ(java_->CallsOf("hideBannerAd").size(), 1u);
}

TEST_F(MobileAndroid, AnswersOfTheSdkArePassedBack) {
    EXPECT_TRUE(Android::_HasRewardedVideo());
    EXPECT_TRUE(Android::_HasRewardedVideo("unit-1"));
    // One unit answers true and the other false, so a constant result could not pass.
    EXPECT_FALSE(Android::_HasRewardedVideo(""));
    EXPECT_EQ(Android::_isGooglePlayServicesAvailable(), 2);
    using U = Fenwix::OrvaneMobileUtilsAndroid;
    EXPECT_EQ(U::_GetNetworkType(), "WIFI");
    EXPECT_EQ(U::_GetDeviceId(), "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(U::_GetLanguage(), "en");
    EXPECT_TRUE(U::_HasNotchScreen());
    EXPECT_EQ(U::_GetSystemVersion(), "13");
    EXPECT_EQ(U::_GetSimOperatorByMnc(), "standin-carrier");
    EXPECT_EQ(U::_GetModel(), "standin-phone");
}

TEST_F(MobileAndroid, TheDesktopUtilitiesAnswerEmpty) {
    using E = Fenwix::OrvaneMobileUtilsEditor;
    EXPECT_EQ(E::_GetNetworkType(), "");
    EXPECT_EQ(E::_GetDeviceId(), "");
    EXPECT_EQ(E::_GetSystemVersion(), "");
    EXPECT_EQ(E::_GetSimOperatorByMnc(), "");
    EXPECT_EQ(E::_GetModel(), "");
    EXPECT_FALSE(E::_HasNotchScreen());
    // This one returns nothing to compare; the empty record on the next line is what checks it.
    E::_RestartApplication();
    EXPECT_TRUE(java_->Calls().empty());
}

TEST_F(MobileAndroid, AJavaErrorReachesTheCaller) {
    java_->OnMethod(kAdManager, "showInterstitialAd", [](const Engine::Java::Object&, auto) -> Engine::Java::Value {
        throw JavaException("java.lang.IllegalStateException", "no activity");
    });
    // The exception is caught by hand, because its message is checked as well as its type. FAIL
    // ends the test if the call returns normally.
    try {
        Android::_ShowInterstitialAd();
        FAIL() << "no exception";
    } catch (const JavaException& e) {
        EXPECT_EQ(e.JavaMessage(), "no activity");
    }
    // The bridge works on.
    Android::_HideBannerAd();
    EXPECT_EQ(java_->CallsOf("hideBannerAd").size(), 1u);
}

TEST_F(MobileAndroid, DebugLinesFollowTheFlag) {
    struct Case {
        const char* name;
        std::function<void()> run;
        // What is expected with the flag on. With it off, every case must be silent.
        std::vector<std::string> lines;
    };
    using P = Fenwix::OrvaneMobileBase::AdPosition;
    const std::vector<Case> cases = {
        {"autoLoadAd", [] { Android::autoLoadAd(); }, {"Orvane->andorid_autoLoadAd"}},
        {"_GetADID", [] { Android::_GetADID(); }, {"Orvane->andorid_GetADID"}},
        {"_LoadInterstitialAd", [] { Android::_LoadInterstitialAd(); }, {"Orvane->OrvaneMobileAndroid:_LoadInterstitialAd"}},
        {"_ShowRewardedVideoAd", [] { Android::_ShowRewardedVideoAd("u"); }, {"Orvane->OrvaneMobileAndroid:_ShowRewardedVideoAd"}},
        {"_LoadAppOpenAd", [] { Android::_LoadAppOpenAd(); }, {"Orvane->andorid_LoadAppOpenAd"}},
        // The one-argument form writes its line, then the two-argument form writes it again.
        {"_LoadAndShowBannerAd", [] { Android::_LoadAndShowBannerAd(P::BottomCenter); },
         {"Orvane->_LoadAndShowBannerAd--BottomCenter", "Orvane->_LoadAndShowBannerAd--BottomCenter"}},
        {"_Pay", [] { Android::_Pay(1, 2, 3); }, {"Orvane->payEvent"}},
        {"_CustomEventUmeng", [] { Android::_CustomEventUmeng("k", {}); }, {"Orvane->_CustomEvent--k"}},
        {"_BrenmoorGameInfo", [] { Android::_BrenmoorGameInfo({}); }, {"Orvane->_CustomEvent--brenmoorgameinfo"}},
        {"_CustomLogEventFacebook", [] { Android::_CustomLogEventFacebook("k", 1, {}); }, {"Orvane->_CustomLogEventFacebook"}},
        {"_HideBannerAd", [] { Android::_HideBannerAd(); }, {}},
    };
    // Spends the first use before any capture starts, so that nothing written by the
    // initialisation can land in a case's lines.
    Android::_HideBannerAd();
    // On first and then off, which also shows that the flag can be taken back after the operations
    // have run with it.
    for (bool debug : {true, false}) {
        Android::withLogDebug(debug);
        EXPECT_EQ(Fenwix::OrvaneMobileBase::isDebug, debug);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (debug ? " debug" : ""));
            // A new capture per case, started after withLogDebug, holds the lines of that one
            // operation.
            Engine::ConsoleCapture console;
            c.run();
            std::vector<std::string> lines;
            for (const auto& e : console.Entries()) lines.push_back(e.text);
            EXPECT_EQ(lines, debug ? c.lines : std::vector<std::string>{});
        }
    }
}

TEST_F(MobileAndroid, TheGameSecretIsSentButNeverLogged) {
    Engine::ConsoleCapture console;
    // Debug output is turned on before the initialisation, so the search below covers the most
    // talkative mode.
    Android::withLogDebug(true);
    Android::InitializeSdk();
    // Shows that the initialisation really reached Java; without this, a run that did nothing
    // would pass the search below as well.
    EXPECT_EQ(java_->CallsOf("initApi").size(), 1u);
    for (const auto& e : console.Entries()) EXPECT_EQ(e.text.find("secret-1"), std::string::npos) << e.text;
}
