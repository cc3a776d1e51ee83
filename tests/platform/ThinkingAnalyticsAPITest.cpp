// The analytics client against a real stand-in ingest server on 127.0.0.1: the queue holds an
// event once Track returned, and only what the server acknowledged leaves it.
#include "fenwix/engine/Player.h"
#include "fenwix/engine/RoutineWhen.h"
#include "fenwix/platform/analytics/ThinkingAnalyticsAPI.h"

#include "support/ConsoleCapture.h"
#include "support/IngestStandIn.h"
#include "support/TestPlayer.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <filesystem>

namespace {

using ThinkingAnalytics::ThinkingAnalyticsAPI;
using json = nlohmann::json;

// Runs the client as a component under a test player. The API is static, so TearDown shuts it down
// while the player still exists, and no instance is left for the next test. The short retry
// delays, 20 to 100 ms, let tests that go through failed posts finish quickly.
class ThinkingAnalyticsAPITest : public testing::Test {
protected:
    void SetUp() override { ThinkingAnalyticsAPI::SetRetryDelays(std::chrono::milliseconds(20), std::chrono::milliseconds(100)); }
    void TearDown() override { ThinkingAnalyticsAPI::Shutdown(); }

    Engine::Ref<ThinkingAnalyticsAPI> Start(const std::string& serverUrl, const std::string& appId = "app-1") {
        auto object = Engine::GameObject::Create("ThinkingAnalytics");
        auto api = object->AddComponent<ThinkingAnalyticsAPI>();
        ThinkingAnalytics::Token token;
        token.appid = appId;
        token.serverUrl = serverUrl;
        // The token has to be in place before Initialize, which starts the instance from it.
        api->tokens = {token};
        api->Initialize();
        return api;
    }
    // The queue belongs to an app id, not to a server: "app-1" gives app-1.queue.db under the
    // player's persistent folder. A second Start in the same test with the same id therefore picks
    // up the same file.
    std::filesystem::path QueueFile(const std::string& appId = "app-1") const {
        return player.Folder() / "persistent" / "ThinkingAnalytics" / (appId + ".queue.db");
    }
    // Runs a player frame between checks, so that work tied to the main loop moves on while the
    // test waits. Callers assert the result, since what follows often indexes into the stored
    // events.
    bool Wait(const std::function<bool()>& done) {
        return FenwixTest::WaitUntil(done, [this] { player.Frames(1); });
    }

    Engine::TestPlayer player;
};

// Rows of the queue file as another reader sees them: (event, properties).
std::vector<std::pair<std::string, json>> QueueRows(const std::filesystem::path& file) {
    sqlite3* db = nullptr;
    std::vector<std::pair<std::string, json>> rows;
    // A separate read-only connection sees committed rows alone, so an event still inside an open
    // transaction would be missing here.
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, "SELECT event, properties FROM events ORDER BY seq", -1, &s, nullptr);
        // If the statement cannot be prepared, s stays null, the loop is skipped and finalizing
        // null does nothing. The caller then gets an empty list and fails on its size. The column
        // texts are valid only until the next step, so they are copied or parsed at once.
        while (s && sqlite3_step(s) == SQLITE_ROW) {
            rows.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)),
                              json::parse(reinterpret_cast<const char*>(sqlite3_column_text(s, 1))));
        }
        sqlite3_finalize(s);
    }
    // Also reached when opening failed, as SQLite can hand back a handle even then that has to be
    // closed.
    sqlite3_close(db);
    return rows;
}

TEST_F(ThinkingAnalyticsAPITest, AnEventIsInTheQueueFileWhenTrackReturns) {
    // Nobody listens there: the event can only be in the queue.
    Start("http://127.0.0.1:" + std::to_string(FenwixTest::HttpTestServer::UnusedPort()));
    // "level" is set here and again on the event with another value, so the row shows which of the
    // two wins.
    ThinkingAnalyticsAPI::SetSuperProperties({{"channel", "dev"}, {"level", 1}}, "");
    ASSERT_TRUE(ThinkingAnalyticsAPI::Track("level_up", {{"level", 2}}, ""));

    // Read without running a frame first: the row must have been written inside Track, not by
    // later work.
    auto rows = QueueRows(QueueFile());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].first, "level_up");
    EXPECT_EQ(rows[0].second, json({{"channel", "dev"}, {"level", 2}})) << "the event's own value wins";
    EXPECT_EQ(ThinkingAnalyticsAPI::GetSendStats("").pending, 1u);
}

