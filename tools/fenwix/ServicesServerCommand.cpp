// fenwix servicesserver serve: a stand-in of the game-service backend for development and tests.
// It checks every request as the backend does (game id, signature, time, nonce, login token),
// answers with the same codes and with "data" encrypted the same way, keeps logins, archives,
// orders and scores in memory, and can be told to misbehave (--fault) so a client's error paths
// can be tried. Each request is shown on stdout as one JSON line, the login token hidden.
#include "Command.h"
#include "ServeLoop.h"

#include "fenwix/base/File.h"
#include "fenwix/mobile/ServicesCrypto.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

namespace FenwixTool {

namespace {

using Json = nlohmann::ordered_json;
namespace Crypto = Fenwix::ServicesCrypto;

// ResolveKey's lookup, its error message and the command's help footer share this name, so they
// can't drift apart.
constexpr const char* kKeyVariable = "FENWIX_SERVICES_GAME_KEY";

struct ServeArgs {
    std::string host = "127.0.0.1";
    int port = 8994;
    std::string gameId = "fenwix-game";
    std::string gameKey;
    std::string gameKeyFile;
    std::string ivHex = Crypto::kDefaultIvHex;
    std::string fault = "none";
    // 0 leaves the answers' own codes alone; another value replaces only a 200, in Handle.
    int code = 0;
    // 2 is the one status that Resumepurchase lists and Consume moves on to 3. With another value
    // a new order is never listed there, and a consume leaves its status unchanged.
    int orderStatus = 2;
    // Also sets how long nonces are remembered: FreshNonce keeps them for twice this time.
    std::int64_t maxSkew = 300;
    bool quiet = false;
};

// --game-key, else --game-key-file (its first line), else the environment.
std::string ResolveKey(const ServeArgs& args) {
    // An empty value counts as not given, so the search goes on to the file and then to the
    // environment.
    if (!args.gameKey.empty()) return args.gameKey;
    if (!args.gameKeyFile.empty()) {
        std::string why;
        auto text = Base::ReadWholeText(args.gameKeyFile, &why);
        if (!text) throw std::runtime_error("cannot read the game key file: " + why);
        // Cuts at the first CR or LF, so "k1\r\nnote" gives "k1" and a Windows line end never
        // becomes part of the key. Without a line break find_first_of returns npos and the whole
        // text is the key.
        std::string key = text->substr(0, text->find_first_of("\r\n"));
        if (key.empty()) throw std::runtime_error("the game key file is empty");
        return key;
    }
    if (const char* env = std::getenv(kKeyVariable); env && *env) return env;
    throw std::runtime_error(std::string("a game key is needed: --game-key, --game-key-file or ") + kKeyVariable);
}

// Wall-clock time, because it is compared with the Unix timestamps clients send; a steady clock
// has no relation to those.
std::int64_t NowSeconds() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

// What the backend keeps, all behind one lock.
struct Backend {
    // One per markid, created by its first login. The token is replaced at each login, while
    // userid and archive stay.
    struct User {
        std::string userid;
        std::string token;
        std::string archive;
        std::int32_t archiveVersion = 0;
    };
    struct Order {
        std::string userid;
        std::string goodsid;
        int status = 2;
    };
    // Nothing in this struct takes the lock itself: Service::Answer takes it before its first use
    // of the backend and holds it until the answer is built. A new caller must do the same.
    std::mutex mutex;
    // Owns the users. A std::map doesn't move its elements on insertion, so the pointer UserOf
    // returns stays valid while other users are added.
    std::map<std::string, User> usersByMark;
    // Reverse index from userid to markid, filled in the same login that first gives a user its
    // id. UserOf relies on each entry here having its user in usersByMark.
    std::map<std::string, std::string> markByUser;
    std::map<std::string, Order> orders;
    std::map<std::string, std::map<std::string, int>> scores;  // ranking -> user -> best
    std::set<std::string> nonces;
    // Holds the same nonces as the set, in the order they were recorded: the set answers "seen
    // before?", this queue finds the ones to forget. An entry must enter and leave both together.
    std::deque<std::pair<std::int64_t, std::string>> nonceAges;
    std::mt19937_64 random{std::random_device{}()};
    int nextUser = 10001;
    int nextOrder = 1;

