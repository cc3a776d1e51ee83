// fenwix ingest serve and ls, driven over HTTP on 127.0.0.1 as the game's client would.
#include "IngestToolSupport.h"

#include "fenwix/analytics/ThinkingAnalyticsIngestAuthProperties.h"

#include "support/Files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

namespace {

using IngestToolTest::IngestServer;
using IngestToolTest::Stored;
using json = nlohmann::json;

// Starts real servers on scratch databases, sends them batches built by Event, Signed and Batch,
// and compares the status strings with what ls reads back afterwards. Signed and the server must
// use this same key for an event to pass; tests that give the server no key send unsigned events.
// The value is distinctive enough to be searched for in the files left behind.
const std::string kSecret = "ingest-s3cret-7f1c";

long long Now() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Without properties the event is unsigned. Its "#app_id" has to stay "app", the id that Signed
// puts into the signed text.
json Event(const std::string& uuid, const std::string& name = "e", json properties = json::object()) {
    return {{"#uuid", uuid}, {"#type", "track"}, {"#event_name", name}, {"#distinct_id", "d"}, {"#app_id", "app"},
            {"properties", properties}};
}

// Properties signed for app "app" at `ts` with `nonce`, keyed with `secret`.
json Signed(long long ts, const std::string& nonce, const std::string& secret = kSecret) {
    // The time is sent as a number but signed as decimal text: ts 1700000000 and nonce "ab" sign
    // "app.1700000000.ab".
    return {{"ta_auth_ts", ts}, {"ta_auth_nonce", nonce},
            {"ta_auth_sig", Fenwix::ThinkingAnalyticsIngestAuthProperties::HmacSha256Hex(
                                secret, "app." + std::to_string(ts) + "." + nonce)}};
}

json Batch(std::vector<json> events) {
    return {{"#app_id", "app"}, {"data", events}};
}

TEST(IngestToolTest, TheHealthCheckAnswersExactlyOk) {
    TestSupport::ScratchDir dir;
    IngestServer server(dir.path() / "events.db");
    httplib::Client client("127.0.0.1", server.Port());
    auto res = client.Get("/health-check");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, "ok");
}

TEST(IngestToolTest, EachEventIsStoredOnceAndADuplicateIsAcknowledged) {
    TestSupport::ScratchDir dir;
    IngestServer server(dir.path() / "events.db");
    // The second u1 is in the same batch, so duplicates must be caught within a batch; the next
    // post repeats u2 to check across batches.
    EXPECT_EQ(server.Post(Batch({Event("u1", "start"), Event("u2", "level"), Event("u1", "start")})),
              (std::vector<std::string>{"stored", "stored", "duplicate"}));
    EXPECT_EQ(server.Post(Batch({Event("u2", "level"), Event("u3", "level")})),
              (std::vector<std::string>{"duplicate", "stored"}));

    auto all = Stored(dir.path() / "events.db");
    // Five events were sent, but u1 and u2 came twice, which leaves u1, u2 and u3.
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0]["#uuid"], "u1");
    EXPECT_EQ(Stored(dir.path() / "events.db", "level").size(), 2u);
    // Each arriving event is shown on the server's terminal, refused or not.
    EXPECT_NE(server.Out().find("\"status\":\"duplicate\""), std::string::npos);
    // The server is still running here, so its output must be flushed by the time the reply has
    // arrived.
    EXPECT_NE(server.Out().find("\"#uuid\":\"u3\""), std::string::npos);
}

TEST(IngestToolTest, ABodyThatIsNoBatchIsRefusedAsAWhole) {
    TestSupport::ScratchDir dir;
    IngestServer server(dir.path() / "events.db");
    httplib::Client client("127.0.0.1", server.Port());
    // One body for each level: no JSON, JSON that is no object, and an object whose data is no
    // array.
    for (const char* body : {"not json", "[]", "{\"data\": 3}"}) {
        auto res = client.Post("/sync", body, "application/json");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 400) << body;
    }
    // A bad event inside a proper batch is different: the request gets 200 and the refusal stands
    // in that event's own result.
    EXPECT_EQ(server.Post(Batch({json{{"#event_name", "no id"}}})), (std::vector<std::string>{"invalid:an event needs \"#uuid\" and \"#event_name\""}));
    EXPECT_TRUE(Stored(dir.path() / "events.db").empty());
}