TEST_F(ThinkingAnalyticsAPITest, CallsReachTheDefaultInstanceByTheEmptyAppIdAndByItsOwn) {
    FenwixTest::IngestStandIn server;
    Start(server.BaseUrl(), "game");
    ThinkingAnalyticsAPI::Identify("player-7", "");
    // Set through the empty id and read through the real one, so both must lead to the same
    // instance.
    EXPECT_EQ(ThinkingAnalyticsAPI::GetDistinctId("game"), "player-7");
    ASSERT_TRUE(ThinkingAnalyticsAPI::Track("a", json::object(), "game"));
    // Leaves the id out, the third way to reach the default instance.
    ASSERT_TRUE(ThinkingAnalyticsAPI::Track("b"));
    ASSERT_TRUE(Wait([&] { return server.Stored().size() == 2; }));
    for (const auto& e : server.Stored()) {
        EXPECT_EQ(e["#distinct_id"], "player-7");
        EXPECT_EQ(e["#app_id"], "game");
    }
}

TEST_F(ThinkingAnalyticsAPITest, CallsBeforeInitializeAreLoggedAndGoNowhere) {
    Engine::ConsoleCapture console;
    // Start was not called in this test, so Track has no queue to write to and reports that by
    // returning false.
    EXPECT_FALSE(ThinkingAnalyticsAPI::Track("early"));
    EXPECT_EQ(console.Count(Engine::LogType::Warning, "Track: no instance runs"), 1u);
}

TEST_F(ThinkingAnalyticsAPITest, EventsWaitWhileTheServerIsDownAndArriveLater) {
    FenwixTest::IngestStandIn server;
    // The first four requests to /sync get a 503, so the events can arrive with the fifth at the
    // earliest.
    server.Server().SetFault("/sync", FenwixTest::HttpTestServer::Fault::Status(503, 4));
    Start(server.BaseUrl());
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(ThinkingAnalyticsAPI::Track("e", {{"i", i}}));

    ASSERT_TRUE(Wait([&] { return server.Stored().size() == 5; }));
    EXPECT_EQ(server.Server().RequestCount("/sync") > 4, true);
    // A separate wait, because the server stores an event before the client has handled the reply
    // and taken it off the queue.
    ASSERT_TRUE(Wait([] { return ThinkingAnalyticsAPI::GetSendStats().pending == 0; }));
    auto stats = ThinkingAnalyticsAPI::GetSendStats();
    EXPECT_EQ(stats.delivered, 5u);
    // A 503 counts as a failure to deliver, not as a refusal, so it must not cost an event.
    EXPECT_EQ(stats.dropped, 0u);
}

TEST_F(ThinkingAnalyticsAPITest, EventsStillQueuedAtShutdownAreSentByTheNextRun) {
    // Nothing listens on this port, so the event is still queued when the first run shuts down.
    const int port = FenwixTest::HttpTestServer::UnusedPort();
    Start("http://127.0.0.1:" + std::to_string(port));
    ASSERT_TRUE(ThinkingAnalyticsAPI::Track("before"));
    ThinkingAnalyticsAPI::Shutdown();

    FenwixTest::IngestStandIn server;
    // Another server address but the same app id, and so the same queue file.
    Start(server.BaseUrl());
    ASSERT_TRUE(Wait([&] { return server.Stored().size() == 1; }));
    EXPECT_EQ(server.Stored()[0]["#event_name"], "before");
}

TEST_F(ThinkingAnalyticsAPITest, OnlyEventsRefusedAsForgedAreDroppedAndNoneHoldsTheQueueUp) {
    FenwixTest::IngestStandIn server;
    // "forged" is refused for good; "late" goes unanswered twice, which keeps it queued.
    server.SetAnswer([](const json& e, int attempt) -> std::pair<std::string, std::string> {
        if (e["#event_name"] == "forged") return {"forged", "signature"};
        // Attempts count from 0: "late" goes unanswered on attempts 0 and 1 and is stored on
        // attempt 2. An empty status stands for an event the reply leaves out.
        if (e["#event_name"] == "late" && attempt < 2) return {"", ""};
        return {"stored", ""};
    });
    Engine::ConsoleCapture console;
    Start(server.BaseUrl());
    ThinkingAnalyticsAPI::SetBatchSize(1);  // one at a time: the refused and the late come first
    ASSERT_TRUE(ThinkingAnalyticsAPI::Track("forged"));
    ASSERT_TRUE(ThinkingAnalyticsAPI::Track("late"));
    ASSERT_TRUE(ThinkingAnalyticsAPI::Track("fine"));

    // Waits for an empty queue, which "late" leaves by being stored and "forged" by being dropped.
    // Waiting for stored events alone could end before the drop is counted.
    ASSERT_TRUE(Wait([] { return ThinkingAnalyticsAPI::GetSendStats().pending == 0; }));
    EXPECT_EQ(server.StoredNamed("fine").size(), 1u);
    EXPECT_EQ(server.StoredNamed("late").size(), 1u);
    EXPECT_TRUE(server.StoredNamed("forged").empty());
    EXPECT_EQ(ThinkingAnalyticsAPI::GetSendStats().dropped, 1u);
    EXPECT_EQ(console.Count(Engine::LogType::Error, "refused event 'forged'"), 1u);
    // An unanswered event is sent again without an error in the log; that is kept for the refused
    // one.
    EXPECT_EQ(console.Count(Engine::LogType::Error, "'late'"), 0u);
}

