// The event hub: the SDK's texts, sent as the SDK sends them (the engine's messages to the
// scene object "OrvaneMobile"), raise the hub's events on the main thread; malformed texts are
// logged and never end the game.
#include "HubRecorder.h"

#include "support/ConsoleCapture.h"
#include "support/TestPlayer.h"

#include "fenwix/engine/GameObject.h"
#include "fenwix/engine/SceneManager.h"
#include "fenwix/engine/TypeRegistry.h"
#include "fenwix/mobile/OrvaneMobile.h"
#include "fenwix/mobile/OrvaneMobileServicesManger.h"

#include <gtest/gtest.h>

using namespace MobileTest;
using Fenwix::OrvaneMobileManger;

namespace {

// Sends texts to the scene object "OrvaneMobile" through the engine and checks the events raised
// and the lines written. Most tests walk a table: Deliver sends a text and runs the frame that
// hands it over, and the recorder collects the raises, so it has to be cleared between rows. The
// remaining tests load scenes to check which hub is the instance: a root hub survives and keeps
// its place beside a second one, while a hub under a parent goes with its scene.
class MobileHub : public ::testing::Test {
protected:
    void SetUp() override {
        Fenwix::OrvaneMobile::_HideBannerAd();  // the facade's first use makes the hub
        ASSERT_TRUE(OrvaneMobileManger::Instance());
        recorder_ = std::make_unique<HubRecorder>(*OrvaneMobileManger::Instance());
    }
    // Unsubscribes while the player and its hub are still there.
    void TearDown() override { recorder_.reset(); }

    // Sends one text as the SDK does and runs the frame that delivers it; the console lines of
    // that frame.
    std::vector<std::string> Deliver(const std::string& method, const std::string& text) {
        // Starts before the message is sent and ends on return, so the result holds the lines of
        // this one delivery.
        Engine::ConsoleCapture console;
        player_->SendMessage("OrvaneMobile", method, text);
        player_.Frames(1);
        std::vector<std::string> lines;
        for (const auto& e : console.Entries()) lines.push_back(e.text);
        return lines;
    }

