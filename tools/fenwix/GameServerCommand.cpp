// fenwix gameserver serve: the publisher's game server as a team needs it while it develops the
// mini-game build: login codes exchanged for identities and a token, orders signed for the
// platform's payment, and faults on demand (docs/MINIGAME.md). State lives in memory for the
// run; nothing is stored.
#include "Command.h"
#include "ServeLoop.h"


#include <httplib.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

namespace FenwixTool {

namespace {

// Answers two POST routes, login and order, over HTTP until a stop signal arrives. RunServe
// settles the signing secret, binds the port and hands httplib's worker threads one GameServer,
// whose maps and counter are shared under a single mutex. A login stores a fresh token for its
// user; an order must present that token in its Authorization header before it gets a number and a
// signature. Both handlers first ask Faulty whether to misbehave instead. Stopping goes through
// GameServer::Stop, which frees the requests held by the stall fault.
constexpr int kSuccess = 100000;
constexpr int kBadRequest = 100400;
constexpr int kNotLoggedIn = 100401;
constexpr int kCodeUsed = 100403;
constexpr int kRefused = 100500;

struct ServeArgs {
    std::string host = "127.0.0.1";
    int port = 8992;
    std::string fail = "none";
    std::string failOn = "all";
    std::string secret;
    std::string secretFile;
    bool quiet = false;
};

std::string Hex(const unsigned char* bytes, size_t size) {
    static const char* const kDigits = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < size; ++i) {
        out.push_back(kDigits[bytes[i] >> 4]);
        out.push_back(kDigits[bytes[i] & 15]);
    }
    return out;
}

// Returns twice as many characters as bytes, so RandomHex(24) gives 48. A failed generator throws,
// because the buffer would otherwise go out as predictable zeros.
std::string RandomHex(size_t bytes) {
    std::string raw(bytes, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), static_cast<int>(bytes)) != 1) {
        throw std::runtime_error("no random bytes");
    }
    return Hex(reinterpret_cast<const unsigned char*>(raw.data()), bytes);
}

std::string Digest(const std::string& text) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(text.data(), text.size(), md, &size, EVP_sha256(), nullptr);
    return Hex(md, size);
}

std::string HmacHex(const std::string& key, const std::string& text) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(text.data()),
         text.size(), md, &size);
    return Hex(md, size);
}

// --secret, else --secret-file (its first line), else $FENWIX_GAMESERVER_SECRET; with none, a
// random secret of this run (orders are signed, but nobody else can check them).
std::string ResolveSecret(const ServeArgs& args, bool& random) {
    random = false;
    if (!args.secret.empty()) return args.secret;
    if (!args.secretFile.empty()) return ReadSecretFile(args.secretFile);
    if (const char* env = std::getenv("FENWIX_GAMESERVER_SECRET"); env && *env) return env;
    random = true;
    return RandomHex(32);
}

// The signature the platform checks: HMAC-SHA256 over the order's members in name order,
// "name=value" joined by "&", as lowercase hex.
std::string SignOrder(const std::string& secret, const nlohmann::ordered_json& data) {
    std::map<std::string, std::string> members;
    for (const auto& [name, value] : data.items()) {
        if (name == "sign") continue;
        // Strings go in without JSON quotes and numbers as their digits; an empty string still
        // leaves its name. A first order of 600 by u1 with no other text gives
        // "buy_quantity=600&currency_type=CNY&extension=&os=android&third_party_trade_no=TAV1000001u1&zone_id=".
        // Nothing is escaped.
        members[name] = value.is_string() ? value.get<std::string>() : value.dump();
    }
    std::string text;
    for (const auto& [name, value] : members) {
        if (!text.empty()) text.push_back('&');
        text += name + "=" + value;
    }
    return HmacHex(secret, text);
}

class GameServer {
public:
    GameServer(ServeArgs args, std::string secret) : args_(std::move(args)), secret_(std::move(secret)) {}

    void Login(const httplib::Request& req, httplib::Response& res) {
        // Asked before the body is read, so a faulted login doesn't use up its code; the missing
        // fault is applied further down and does.
        if (Faulty("login", res)) return;
        // With exceptions off, malformed JSON comes back as a discarded value, and the type tests
        // below run before any get, which would throw on a mismatch.
        auto body = nlohmann::json::parse(req.body, nullptr, false);
        if (body.is_discarded() || !body.is_object() || !body.contains("code") || !body["code"].is_string() ||
            body["code"].get<std::string>().empty()) {
            Answer(res, kBadRequest, "the login needs a login code");
            return;
        }
        const std::string code = body["code"].get<std::string>();
        // Held to the end, so testing and recording the code are one step: of two simultaneous
        // logins with the same code, one gets kCodeUsed.
        std::lock_guard<std::mutex> lock(mutex_);
        // A login code is good for one exchange, as the platform's are.
        if (!usedCodes_.insert(code).second) {
            Answer(res, kCodeUsed, "login code already used");
            return;
        }
        // Computed from the code alone, so the same code gives the same openid in a later run too.
        const std::string openid = "ks_" + Digest("openid:" + code).substr(0, 24);
        // The size is read before the insertion, so the first user becomes u1 and the second u2;
        // an existing user would keep the id it has.
        auto [user, first] = users_.try_emplace(openid, "u" + std::to_string(users_.size() + 1));
        const std::string tavToken = RandomHex(24);
        tokens_[tavToken] = user->second;
        nlohmann::ordered_json data;
        data["bdOpenid"] = openid;
        data["bdUnionid"] = "ku_" + Digest("unionid:" + openid).substr(0, 24);
        data["cpToken"] = RandomHex(24);
        data["userId"] = user->second;
        data["tavToken"] = tavToken;
        data["firstLogin"] = first;
        if (args_.fail == "missing" && Applies("login")) data.erase("tavToken");
        Answer(res, kSuccess, "success", &data);
    }