// Counts its calls; each set is new.
class CountingProperties final : public ThinkingAnalytics::IDynamicSuperProperties {
public:
    // Gives 1 on the first call, 2 on the second and so on, so a larger value in a posted event
    // proves a later build. The counter is atomic, so a test can read it whichever thread asks for
    // the properties.
    nlohmann::ordered_json GetDynamicSuperProperties() override { return {{"call", ++calls}}; }
    std::atomic<int> calls{0};
};

TEST_F(ThinkingAnalyticsAPITest, AReSentEventIsBuiltAfreshWithNewDynamicProperties) {
    FenwixTest::IngestStandIn server;
    server.Server().SetFault("/sync", FenwixTest::HttpTestServer::Fault::Status(503, 1));
    // Three requests are needed. The first meets the 503 and does not get here, the second arrives
    // as attempt 0 and is left unanswered, and the third is attempt 1 and is stored.
    server.SetAnswer([](const json&, int attempt) -> std::pair<std::string, std::string> {
        return {attempt == 0 ? "" : "stored", ""};
    });
    auto provider = std::make_shared<CountingProperties>();
    Start(server.BaseUrl());
    ThinkingAnalyticsAPI::SetDynamicSuperProperties(provider);
    // The event brings its own "call" of 0. If that won over the provider's value, both posts
    // would carry 0 and the comparison below would fail, so dynamic properties override the
    // event's own.
    ASSERT_TRUE(ThinkingAnalyticsAPI::Track("once", {{"call", 0}}));

    ASSERT_TRUE(Wait([&] { return server.Stored().size() == 1; }));
    auto posted = server.Posted();
    ASSERT_EQ(posted.size(), 2u) << "the 503 answer never reached the handler; the unanswered one did";
    // The id stays the same while the properties are rebuilt, so the two posts can be recognised
    // as one event.
    EXPECT_EQ(posted[0]["#uuid"], posted[1]["#uuid"]);
    EXPECT_LT(posted[0]["properties"]["call"], posted[1]["properties"]["call"]);
    EXPECT_GE(provider->calls.load(), 3) << "asked on each of the three attempts";
}

TEST_F(ThinkingAnalyticsAPITest, ClearSuperPropertiesKeepsTheDynamicProvider) {
    FenwixTest::IngestStandIn server;
    Start(server.BaseUrl());
    ThinkingAnalyticsAPI::SetDynamicSuperProperties(std::make_shared<CountingProperties>());
    ThinkingAnalyticsAPI::SetSuperProperties({{"static", true}});
    ThinkingAnalyticsAPI::ClearSuperProperties();
    // Cleared properties read back as an empty object, not as null.
    EXPECT_EQ(ThinkingAnalyticsAPI::GetSuperProperties(), nlohmann::ordered_json::object());
    ASSERT_TRUE(ThinkingAnalyticsAPI::Track("e"));
    ASSERT_TRUE(Wait([&] { return server.Stored().size() == 1; }));
    // Checked on the event as it arrived, to show that clearing affects what is sent and not just
    // what the getter returns.
    const json p = server.Stored()[0]["properties"];
    EXPECT_FALSE(p.contains("static"));
    EXPECT_TRUE(p.contains("call"));
}

TEST_F(ThinkingAnalyticsAPITest, InstallIsTrackedOnlyOnTheFirstRunOfThePersistentFolder) {
    FenwixTest::IngestStandIn server;
    Start(server.BaseUrl());
    ThinkingAnalyticsAPI::EnableAutoTrack(ThinkingAnalytics::ALL);
    ThinkingAnalyticsAPI::Shutdown();
    ThinkingAnalyticsAPI::SetRetryDelays(std::chrono::milliseconds(20), std::chrono::milliseconds(100));
    // Both runs use the same player and so the same persistent folder, which by now has seen a
    // first run.
    Start(server.BaseUrl());
    ThinkingAnalyticsAPI::EnableAutoTrack(ThinkingAnalytics::ALL);

    // One start event per run; two of them show that auto-tracking was active in the second run as
    // well, so the single install event is not for want of tracking.
    ASSERT_TRUE(Wait([&] { return server.StoredNamed("ta_app_start").size() == 2; }));
    EXPECT_EQ(server.StoredNamed("ta_app_install").size(), 1u);
}