    Engine::TestPlayer player_;
    std::unique_ptr<HubRecorder> recorder_;
};

// One row of the callback table: text is sent to method, after which events and lines must match
// exactly, including their order.
struct CallbackCase {
    std::string method;
    std::string text;
    // Written in the recorder's form, where a trailing bar stands for an empty last argument.
    std::vector<std::string> events;
    // Console texts without their log type; an empty list means that the callback must write
    // nothing.
    std::vector<std::string> lines;
};

// Builds the rows in groups that share a rule for the expected log line. Callbacks that break
// their group's rule get a row of their own, so a new callback belongs in the group whose lines it
// writes.
std::vector<CallbackCase> CallbackCases() {
    std::vector<CallbackCase> cases;
    // It looks like JSON, but these callbacks pass it on unread, so it appears unchanged in the
    // expected events.
    const std::string t = R"({"adId":"u1"})";
    // Delegating callbacks: "_" + their name, then the raising method.
    for (auto [method, event] : std::vector<std::pair<std::string, std::string>>{
             {"bannerDidLoadAd", "MOnAdLoadedEvent|" + t + "|0"},
             {"bannerDidFailToLoadWithMsg", "MOnAdFailedEvent|" + t + "|"},
             {"bannerDidReceiveTapEvent", "MOnAdClickedEvent|" + t},
             {"interstitialDidLoadAd", "MOnInterstitialLoadedEvent|" + t},
             {"interstitialDidFailToLoadWithMsg", "MOnInterstitialFailedEvent|" + t + "|"},
             {"interstitialDidReceiveTapEvent", "MOnInterstitialClickedEvent|" + t},
             {"interstitialDidAppear", "MOnInterstitialShownEvent|" + t},
             {"interstitialDidDisappear", "MOnInterstitialDismissedEvent|" + t},
             {"rewardedVideoDidLoadAd", "MOnRewardedVideoLoadedEvent|" + t},
             {"rewardedVideoDidFailToLoadWithMsg", "MOnRewardedVideoFailedEvent|" + t + "|"},
             {"rewardedVideoDidReceiveTapEvent", "MOnRewardedVideoClickedEvent|" + t},
             {"rewardedVideoDidAppear", "MOnRewardedVideoShownEvent|" + t},
             {"rewardedVideoDidDisappear", "MOnRewardedVideoClosedEvent|" + t},
             {"rewardedVideoAdShouldReward", "MOnRewardedVideoReceivedRewardEvent|" + t + "||1"},
             {"rewardedInterstitialDidLoadAd", "MOnRewardedInterstitialLoadedEvent|" + t},
             {"rewardedInterstitialDidFailToLoadWithMsg", "MOnRewardedInterstitialFailedEvent|" + t + "|"},
             {"rewardedInterstitialDidAppear", "MOnRewardedInterstitialShownEvent|" + t},
             {"rewardedInterstitialDidDisappear", "MOnRewardedInterstitialClosedEvent|" + t},
             {"rewardedInterstitialAdDidFailToPlayWithMsg", "MOnRewardedInterstitialFailedToPlayEvent|" + t + "|"},
         }) {
        // For bannerDidLoadAd this yields the line "_bannerDidLoadAd" and the event
        // MOnAdLoadedEvent|{"adId":"u1"}|0. The "||1" of the reward row is an empty second
        // argument followed by the amount 1.
        cases.push_back({method, t, {event}, {"_" + method}});
    }
    // Kept out of the loop above because it logs differently: its first line also carries the text
    // after "--", and the raising method adds a second line with its own name.
    cases.push_back({"rewardedInterstitialAdShouldReward", t, {"MOnRewardedInterstitialReceivedRewardEvent|" + t + "||1"},
                     {"_rewardedInterstitialAdShouldReward--" + t, "EmitRewardedInterstitialAdShouldReward"}});
    for (auto [method, event] : std::vector<std::pair<std::string, std::string>>{
             {"appOpenAdDidLoad", "MOnAppOpenAdLoadedEvent"},
             {"appOpenAdDidFailToLoad", "MOnAppOpenAdFailedEvent"},
             {"appOpenAdDidAppear", "MOnAppOpenAdShownEvent"},
             {"appOpenAdDidDisappear", "MOnAppOpenAdClosedEvent"},
         }) {
        // The failure event has a second argument, which is empty here, so its line ends in one
        // more bar than the other three.
        const std::string raised = event + "|" + t + (event == "MOnAppOpenAdFailedEvent" ? "|" : "");
        // The second expected line is the bare event name, written only when someone is
        // subscribed; the test without subscribers expects it to be missing.
        cases.push_back({method, t, {raised}, {"_" + method + "--" + t, event}});
    }
    cases.push_back({"internalPayResult", "{\"code\":0}", {"MOnPayResultEvent|{\"code\":0}"}, {"internalPayResult"}});
    // The three store callbacks write a name line and then the text after "json--". The name
    // carries the prefix "android_" for Purchase and HistoryPurchase, but not for SkuDetail.
    cases.push_back({"Purchase", "[1]", {"MOnPurchaseEvent|[1]"}, {"android_Purchase", "json--[1]"}});
    cases.push_back({"SkuDetail", "[2]", {"MOnSkuDetailEvent|[2]"}, {"SkuDetail", "json--[2]"}});
    cases.push_back({"HistoryPurchase", "[3]", {"MOnPHistoryPurchaseEvent|[3]"}, {"android_HistoryPurchase", "json--[3]"}});
    // Plain callbacks pass the text on and write nothing.
    for (auto [method, event] : std::vector<std::pair<std::string, std::string>>{
             {"loginDidComplete", "MloginDidCompleteEvent"}, {"onGetADID", "MGetADIDEvent"},
             {"ConversionData", "MOnConversionDataEvent"}, {"ImpressionData", "MOnImpressionDataEvent"},
             {"loginUseGoogleDidComplete", "MloginUseGoogleEvent"}, {"loginUseFacebookDidComplete", "MloginUseFacebookEvent"},
             {"feedBackSubmitComplected", "MfeedBackSubmitEvent"}, {"webviewDidOpen", "MWebviewOpenEvent"},
             {"webviewDidClose", "MWebviewCloseEvent"}, {"loginGame", "MloginGameEvent"}, {"loadGame", "MloadGameEvent"},
             {"saveGame", "MsaveGameEvent"}, {"deleteGame", "MdeleteGameEvent"}, {"loadAllGame", "MloadAllGameEvent"},
             {"resolveConflictGame", "MresolveConflictGameEvent"}, {"PlayerLeaderboardScore", "MPlayerLeaderboardScoreEvent"},
             {"downLoadHighScore", "MPlayerLeaderboardScoreEvent"}, {"acknowledgePurchase", "MacknowledgePurchaseEvent"},
             {"Validate", "MValidateEvent"}, {"facebookShareComplete", "MShareCompleteEvent"},
             {"facebookUploadComplete", "MFacebookUploadCompleteEvent"},
             {"facebookFriendFinderResult", "MFacebookFriendFinderResultEvent"}, {"signOut", "MOnGoogleSignOutEvent"},
             {"facebookLoginDeleteResult", "MFacebookLoginDeleteResultEvent"},
         }) {
        // The text contains the method's name, which tells apart the two callbacks that share an
        // event: PlayerLeaderboardScore and downLoadHighScore both raise
        // MPlayerLeaderboardScoreEvent.
        cases.push_back({method, "text of " + method, {event + "|text of " + method}, {}});
    }
    // The raising methods the SDK may call itself.
    for (auto [method, event] : std::vector<std::pair<std::string, std::string>>{
             {"EmitAdLoadedEvent", "MOnAdLoadedEvent|e|0"}, {"EmitAdFailedEvent", "MOnAdFailedEvent|e|"},
             {"EmitAdClickedEvent", "MOnAdClickedEvent|e"}, {"EmitInterstitialLoadedEvent", "MOnInterstitialLoadedEvent|e"},
             {"EmitInterstitialFailedEvent", "MOnInterstitialFailedEvent|e|"},
             {"EmitInterstitialDismissedEvent", "MOnInterstitialDismissedEvent|e"},
             {"EmitInterstitialShownEvent", "MOnInterstitialShownEvent|e"},
             {"EmitInterstitialClickedEvent", "MOnInterstitialClickedEvent|e"},
             {"EmitRewardedVideoLoadedEvent", "MOnRewardedVideoLoadedEvent|e"},
             {"EmitRewardedVideoLoadedCacheEvent", "MOnRewardedVideoLoadedCacheEvent|e"},
             {"EmitRewardedVideoShownEvent", "MOnRewardedVideoShownEvent|e"},
             {"EmitRewardedVideoFailedEvent", "MOnRewardedVideoFailedEvent|e|"},
             {"EmitRewardedVideoClickedEvent", "MOnRewardedVideoClickedEvent|e"},
             {"EmitRewardedVideoExpiredEvent", "MOnRewardedVideoExpiredEvent|e"},
             {"EmitRewardedVideoFailedToPlayEvent", "MOnRewardedVideoFailedToPlayEvent|e|"},
             {"EmitRewardedVideoReceivedRewardEvent", "MOnRewardedVideoReceivedRewardEvent|e||1"},
             {"EmitRewardedVideoClosedEvent", "MOnRewardedVideoClosedEvent|e"},
             {"EmitRewardedInterstitialDidLoadAd", "MOnRewardedInterstitialLoadedEvent|e"},
             {"EmitRewardedInterstitialDidFailToLoadWithMsg", "MOnRewardedInterstitialFailedEvent|e|"},
             {"EmitRewardedInterstitialDidAppear", "MOnRewardedInterstitialShownEvent|e"},
             {"EmitRewardedInterstitialDidDisappear", "MOnRewardedInterstitialClosedEvent|e"},
             {"EmitRewardedInterstitialAdDidFailToPlayWithMsg", "MOnRewardedInterstitialFailedToPlayEvent|e|"},
         }) {
        // Called directly, these write nothing. The "_" lines of the first group therefore come
        // from the delegating callbacks and not from the raising methods.
        cases.push_back({method, "e", {event}, {}});
    }
    // The one raising method in this table that writes its own name, hence the separate row. It is
    // also the source of the second line in the delegating row for the same reward.
    cases.push_back({"EmitRewardedInterstitialAdShouldReward", "e", {"MOnRewardedInterstitialReceivedRewardEvent|e||1"},
                     {"EmitRewardedInterstitialAdShouldReward"}});
    // The older callbacks carry their own line as the text; the failures carry the error message.
    for (auto [method, event] : std::vector<std::pair<std::string, std::string>>{
             {"onBannerLoaded", "MOnAdLoadedEvent|Android_onBannerLoaded|0"},
             {"onBannerFailed", "MOnAdFailedEvent|no fill|"},
             {"onBannerClicked", "MOnAdClickedEvent|Android_onBannerClicked"},
             {"onInterstitialLoaded", "MOnInterstitialLoadedEvent|Android_onInterstitialLoaded"},
             {"onInterstitialFailed", "MOnInterstitialFailedEvent|no fill|"},
             {"onInterstitialShown", "MOnInterstitialShownEvent|Android_onInterstitialShown"},
             {"onInterstitialClicked", "MOnInterstitialClickedEvent|Android_onInterstitialClicked"},
             {"onInterstitialDismissed", "MOnInterstitialDismissedEvent|Android_onInterstitialDismissed"},
             {"onRewardedVideoLoadSuccess", "MOnRewardedVideoLoadedEvent|onRewardedVideoLoadSuccess"},
             {"onRewardedVideoLoadFailure", "MOnRewardedVideoFailedEvent|no fill|"},
             {"onRewardedVideoClicked", "MOnRewardedVideoClickedEvent|Android_onRewardedVideoClicked"},
             {"onRewardedVideoClosed", "MOnRewardedVideoClosedEvent|Android_onRewardedVideoClosed"},
             {"onRewardedVideoCompleted", "MOnRewardedVideoReceivedRewardEvent|Android_onRewardedVideoCompleted||1"},
             {"onRewardedVideoStarted", "MOnRewardedVideoShownEvent|Android_onRewardedVideoStarted"},
         }) {
        // Every row is sent "no fill", yet only the failure rows expect it in the event; the
        // others replace it with a fixed text. In the onRewardedVideoLoadSuccess row the event
        // text has no "Android_" prefix, although the log line has one.
        cases.push_back({method, "no fill", {event}, {"Android_" + method}});
    }
    return cases;
}

} // namespace