    std::string Hex(int digits) {
        static constexpr char hex[] = "0123456789abcdef";
        std::string out;
        // Keeps the low four bits of each draw, a value from 0 to 15, so one draw gives one digit.
        for (int i = 0; i < digits; ++i) out += hex[random() & 15];
        return out;
    }
    std::string NewToken() { return Hex(8) + "-" + Hex(4) + "-" + Hex(4) + "-" + Hex(4) + "-" + Hex(12); }

    // A nonce counts once within the time window; older ones are forgotten with it.
    bool FreshNonce(const std::string& nonce, std::int64_t now, std::int64_t window) {
        // Twice the window, because a timestamp may lie ahead of our clock. With a window of 300,
        // a request stamped 1300 that arrives at 1000 passes the time check until 1600; its nonce
        // is dropped only from 1601 on, when the timestamp is refused anyway. Keeping it for one
        // window would let the request be repeated between 1301 and 1600.
        while (!nonceAges.empty() && nonceAges.front().first < now - 2 * window) {
            nonces.erase(nonceAges.front().second);
            nonceAges.pop_front();
        }
        // A repeated nonce returns before the queue is touched, so it keeps its first age and has
        // a single queue entry.
        if (!nonces.insert(nonce).second) return false;
        nonceAges.emplace_back(now, nonce);
        return true;
    }

    // Finds the user by id through the reverse index; null when no login has given out that id.
    // The token is not looked at here: Answer compares it.
    User* UserOf(const std::string& userid) {
        auto mark = markByUser.find(userid);
        return mark == markByUser.end() ? nullptr : &usersByMark[mark->second];
    }
};

// Reads a field as text whatever its JSON type: a string comes without quotes, the number 42 as
// "42", and an absent or null field as an empty string. A client may therefore send an id as a
// number or as a string.
std::string Text(const Json& body, const char* name) {
    auto it = body.find(name);
    if (it == body.end() || it->is_null()) return {};
    return it->is_string() ? it->get<std::string>() : it->dump();
}

// Handle wraps each request: it parses the body, passes it to Answer for the checks and applies
// the faults to the result. Answer hands accepted requests to Dispatch, which does the work and
// seals data through Seal. Server threads call Handle at the same time; only backend_ changes
// after construction, and it is used under its lock.
class Service {
public:
    Service(const ServeArgs& args, std::string gameKey)
        : args_(args), gameKey_(std::move(gameKey)), iv_(Crypto::IvFromHex(args.ivHex)) {}

    // The answer to one request, or an HTTP status other than 200 in `status`.
    std::string Handle(const std::string& path, const std::string& text, int& status, Json& shown) {
        status = 200;
        // Comes before the parsing, so this fault spends no nonce, changes no state and leaves
        // `shown` null.
        if (args_.fault == "status") {
            status = 500;
            return R"({"code":5000,"msg":"the double was told to fail"})";
        }
        // With exceptions switched off, broken JSON gives a discarded value, which is no object
        // either; one test covers both cases.
        Json body = Json::parse(text, nullptr, false);
        if (!body.is_object()) {
            status = 400;
            return R"({"code":4000,"msg":"the body is not a JSON object"})";
        }
        // The token is masked in a copy, since Answer needs the real one in `body` for the
        // signature and login checks.
        shown = body;
        if (shown.contains("token") && shown["token"].is_string() && !shown["token"].get<std::string>().empty()) {
            shown["token"] = "***";
        }
        Json answer = Answer(path, body);
        // Only the code changes: the request has already taken effect and its data stays in the
        // answer. A refusal such as 4003 keeps its own code.
        if (args_.code != 0 && answer.value("code", 0) == 200) {
            answer["code"] = args_.code;
        }
        // Replaces the answer after the request was carried out, so an order exists although the
        // client can't read its id. The HTTP status stays 200.
        if (args_.fault == "nonjson") {
            return "<html><body>502 Bad Gateway</body></html>";
        }
        return answer.dump();
    }

private:
    static Json Code(int code) { return Json{{"code", code}}; }

