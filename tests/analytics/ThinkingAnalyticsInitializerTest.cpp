// The initializer against real probe servers on 127.0.0.1 (stand-in ingest servers that answer
// the health check after a set delay), in a manual-clock player stepped until it is done.
#include "fenwix/analytics/ThinkingAnalyticsIngestAuthProperties.h"
#include "fenwix/analytics/ThinkingAnalyticsInitializer.h"
#include "fenwix/core/CoroutineRunner.h"
#include "fenwix/engine/Resources.h"
#include "fenwix/platform/analytics/ThinkingAnalyticsAPI.h"

#include "support/ConsoleCapture.h"
#include "support/Files.h"
#include "support/IngestStandIn.h"
#include "support/TestPlayer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using Fenwix::ThinkingAnalyticsInitializer;
using ThinkingAnalytics::ThinkingAnalyticsAPI;
using namespace std::chrono_literals;

class ThinkingAnalyticsInitializerTest : public testing::Test {
protected:
    void SetUp() override {
        // Without this, Instance() in Make could give the component of an earlier test.
        Fenwix::SingletonBehaviour<>::ResetForTests();
        ThinkingAnalyticsAPI::SetRetryDelays(20ms, 100ms);
    }
    void TearDown() override {
        ThinkingAnalyticsAPI::Shutdown();
        // The timeout is static, so the 1 set by the timeout test would otherwise carry over into
        // later tests.
        ThinkingAnalyticsInitializer::SetHealthCheckTimeout(5);
    }

    // The channel template as the boot makes it, with the test's servers and secret.
    Engine::Ref<ThinkingAnalyticsInitializer> Make(std::vector<std::string> servers, std::string secret = {}) {
        // Must come before Instance(): the check below expects the singleton to be the component
        // on this very object.
        auto object = Engine::Resources::Instantiate("ThinkingAnalytics/ThinkingAnalytics");
        EXPECT_TRUE(object);
        auto init = ThinkingAnalyticsInitializer::Instance();
        EXPECT_EQ(&init->gameObject(), object.Get()) << "the template's component is the singleton";
        // Both fields have to be set before Initialize starts, as it probes this list and the
        // secret decides whether events are signed.
        init->ServerList = std::move(servers);
        init->ingestAuthSecret = std::move(secret);
        return init;
    }
    bool Run(const Engine::Ref<ThinkingAnalyticsInitializer>& init) {
        // Only starts the coroutine; the frames stepped by Wait carry it on, and the result says
        // whether it finished in time.
        init->StartCoroutine(init->Initialize(), "initialize");
        return Wait([&] { return init->IsInitialized(); });
    }
    bool Wait(const std::function<bool()>& done) {
        // One frame is stepped per poll, because the player's clock does not move by itself.
        return FenwixTest::WaitUntil(done, [this] { player.Frames(1); });
    }
    std::string ChosenServer(const Engine::Ref<ThinkingAnalyticsInitializer>& init) {
        // The server chosen by Initialize is read back from the first token, so the token list
        // must not be empty.
        return init->GetComponent<ThinkingAnalyticsAPI>()->tokens.front().serverUrl;
    }

    // As a fixture member it is built before SetUp and destroyed after TearDown, so the SDK shuts
    // down while the player still exists.
    Engine::TestPlayer player;
};

