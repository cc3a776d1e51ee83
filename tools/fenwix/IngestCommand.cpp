// fenwix ingest serve / ls: the analytics ingest server a team runs while it develops. It keeps
// posted events exactly once in SQLite, checks their signature when it shares the game's
// secret, and shows each arriving event on its terminal; `ls` prints what it stored.
#include "Command.h"
#include "ServeLoop.h"
#include "IngestStore.h"

#include "fenwix/base/Text.h"

#include <httplib.h>

#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

namespace FenwixTool {

namespace {

// The parsed options of serve. The initial values double as the defaults shown in the help,
// because capture_default_str reads them when the options are added.
struct ServeArgs {
    std::string db;
    std::string host = "127.0.0.1";
    int port = 8991;
    std::string secret;
    std::string secretFile;
    std::int64_t maxSkew = 300;
    bool quiet = false;
};

struct LsArgs {
    std::string db;
    std::string event;
};

// Wall-clock time rather than a steady clock, because the result is compared with times that other
// machines put into their signed events.
std::int64_t NowSeconds() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

// --secret, else --secret-file (its first line), else $FENWIX_INGEST_SECRET; empty means none.
std::string ResolveSecret(const ServeArgs& args) {
    if (!args.secret.empty()) return args.secret;
    if (!args.secretFile.empty()) return ReadSecretFile(args.secretFile);
    // A variable that is set but empty gives an empty string, which counts as no secret just like
    // an unset one.
    if (const char* env = std::getenv("FENWIX_INGEST_SECRET")) return env;
    return {};
}

// The secret is resolved and the store opened before the port is bound, so a database that cannot
// be opened ends the command before it listens. The handlers hold references to locals of this
// function, so no request may still be running when it returns.
int RunServe(const ServeArgs& args) {
    IngestPolicy policy;
    policy.secret = ResolveSecret(args);
    policy.maxSkew = args.maxSkew;
    IngestStore store(args.db);

    // Done before the server creates its threads, since a new thread inherits the signal mask of
    // its creator. The returned set is needed again by ListenUntilStopSignal.
    const sigset_t stopSignals = BlockStopSignals();

    httplib::Server server;
    server.set_keep_alive_timeout(5);
    // Answers are small and come after the request: without this, Nagle and the client's
    // delayed acknowledgement hold each one back for tens of milliseconds.
    server.set_tcp_nodelay(true);
    // 64u << 20 is 67108864 bytes, or 64 MiB; httplib refuses a larger body before the /sync
    // handler can parse it.
    server.set_payload_max_length(64u << 20);
    ReuseAddressOnly(server);
    server.Get("/health-check", [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
    // Keeps each printed event one whole line. The store calls show with its own mutex held, so
    // the lock order is store first, then this one.
    std::mutex printing;
    auto show = [&args, &printing](const nlohmann::json& event, const nlohmann::json& answer) {
        if (args.quiet) return;
        nlohmann::json line = {{"status", answer["status"]}};
        if (answer.contains("reason")) line["reason"] = answer["reason"];
        line["event"] = event;
        // The indent of -1 keeps the event on one line. By default dump throws on invalid UTF-8,
        // and since show runs after the commit, that would answer 500 for a batch that is already
        // stored.
        std::string text = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
        std::lock_guard<std::mutex> lock(printing);
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
    };
    server.Post("/sync", [&](const httplib::Request& req, httplib::Response& res) {
        // With exceptions off, a malformed body yields a discarded value, which is turned into the
        // same invalid_argument, and so the same 400, as JSON of the wrong shape.
        auto batch = nlohmann::json::parse(req.body, nullptr, false);
        nlohmann::json answer;
        try {
            if (batch.is_discarded()) throw std::invalid_argument("the body is not JSON");
            // Code 0 speaks for the batch only: events refused as forged or invalid still come
            // back with HTTP 200, each with its own status in results.
            answer = {{"code", 0}, {"results", store.Ingest(batch, policy, NowSeconds(), show)}};
        } catch (const std::invalid_argument& e) {
            res.status = 400;
            res.set_content(nlohmann::json({{"code", 1}, {"error", e.what()}}).dump(), "application/json");
            return;
        } catch (const std::exception& e) {
            // The details stay on stderr and the client gets a fixed text. A failure inside the
            // store's transaction has been rolled back by now, so none of the batch was kept.
            std::fprintf(stderr, "fenwix ingest: %s\n", e.what());
            res.status = 500;
            res.set_content(nlohmann::json({{"code", 2}, {"error", "the store failed"}}).dump(), "application/json");
            return;
        }
        res.set_content(answer.dump(), "application/json");
    });

    // The port actually bound is printed below, which matters with --port 0, where args.port would
    // only say 0.
    const int port = BindOrThrow(server, args.host, args.port);
    const std::string host = UrlHost(args.host);
    // Goes to stderr so that stdout carries nothing but event lines and can be piped.
    std::fprintf(stderr, "fenwix ingest: listening on http://%s:%d (%s)\n", host.c_str(), port,
                 policy.secret.empty() ? "events are not checked for a signature" : "signed events only");
    std::fflush(stderr);

    ListenUntilStopSignal(server, stopSignals);
    return 0;
}

int RunLs(const LsArgs& args) {
    std::error_code ec;
    // IngestStore creates a missing file, so without this check a mistyped path would leave a new
    // empty database behind and print nothing.
    if (!std::filesystem::is_regular_file(args.db, ec)) {
        throw std::runtime_error("no ingest store at " + args.db);
    }
    IngestStore store(args.db);
    std::optional<std::string> event;
    if (!args.event.empty()) event = args.event;
    store.ForEach(event, [](const std::string& json) { std::printf("%s\n", json.c_str()); });
    return 0;
}

const RegisterCommand registered(70, [](CLI::App& app) -> std::function<int()> {
    // CLI11 keeps references to the bound fields and fills them while parsing, after this lambda
    // has returned, so the structs live on the heap and the returned action shares their
    // ownership.
    auto serve = std::make_shared<ServeArgs>();
    auto ls = std::make_shared<LsArgs>();
    auto* cmd = app.add_subcommand("ingest", "The analytics ingest server for development: serve, ls");
    cmd->require_subcommand(1);
    auto* s = cmd->add_subcommand("serve", "Take analytics events over HTTP until SIGINT or SIGTERM (POST /sync, GET /health-check)");
    s->add_option("--db", serve->db, "SQLite file the events are stored in")->required();
    s->add_option("--host", serve->host, "Address to listen on")->capture_default_str();
    s->add_option("--port", serve->port, "Port to listen on; 0 picks a free one")->capture_default_str()->check(CLI::Range(0, 65535));
    auto* secret = s->add_option("--secret", serve->secret, "Signing secret shared with the game (visible in the process list: prefer the two below)");
    auto* secretFile = s->add_option("--secret-file", serve->secretFile, "File whose first line is the signing secret");
    // Giving both is a parse error, so ResolveSecret never has to pick one of them silently.
    secret->excludes(secretFile);
    s->add_option("--max-skew", serve->maxSkew, "Seconds a signed event's time may differ from ours; nonces are kept as long")
        ->capture_default_str()->check(CLI::Range(1, 86400));
    s->add_flag("--quiet", serve->quiet, "Do not print arriving events");
    s->footer("Without --secret or --secret-file the secret is read from FENWIX_INGEST_SECRET; with none, events are taken unsigned.");
    auto* l = cmd->add_subcommand("ls", "Print the stored events as JSON lines, oldest first");
    l->add_option("--db", ls->db, "SQLite file of the ingest server")->required();
    l->add_option("--event", ls->event, "Only events of this name");
    return [cmd, s, serve, ls]() -> int {
        // Exactly one subcommand is required above, so if serve was not parsed, ls was.
        if (s->parsed()) return RunServe(*serve);
        return RunLs(*ls);
        (void)cmd;
    };
});

} // namespace

} // namespace FenwixTool