    // Encrypted "data" as the backend writes it, spoilt as the fault mode says.
    std::string Seal(const Json& plain, const std::string& key) const {
        // A plain string is encrypted as it is; dump() would put JSON quotes around it.
        const std::string text = plain.is_string() ? plain.get<std::string>() : plain.dump();
        if (args_.fault == "badbase64") return "%%not base64%%";
        if (args_.fault == "wrongkey") return Crypto::EncryptData(text, "WrongKey", iv_);
        return Crypto::EncryptData(text, key, iv_);
    }
    std::string SealForGame(const Json& plain) const { return Seal(plain, Crypto::GameCipherKey(gameKey_)); }
    std::string SealForUser(const Json& plain, const std::string& token) const {
        return Seal(plain, Crypto::TokenCipherKey(token, gameKey_));
    }

    // Dispatch gets a null user for a path that isn't listed here, so each branch that uses `user`
    // needs its path in this set.
    static bool NeedsLogin(const std::string& path) {
        static const std::set<std::string> paths = {
            "/api/Channelpay/Order", "/api/User/Sync", "/api/User/SyncStream", "/api/User/Heartbeat",
            "/api/User/Order", "/api/User/Resumepurchase", "/api/User/Consume", "/api/User/QueryOrder",
            "/api/User/Leaderboard", "/api/User/UploadScore", "/api/User/GetUserRank"};
        return paths.count(path) != 0;
    }

    // The order decides which code a request with several faults gets, and what it costs. A wrong
    // game id, signature or time is refused before the nonce is recorded; a failed login comes
    // after it, so a retry following 4005 needs a new nonce.
    Json Answer(const std::string& path, const Json& body) {
        if (Text(body, "gameid") != args_.gameId) return Code(4004);
        if (!Crypto::HasValidSignature(body, gameKey_)) return Code(4003);
        const std::int64_t now = NowSeconds();
        auto ts = body.find("timestamp");
        // The timestamp must be a JSON integer; the same digits in a string give 4002. A
        // difference equal to maxSkew still passes: 300 seconds is accepted by default, 301 is
        // not.
        if (ts == body.end() || !ts->is_number_integer() || std::llabs(ts->get<std::int64_t>() - now) > args_.maxSkew) {
            return Code(4002);
        }
        const std::string nonce = Text(body, "nonce");
        // Held until Dispatch returns, because `user` points into the backend and the branches
        // read and change it. From here on requests run one at a time.
        std::lock_guard<std::mutex> lock(backend_.mutex);
        // A nonce is one to eight decimal digits. FreshNonce stands last because it records what
        // it is given; a malformed nonce never reaches it.
        if (nonce.empty() || nonce.size() > 8 || nonce.find_first_not_of("0123456789") != std::string::npos ||
            !backend_.FreshNonce(nonce, now, args_.maxSkew)) {
            return Code(4001);
        }
        Backend::User* user = nullptr;
        if (NeedsLogin(path)) {
            user = backend_.UserOf(Text(body, "userid"));
            if (!user || user->token != Text(body, "token")) return Code(4005);
        }
        return Dispatch(path, body, user);
    }

