// In-process restart: what listeners see and in which order, requests dropped while one runs,
// failed and unset scenes, failing listeners, and the application's own quit.
#include "CoreSceneSupport.h"

#include "fenwix/core/GameApp.h"
#include "fenwix/engine/Player.h"
#include "fenwix/engine/SceneManager.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using namespace Engine;
using CoreTesting::CountObjectsNamed;
using CoreTesting::SceneConfig;
using App = Fenwix::GameApp;
using Fenwix::SceneReference;

namespace {

// What the listeners of one GameApp saw, in order.
struct Listeners {
    // One list shared by all the callbacks, so it records the order across different events, which
    // the separate counters cannot show.
    std::vector<std::string> seen;
    int quits = 0;
    int restarts = 0;

    // The callbacks keep the address of this object, so it has to stay in place while the events
    // can still be raised.
    explicit Listeners(App& app) {
        app.OnQuit.Subscribe([this] {
            ++quits;
            seen.push_back("OnQuit");
        });
        app.OnRestart.Subscribe([this] {
            ++restarts;
            seen.push_back("OnRestart");
        });
        // Notes the scene that is active at the moment of the event, not the one passed in. An
        // entry such as "active Fade" therefore shows that the new scene was already active when
        // listeners were told.
        SceneManager::SceneLoaded().Subscribe(
            [this](Scene, LoadSceneMode) { seen.push_back("active " + SceneManager::GetActiveScene().Name()); });
    }
};

// Runs frames until the restart is over or `limit` frames have passed; notes when Restarting
// went back to false.
void RunRestart(TestPlayer& player, App& app, Listeners& listeners, int limit = 20) {
    // The limit keeps a restart that never finishes from hanging the test. In that case no
    // "Restarting false" entry is added, and a comparison of the list shows it.
    for (int i = 0; i < limit && app.Restarting(); ++i) {
        player.Frames(1);
    }
    if (!app.Restarting()) {
        listeners.seen.push_back("Restarting false");
    }
}

// A player booted into `scene`, whose GameApp (placed in that scene) is the instance.
struct Booted {
    // Declared before the reference to the application, so it is built first and destroyed last.
    TestPlayer player;
    Ref<App> app;
    explicit Booted(const std::string& scene) : player(SceneConfig(scene)) {
        player.Frames(1);
        app = App::Instance();
    }
};

// Each test starts with no GameApp made yet.
class GameApp : public ::testing::Test {
    // As a fixture member it is built before the test body runs and destroyed after the body's own
    // player is gone.
    CoreTesting::FreshSingletons fresh_;
};

} // namespace

// Follows one complete restart. The call itself only sets the flag and the count; the frames after
// it raise OnQuit, load the transition scene, raise OnRestart, load the main scene and clear the
// flag last.
TEST_F(GameApp, ListenersSeeQuitTransitionRestartMainThenIdle) {
    Booted b("Main");
    ASSERT_TRUE(b.app);
    EXPECT_EQ(b.app->Name(), "Fenwix.GameApp (Singleton)");
    EXPECT_EQ(b.app->FadeScene.SceneName(), "Fade");
    EXPECT_EQ(b.app->MainScene.SceneName(), "Main");
    EXPECT_EQ(b.app->RestartCount(), 0);
    EXPECT_FALSE(b.app->Restarting());

    Listeners listeners(*b.app);
    ConsoleCapture console;
    b.app->Restart();
    EXPECT_TRUE(b.app->Restarting());
    EXPECT_EQ(b.app->RestartCount(), 1);
    EXPECT_TRUE(listeners.seen.empty());  // nothing happens before the end of the frame
    RunRestart(b.player, *b.app, listeners);

    // OnQuit comes while the old scene is still active, and OnRestart while only the transition
    // scene is. A listener can therefore save before anything is unloaded and reset state before
    // the new main scene wakes.
    EXPECT_EQ(listeners.seen, (std::vector<std::string>{"OnQuit", "active Fade", "OnRestart", "active Main",
                                                        "Restarting false"}));
    EXPECT_EQ(SceneManager::GetActiveScene().Name(), "Main");
    // One scene, one Level and no Curtain show that both the old main scene and the transition
    // scene were unloaded.
    EXPECT_EQ(SceneManager::SceneCount(), 1u);
    EXPECT_EQ(CountObjectsNamed("Level"), 1u);
    EXPECT_EQ(CountObjectsNamed("Curtain"), 0u);
    // The reloaded main scene's own GameApp stood down for the one that ran the restart.
    EXPECT_EQ(App::Instance(), b.app);
    EXPECT_EQ(FindObjectsOfType<App>().size(), 1u);
    // The single warning comes from the duplicate in the reloaded scene.
    EXPECT_EQ(console.Count(LogType::Warning, "Fenwix.GameApp (Singleton) already exists"), 1u);
    EXPECT_EQ(console.Count(LogType::Error), 0u);

    // A second restart runs the same way; the count is never reset.
    listeners.seen.clear();
    b.app->Restart();
    RunRestart(b.player, *b.app, listeners);
    EXPECT_EQ(listeners.seen.back(), "Restarting false");
    EXPECT_EQ(b.app->RestartCount(), 2);
    // The counters run on from the first restart, as the listeners were not subscribed again. Two
    // in total means one call for each restart.
    EXPECT_EQ(listeners.quits, 2);
    EXPECT_EQ(listeners.restarts, 2);
}