TEST_F(ThinkingAnalyticsInitializerTest, TheFastestHealthyServerWinsAndTheConsoleSaysWhich) {
    // The winner is listed last on purpose: taking the first answer would pick the failing server,
    // and taking the first healthy one in list order would pick the slow one.
    FenwixTest::IngestStandIn failing("ok", 0ms, 500), slow("ok", 800ms), fast("ok", 300ms);
    Engine::ConsoleCapture console;
    auto init = Make({failing.BaseUrl(), slow.BaseUrl(), fast.BaseUrl()});
    ASSERT_TRUE(Run(init));

    EXPECT_EQ(ChosenServer(init), fast.BaseUrl());
    EXPECT_EQ(console.Count(Engine::LogType::Log, "think prefferedServer "), 1u);
    EXPECT_TRUE(console.Contains("think prefferedServer " + fast.BaseUrl()));
    EXPECT_EQ(ThinkingAnalyticsAPI::GetDistinctId(""), "test-device") << "identified by the device id";
    // Auto-tracking is on: the first run's install and start reach the chosen server.
    ASSERT_TRUE(Wait([&] { return fast.Stored().size() == 2; }));
    EXPECT_EQ(fast.StoredNamed("ta_app_install").size(), 1u);
    EXPECT_EQ(fast.StoredNamed("ta_app_start").size(), 1u);
    // The slow server is healthy too, but having lost it must receive no events.
    EXPECT_TRUE(slow.Stored().empty());
}

TEST_F(ThinkingAnalyticsInitializerTest, WhenEveryProbeTimesOutTheFirstServerIsUsed) {
    // Low enough for the probes to give up while the servers are still stalling for 10 seconds.
    ThinkingAnalyticsInitializer::SetHealthCheckTimeout(1);
    FenwixTest::IngestStandIn a, b, c;
    // Only the health check path stalls, so the same servers can still take events afterwards.
    for (auto* s : {&a, &b, &c}) s->Server().SetFault("/health-check", FenwixTest::HttpTestServer::Fault::Stall(10s));
    auto init = Make({a.BaseUrl(), b.BaseUrl(), c.BaseUrl()});
    ASSERT_TRUE(Run(init));
    EXPECT_EQ(ChosenServer(init), a.BaseUrl());
    ASSERT_TRUE(ThinkingAnalyticsAPI::Track("after"));
    ASSERT_TRUE(Wait([&] { return !a.StoredNamed("after").empty(); })) << "the SDK started with the first server";
}

TEST_F(ThinkingAnalyticsInitializerTest, ASingleServerIsUsedWhetherOrNotItsProbeSucceeds) {
    for (int status : {200, 500}) {
        SCOPED_TRACE(status);
        // SetUp runs once per test, not once per round, so the second status needs its own clean
        // start: SDK, singleton, then player.
        ThinkingAnalyticsAPI::Shutdown();
        Fenwix::SingletonBehaviour<>::ResetForTests();
        player.Restart();
        FenwixTest::IngestStandIn only("ok", 0ms, status);
        auto init = Make({only.BaseUrl()});
        ASSERT_TRUE(Run(init));
        EXPECT_EQ(ChosenServer(init), only.BaseUrl());
    }
}