    Json Dispatch(const std::string& path, const Json& body, Backend::User* user) {
        Json ok = Code(200);
        if (path == "/api/Config/Sync") {
            ok["data"] = SealForGame(Json{{"appVer", Text(body, "appVer")}, {"version", 3}, {"config", {{"maintenance", false}, {"notice", "欢迎"}}}});
        } else if (path == "/api/Dedeem/Consume" || path == "/api/Redeem/Consume" || path == "/api/Redeem/UserConsume") {
            Json reward = {{"redeemcode", Text(body, "redeemcode")}, {"reward", Json::array({{{"item", "gold"}, {"count", 100}}})}};
            // Optional fields are echoed only when they were sent, while a missing redeemcode
            // comes back as an empty string.
            if (body.contains("channel")) reward["channel"] = Text(body, "channel");
            if (body.contains("clientid")) reward["clientid"] = Text(body, "clientid");
            ok["data"] = SealForGame(reward);
        } else if (path == "/api/Channelpay/GetAppVersion") {
            // Keeps the channel's JSON type, where Text would turn the number 5 into "5"; an
            // absent channel becomes null.
            ok["data"] = SealForGame(Json{{"channel", body.value("channel", Json())}, {"version", "1.4.2"}});
        } else if (path == "/api/Activity/GetActivitiesWithChannel") {
            ok["data"] = SealForGame(Json::array({{{"id", 1}, {"channel", Text(body, "channel")},
                                                   {"language", Text(body, "language")}, {"title", "Winter festival"}}}));
        } else if (path == "/api/Anoncement/GameAnoncementsWithChannel") {
            ok["data"] = SealForGame(Json::array({{{"id", 7}, {"channel", Text(body, "channel")}, {"version", Text(body, "version")},
                                                   {"language", Text(body, "language")}, {"text", "Servers rest on Monday"}}}));
        } else if (path == "/api/User/Login") {
            const std::string mark = Text(body, "markid");
            // Must come before the lookup below, whose operator[] would create a user for the
            // empty mark.
            if (mark.empty()) return Code(4007);
            // Creates an empty user for a new mark, and the empty userid then shows that it is
            // new. The first mark gets 10001; logging in again with that mark finds the same id.
            auto& known = backend_.usersByMark[mark];
            if (known.userid.empty()) {
                known.userid = std::to_string(backend_.nextUser++);
                backend_.markByUser[known.userid] = mark;
            }
            known.token = backend_.NewToken();  // a new login ends the old session
            ok["data"] = {{"tokenid", known.token}, {"userid", known.userid}};
        } else if (path == "/api/User/Sync") {
            const int version = body.value("archiveVersion", 0);
            // The newer side wins; the server's version counts the commits it took.
            if (version >= user->archiveVersion) {
                user->archive = Text(body, "archive");
                user->archiveVersion = user->archiveVersion + 1;
            }
            ok["data"] = SealForUser(Json{{"Archive", user->archive}, {"Archiveversion", user->archiveVersion}}, user->token);
        } else if (path == "/api/User/Order") {
            // Both order routes draw from one counter, so an FX1 may be followed by CP2, and a
            // number is never used twice.
            const std::string id = "FX" + std::to_string(backend_.nextOrder++);
            backend_.orders[id] = {user->userid, Text(body, "goodsid"), args_.orderStatus};
            ok["data"] = "order created";
            ok["returnAppLink"] = "fenwix://pay/" + id;
            ok["orderid"] = id;
        } else if (path == "/api/Channelpay/Order") {
            const std::string id = "CP" + std::to_string(backend_.nextOrder++);
            backend_.orders[id] = {user->userid, Text(body, "goodsid"), args_.orderStatus};
            ok["data"] = {{"orderid", id}, {"channel", body.value("channel", Json())}, {"goodsid", Text(body, "goodsid")}};
        } else if (path == "/api/User/QueryOrder" || path == "/api/User/Consume") {
            auto order = backend_.orders.find(Text(body, "orderid"));
            // Another user's order gets the same code as an unknown id.
            if (order == backend_.orders.end() || order->second.userid != user->userid) return Code(4006);
            if (path == "/api/User/QueryOrder") {
                ok["data"] = {{"orderid", order->first}, {"goodsid", order->second.goodsid}, {"Orderstatus", order->second.status}};
            } else {
                // Copied before the change, because the answer reports the status the consume
                // found: the first consume of a paid order answers 2, the next one 3, both with
                // code 200.
                const int status = order->second.status;
                if (status == 2) order->second.status = 3;  // consumed: a second consume fails
                ok["data"] = SealForUser(Json{{"orderid", order->first}, {"Orderstatus", status}}, user->token);
            }
        } else if (path == "/api/User/Resumepurchase") {
            Json open = Json::array();
            for (const auto& [id, order] : backend_.orders) {
                if (order.userid == user->userid && order.status == 2) open.push_back({{"orderid", id}, {"goodsid", order.goodsid}});
            }
            ok["data"] = SealForUser(open, user->token);
        } else if (path == "/api/User/Heartbeat") {
            ok["data"] = {{"time", NowSeconds()}};
        } else if (path == "/api/User/UploadScore") {
            // A reference into the map, so the assignment below stores the result. A first upload
            // starts from 0, so a score of -5 leaves 0.
            int& best = backend_.scores[Text(body, "rankingid")][user->userid];
            best = std::max(best, body.value("score", 0));
            ok["data"] = true;
        } else if (path == "/api/User/GetUserRank") {
            const auto& board = backend_.scores[Text(body, "rankingid")];
            auto mine = board.find(user->userid);
            int rank = 0;
            if (mine != board.end()) {
                rank = 1;
                // The rank is one more than the number of strictly higher scores, so equal scores
                // share a place: 90, 70, 70 and 50 rank 1, 2, 2 and 4. A user without a score
                // keeps rank 0.
                for (const auto& [id, score] : board) rank += score > mine->second ? 1 : 0;
            }
            ok["data"] = {{"rank", rank}, {"score", mine == board.end() ? 0 : mine->second}};
        } else if (path == "/api/User/Leaderboard") {
            Json list = Json::array();
            for (const auto& [id, score] : backend_.scores[Text(body, "rankingid")]) list.push_back({{"userid", id}, {"score", score}});
            ok["data"] = list;
        } else if (path == "/api/User/SyncStream") {
            ok["data"] = {{"Archiveversion", user->archiveVersion}};
        } else if (path == "/api/Feedback/Submit" || path == "/api/Payrecord/Submit") {
            ok["data"] = "received";
        } else {
            // Reached by a path that is registered in kPaths but has no branch above; the HTTP
            // status is still 200.
            return Code(4000);
        }
        return ok;
    }