// The second request finds Restarting already true and is ignored, so neither the count nor the
// number of routines grows. The same holds two frames later, in the middle of the run.
TEST_F(GameApp, TwoRestartsInOneFrameStartOneRoutine) {
    Booted b("Main");
    Listeners listeners(*b.app);
    b.app->Restart();
    b.app->Restart();
    EXPECT_EQ(b.app->RestartCount(), 1);
    EXPECT_EQ(b.player->Routines().RunningCountOwnedBy(b.app.Get()), 1u);
    b.player.Frames(2);
    b.app->Restart();  // still under way: dropped as well
    RunRestart(b.player, *b.app, listeners);
    EXPECT_EQ(b.app->RestartCount(), 1);
    EXPECT_EQ(listeners.quits, 1);
    EXPECT_EQ(listeners.restarts, 1);
    // The finished routine has also left the runner, so nothing owned by the application keeps
    // stepping.
    EXPECT_EQ(b.player->Routines().RunningCountOwnedBy(b.app.Get()), 0u);
}

// Restarting stays true after the failed load, and that flag is what drops the second request.
TEST_F(GameApp, AFailedTransitionLoadNeverRestartsAndLaterRequestsAreDropped) {
    Booted b("BrokenFade");
    Listeners listeners(*b.app);
    ConsoleCapture console;
    b.app->Restart();
    // A fixed number of frames, because waiting for Restarting to clear would only run into the
    // limit.
    b.player.Frames(10);
    EXPECT_EQ(console.Count(LogType::Error, "Load FadeScene failed"), 1u);
    EXPECT_EQ(listeners.seen, (std::vector<std::string>{"OnQuit"}));
    EXPECT_TRUE(b.app->Restarting());
    EXPECT_EQ(SceneManager::GetActiveScene().Name(), "BrokenFade");

    b.app->Restart();
    b.player.Frames(10);
    EXPECT_EQ(b.app->RestartCount(), 1);
    EXPECT_EQ(listeners.quits, 1);
    EXPECT_EQ(listeners.restarts, 0);
    // No routine is left although the flag is still set, so the flag alone does not mean that work
    // is in progress.
    EXPECT_EQ(b.player->Routines().RunningCountOwnedBy(b.app.Get()), 0u);
}

// OnRestart is raised before the main scene is loaded, so listeners have heard it even though that
// load then fails. The transition scene is already active by then and remains so.
TEST_F(GameApp, AFailedMainLoadStaysInTheTransitionScene) {
    Booted b("BrokenMain");
    Listeners listeners(*b.app);
    ConsoleCapture console;
    b.app->Restart();
    b.player.Frames(10);
    EXPECT_EQ(console.Count(LogType::Error, "Load MainScene failed"), 1u);
    EXPECT_EQ(listeners.seen, (std::vector<std::string>{"OnQuit", "active Fade", "OnRestart"}));
    EXPECT_TRUE(b.app->Restarting());
    EXPECT_EQ(SceneManager::GetActiveScene().Name(), "Fade");
    EXPECT_EQ(App::Instance(), b.app);  // kept across the loads it made
}