TEST_F(MobileHub, EachCallbackRaisesItsEventOnTheMainThread) {
    // The test body runs on the thread that steps the player, so this id stands for the main
    // thread.
    const auto main = std::this_thread::get_id();
    for (const auto& c : CallbackCases()) {
        SCOPED_TRACE(c.method);
        recorder_->Clear();
        // Deliver also runs the frame, so it must come before the recorder is read on the next
        // line.
        EXPECT_EQ(Deliver(c.method, c.text), c.lines);
        EXPECT_EQ(recorder_->Lines(), c.events);
        // Not an empty loop: every row expects one event, and the comparison above has already
        // checked that it came.
        for (const auto& r : recorder_->raised) EXPECT_EQ(r.thread, main);
    }
}

TEST_F(MobileHub, WithoutSubscribersNothingIsRaisedAndOnlyTheFirstLineIsWritten) {
    // Removes the subscriptions made in SetUp. Lines that belong to the raise must then disappear,
    // while those written on arrival stay.
    recorder_.reset();
    // With a subscriber, appOpenAdDidLoad also writes the event name and
    // EmitRewardedInterstitialAdShouldReward writes its own; here both are missing. Purchase keeps
    // both of its lines, since neither depends on a subscriber.
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"appOpenAdDidLoad", {"_appOpenAdDidLoad--x"}},
        {"rewardedInterstitialAdShouldReward", {"_rewardedInterstitialAdShouldReward--x"}},
        {"EmitRewardedInterstitialAdShouldReward", {}},
        {"bannerDidLoadAd", {"_bannerDidLoadAd"}},
        {"Purchase", {"android_Purchase", "json--x"}},
    };
    for (const auto& [method, lines] : cases) {
        SCOPED_TRACE(method);
        EXPECT_EQ(Deliver(method, "x"), lines);
    }
}