    void Order(const httplib::Request& req, httplib::Response& res) {
        if (Faulty("order", res)) return;
        std::string user;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // The header must be the bare token, with no scheme word before it; an absent header
            // reads as empty text and matches no token.
            auto it = tokens_.find(req.get_header_value("Authorization"));
            if (it == tokens_.end()) {
                Answer(res, kNotLoggedIn, "not logged in");
                return;
            }
            user = it->second;
        }
        auto body = nlohmann::json::parse(req.body, nullptr, false);
        // payMoney must be a JSON integer above zero: 600 passes, while 0, 6.5 and "600" are
        // refused.
        if (body.is_discarded() || !body.is_object() || !body.contains("pay_item") || !body["pay_item"].is_string() ||
            !body.contains("payMoney") || !body["payMoney"].is_number_integer() || body["payMoney"].get<long long>() <= 0) {
            Answer(res, kBadRequest, "the order needs \"pay_item\" and a positive \"payMoney\"");
            return;
        }
        auto text = [&body](const char* name) {
            return body.contains(name) && body[name].is_string() ? body[name].get<std::string>() : std::string();
        };
        long long number = 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            number = ++orders_;
        }
        nlohmann::ordered_json data;
        data["extension"] = text("cpParam");
        // The first order of user u1 is TAV1000001u1. The counter alone makes it unique within a
        // run and starts over with the next.
        data["third_party_trade_no"] = "TAV" + std::to_string(1000000 + number) + user;
        data["zone_id"] = text("serverId");
        data["currency_type"] = "CNY";
        data["os"] = "android";
        data["buy_quantity"] = body["payMoney"].get<long long>();
        // Must follow the last member: anything added to data later would be missing from the
        // signature.
        data["sign"] = SignOrder(secret_, data);
        if (args_.fail == "missing" && Applies("order")) data.erase("sign");
        Answer(res, kSuccess, "success", &data);
    }

    // Stalled answers wait for this, so the server can stop.
    void Stop() {
        // Setting the flag under the mutex keeps a stalling request from testing it and then
        // missing the wake-up. It is never reset, so later stalls return at once.
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        wake_.notify_all();
    }

private:
    bool Applies(const char* path) const { return args_.failOn == "all" || args_.failOn == path; }

    // True means the answer is already settled and the handler must return. The missing fault
    // reports false, since the handlers need a complete answer first and then drop one member.
    bool Faulty(const char* path, httplib::Response& res) {
        if (args_.fail == "none" || args_.fail == "missing" || !Applies(path)) return false;
        if (args_.fail == "status") {
            res.status = 500;
            res.set_content(R"({"code":500,"message":"internal error"})", "application/json");
        } else if (args_.fail == "non-json") {
            // What a proxy in the way sends instead of the answer.
            res.set_content("<html><body><h1>502 Bad Gateway</h1></body></html>", "text/html");
        } else if (args_.fail == "refuse") {
            Answer(res, kRefused, "server busy, try again later");
        } else if (args_.fail == "stall") {
            std::unique_lock<std::mutex> lock(mutex_);
            // Waiting releases the mutex, so other logins and orders go on meanwhile; the
            // predicate covers spurious wake-ups and a stop that came first.
            wake_.wait(lock, [this] { return stopping_; });
            res.status = 503;
        }
        return true;
    }

    // Leaves the HTTP status at httplib's default of 200, so clients must read the code to see a
    // refusal; without data the member is left out.
    static void Answer(httplib::Response& res, int code, const std::string& message,
                       const nlohmann::ordered_json* data = nullptr) {
        nlohmann::ordered_json answer;
        answer["code"] = code;
        answer["message"] = message;
        if (data) answer["data"] = *data;
        res.set_content(answer.dump(), "application/json;charset=utf-8");
    }

    ServeArgs args_;
    std::string secret_;
    // Guards stopping_, the set, the maps and orders_; args_ and secret_ aren't written after
    // construction and are read without it.
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::set<std::string> usedCodes_;
    std::map<std::string, std::string> users_;   // openid -> user id
    std::map<std::string, std::string> tokens_;  // token -> user id
    long long orders_ = 0;
};