// Both references are checked inside the call, FadeScene first, which is why the case with neither
// set reports only that one. A refusal leaves the flag, the count and the listeners untouched, and
// the cases rely on this because they share one component.
TEST_F(GameApp, UnsetScenesRefuseTheRestartBeforeAnyoneIsTold) {
    struct Case {
        const char* name;
        bool fade, main;
        const char* error;
    };
    const std::vector<Case> cases = {
        {"no fade scene", false, true, "Restart refused: FadeScene is not set"},
        {"no main scene", true, false, "Restart refused: MainScene is not set"},
        {"neither", false, false, "Restart refused: FadeScene is not set"},
    };
    TestPlayer player(SceneConfig("Plain"));
    player.Frames(1);
    auto app = App::Instance();  // made by code, so no scene data set its references
    ASSERT_TRUE(app);
    Listeners listeners(*app);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app->FadeScene = c.fade ? SceneReference("Fade") : SceneReference();
        app->MainScene = c.main ? SceneReference("Main") : SceneReference();
        ConsoleCapture console;
        app->Restart();
        // Four frames would give a routine started by mistake the time to raise OnQuit or change
        // the scene.
        player.Frames(4);
        EXPECT_EQ(console.Count(LogType::Error, c.error), 1u);
        EXPECT_FALSE(app->Restarting());
        EXPECT_EQ(app->RestartCount(), 0);
        EXPECT_TRUE(listeners.seen.empty());
        EXPECT_EQ(SceneManager::GetActiveScene().Name(), "Plain");
    }
    // Set by game code, the same component restarts.
    app->FadeScene = SceneReference("Fade");
    // After three refusals the same component still works, and the main scene may be the one it is
    // already in.
    app->MainScene = SceneReference("Plain");
    app->Restart();
    RunRestart(player, *app, listeners);
    EXPECT_EQ(listeners.seen, (std::vector<std::string>{"OnQuit", "active Fade", "OnRestart", "active Plain",
                                                        "Restarting false"}));
}

// Restart checks the references at once, but the routine reads them again when it loads. Clearing
// one in between passes the check, so OnQuit is still raised and only the load fails.
TEST_F(GameApp, AReferenceClearedAfterRestartEndsItLikeAFailedLoad) {
    TestPlayer player(SceneConfig("Plain"));
    player.Frames(1);
    auto app = App::Instance();
    ASSERT_TRUE(app);
    app->FadeScene = SceneReference("Fade");
    app->MainScene = SceneReference("Main");
    Listeners listeners(*app);
    ConsoleCapture console;
    app->Restart();
    app->FadeScene = SceneReference();
    player.Frames(10);
    EXPECT_EQ(console.Count(LogType::Error, "Load FadeScene failed"), 1u);
    EXPECT_EQ(listeners.seen, (std::vector<std::string>{"OnQuit"}));
    EXPECT_TRUE(app->Restarting());
    EXPECT_EQ(SceneManager::GetActiveScene().Name(), "Plain");
}

TEST_F(GameApp, AReferenceClearedByAListenerEndsTheRestartAtTheMainScene) {
    TestPlayer player(SceneConfig());
    auto app = App::Instance();
    app->FadeScene = SceneReference("Fade");
    app->MainScene = SceneReference("Main");
    Listeners listeners(*app);
    // Runs between the two loads. The main scene reference is read after OnRestart, so the change
    // made here is what the second load sees.
    app->OnRestart.Subscribe([&] { app->MainScene = SceneReference(); });
    ConsoleCapture console;
    app->Restart();
    player.Frames(10);
    EXPECT_EQ(console.Count(LogType::Error, "Load MainScene failed"), 1u);
    EXPECT_EQ(listeners.restarts, 1);
    EXPECT_TRUE(app->Restarting());
    EXPECT_EQ(SceneManager::GetActiveScene().Name(), "Fade");
}

// An exception ends that event for the listeners subscribed later, but not the restart: it is
// logged with its message and the routine moves on to the next step.
TEST_F(GameApp, AFailingListenerIsLoggedAndTheRestartGoesOn) {
    Booted b("Main");
    b.app->OnQuit.Subscribe([] { throw std::runtime_error("save failed"); });
    b.app->OnRestart.Subscribe([] { throw std::runtime_error("reset failed"); });
    Listeners listeners(*b.app);  // subscribed after the failing ones, so not reached
    ConsoleCapture console;
    b.app->Restart();
    RunRestart(b.player, *b.app, listeners);
    EXPECT_FALSE(b.app->Restarting());
    EXPECT_EQ(SceneManager::GetActiveScene().Name(), "Main");
    EXPECT_EQ(console.Count(LogType::Error, "GameApp OnQuit handler failed: save failed"), 1u);
    EXPECT_EQ(console.Count(LogType::Error, "GameApp OnRestart handler failed: reset failed"), 1u);
}

