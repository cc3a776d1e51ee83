// fenwix analytics send against fenwix ingest serve, both as processes on 127.0.0.1; and the
// durability check: the sending game killed with SIGKILL again and again.
#include "IngestToolSupport.h"

#include "fenwix/analytics/ThinkingAnalyticsIngestAuthProperties.h"

#include "support/Files.h"
#include "support/HttpTestServer.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

namespace {

using IngestToolTest::IngestServer;
using IngestToolTest::Stored;
using UpdateToolTest::ToolProcess;

// Shared by server and sender, and also the text the leak check searches for, so it must be
// distinctive enough not to turn up in a file by chance.
const std::string kSecret = "send-s3cret-91ab";

// Puts one --server before each address, in the caller's order, then the app id and queue, then
// `rest` with the event name and its options. Runs given the same queue path share pending events;
// a new path starts with none.
std::vector<std::string> Send(const std::vector<std::string>& servers, const std::filesystem::path& queue,
                              std::vector<std::string> rest) {
    std::vector<std::string> args = {"analytics", "send"};
    for (const auto& s : servers) {
        args.push_back("--server");
        args.push_back(s);
    }
    args.insert(args.end(), {"--app-id", "game", "--queue", queue.string()});
    args.insert(args.end(), rest.begin(), rest.end());
    return args;
}

TEST(AnalyticsSendTest, TracksOnTheHealthyServerAndExitsZeroWhenAllArrived) {
    TestSupport::ScratchDir dir;
    IngestServer server(dir.path() / "events.db", {"--secret", kSecret});
    // A port nobody listens on, listed first below, so the run passes only if the tool moves on to
    // the second address.
    const std::string dead = "http://127.0.0.1:" + std::to_string(FenwixTest::HttpTestServer::UnusedPort());
    ToolProcess send(Send({dead, server.BaseUrl()}, dir.path() / "game" / "queue.db",
                          {"--secret", kSecret, "level_up", R"({"level": 3})", "--count", "4", "--timeout", "20"}),
                     dir.path() / "send");
    ASSERT_EQ(send.Wait(), 0) << send.Err();
    EXPECT_NE(send.Err().find("think prefferedServer " + server.BaseUrl()), std::string::npos) << send.Err();

    auto levels = Stored(dir.path() / "events.db", "level_up");
    ASSERT_EQ(levels.size(), 4u);
    for (const auto& e : levels) {
        EXPECT_EQ(e["properties"]["level"], 3);
        EXPECT_TRUE(e["properties"].contains("ta_auth_sig"));
    }
    EXPECT_EQ(Stored(dir.path() / "events.db", "ta_app_install").size(), 1u);
    // Stopped before the snapshot so that the server's database and output are no longer being
    // written while they are searched.
    server.Stop();
    // Queue, store, install mark, device id and both processes' terminal output.
    for (const auto& [name, bytes] : TestSupport::Snapshot(dir.path())) {
        // The signature stored with each event may appear in these files, but the key it was made
        // with may not.
        EXPECT_EQ(bytes.find(kSecret), std::string::npos) << name;
    }
}

// The two sides hold different secrets, so sending again could not help: the events must leave the
// queue, and exit status 1 is what tells the caller they were lost.
TEST(AnalyticsSendTest, EventsRefusedAsForgedAreDroppedWithAnErrorAndTheExitIsOne) {
    TestSupport::ScratchDir dir;
    IngestServer server(dir.path() / "events.db", {"--secret", kSecret});
    ToolProcess send(Send({server.BaseUrl()}, dir.path() / "game" / "queue.db",
                          {"--secret", "not-the-secret", "e", "--count", "2", "--timeout", "20"}),
                     dir.path() / "send");
    EXPECT_EQ(send.Wait(), 1);
    EXPECT_NE(send.Err().find("refused event 'e'"), std::string::npos) << send.Err();
    EXPECT_NE(send.Out().find("pending 0"), std::string::npos) << "the refused left the queue: " << send.Out();
    EXPECT_TRUE(Stored(dir.path() / "events.db").empty());
}

TEST(AnalyticsSendTest, WithTheServerDownTheEventsStayQueuedForTheNextRun) {
    TestSupport::ScratchDir dir;
    const int port = FenwixTest::HttpTestServer::UnusedPort();
    const std::string url = "http://127.0.0.1:" + std::to_string(port);
    ToolProcess offline(Send({url}, dir.path() / "game" / "queue.db", {"e", "--count", "3", "--timeout", "1"}),
                        dir.path() / "offline");
    EXPECT_EQ(offline.Wait(), 1);

    // Listens on the port the offline run tried, so the address is the same in both runs and only
    // the server's presence has changed.
    IngestServer server(dir.path() / "events.db", {"--port", std::to_string(port)});
    // A count of 0 tracks nothing new, so the three events found afterwards can only have come
    // from the queue file the offline run left.
    ToolProcess online(Send({server.BaseUrl()}, dir.path() / "game" / "queue.db", {"e", "--count", "0", "--timeout", "20"}),
                       dir.path() / "online");
    EXPECT_EQ(online.Wait(), 0) << online.Err();
    EXPECT_EQ(Stored(dir.path() / "events.db", "e").size(), 3u);
}

// Killed at random moments while it tracks: every event whose Track returned (the tool prints
// "tracked N" only then) is stored exactly once after a last run has emptied the queue.
TEST(AnalyticsSendTest, EveryTrackedEventSurvivesSigkillAndIsStoredExactlyOnce) {
    TestSupport::ScratchDir dir;
    IngestServer server(dir.path() / "events.db", {"--quiet"});
    const auto queue = dir.path() / "game" / "queue.db";
    // The fixed seed repeats the same sequence of delays; the exact instruction a kill lands on
    // still varies with scheduling.
    std::mt19937 random(20261224);
    std::set<std::pair<int, int>> tracked;
    constexpr int kRuns = 32;
    for (int run = 0; run < kRuns; ++run) {
        // All runs share one queue, so each starts on what the killed one before it left behind.
        // The count of 100000 is meant to be far more than a run can finish before its kill.
        ToolProcess game(Send({server.BaseUrl()}, queue,
                              {"e", "{\"run\": " + std::to_string(run) + "}", "--count", "100000", "--print-tracked",
                               "--timeout", "30"}),
                         dir.path() / ("run" + std::to_string(run % 2)));
        // Every fourth run dies at any moment of its start; the others once they are tracking, so
        // a slow machine still kills mid-stream rather than only during start-up.
        if (run % 4 != 0) {
            // The deadline keeps a tool that never tracks anything from hanging the test; the kill
            // and the later size check still follow.
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (game.Out().find("tracked ") == std::string::npos && std::chrono::steady_clock::now() < until) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 150)(random)));
        EXPECT_FALSE(game.Kill()) << "run " << run << " ended before it was killed";
        std::istringstream lines(game.Out());
        for (std::string line; std::getline(lines, line);) {
            // The prefix is 8 characters long, so the length test skips a line cut off right after
            // it, on which std::stoi would throw. In run 3, "tracked 17" gives the key {3, 17}.
            if (line.rfind("tracked ", 0) == 0 && line.size() > 8) tracked.emplace(run, std::stoi(line.substr(8)));
        }
    }
    ToolProcess drain(Send({server.BaseUrl()}, queue, {"e", "--count", "0", "--timeout", "30"}), dir.path() / "drain");
    ASSERT_EQ(drain.Wait(), 0) << drain.Out() << drain.Err();

    std::map<std::pair<int, int>, int> stored;
    for (const auto& e : Stored(dir.path() / "events.db", "e")) {
        ++stored[{e["properties"]["run"].get<int>(), e["properties"]["n"].get<int>()}];
    }
    // Guards against a hollow pass: with nothing tracked, the loop below would check nothing. With
    // 32 runs at least 33 events are needed.
    ASSERT_GT(tracked.size(), static_cast<size_t>(kRuns)) << "the runs got to track something";
    for (const auto& key : tracked) {
        auto found = stored.find(key);
        EXPECT_TRUE(found != stored.end() && found->second == 1) << "run " << key.first << " event " << key.second;
    }
    // Covers events missing from `tracked` too. A kill can fall after an event is queued but
    // before its line is printed, so such an event may be stored, though still not twice.
    for (const auto& [key, count] : stored) {
        EXPECT_EQ(count, 1) << "run " << key.first << " event " << key.second << " stored twice";
    }
}

} // namespace