TEST_F(MobileHub, RestoreResultsBecomeOrders) {
    struct Case {
        std::string text;
        std::string orders;  // as the recorder writes them
        // Whether a warning that mentions restoreResult must appear. The rows with false also
        // require that there is none.
        bool warned;
    };
    // Elements are judged one by one: in the list that starts with 1, the number is skipped with a
    // warning and the order after it still arrives. A field of the wrong type (orderId 7) or a
    // missing one (purchaseTime) drops that order. Unknown keys and a different key order are
    // accepted. An empty list is valid and silent, whereas an empty text is malformed and warned
    // about.
    const std::vector<Case> cases = {
        {"[]", "", false},
        {R"([{"orderId":"o1","purchaseTime":"t1","productId":"p1"},{"productId":"p2","orderId":"o2","purchaseTime":"t2","x":1}])",
         "o1/t1/p1;o2/t2/p2", false},
        // What the SDK should never send: logged, and the well-formed orders still arrive.
        {"not json", "", true},
        {R"({"orderId":"o1"})", "", true},
        {R"([1, {"orderId":"o1","purchaseTime":"t1","productId":"p1"}])", "o1/t1/p1", true},
        {R"([{"orderId":7,"purchaseTime":"t1","productId":"p1"}])", "", true},
        {R"([{"orderId":"o1","productId":"p1"}])", "", true},
        {"", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        recorder_->Clear();
        // Deliver returns texts only, and this test needs the log types, so it sends the message
        // itself.
        Engine::ConsoleCapture console;
        player_->SendMessage("OrvaneMobile", "restoreResult", c.text);
        player_.Frames(1);
        // The event is raised exactly once for any text, even an unusable one, so a game waiting
        // for the restore gets an answer with no orders in it.
        EXPECT_EQ(recorder_->Lines(), std::vector<std::string>{"RestoreResultEvent|" + c.orders});
        EXPECT_TRUE(console.Contains("_restoreResult"));
        // Compares presence with the expected flag, so a missing warning and an unexpected one
        // both fail.
        EXPECT_EQ(console.Count(Engine::LogType::Warning, "restoreResult") > 0, c.warned);
        EXPECT_EQ(console.Count(Engine::LogType::Error), 0u);
    }
}

TEST_F(MobileHub, RewardedVideoAvailabilityIsTheParsedObjectOrNone) {
    // Only a JSON object is handed on. An array, a bare true, broken text and empty text all give
    // none, while {} counts as an object without entries. In the first row the keys come out
    // sorted, although they were sent the other way round.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"unit-1":true,"count":2})", R"(MhasRewardedVideoEvent|{"count":2,"unit-1":true})"},
        {"{}", "MhasRewardedVideoEvent|{}"},
        {"[true]", "MhasRewardedVideoEvent|none"},
        {"true", "MhasRewardedVideoEvent|none"},
        {"{broken", "MhasRewardedVideoEvent|none"},
        {"", "MhasRewardedVideoEvent|none"},
    };
    for (const auto& [text, raised] : cases) {
        SCOPED_TRACE(text);
        recorder_->Clear();
        Engine::ConsoleCapture console;
        player_->SendMessage("OrvaneMobile", "hasRewardedVideo", text);
        player_.Frames(1);
        EXPECT_EQ(recorder_->Lines(), std::vector<std::string>{raised});
        // Only errors are ruled out; whether an unusable text causes a warning is left open here.
        EXPECT_EQ(console.Count(Engine::LogType::Error), 0u);
    }
}