// The refusal comes before the flag and the count are changed. Once the object is active again the
// next request is therefore accepted and counted as the first.
TEST_F(GameApp, RestartOnAnInactiveObjectIsRefused) {
    Booted b("Main");
    b.app->gameObject().SetActive(false);
    ConsoleCapture console;
    b.app->Restart();
    EXPECT_FALSE(b.app->Restarting());
    EXPECT_EQ(b.app->RestartCount(), 0);
    EXPECT_EQ(console.Count(LogType::Error, "Restart refused"), 1u);
    b.app->gameObject().SetActive(true);
    b.app->Restart();
    EXPECT_EQ(b.app->RestartCount(), 1);
}

// Quit only files a request with the engine. The next frame raises the notification and ends the
// player, and OnQuit follows from that.
TEST_F(GameApp, OnQuitFollowsTheEnginesQuitNotification) {
    Booted b("Main");
    Listeners listeners(*b.app);
    b.app->Quit();
    EXPECT_EQ(listeners.quits, 0);  // raised by the notification, not by the call
    EXPECT_TRUE(b.player->IsQuitRequested());
    b.player.Frames(1);
    EXPECT_EQ(listeners.quits, 1);
    EXPECT_TRUE(b.player->HasEnded());
    // An ended player runs no more frames, so OnQuit is not raised a second time.
    EXPECT_FALSE(b.player.Frames(1));
    EXPECT_EQ(listeners.quits, 1);
}

// The request bypasses GameApp altogether, yet its listeners are told once, and the exit code
// given to the engine is kept.
TEST_F(GameApp, OnQuitAlsoFollowsAQuitAskedOfTheEngine) {
    Booted b("Main");
    Listeners listeners(*b.app);
    b.player.Frames(2);
    Application::Quit(3);
    b.player.Frames(1);
    EXPECT_EQ(listeners.quits, 1);
    EXPECT_EQ(b.player->ExitCode(), 3);
}

// Walks a reference through its states: unset, loading, loaded, unloaded, replaced by another
// scene, and failed.
TEST(SceneReference, HoldsAValidLoadOnlyWhileItsSceneIsLoaded) {
    TestPlayer player(SceneConfig("Plain"));
    player.Frames(1);
    SceneReference unset;
    EXPECT_FALSE(unset.RuntimeKeyIsValid());
    EXPECT_FALSE(unset.IsValid());
    EXPECT_FALSE(unset.UnLoadScene());

    SceneReference fade("Fade");
    EXPECT_TRUE(fade.RuntimeKeyIsValid());
    auto load = fade.LoadSceneAsync(LoadSceneMode::Additive, true, 100);
    EXPECT_EQ(load->Priority(), 100);
    // The handle is kept as soon as the load is requested, whereas IsValid waits until the scene
    // is really there.
    EXPECT_EQ(fade.OperationHandle(), load);
    EXPECT_FALSE(fade.IsValid());  // not loaded yet
    player.Frames(2);
    EXPECT_TRUE(load->Succeeded());
    EXPECT_TRUE(fade.IsValid());

    auto unload = fade.UnLoadScene();
    ASSERT_TRUE(unload);
    // The reference lets go of its load when the unload is requested; the unload itself completes
    // in the next frame.
    EXPECT_FALSE(fade.OperationHandle());
    player.Frames(1);
    EXPECT_TRUE(unload->Succeeded());
    EXPECT_FALSE(SceneManager::GetSceneByName("Fade").IsValid());

    // A scene replaced by a later single load is no longer held.
    fade.LoadSceneAsync(LoadSceneMode::Single);
    player.Frames(2);
    EXPECT_TRUE(fade.IsValid());
    // Loaded through the manager and not through the reference, which must still notice that its
    // scene is gone.
    SceneManager::LoadScene("Plain");
    player.Frames(1);
    EXPECT_FALSE(fade.IsValid());
    EXPECT_FALSE(fade.UnLoadScene());

    // Names from scene data stay inside the scenes folder.
    for (const char* name : {"NoSuchScene", "../scenes/Plain", "/etc/passwd", ""}) {
        SCOPED_TRACE(name);
        SceneReference bad(name);
        auto failed = bad.LoadSceneAsync();
        player.Frames(2);
        // A bad name does not throw. The operation finishes as failed, and the active scene stays
        // as it was.
        EXPECT_TRUE(failed->IsDone());
        EXPECT_FALSE(failed->Succeeded());
        EXPECT_FALSE(bad.IsValid());
        EXPECT_EQ(SceneManager::GetActiveScene().Name(), "Plain");
    }
}