TEST(IngestToolTest, ForgedStaleAndReplayedEventsAreRefusedAndNothingOfThemIsStored) {
    TestSupport::ScratchDir dir;
    // The newline is not part of the key, so the server has to drop it for signatures made with
    // kSecret to match.
    TestSupport::WriteFile(dir.path() / "secret", kSecret + "\n");
    IngestServer server(dir.path() / "events.db", {"--secret-file", (dir.path() / "secret").string(), "--max-skew", "60"});
    // Taken once for all cases, so the posts must finish within the 60 seconds of skew; the 600
    // used below is far outside it either way.
    const long long now = Now();
    const std::string nonce = "0123456789abcdef0123456789abcdef";
    json wrongKey = Signed(now, "11111111111111111111111111111111", "guessed");
    json tampered = Signed(now, "22222222222222222222222222222222");
    // One second stays within the skew, so the refusal can come from the signature alone.
    tampered["ta_auth_ts"] = now + 1;

    struct Case {
        const char* what;
        json event;
        const char* answer;
    };
    // The order matters: "good" must be stored first, because the second case needs its id taken
    // and the last one needs its nonce used.
    const std::vector<Case> cases = {
        {"signed now", Event("good", "e", Signed(now, nonce)), "stored"},
        {"its id again, badly signed: the id is looked at first", Event("good", "e", wrongKey), "duplicate"},
        {"another key", Event("k", "e", wrongKey), "forged:signature"},
        {"time changed after signing", Event("t", "e", tampered), "forged:signature"},
        {"unsigned", Event("u", "e"), "forged:unsigned"},
        {"too old", Event("old", "e", Signed(now - 600, "33333333333333333333333333333333")), "forged:stale"},
        {"from the future", Event("new", "e", Signed(now + 600, "44444444444444444444444444444444")), "forged:stale"},
        {"the nonce again under a new id", Event("replay", "e", Signed(now, nonce)), "forged:replayed"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(server.Post(Batch({c.event})), (std::vector<std::string>{c.answer})) << c.what;
    }
    auto stored = Stored(dir.path() / "events.db");
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0]["#uuid"], "good");
    // A refused event may come again with a fresh signature under its id.
    EXPECT_EQ(server.Post(Batch({Event("old", "e", Signed(now, "55555555555555555555555555555555"))})),
              (std::vector<std::string>{"stored"}));
}

TEST(IngestToolTest, TheSecretComesFromTheEnvironmentAndAppearsNowhere) {
    TestSupport::ScratchDir dir;
    // The child inherits the environment when it starts, so the variable is set before the server
    // is built and removed right after, out of reach of the later ls run.
    ASSERT_EQ(setenv("FENWIX_INGEST_SECRET", kSecret.c_str(), 1), 0);
    IngestServer server(dir.path() / "events.db");
    unsetenv("FENWIX_INGEST_SECRET");
    EXPECT_EQ(server.Post(Batch({Event("a", "e", Signed(Now(), "66666666666666666666666666666666"))})),
              (std::vector<std::string>{"stored"}));
    // Shows that the key is really in force; a server that checks nothing would also have stored
    // the first event.
    EXPECT_EQ(server.Post(Batch({Event("b", "e", Signed(Now(), "77777777777777777777777777777777", "other"))})),
              (std::vector<std::string>{"forged:signature"}));
    // The result is dropped: the run is there so that whatever ls leaves beside the database is
    // searched too.
    Stored(dir.path() / "events.db");
    // Stopped first, so that the files no longer change while they are read.
    server.Stop();
    for (const auto& [name, bytes] : TestSupport::Snapshot(dir.path())) {
        EXPECT_EQ(bytes.find(kSecret), std::string::npos) << name;
    }
}

} // namespace