TEST_F(MobileHub, AFailingHandlerIsLoggedAndTheNextTextArrives) {
    auto hub = OrvaneMobileManger::Instance();
    // Stands for a fault in game code: the exception leaves the handler while the hub is raising
    // the event.
    auto token = hub->MOnPurchaseEvent.Subscribe([](const std::string&) { throw std::runtime_error("game bug"); });
    Engine::ConsoleCapture console;
    player_->SendMessage("OrvaneMobile", "Purchase", "[]");
    // Both messages are sent before the single frame below, so the second is already waiting when
    // the first one's handler throws.
    player_->SendMessage("OrvaneMobile", "loginGame", "ok");
    player_.Frames(1);
    // At least one error must carry the exception's message; the exact number is left open.
    EXPECT_GE(console.Count(Engine::LogType::Error, "game bug"), 1u);
    // The recorder subscribed before the failing handler, so it saw the purchase.
    EXPECT_EQ(recorder_->Lines(), (std::vector<std::string>{"MOnPurchaseEvent|[]", "MloginGameEvent|ok"}));
    // The handler would throw at every further purchase, so it is taken off the hub again.
    hub->MOnPurchaseEvent.Unsubscribe(token);
}

TEST_F(MobileHub, TwoScenesUsingTheFacadeShareOneHub) {
    // The scenes hold one plain object each and no hub of their own, so any hub found later comes
    // from the facade.
    player_.WriteFile("scenes/A.json", R"({"objects": [{"name": "A"}]})");
    player_.WriteFile("scenes/B.json", R"({"objects": [{"name": "B"}]})");
    auto first = OrvaneMobileManger::Instance();
    for (const char* scene : {"A", "B"}) {
        // The default load replaces the current scene. If the first hub went with it, the facade
        // call two lines below would have to make a new one.
        Engine::SceneManager::LoadScene(scene);
        player_.Frames(1);
        Fenwix::OrvaneMobile::_HideBannerAd();
    }
    // The count rules out a second hub beside the first, and the comparison on the next line rules
    // out a replacement.
    EXPECT_EQ(Engine::FindObjectsOfType<OrvaneMobileManger>().size(), 1u);
    EXPECT_TRUE(first == OrvaneMobileManger::Instance());
    // It still answers the SDK after both loads.
    recorder_->Clear();
    // The recorder is still subscribed to the first hub, so a line here shows that the engine's
    // message reaches that same object.
    Deliver("loginGame", "again");
    EXPECT_EQ(recorder_->Lines(), std::vector<std::string>{"MloginGameEvent|again"});
}