TEST_F(ThinkingAnalyticsInitializerTest, AHealthyAnswerIsExactlyOk) {
    struct Case {
        std::string body;
        int status;
        bool healthy;
    };
    // Both conditions count: the right body with status 503 fails, and so does status 200 with a
    // body that differs by case, a space or a newline.
    const std::vector<Case> cases = {
        {"ok", 200, true}, {"OK", 200, false}, {"ok\n", 200, false}, {" ok", 200, false}, {"", 200, false}, {"ok", 503, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("body '" + c.body + "' status " + std::to_string(c.status));
        FenwixTest::IngestStandIn server(c.body, 0ms, c.status);
        // Shared with the callback, so the list outlives this round if the wait fails and the
        // coroutine answers later.
        auto reported = std::make_shared<std::vector<float>>();
        Fenwix::CoroutineRunner::Instance()->StartCoroutine(
            ThinkingAnalyticsInitializer::HealthCheckServer(server.BaseUrl(), [reported](float t) { reported->push_back(t); }));
        ASSERT_TRUE(Wait([&] { return !reported->empty(); }));
        // Two more frames give a wrong second call the chance to show up before the count is
        // checked.
        player.Frames(2);
        ASSERT_EQ(reported->size(), 1u) << "called exactly once";
        // A healthy server reports a time of zero or more and a failed probe reports exactly -1,
        // so the sign alone tells them apart.
        EXPECT_EQ((*reported)[0] >= 0, c.healthy);
        if (!c.healthy) {
            EXPECT_EQ((*reported)[0], -1.0f);
        }
    }
}

TEST_F(ThinkingAnalyticsInitializerTest, AnOkInTheWrongCaseNeverWinsEvenWhenFirst) {
    // The wrong answer comes at once and the right one 200 ms later, so a comparison that ignored
    // case would choose the first.
    FenwixTest::IngestStandIn shouting("OK", 0ms), healthy("ok", 200ms);
    auto init = Make({shouting.BaseUrl(), healthy.BaseUrl()});
    ASSERT_TRUE(Run(init));
    EXPECT_EQ(ChosenServer(init), healthy.BaseUrl());
}

TEST_F(ThinkingAnalyticsInitializerTest, ASecondInitializeFinishesAtOnceAndStartsNothing) {
    FenwixTest::IngestStandIn server;
    Engine::ConsoleCapture console;
    auto init = Make({server.BaseUrl()});
    ASSERT_TRUE(Run(init));
    // The first start's own events must have left the queue before the baselines are read, or late
    // work could look like a second start.
    ASSERT_TRUE(Wait([&] { return ThinkingAnalyticsAPI::GetSendStats().pending == 0; }));
    const int probes = server.Server().RequestCount("/health-check");
    const auto tracked = ThinkingAnalyticsAPI::GetSendStats().tracked;

    auto again = init->StartCoroutine(init->Initialize(), "again");
    // The coroutine returns before its first wait when the initializer is already done, so no
    // frame is needed to end it.
    EXPECT_FALSE(again.IsRunning()) << "ended inside StartCoroutine";
    // Time for a stray probe or event to appear before the counts are compared with the baselines.
    player.Frames(4);
    EXPECT_EQ(server.Server().RequestCount("/health-check"), probes);
    EXPECT_EQ(console.Count(Engine::LogType::Log, "think prefferedServer"), 1u);
    EXPECT_EQ(ThinkingAnalyticsAPI::GetSendStats().tracked, tracked) << "no second start, no second auto-track";
}

// Signs the event's own time and nonce again and compares the result with the signature it
// carries.
bool Signed(const nlohmann::json& e, const std::string& appId, const std::string& secret) {
    const auto& p = e["properties"];
    // Needed before the lookups below: on a const json object, operator[] with a missing key is
    // undefined behaviour.
    if (!p.contains("ta_auth_ts") || !p.contains("ta_auth_nonce") || !p.contains("ta_auth_sig")) return false;
    const std::string text = appId + "." + std::to_string(p["ta_auth_ts"].get<long long>()) + "." + p["ta_auth_nonce"].get<std::string>();
    return p["ta_auth_sig"] == Fenwix::ThinkingAnalyticsIngestAuthProperties::HmacSha256Hex(secret, text);
}

std::string Bytes(const std::filesystem::path& file) {
    // Binary mode keeps the bytes as they are on disk, so a search for the secret compares like
    // with like.
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST_F(ThinkingAnalyticsInitializerTest, WithASecretEveryEventIsSignedAndTheSecretIsNowhere) {
    // The hyphen also ends the hex escape; a hex digit in its place would be read as part of it.
    const std::string secret = "s3cret-\xce\x94-ingest";  // UTF-8, as the template may carry it
    FenwixTest::IngestStandIn server;
    Engine::ConsoleCapture console;
    auto init = Make({server.BaseUrl()}, secret);
    ASSERT_TRUE(Run(init));
    for (const char* step : {"SetupLocalization", "CheckAddressablesUpdate", "HotUpdateDlls"}) {
        ASSERT_TRUE(ThinkingAnalyticsAPI::Track("gt_launch_step", {{"launch_step", step}}, ""));
    }
    // Three launch steps plus the automatic install and start events make 5, so the automatic ones
    // are checked for a signature as well.
    ASSERT_TRUE(Wait([&] { return server.Stored().size() == 5; }));
    const std::string appId = init->GetComponent<ThinkingAnalyticsAPI>()->tokens.front().appid;
    for (const auto& e : server.Stored()) EXPECT_TRUE(Signed(e, appId, secret)) << e.dump();

    // Shut down before the search, so that whatever the SDK logs or stores on its way out is
    // searched too.
    ThinkingAnalyticsAPI::Shutdown();
    for (const auto& entry : console.Entries()) EXPECT_EQ(entry.text.find(secret), std::string::npos) << entry.text;
    for (const auto& body : server.Bodies()) EXPECT_EQ(body.find(secret), std::string::npos);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(player.Folder())) {
        if (entry.is_regular_file()) {
            EXPECT_EQ(Bytes(entry.path()).find(secret), std::string::npos) << entry.path();
        }
    }
}

TEST_F(ThinkingAnalyticsInitializerTest, WithoutASecretNoEventCarriesSignedProperties) {
    FenwixTest::IngestStandIn server;
    auto init = Make({server.BaseUrl()});
    ASSERT_TRUE(Run(init));
    ASSERT_TRUE(ThinkingAnalyticsAPI::Track("gt_launch_step", {{"launch_step", "SetupLocalization"}}));
    // One tracked event plus install and start.
    ASSERT_TRUE(Wait([&] { return server.Stored().size() == 3; }));
    for (const auto& e : server.Stored()) {
        for (const char* key : {"ta_auth_ts", "ta_auth_nonce", "ta_auth_sig"}) EXPECT_FALSE(e["properties"].contains(key));
    }
}

TEST_F(ThinkingAnalyticsInitializerTest, TheChannelTemplatesAreBuiltInAndAGameFolderMayReplaceThem) {
    std::vector<std::string> appIds;
    for (const char* path : {"ThinkingAnalytics/ThinkingAnalytics", "ThinkingAnalytics/TavThinkingAnalytics"}) {
        SCOPED_TRACE(path);
        auto object = Engine::Resources::Instantiate(path);
        ASSERT_TRUE(object);
        auto api = object->GetComponent<ThinkingAnalyticsAPI>();
        ASSERT_TRUE(api);
        ASSERT_EQ(api->tokens.size(), 1u);
        appIds.push_back(api->tokens.front().appid);
        ASSERT_TRUE(object->GetComponent<ThinkingAnalyticsInitializer>());
        EXPECT_FALSE(object->GetComponent<ThinkingAnalyticsInitializer>()->ServerList.empty());
        // Both templates carry the singleton initializer, so the first object is destroyed and a
        // frame stepped before the next is made.
        Engine::Destroy(object.Get());
        player.Frames(1);
    }
    EXPECT_NE(appIds[0], appIds[1]);

    // The file's path is the template's path under "resources/" with ".json" added, which is how
    // it takes the place of the built-in template.
    player.WriteFile("resources/ThinkingAnalytics/ThinkingAnalytics.json", R"({"objects": [{"name": "Mine", "components": [
        {"type": "ThinkingAnalytics.ThinkingAnalyticsAPI", "fields": {"tokens": [{"appid": "own", "serverUrl": ""}]}},
        {"type": "Fenwix.ThinkingAnalyticsInitializer", "fields": {"ServerList": ["http://127.0.0.1:9"]}}]}]})");
    auto own = Engine::Resources::Instantiate("ThinkingAnalytics/ThinkingAnalytics");
    ASSERT_TRUE(own);
    // The app id "own" stands only in the written file, so seeing it proves that the file was
    // used.
    EXPECT_EQ(own->GetComponent<ThinkingAnalyticsAPI>()->tokens.front().appid, "own");
}

} // namespace
