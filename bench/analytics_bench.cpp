// Analytics costs next to their floors, in one run:
// - Track per event (durable: committed before it returns) next to a bare SQLite insert of the
//   same row in WAL mode with the same synchronous setting, for FULL and NORMAL;
// - the ingest server's throughput for batches of 100 events over HTTP (`fenwix ingest serve`,
//   signed events checked) next to bare SQLite inserts of the same batches, one transaction each;
// - GetDynamicSuperProperties per call next to one bare OpenSSL HMAC-SHA256 of the same text.
// Ratios (ours / floor, of the medians of five repetitions) are printed at the end.
#include <benchmark/benchmark.h>

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <openssl/hmac.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "fenwix/analytics/ThinkingAnalyticsIngestAuthProperties.h"
#include "fenwix/engine/GameObject.h"
#include "fenwix/platform/analytics/ThinkingAnalyticsAPI.h"

#include "support/TestPlayer.h"

#include "BenchReport.h"

extern char** environ;

namespace fs = std::filesystem;
using ThinkingAnalytics::ThinkingAnalyticsAPI;

namespace {

// The same secret signs the events in Batch, is handed to the server as --secret and keys
// BM_BareHmac, so the server can check what Batch signs and both HMAC figures use one key.
const std::string kSecret = "bench-secret";
// ordered_json keeps insertion order, so dump() gives
// {"launch_step":"SetupLocalization","level":12,"coins":3400}. A plain nlohmann::json would sort
// the keys.
const nlohmann::ordered_json kProperties = {{"launch_step", "SetupLocalization"}, {"level", 12}, {"coins", 3400}};

// The path is worked out once and holds the process id, so two runs at the same time do not share
// files. The folder is created again on each call if it is gone.
fs::path BenchDir() {
    static const fs::path dir = fs::temp_directory_path() / ("fenwix-analytics-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    return dir;
}

// The argument picks the sync mode: 1 is Full, 0 is Normal. The library calls this function
// several times, to settle the iteration count and for the repetitions, so all setup has to work
// when repeated.
void BM_Track(benchmark::State& state) {
    const auto sync = state.range(0) ? ThinkingAnalytics::QueueSync::Full : ThinkingAnalytics::QueueSync::Normal;
    Engine::PlayerConfig config;
    config.persistentDataPath = BenchDir() / ("track-" + std::to_string(state.range(0)));
    // The folder is per argument, not per run, so what the previous run stored there has to go
    // before the player starts.
    fs::remove_all(config.persistentDataPath);
    Engine::TestPlayer player(config);
    ThinkingAnalyticsAPI::SetQueueSync(sync);
    // Nobody listens there and the sender waits a minute between tries: only Track is measured.
    ThinkingAnalyticsAPI::SetRetryDelays(std::chrono::seconds(60), std::chrono::seconds(60));
    auto api = Engine::GameObject::Create("ThinkingAnalytics")->AddComponent<ThinkingAnalyticsAPI>();
    ThinkingAnalytics::Token token;
    token.appid = "bench";
    token.serverUrl = "http://127.0.0.1:9";
    api->tokens = {token};
    api->Initialize();
    for (auto _ : state) {
        benchmark::DoNotOptimize(ThinkingAnalyticsAPI::Track("gt_launch_step", kProperties));
    }
    state.SetItemsProcessed(state.iterations());
    // Shutdown comes after the timed loop and before player is destroyed at the end of the
    // function.
    ThinkingAnalyticsAPI::Shutdown();
}
// Real time is used because a commit spends much of its time waiting for the disk, which CPU time
// leaves out. The repetitions are what produce the "median" aggregate that RatioReporter keeps.
BENCHMARK(BM_Track)->UseRealTime()->ArgName("full")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// Opens an empty database in WAL mode. In that mode FULL syncs the log at each commit, while
// NORMAL leaves syncing to the checkpoints. The synchronous setting belongs to the connection, so
// it is set on each open. The caller closes the handle.
sqlite3* OpenBare(const fs::path& file, bool full) {
    fs::remove(file);
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    sqlite3_exec(db, full ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
    return db;
}

// The queue's row, inserted with a prepared statement and nothing else.
void BM_BareInsert(benchmark::State& state) {
    // OpenBare removes the old file, so CREATE TABLE finds no table from an earlier run and the
    // uuids may start from 0 again.
    sqlite3* db = OpenBare(BenchDir() / ("bare-" + std::to_string(state.range(0)) + ".db"), state.range(0) != 0);
    sqlite3_exec(db,
                 "CREATE TABLE events (seq INTEGER PRIMARY KEY AUTOINCREMENT, uuid TEXT NOT NULL UNIQUE, event TEXT NOT NULL,"
                 "type TEXT NOT NULL, distinct_id TEXT NOT NULL, time_ms INTEGER NOT NULL, properties TEXT NOT NULL,"
                 "attempts INTEGER NOT NULL DEFAULT 0, next_ms INTEGER NOT NULL DEFAULT 0)",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO events (uuid, event, type, distinct_id, time_ms, properties) VALUES (?,?,?,?,?,?)", -1,
                       &insert, nullptr);
    const std::string props = kProperties.dump();
    long long n = 0;
    for (auto _ : state) {
        char uuid[64];
        // The counter fills the last 12 digits, so each row passes the UNIQUE check: n = 7 gives
        // 00000000-0000-4000-8000-000000000007.
        std::snprintf(uuid, sizeof uuid, "00000000-0000-4000-8000-%012lld", n++);
        // A statement that has been stepped must be reset before it takes new bindings. On the
        // first pass this does nothing.
        sqlite3_reset(insert);
        // uuid is a buffer local to this pass, so SQLite takes its own copy (TRANSIENT). The
        // literals and props outlive the loop and are bound without a copy (STATIC).
        sqlite3_bind_text(insert, 1, uuid, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, "gt_launch_step", -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 3, "track", -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 4, "device", -1, SQLITE_STATIC);
        sqlite3_bind_int64(insert, 5, n);
        sqlite3_bind_text(insert, 6, props.data(), static_cast<int>(props.size()), SQLITE_STATIC);
        // No transaction is open, so each step commits by itself, which is the cost set against
        // one Track call.
        benchmark::DoNotOptimize(sqlite3_step(insert));
    }
    state.SetItemsProcessed(state.iterations());
    sqlite3_finalize(insert);
    sqlite3_close(db);
}
BENCHMARK(BM_BareInsert)->UseRealTime()->ArgName("full")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// 100 signed events as the client sends them.
nlohmann::json Batch(long long& counter) {
    // The signer is made once per batch, but it is asked for new properties for each of the 100
    // events.
    Fenwix::ThinkingAnalyticsIngestAuthProperties auth("bench", kSecret);
    nlohmann::json data = nlohmann::json::array();
    for (int i = 0; i < 100; ++i) {
        // Parentheses matter here: with braces nlohmann::json may build an array holding the
        // object instead of converting it.
        nlohmann::json props(kProperties);
        // Kept in a variable because items() only refers to the object. A temporary in the range
        // expression would be gone before the loop body runs.
        const auto signedProperties = auth.GetDynamicSuperProperties();
        for (const auto& [k, v] : signedProperties.items()) props[k] = v;
        // The caller's counter moves on by 100 per batch, so uuids do not repeat within a run: the
        // first batch holds event-0 to event-99, the second event-100 to event-199.
        data.push_back({{"#uuid", "event-" + std::to_string(counter++)}, {"#type", "track"}, {"#event_name", "gt_launch_step"},
                        {"#distinct_id", "device"}, {"#app_id", "bench"}, {"#time", "2026-12-24 12:00:00.000"},
                        {"#zone_offset", 0}, {"properties", props}});
    }
    return {{"#app_id", "bench"}, {"data", data}};
}

#ifdef FENWIX_TOOL
// The tool's server as a process on a free port.
struct IngestProcess {
    IngestProcess() {
        const fs::path db = BenchDir() / "ingest.db";
        fs::remove(db);
        err = (BenchDir() / "ingest.err").string();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The server's stderr goes to a file that the loop below polls for the address. O_TRUNC
        // drops the text of an earlier server, whose port would otherwise be matched again.
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        // Port 0 lets the system pick a free port, which is why the real number has to be read
        // back from the output.
        std::vector<std::string> args = {FENWIX_TOOL, "ingest", "serve", "--db", db.string(), "--port", "0", "--secret", kSecret, "--quiet"};
        std::vector<char*> argv;
        // argv points into the strings of args, so args must stay alive and unchanged until
        // posix_spawn has returned. The list ends with a null pointer.
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn(&pid, FENWIX_TOOL, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        std::smatch m;
        // Up to 2000 tries with 5 ms between them, so about 10 seconds before giving up. The file
        // is read from the start each time, since the address may appear at any moment.
        for (int i = 0; i < 2000 && port == 0; ++i) {
            std::ifstream in(err);
            std::stringstream s;
            s << in.rdbuf();
            std::string text = s.str();
            if (std::regex_search(text, m, std::regex("127\\.0\\.0\\.1:([0-9]+)"))) port = std::stoi(m[1].str());
            else std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    ~IngestProcess() {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
    pid_t pid = -1;
    // Stays 0 until an address is found; BM_IngestBatchOf100 takes 0 as a failed start.
    int port = 0;
    std::string err;
};

// Each run starts its own server on a new database, so the uuids can begin at event-0 again. Only
// the post and its answer are timed.
void BM_IngestBatchOf100(benchmark::State& state) {
    IngestProcess server;
    if (!server.port) {
        state.SkipWithError("the ingest server did not start");
        return;
    }
    httplib::Client client("127.0.0.1", server.port);
    // One connection serves all posts; otherwise each batch would also pay for a TCP connect.
    client.set_keep_alive(true);
    // Without this, Nagle's algorithm could hold back small segments and add waiting time to the
    // figure.
    client.set_tcp_nodelay(true);
    long long counter = 0;
    for (auto _ : state) {
        // Building, signing and dumping the batch is the client's work and stays off the clock.
        state.PauseTiming();
        const std::string body = Batch(counter).dump();
        state.ResumeTiming();
        auto res = client.Post("/sync", body, "application/json");
        if (!res || res->status != 200) {
            state.SkipWithError("a post failed");
            // SkipWithError only marks the run as failed; the loop has to be left by hand.
            break;
        }
    }
    // Items are events, so items per second is events per second. The ratio in main uses the time
    // per iteration, which is per batch.
    state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_IngestBatchOf100)->UseRealTime()->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
#endif

// The server's rows for the same batches, one transaction per batch, FULL as the server has it.
void BM_BareInsertBatchOf100(benchmark::State& state) {
    sqlite3* db = OpenBare(BenchDir() / "bare-batch.db", true);
    sqlite3_exec(db,
                 "CREATE TABLE events (seq INTEGER PRIMARY KEY AUTOINCREMENT, uuid TEXT NOT NULL UNIQUE, app_id TEXT NOT NULL,"
                 " event TEXT NOT NULL, received_ms INTEGER NOT NULL, body TEXT NOT NULL)",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO events (uuid, app_id, event, received_ms, body) VALUES (?,?,?,?,?)", -1, &insert, nullptr);
    long long counter = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const nlohmann::json batch = Batch(counter);
        // The texts are made before the clock starts, and rows outlives the inserts, so they can
        // be bound without a copy.
        std::vector<std::pair<std::string, std::string>> rows;
        for (const auto& e : batch["data"]) rows.emplace_back(e["#uuid"].get<std::string>(), e.dump());
        state.ResumeTiming();
        // One transaction makes the 100 rows share one commit; without it each insert would commit
        // on its own.
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        for (const auto& [uuid, body] : rows) {
            sqlite3_reset(insert);
            sqlite3_bind_text(insert, 1, uuid.data(), static_cast<int>(uuid.size()), SQLITE_STATIC);
            sqlite3_bind_text(insert, 2, "bench", -1, SQLITE_STATIC);
            sqlite3_bind_text(insert, 3, "gt_launch_step", -1, SQLITE_STATIC);
            // Batch has already advanced the counter, so all rows of the first batch carry 100.
            sqlite3_bind_int64(insert, 4, counter);
            sqlite3_bind_text(insert, 5, body.data(), static_cast<int>(body.size()), SQLITE_STATIC);
            sqlite3_step(insert);
        }
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    state.SetItemsProcessed(state.iterations() * 100);
    sqlite3_finalize(insert);
    sqlite3_close(db);
}
BENCHMARK(BM_BareInsertBatchOf100)->UseRealTime()->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_GetDynamicSuperProperties(benchmark::State& state) {
    // Built outside the loop, so only the call itself is timed.
    Fenwix::ThinkingAnalyticsIngestAuthProperties auth("bench", kSecret);
    for (auto _ : state) {
        benchmark::DoNotOptimize(auth.GetDynamicSuperProperties());
    }
}
BENCHMARK(BM_GetDynamicSuperProperties)->Repetitions(5)->ReportAggregatesOnly(true);

// One HMAC-SHA256 of a signed text of the same length, through OpenSSL's one-shot call.
void BM_BareHmac(benchmark::State& state) {
    // 5 + 1 + 10 + 1 + 32 = 49 bytes. The cost of an HMAC grows with its text, so the length has
    // to follow that of the signed text.
    const std::string text = "bench.1798113600.0123456789abcdef0123456789abcdef";
    // EVP_MAX_MD_SIZE has room for any OpenSSL digest; SHA-256 fills 32 bytes, and size receives
    // that count.
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(HMAC(EVP_sha256(), kSecret.data(), static_cast<int>(kSecret.size()),
                                      reinterpret_cast<const unsigned char*>(text.data()), text.size(), out, &size));
    }
}
BENCHMARK(BM_BareHmac)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    BenchReport::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Names are the function plus its arguments; the "/real_time" suffix of the console is not
    // part of them. Medians are kept in each benchmark's own unit, so the two sides of a ratio
    // must be registered with the same Unit.
    BenchReport::PrintRatio(reporter, "BM_Track/full:1", "BM_BareInsert/full:1");
    BenchReport::PrintRatio(reporter, "BM_Track/full:0", "BM_BareInsert/full:0");
    // Without FENWIX_TOOL the ingest benchmark is not compiled, so it has no median and this line
    // prints nothing.
    BenchReport::PrintRatio(reporter, "BM_IngestBatchOf100", "BM_BareInsertBatchOf100");
    BenchReport::PrintRatio(reporter, "BM_GetDynamicSuperProperties", "BM_BareHmac");
    std::error_code ec;
    // With an error_code, a failed removal does not throw, and the result is ignored.
    fs::remove_all(BenchDir(), ec);
    benchmark::Shutdown();
    return 0;
}