    // A reference, so the arguments must outlive the service; RunServe's caller holds them for the
    // whole run.
    const ServeArgs& args_;
    std::string gameKey_;
    std::string iv_;
    Backend backend_;
};

// RunServe registers a POST handler for each of these, so a new branch in Dispatch is reached only
// once its path is added here.
const char* const kPaths[] = {
    "/api/Channelpay/Order", "/api/Channelpay/GetAppVersion", "/api/Config/Sync", "/api/Dedeem/Consume",
    "/api/User/Login", "/api/User/Sync", "/api/User/SyncStream", "/api/User/Heartbeat", "/api/User/Order",
    "/api/User/Resumepurchase", "/api/User/Consume", "/api/User/QueryOrder", "/api/User/Leaderboard",
    "/api/User/UploadScore", "/api/User/GetUserRank", "/api/Feedback/Submit",
    "/api/Activity/GetActivitiesWithChannel", "/api/Anoncement/GameAnoncementsWithChannel",
    "/api/Redeem/Consume", "/api/Redeem/UserConsume", "/api/Payrecord/Submit"};

int RunServe(const ServeArgs& args) {
    const std::string gameKey = ResolveKey(args);
    // Fails here, with OpenSSL's reason, when DES is missing: better than on the first request.
    Crypto::EncryptData("probe", Crypto::GameCipherKey("probe-key"), Crypto::IvFromHex(args.ivHex));
    Service service(args, gameKey);

    const sigset_t stopSignals = BlockStopSignals();

    httplib::Server server;
    server.set_keep_alive_timeout(5);
    server.set_tcp_nodelay(true);
    server.set_payload_max_length(16u << 20);
    ReuseAddressOnly(server);
    // Separate from the backend's lock, so a slow reader of stdout doesn't hold up requests that
    // print nothing. It keeps the lines of parallel requests from mixing.
    std::mutex printing;
    for (const char* path : kPaths) {
        // The path is copied into the handler because the loop variable is gone when requests
        // arrive. The rest is captured by reference and lives until ListenUntilStopSignal has
        // joined the listener.
        server.Post(path, [&, path = std::string(path)](const httplib::Request& req, httplib::Response& res) {
            int status = 200;
            Json shown;
            std::string answer = service.Handle(path, req.body, status, shown);
            res.status = status;
            res.set_content(answer, "application/json; charset=utf-8");
            if (args.quiet) return;
            Json line;
            line["path"] = path;
            line["status"] = status;
            const Json parsed = Json::parse(answer, nullptr, false);
            // value() throws on anything but an object, so the "nonjson" answer is logged with a
            // null code.
            line["code"] = parsed.is_object() ? parsed.value("code", Json()) : Json();
            line["body"] = shown;
            // No indentation keeps the record on one line, and bytes that aren't valid UTF-8 are
            // replaced where the default handler would throw.
            std::string text = line.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
            std::lock_guard<std::mutex> lock(printing);
            std::fwrite(text.data(), 1, text.size(), stdout);
            // A pipe is buffered in blocks, so without the flush a test reading our output would
            // see a request much later.
            std::fflush(stdout);
        });
    }

    const int port = BindOrThrow(server, args.host, args.port);
    const std::string host = UrlHost(args.host);
    // Goes to stderr, which leaves stdout with nothing but the JSON lines. It prints the bound
    // port, the only way to learn it after --port 0.
    std::fprintf(stderr, "fenwix servicesserver: listening on http://%s:%d (game id %s, fault %s)\n", host.c_str(), port,
                 args.gameId.c_str(), args.fault.c_str());
    std::fflush(stderr);

    ListenUntilStopSignal(server, stopSignals);
    return 0;
}

const RegisterCommand registered(72, [](CLI::App& app) -> std::function<int()> {
    // Shared, because the options write into these fields during parsing and the returned function
    // reads them later, both after this lambda has ended.
    auto serve = std::make_shared<ServeArgs>();
    auto* cmd = app.add_subcommand("servicesserver", "A stand-in of the game-service backend for development: serve");
    cmd->require_subcommand(1);
    auto* s = cmd->add_subcommand("serve", "Answer the game-service API over HTTP until SIGINT or SIGTERM");
    s->add_option("--host", serve->host, "Address to listen on")->capture_default_str();
    s->add_option("--port", serve->port, "Port to listen on; 0 picks a free one")->capture_default_str()->check(CLI::Range(0, 65535));
    s->add_option("--game-id", serve->gameId, "The game id requests must carry")->capture_default_str();
    auto* key = s->add_option("--game-key", serve->gameKey, "The game's signing and encryption secret (visible in the process list: prefer the two below)");
    auto* keyFile = s->add_option("--game-key-file", serve->gameKeyFile, "File whose first line is the game's secret");
    key->excludes(keyFile);
    s->add_option("--iv", serve->ivHex, "The DES initialisation vector, 16 hex digits")->capture_default_str();
    s->add_option("--fault", serve->fault, "Misbehave: status (HTTP 500), nonjson, badbase64 or wrongkey (the encrypted data)")
        ->capture_default_str()->check(CLI::IsMember({"none", "status", "nonjson", "badbase64", "wrongkey"}));
    s->add_option("--code", serve->code, "Answer this code instead of 200 to every request that passes the checks");
    s->add_option("--order-status", serve->orderStatus, "The status new orders get (2: paid)")->capture_default_str();
    s->add_option("--max-skew", serve->maxSkew, "Seconds a request's timestamp may differ from ours")
        ->capture_default_str()->check(CLI::Range(1, 86400));
    s->add_flag("--quiet", serve->quiet, "Do not print arriving requests");
    s->footer(std::string("Without --game-key or --game-key-file the secret is read from ") + kKeyVariable + ".");
    return [serve]() -> int {
        Crypto::IvFromHex(serve->ivHex);  // a bad --iv is refused before anything listens
        return RunServe(*serve);
    };
});

} // namespace

} // namespace FenwixTool