TEST_F(MobileHub, ASecondHubNeverTakesOver) {
    player_.WriteFile("scenes/Extra.json",
                      R"({"objects": [{"name": "OtherHub", "components": [{"type": "Fenwix.OrvaneMobileManger"}]}]})");
    auto first = OrvaneMobileManger::Instance();
    // An additive load keeps the existing objects, so both hubs are present at the same time.
    Engine::SceneManager::LoadScene("Extra", Engine::LoadSceneMode::Additive);
    player_.Frames(1);
    // The second component is left in its scene; it just does not become the instance. Code that
    // finds hubs by type will therefore see two.
    EXPECT_EQ(Engine::FindObjectsOfType<OrvaneMobileManger>().size(), 2u);
    EXPECT_TRUE(first == OrvaneMobileManger::Instance());
}

// Without the facade's own hub: a scene that carries one under a parent makes it the hub, and a
// hub with a parent is not kept across scene loads.
TEST(MobileHubScenes, AHubUnderAParentGoesWithItsScene) {
    Engine::TestPlayer player;
    player.WriteFile("scenes/Level.json", R"({"objects": [{"name": "Root", "children": [
        {"name": "OrvaneMobile", "components": [{"type": "Fenwix.OrvaneMobileManger"}]}]}]})");
    player.WriteFile("scenes/Next.json", R"({"objects": [{"name": "N"}]})");
    Engine::SceneManager::LoadScene("Level");
    player.Frames(1);
    ASSERT_TRUE(OrvaneMobileManger::Instance());
    // Checks the setup: the hub really has a parent, otherwise the disappearance below would prove
    // nothing about parented hubs.
    EXPECT_TRUE(OrvaneMobileManger::Instance()->transform().Parent());
    // The hub sits under Root, so replacing the scene takes Root and the hub with it, and the
    // instance must read as empty afterwards.
    Engine::SceneManager::LoadScene("Next");
    player.Frames(2);
    EXPECT_FALSE(OrvaneMobileManger::Instance());
    // The facade's next use makes a root hub, which is kept.
    Fenwix::OrvaneMobile::_HideBannerAd();
    ASSERT_TRUE(OrvaneMobileManger::Instance());
    // No parent, in contrast to the hub from the scene file; this is what lets it outlast the next
    // load.
    EXPECT_FALSE(OrvaneMobileManger::Instance()->transform().Parent());
    // Loads the scene with its own hub once more, now while a root hub exists. The test asks only
    // that an instance is present afterwards, not which of the two it is.
    Engine::SceneManager::LoadScene("Level");
    player.Frames(2);
    EXPECT_TRUE(OrvaneMobileManger::Instance());
}

// The facade's first use starts the services hub once, on its own scene object.
TEST(MobileHubScenes, TheFacadesFirstUseStartsTheServicesHubOnce) {
    Engine::TestPlayer player;
    Fenwix::OrvaneMobile::_HideBannerAd();
    // The repeated use is the point of the test: a facade that started the services on every call
    // would fail the count below.
    Fenwix::OrvaneMobile::_HideBannerAd();
    auto services = Engine::GameObject::Find("OrvaneMobileServices");
    ASSERT_TRUE(services);
    EXPECT_TRUE(services->GetComponent<Fenwix::OrvaneMobileServicesManger>());
    // Counts by component type, which would also catch a second services hub on an object with
    // another name; the lookup by name would miss that.
    EXPECT_EQ(Engine::FindObjectsOfType<Fenwix::OrvaneMobileServicesManger>().size(), 1u);
}