TEST_F(ThinkingAnalyticsAPITest, AnErrorCaughtByTheEnginesGuardIsTrackedAsACrash) {
    FenwixTest::IngestStandIn server;
    Start(server.BaseUrl());
    ThinkingAnalyticsAPI::EnableAutoTrack(ThinkingAnalytics::APP_CRASH);
    Engine::ConsoleCapture console;  // keeps the expected error off the terminal
    // Serves just as a component to start the coroutine on; it is given no token and no Initialize
    // call. The events go through the instance started above.
    auto host = Engine::GameObject::Create("Host")->AddComponent<ThinkingAnalyticsAPI>();
    // The yield comes first so that the throw happens when the engine resumes the routine in a
    // frame, under its guard, and not in the test's own call. The lambda is a temporary that is
    // gone by then, so it must not capture anything: the coroutine would read captures from a
    // destroyed object.
    host->StartCoroutine([]() -> Engine::Routine {
        co_yield nullptr;
        throw std::runtime_error("out of cheese");
    }(), "failing");
    player.Frames(2);

    ASSERT_TRUE(Wait([&] { return server.StoredNamed("ta_app_crash").size() == 1; }));
    // Searches for the message within the reason, which leaves room for other text around it.
    EXPECT_NE(server.StoredNamed("ta_app_crash")[0]["properties"]["#app_crashed_reason"].get<std::string>().find("out of cheese"),
              std::string::npos);
    EXPECT_TRUE(server.StoredNamed("ta_app_start").empty()) << "only what was enabled";
}

TEST_F(ThinkingAnalyticsAPITest, PauseAndResumeEndAndStartASession) {
    FenwixTest::IngestStandIn server;
    Start(server.BaseUrl());
    // Combining the two flags with | gives an integer, which has to be cast back to the enum type.
    ThinkingAnalyticsAPI::EnableAutoTrack(static_cast<ThinkingAnalytics::AUTO_TRACK_EVENTS>(ThinkingAnalytics::APP_START |
                                                                                          ThinkingAnalytics::APP_END));
    // Pausing ends the session and resuming opens a new one. With the start from EnableAutoTrack
    // that makes three events, in the order checked below.
    player->SetPaused(true);
    player->SetPaused(false);
    ASSERT_TRUE(Wait([&] { return server.Stored().size() == 3; }));
    std::vector<std::string> names;
    for (auto& e : server.Stored()) names.push_back(e["#event_name"]);
    EXPECT_EQ(names, (std::vector<std::string>{"ta_app_start", "ta_app_end", "ta_app_start"}));
    // Entry 1 is the end event, which carries the length of the session.
    EXPECT_TRUE(server.Stored()[1]["properties"].contains("#duration"));
}

} // namespace

namespace {

// The game's quit waits, bounded, for what it tracked last; a server that does not answer does
// not hold the quit up to the limit.
TEST_F(ThinkingAnalyticsAPITest, QuittingSendsTheLastEventsBeforeTheGameEnds) {
    FenwixTest::IngestStandIn server;
    Start(server.BaseUrl());
    ThinkingAnalyticsAPI::EnableAutoTrack(
        static_cast<ThinkingAnalytics::AUTO_TRACK_EVENTS>(ThinkingAnalytics::APP_START | ThinkingAnalytics::APP_END));
    for (int i = 0; i < 120; ++i) ASSERT_TRUE(ThinkingAnalyticsAPI::Track("last", {{"i", i}}));
    // Only asks for the quit; the sending is done in the frame that follows.
    Engine::Application::Quit(0);
    player.Frames(1);  // the quit runs in this frame
    // No Wait here on purpose: the events must have arrived by the time that one frame returns.
    EXPECT_EQ(server.StoredNamed("last").size(), 120u) << "all sent before the game ended";
    // The quit itself tracks the end event, early enough to go out with the rest.
    EXPECT_EQ(server.StoredNamed("ta_app_end").size(), 1u);
    EXPECT_EQ(ThinkingAnalyticsAPI::GetSendStats().pending, 0u);
}

TEST_F(ThinkingAnalyticsAPITest, QuittingWithTheServerDownKeepsTheEventsForTheNextStart) {
    // The limit is set through a static call and would outlast this test, so it is brought down to
    // two seconds at the end. With ten minutes in force, a quit that sat out the limit would
    // visibly stall the test.
    ThinkingAnalyticsAPI::SetQuitDrainLimit(std::chrono::minutes(10));  // ends on the failed post, not by the limit
    Start("http://127.0.0.1:" + std::to_string(FenwixTest::HttpTestServer::UnusedPort()));
    ASSERT_TRUE(ThinkingAnalyticsAPI::Track("kept"));
    Engine::Application::Quit(0);
    player.Frames(1);
    // The failed post leaves the event in the queue, from where a later start can send it.
    EXPECT_EQ(ThinkingAnalyticsAPI::GetSendStats().pending, 1u);
    ThinkingAnalyticsAPI::SetQuitDrainLimit(std::chrono::seconds(2));
}

} // namespace