int RunServe(const ServeArgs& args) {
    bool randomSecret = false;
    const std::string secret = ResolveSecret(args, randomSecret);

    // Comes before the server starts any thread, because new threads inherit the signal mask of
    // their creator.
    const sigset_t stopSignals = BlockStopSignals();

    GameServer game(args, secret);
    httplib::Server server;
    // Stalled answers each hold a worker until the server stops.
    server.new_task_queue = [] { return new httplib::ThreadPool(32); };
    // Each answer closes its connection: an idle kept-alive one would hold a worker, and
    // stopping waits for the workers.
    server.set_post_routing_handler([](const httplib::Request&, httplib::Response& res) {
        res.set_header("Connection", "close");
    });
    server.set_tcp_nodelay(true);
    server.set_payload_max_length(1u << 20);
    ReuseAddressOnly(server);
    server.Post("/sdk-ksgame/user/login", [&game](const httplib::Request& req, httplib::Response& res) { game.Login(req, res); });
    server.Post("/sdk-ksgame/order/android/before-pay",
                [&game](const httplib::Request& req, httplib::Response& res) { game.Order(req, res); });
    // Neither codes nor tokens are shown: the path, the status and the answer's code only.
    std::mutex printing;
    server.set_logger([&args, &printing](const httplib::Request& req, const httplib::Response& res) {
        if (args.quiet) return;
        // A body that isn't JSON, such as the HTML fault's page or an empty one, is logged as
        // code=-.
        auto answer = nlohmann::json::parse(res.body, nullptr, false);
        std::string code = answer.is_object() && answer.contains("code") ? answer["code"].dump() : "-";
        std::lock_guard<std::mutex> lock(printing);
        std::fprintf(stderr, "%s %s %d code=%s\n", req.method == "POST" ? "POST" : "other", 
                     req.matches.size() ? req.path.c_str() : "(unknown path)", res.status, code.c_str());
    });

    // Bound before the address is printed, so with --port 0 the line shows the port really chosen.
    const int port = BindOrThrow(server, args.host, args.port);
    const std::string host = UrlHost(args.host);
    std::printf("Game server at http://%s:%d/\n", host.c_str(), port);
    // Output to a pipe is buffered, so without this a program waiting for the address would not
    // see it.
    std::fflush(stdout);
    std::fprintf(stderr, "fenwix gameserver: faults: %s (on %s); %s\n", args.fail.c_str(), args.failOn.c_str(),
                 randomSecret ? "orders signed with a random secret of this run" : "orders signed with the given secret");
    std::fflush(stderr);

    // Without the callback, stalled workers would keep waiting and the server couldn't finish
    // stopping.
    const int signal = ListenUntilStopSignal(server, stopSignals, [&game] { game.Stop(); });
    std::fprintf(stderr, "Stopped (%s)\n", signal == SIGINT ? "SIGINT" : "SIGTERM");
    return 0;
}

const RegisterCommand registered(72, [](CLI::App& app) -> std::function<int()> {
    // Shared with the returned function, because parsing fills the options only after this lambda
    // has returned.
    auto serve = std::make_shared<ServeArgs>();
    auto* cmd = app.add_subcommand("gameserver", "The mini-game build's game server for development: serve");
    cmd->require_subcommand(1);
    auto* s = cmd->add_subcommand("serve", "Answer logins and orders over HTTP until SIGINT or SIGTERM");
    s->add_option("--host", serve->host, "Address to listen on")->capture_default_str();
    s->add_option("--port", serve->port, "Port to listen on; 0 picks a free one")->capture_default_str()->check(CLI::Range(0, 65535));
    // These words must match the ones Faulty compares: for one it doesn't know, it would return
    // true with no answer written.
    s->add_option("--fail", serve->fail,
                  "Misbehave: status (HTTP 500), non-json (an HTML page), missing (an accepted answer without "
                  "\"tavToken\" or \"sign\"), refuse (code 100500), stall (never answer)")
        ->capture_default_str()->check(CLI::IsMember({"none", "status", "non-json", "missing", "refuse", "stall"}));
    s->add_option("--fail-on", serve->failOn, "Which requests misbehave")
        ->capture_default_str()->check(CLI::IsMember({"all", "login", "order"}));
    auto* secret = s->add_option("--secret", serve->secret, "Order signing secret (visible in the process list: prefer the two below)");
    auto* secretFile = s->add_option("--secret-file", serve->secretFile, "File whose first line is the order signing secret");
    secret->excludes(secretFile);
    s->add_flag("--quiet", serve->quiet, "Do not print a line per request");
    s->footer("Without --secret or --secret-file the secret is read from FENWIX_GAMESERVER_SECRET; with none, a random one is used.");
    return [cmd, s, serve]() -> int {
        (void)cmd;
        (void)s;
        return RunServe(*serve);
    };
});

} // namespace

} // namespace FenwixTool
