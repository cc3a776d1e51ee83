// The services client (and the desktop facade on it) against `fenwix servicesserver serve` over
// real HTTP on 127.0.0.1: the double checks every signature, time, nonce and login, so a request
// the client signs wrongly is answered 4003, never passed.
#include "UpdateToolSupport.h"

#include "fenwix/mobile/BrenmoorServices.h"
#include "fenwix/mobile/OrvaneMobileServicesEditor.h"
#include "fenwix/mobile/OrvaneMobileServicesManger.h"
#include "fenwix/mobile/ServicesCrypto.h"

#include "support/ConsoleCapture.h"
#include "support/Files.h"
#include "support/Subscription.h"
#include "support/TestPlayer.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace Fenwix;
using Json = nlohmann::ordered_json;
using Client = BrenmoorServices;
using Desktop = OrvaneMobileServicesEditor;
using Hub = OrvaneMobileServicesManger;

const std::string kGameId = "fx-game-7";
const std::string kGameKey = "Sk7-q9Zr-secret";

// The double as a process: started on a free port of 127.0.0.1, its address read from its first
// line, ended with SIGKILL.
class ServicesDouble {
public:
    ServicesDouble(const std::filesystem::path& base, std::vector<std::string> extra = {}, bool withKey = true)
        : process_(Args(std::move(extra), withKey), base) {
        port_ = UpdateToolTest::ListeningPort(process_, "the services double");
    }
    int Port() const { return port_; }
    std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::string Out() const { return process_.Out(); }
    std::string Err() const { return process_.Err(); }
    void Stop() { process_.Kill(); }

    // The requests it took, as it showed them (path, status, code, body).
    std::vector<Json> Requests() const {
        std::vector<Json> out;
        std::istringstream lines(Out());
        for (std::string line; std::getline(lines, line);) {
            if (!line.empty()) out.push_back(Json::parse(line));
        }
        return out;
    }
    std::vector<Json> RequestsTo(const std::string& path) const {
        std::vector<Json> out;
        for (auto& r : Requests()) {
            if (r["path"] == path) out.push_back(r);
        }
        return out;
    }

private:
    static std::vector<std::string> Args(std::vector<std::string> extra, bool withKey) {
        std::vector<std::string> args = {"servicesserver", "serve", "--port", "0"};
        if (std::find(extra.begin(), extra.end(), "--game-id") == extra.end()) {
            args.insert(args.end(), {"--game-id", kGameId});
        }
        if (withKey && std::find(extra.begin(), extra.end(), "--game-key") == extra.end() &&
            std::find(extra.begin(), extra.end(), "--game-key-file") == extra.end()) {
            args.insert(args.end(), {"--game-key", kGameKey});
        }
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }
    UpdateToolTest::ToolProcess process_;
    int port_ = 0;
};

struct Answer {
    bool done = false;
    int result = 0;
    std::string text;
};

Client::Callback Into(Answer& answer) {
    return [&answer](int result, const std::string& text) {
        answer = {true, result, text};
    };
}

class ServicesClientTest : public testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }

    static void Reset() {
        Client::ResetForTests();
        Desktop::ResetForTests();
    }

    void Configure(const ServicesDouble& server, std::string iv = Client::DefaultIv()) {
        Client::SetConfiguration({server.BaseUrl(), "https://rank.example", kGameId, kGameKey, std::move(iv)});
    }

    // Frames until `done` holds (wall time bounded only so a broken build cannot hang).
    bool Until(const std::function<bool()>& done) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done()) {
            if (std::chrono::steady_clock::now() > until) return false;
            player_.Frames(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    Answer Wait(const std::function<void(Client::Callback)>& start) {
        Answer answer;
        start(Into(answer));
        EXPECT_TRUE(Until([&] { return answer.done; })) << "no answer";
        return answer;
    }
    void LogIn(const std::string& mark = "device-1") {
        Answer a = Wait([&](Client::Callback cb) { Client::Login(mark, 1, "Ann", "", std::move(cb)); });
        ASSERT_EQ(a.result, 1) << a.text;
    }

    TestSupport::ScratchDir dir_;
    Engine::TestPlayer player_;
};

TEST_F(ServicesClientTest, EveryOperationIsSignedAcceptedAndItsDataDecrypted) {
    ServicesDouble server(dir_.path() / "double");
    Configure(server);
    Engine::ConsoleCapture console;
    LogIn();
    EXPECT_EQ(Client::userid(), "10001");
    EXPECT_EQ(Client::tokenid().size(), 36u);

    std::string orderId;
    {
        std::vector<std::string> order;
        bool done = false;
        Client::RequestOrder("gem.100", "act-1", [&](int r, const std::string& data, const std::string& link, const std::string& id) {
            order = {std::to_string(r), data, link, id};
            done = true;
        });
        ASSERT_TRUE(Until([&] { return done; }));
        ASSERT_EQ(order[0], "1");
        EXPECT_EQ(order[1], "order created");
        EXPECT_EQ(order[2], "fenwix://pay/" + order[3]);
        orderId = order[3];
    }

    struct Case {
        const char* path;
        std::function<void(Client::Callback)> start;
        std::string contains;  // in the (decrypted) answer
    };
    const std::vector<Case> cases = {
        {Client::ConfigSync, [](auto cb) { Client::ServerConfig(cb); }, R"("config":{"maintenance":false,"notice":"欢迎"})"},
        {Client::DedeemConsume, [](auto cb) { Client::RedemptionCode("WINTER", cb); }, R"("redeemcode":"WINTER")"},
        {Client::RedeemConsume, [](auto cb) { Client::_redeemConsume("R-1", "gp", cb); }, R"("channel":"gp")"},
        // The client id is the logged-in user's.
        {Client::RedeemUserConsume, [](auto cb) { Client::_redeemUserConsume("R-2", "gp", cb); }, R"("clientid":"10001")"},
        {Client::ChannelpayGetAppVersion, [](auto cb) { Client::GameServerVersion(5, cb); }, R"({"channel":5,"version":"1.4.2"})"},
        {Client::getActivitiesWithChannel, [](auto cb) { Client::ActivityBy("gp", "zh", cb); }, R"("title":"Winter festival")"},
        {Client::gameAnoncementsWithChannel, [](auto cb) { Client::AnnouncementBy("gp", "1.0", "en", cb); }, R"("version":"1.0")"},
        {Client::UserSync, [](auto cb) { Client::CommitArchive(R"({"lv":3})", 0, cb); }, R"({"lv":3})"},
        {Client::ChannelpayOrder, [](auto cb) { Client::_channelPayOrder(2, "gem.5", cb); }, R"("goodsid":"gem.5")"},
        {Client::UserQueryOrder, [&](auto cb) { Client::_userQueryOrder("gem.100", orderId, cb); }, R"("Orderstatus":2)"},
        {Client::UserHeartbeat, [](auto cb) { Client::_userHeartbeat(cb); }, R"("time":)"},
        // Token decryption: the paid order is there until it is consumed.
        {Client::UserResumepurchase, [](auto cb) { Client::ResumeOrder(cb); }, R"("goodsid":"gem.100")"},
        {Client::UserConsume, [&](auto cb) { Client::ConsumeOrder("gem.100", orderId, cb); }, orderId},
        {Client::feedback, [](auto cb) { Client::Feedback("crash on 3", "a@b.c", "{}", "1.0", "pc", "CN", cb); }, "received"},
        {Client::UserGetUserRank, [](auto cb) { Client::_userGetUserRank("weekly", cb); }, R"("rank":0)"},
    };
    for (const auto& c : cases) {
        Answer a = Wait(c.start);
        EXPECT_EQ(a.result, 1) << c.path << ": " << a.text;
        EXPECT_NE(a.text.find(c.contains), std::string::npos) << c.path << ": " << a.text;
    }
    EXPECT_EQ(Client::GameServerArchiveversion(), 1);

    bool uploaded = false;
    bool answered = false;
    Client::UploadScore("weekly", 900, "lvl 3", [&](bool ok) { uploaded = ok; answered = true; });
    ASSERT_TRUE(Until([&] { return answered; }));
    EXPECT_TRUE(uploaded);

    // Every request passed the double's checks, each path once (the rank twice is not asked).
    for (const auto& r : server.Requests()) {
        EXPECT_EQ(r["code"], 200) << r.dump();
        EXPECT_TRUE(r["body"].contains("sign")) << r.dump();
    }
    for (const auto& c : cases) {
        EXPECT_EQ(server.RequestsTo(c.path).size(), 1u) << c.path;
    }
    EXPECT_EQ(console.Count(Engine::LogType::Error), 0u);
    EXPECT_TRUE(console.Contains("GameServerVersion:{\"channel\":5,\"version\":\"1.4.2\"}"));
    EXPECT_TRUE(console.Contains("CommitArchive_version = 0"));
    EXPECT_TRUE(console.Contains("订单状态数据:{\"orderid\":\"" + orderId + "\",\"Orderstatus\":2},2"));
    EXPECT_TRUE(console.Contains("Resumepurchase data : ["));
    EXPECT_TRUE(console.Contains("{\"orderid\":\"" + orderId + "\",\"goodsid\":\"gem.100\"}"));
    EXPECT_EQ(Client::GetLeaderboardLink("weekly"), "https://rank.example/ranking/index?gameid=fx-game-7&userid=10001&rankid=weekly");
}

TEST_F(ServicesClientTest, TheBodiesCarryTheirMembersInOrderAndTheLoginBaseFirst) {
    ServicesDouble server(dir_.path() / "double");
    Configure(server);
    Answer before = Wait([](auto cb) { Client::_userHeartbeat(cb); });
    // Before a login the login base goes with empty ids, and the backend refuses it.
    EXPECT_EQ(before.result, 2);
    EXPECT_EQ(before.text, "错误的授权");
    LogIn();
    Wait([](auto cb) { Client::CommitArchive("save", 4, cb); });
    Wait([](auto cb) { Client::Feedback("m", "c", "d", "", "", "", cb); });

    auto names = [](const Json& body) {
        std::vector<std::string> out;
        for (auto it = body.begin(); it != body.end(); ++it) out.push_back(it.key());
        return out;
    };
    auto heartbeat = server.RequestsTo(Client::UserHeartbeat).at(0)["body"];
    EXPECT_EQ(heartbeat["userid"], "");
    EXPECT_EQ(heartbeat["token"], "");
    EXPECT_EQ(names(heartbeat), (std::vector<std::string>{"userid", "token", "gameid", "nonce", "timestamp", "sign"}));
    auto sync = server.RequestsTo(Client::UserSync).at(0)["body"];
    EXPECT_EQ(names(sync), (std::vector<std::string>{"userid", "token", "gameid", "nonce", "timestamp", "archive",
                                                     "archiveVersion", "sign"}));
    EXPECT_EQ(sync["archiveVersion"], 4);
    EXPECT_TRUE(sync["timestamp"].is_number_integer());
    EXPECT_TRUE(sync["nonce"].is_string());
    EXPECT_EQ(names(server.RequestsTo(Client::feedback).at(0)["body"]),
              (std::vector<std::string>{"msg", "contact", "documentinfo", "appVer", "device", "countryCode", "nonce",
                                        "timestamp", "gameid", "sign"}));
    auto login = server.RequestsTo(Client::UserLogin).at(0)["body"];
    EXPECT_EQ(names(login), (std::vector<std::string>{"markid", "type", "name", "icon", "nonce", "timestamp", "gameid", "sign"}));
    EXPECT_EQ(login["type"], 1);
}

struct FaultCase {
    const char* name;
    std::vector<std::string> args;  // for the double
    int result;
    std::string text;        // the answer; empty: any
    const char* errorLine;   // a console error holding this
};

void PrintTo(const FaultCase& c, std::ostream* os) {
    *os << c.name;
}

class ServicesFaults : public ServicesClientTest, public testing::WithParamInterface<FaultCase> {};

TEST_P(ServicesFaults, AreReportedWithTheBackendsWords) {
    const FaultCase c = GetParam();
    ServicesDouble server(dir_.path() / "double", c.args);
    Configure(server);
    Engine::ConsoleCapture console;
    Answer a = Wait([](auto cb) { Client::ServerConfig(cb); });
    EXPECT_EQ(a.result, c.result) << a.text;
    if (!c.text.empty()) {
        EXPECT_EQ(a.text, c.text);
    }
    EXPECT_EQ(console.Count(Engine::LogType::Error, c.errorLine), 1u) << c.errorLine;
}

INSTANTIATE_TEST_SUITE_P(ServicesClient, ServicesFaults, testing::Values(
    FaultCase{"status", {"--fault", "status"}, 2, "HTTP/1.1 500 Internal Server Error",
              "CheckErrcode : code = -1, Msg = HTTP/1.1 500 Internal Server Error"},
    FaultCase{"nonjson", {"--fault", "nonjson"}, 2, "其他", "CheckErrcode : code = 0, Msg = 其他"},
    // Undecryptable data: an error line, and the text as it came.
    FaultCase{"badbase64", {"--fault", "badbase64"}, 1, "%%not base64%%", "DES解密字符串错误 : the data is not Base64"},
    FaultCase{"wrongkey", {"--fault", "wrongkey"}, 1, "", "DES解密字符串错误 : the padding is wrong"},
    FaultCase{"signature", {"--game-key", "another-secret"}, 2, "错误的签名", "CheckErrcode : code = 4003, Msg = 错误的签名"},
    FaultCase{"game", {"--game-id", "other-game"}, 2, "错误的游戏", "CheckErrcode : code = 4004, Msg = 错误的游戏"},
    FaultCase{"maintenance", {"--code", "4009"}, 2, "服务器维护中", "CheckErrcode : code = 4009, Msg = 服务器维护中"},
    FaultCase{"unknown_code", {"--code", "4321"}, 2, "其他", "CheckErrcode : code = 4321, Msg = 其他"}),
    [](const testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

TEST_F(ServicesClientTest, SuccessCodesOtherThan200AreSuccess) {
    for (const char* code : {"2000", "2100", "2200"}) {
        ServicesDouble server(dir_.path() / (std::string("double-") + code), {"--code", code});
        Client::ResetForTests();
        Configure(server);
        Answer a = Wait([](auto cb) { Client::GameServerVersion(1, cb); });
        EXPECT_EQ(a.result, 1) << code;
        EXPECT_EQ(a.text, R"({"channel":1,"version":"1.4.2"})") << code;
    }
}

TEST_F(ServicesClientTest, TheInitialisationVectorIsASettingOfBothEnds) {
    const std::string plain = R"({"channel":1,"version":"1.4.2"})";
    {
        ServicesDouble server(dir_.path() / "same", {"--iv", "0102030405060708"});
        Configure(server, ServicesCrypto::IvFromHex("0102030405060708"));
        Answer a = Wait([](auto cb) { Client::GameServerVersion(1, cb); });
        EXPECT_EQ(a.text, plain);
    }
    Client::ResetForTests();
    {
        // CBC with another vector spoils only the first block: the text comes out, but not right.
        ServicesDouble server(dir_.path() / "other", {"--iv", "0102030405060708"});
        Configure(server);
        Answer a = Wait([](auto cb) { Client::GameServerVersion(1, cb); });
        EXPECT_EQ(a.result, 1);
        ASSERT_EQ(a.text.size(), plain.size());
        EXPECT_NE(a.text.substr(0, 8), plain.substr(0, 8));
        EXPECT_EQ(a.text.substr(8), plain.substr(8));
    }
}

TEST_F(ServicesClientTest, NoServerIsATransportError) {
    int port = 0;
    {
        ServicesDouble server(dir_.path() / "double");
        port = server.Port();
        server.Stop();
    }
    Client::SetConfiguration({"http://127.0.0.1:" + std::to_string(port), "", kGameId, kGameKey});
    Engine::ConsoleCapture console;
    Answer a = Wait([](auto cb) { Client::ServerConfig(cb); });
    EXPECT_EQ(a.result, 2);
    EXPECT_NE(a.text.find("Cannot connect"), std::string::npos) << a.text;
    EXPECT_EQ(console.Count(Engine::LogType::Error, "CheckErrcode : code = -1, Msg = Cannot connect"), 1u);
}

TEST_F(ServicesClientTest, AnUnpaidOrderIsNotConsumed) {
    ServicesDouble server(dir_.path() / "double", {"--order-status", "1"});
    Configure(server);
    LogIn();
    std::string orderId;
    bool done = false;
    Client::RequestOrder("gem.1", "", [&](int, const std::string&, const std::string&, const std::string& id) {
        orderId = id;
        done = true;
    });
    ASSERT_TRUE(Until([&] { return done; }));
    Answer a = Wait([&](auto cb) { Client::ConsumeOrder("gem.1", orderId, cb); });
    EXPECT_EQ(a.result, 2);
    EXPECT_EQ(a.text, "错误:订单状态=1");
    // And an order the backend does not know is its error.
    Answer unknown = Wait([](auto cb) { Client::ConsumeOrder("gem.1", "FX999", cb); });
    EXPECT_EQ(unknown.text, "错误的订单");
}

TEST_F(ServicesClientTest, TwoRequestsInOneSecondDifferByNonceAndSignature) {
    ServicesDouble server(dir_.path() / "double");
    Configure(server);
    // Sent back to back until both fall in the same second (the first pair nearly always does).
    for (int attempt = 0; attempt < 5; ++attempt) {
        Answer first, second;
        Client::ServerConfig(Into(first));
        Client::ServerConfig(Into(second));
        ASSERT_TRUE(Until([&] { return first.done && second.done; }));
        EXPECT_EQ(first.result, 1);
        EXPECT_EQ(second.result, 1);
        auto requests = server.RequestsTo(Client::ConfigSync);
        ASSERT_EQ(requests.size(), 2u * (attempt + 1));
        const Json& a = requests[requests.size() - 2]["body"];
        const Json& b = requests.back()["body"];
        EXPECT_NE(a["nonce"], b["nonce"]);
        EXPECT_NE(a["sign"], b["sign"]);
        if (a["timestamp"] == b["timestamp"]) break;
    }
    // The same body again is a replay: refused for its nonce.
    const Json replay = server.RequestsTo(Client::ConfigSync).back()["body"];
    httplib::Client http("127.0.0.1", server.Port());
    auto res = http.Post(Client::ConfigSync, replay.dump(), "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(Json::parse(res->body)["code"], 4001);
}

TEST_F(ServicesClientTest, TheGameKeyAndTheTokenAreNeverLogged) {
    ServicesDouble server(dir_.path() / "double");
    Configure(server);
    Engine::ConsoleCapture console;
    Desktop::_userLogin("device-9", 0, "Bo", "");
    ASSERT_TRUE(Until([&] { return !Client::tokenid().empty(); }));
    auto hub = Hub::Instance();
    ASSERT_TRUE(hub);
    Desktop::_userSync("save-9", 0);
    Desktop::_userHeartbeat();
    Desktop::_userResumepurchase();
    Desktop::_channelPayOrder(1, "gem");
    Desktop::_configSync("1.0", 0);
    Desktop::_userUploadScore(10, "i", "weekly");
    ASSERT_TRUE(Until([&] { return server.Requests().size() >= 7 && console.Contains("UserUploadScore"); }));
    const std::string token = Client::tokenid();
    const std::string tokenKey = ServicesCrypto::TokenCipherKey(token, kGameKey);
    ASSERT_FALSE(console.Entries().empty());
    for (const auto& e : console.Entries()) {
        EXPECT_EQ(e.text.find(kGameKey), std::string::npos) << e.text;
        EXPECT_EQ(e.text.find(ServicesCrypto::GameCipherKey(kGameKey)), std::string::npos) << e.text;
        EXPECT_EQ(e.text.find(token), std::string::npos) << e.text;
        EXPECT_EQ(e.text.find(tokenKey), std::string::npos) << e.text;
    }
    EXPECT_TRUE(console.Contains("PostJson:Url=/api/User/Sync,data={\"userid\":\"10001\",\"token\":\"***\""));
    EXPECT_TRUE(console.Contains("BrenmoorService: " + server.BaseUrl() + "=" + kGameId));
    // Nor does the double show them.
    for (const std::string& shown : {server.Out(), server.Err()}) {
        EXPECT_EQ(shown.find(kGameKey), std::string::npos);
        EXPECT_EQ(shown.find(token), std::string::npos);
    }
}

TEST_F(ServicesClientTest, TheDesktopFacadeHandsTheHubTheSdksTexts) {
    ServicesDouble server(dir_.path() / "double");
    Configure(server);
    Desktop::_userLogin("device-2", 0, "Cy", "");  // also makes the hub
    auto hub = Hub::Instance();
    ASSERT_TRUE(hub);
    std::vector<std::string> seen;
    auto keep = [&](const std::string& text) { seen.push_back(text); };
    struct Case {
        Hub::TextEvent Hub::*event;
        std::function<void()> call;
        std::regex answer;
    };
    const std::vector<Case> cases = {
        {&Hub::UserLoginResponsesEvent, [] {}, std::regex(R"(\{"code":200,"data":"10001"\})")},
        // The client asks with its own fixed members; the double echoes the appVer it got.
        {&Hub::ConfigSyncResponsesEvent, [] { Desktop::_configSync("9.9", 4); },
         std::regex(R"(\{"code":200,"data":"\{\\"appVer\\":\\"0\\",\\"version\\":3.*\}"\})")},
        {&Hub::ChannelpayGetAppVersionResponsesEvent, [] { Desktop::_channelPayGetAppVersion(3); }, std::regex(R"(.*\\"version\\":\\"1\.4\.2\\".*)")},
        {&Hub::DedeemConsumeResponsesEvent, [] { Desktop::_dedeemConsume("D1"); }, std::regex(R"(\{"code":200,.*D1.*)")},
        {&Hub::UserSyncResponsesEvent, [] { Desktop::_userSync("s1", 0); }, std::regex(R"(\{"code":200,"data":"s1"\})")},
        {&Hub::UserHeartbeatResponsesEvent, [] { Desktop::_userHeartbeat(); }, std::regex(R"(\{"code":200,"data":".*time.*"\})")},
        {&Hub::UserOrderResponsesEvent, [] { Desktop::_userOrder("gem", "a"); },
         std::regex(R"(\{"code":200,"data":"order created","returnAppLink":"fenwix://pay/FX1","orderid":"FX1"\})")},
        {&Hub::UserResumepurchaseResponsesEvent, [] { Desktop::_userResumepurchase(); }, std::regex(R"(.*FX1.*)")},
        {&Hub::UserQueryOrderResponsesEvent, [] { Desktop::_userQueryOrder("gem", "FX1"); }, std::regex(R"(.*Orderstatus.*)")},
        {&Hub::UserConsumeResponsesEvent, [] { Desktop::_userConsume("gem", "FX1"); }, std::regex(R"(\{"code":200,"data":"FX1"\})")},
        // Consumed once: the second consume is refused with the status.
        {&Hub::UserConsumeResponsesEvent, [] { Desktop::_userConsume("gem", "FX1"); }, std::regex(R"(\{"code":4000,"data":"错误:订单状态=3"\})")},
        {&Hub::UserUploadScoreResponsesEvent, [] { Desktop::_userUploadScore(50, "i", "weekly"); }, std::regex(R"(\{"code":200,"data":true\})")},
        {&Hub::UserGetUserRankResponsesEvent, [] { Desktop::_userGetUserRank("weekly"); }, std::regex(R"(.*\\"rank\\":1.*)")},
        {&Hub::ChannelpayOrderResponsesEvent, [] { Desktop::_channelPayOrder(2, "gem"); }, std::regex(R"(.*CP.*)")},
        {&Hub::GetActivitiesWithChannelkEvent, [] { Desktop::_getActivitiesWithChannel("gp", "zh"); }, std::regex(R"(.*Winter.*)")},
        {&Hub::GameAnoncementsWithChannelEvent, [] { Desktop::_getGameAnoncementsWithChannel("gp", "2", "en"); }, std::regex(R"(.*Monday.*)")},
        {&Hub::RedeemConsumeEvent, [] { Desktop::_redeemConsume("R", "gp"); }, std::regex(R"(\{"code":200,.*)")},
        {&Hub::RedeemUserConsumeEvent, [] { Desktop::_redeemUserConsume("R", "gp", "ignored"); }, std::regex(R"(.*clientid\\":\\"10001.*)")},
        {&Hub::MfeedBackSubmitEvent, [] { Desktop::_FeedBackSubmit("m", "c", "d"); }, std::regex(R"(\{"code":200,"data":".*received.*"\})")},
    };
    for (const auto& c : cases) {
        seen.clear();
        // The login was sent before anyone listened: its answer arrives in the first case.
        TestSupport::Subscription s((*hub).*c.event, keep);
        c.call();
        ASSERT_TRUE(Until([&] { return !seen.empty(); })) << "no answer";
        EXPECT_TRUE(std::regex_match(seen.front(), c.answer)) << seen.front();
    }
    const auto feedback = server.RequestsTo(Client::feedback).at(0)["body"];
    EXPECT_EQ(feedback["appVer"], "");
    EXPECT_EQ(feedback["device"], "");
    EXPECT_EQ(feedback["countryCode"], "");
}

TEST_F(ServicesClientTest, WithoutConfigurationNoClientIsMadeAndNothingIsSent) {
    ServicesDouble server(dir_.path() / "double");
    Client::SetConfiguration({server.BaseUrl(), "", kGameId, ""});
    Engine::ConsoleCapture console;
    bool called = false;
    Client::ServerConfig([&](int, const std::string&) { called = true; });
    player_.Frames(3);
    EXPECT_FALSE(called);
    EXPECT_FALSE(Client::instance());
    EXPECT_EQ(console.Count(Engine::LogType::Error, "没有配置BrenmoorService配置"), 1u);
    EXPECT_FALSE(Engine::GameObject::Find("BrenmoorServices"));
    EXPECT_TRUE(server.Requests().empty());
}

TEST_F(ServicesClientTest, TheDoubleTakesItsKeyFromAFileOrTheEnvironment) {
    const auto file = dir_.path() / "key.txt";
    TestSupport::WriteFile(file, kGameKey + "\nsecond line\n");
    {
        ServicesDouble server(dir_.path() / "from-file", {"--game-key-file", file.string()});
        Configure(server);
        EXPECT_EQ(Wait([](auto cb) { Client::ServerConfig(cb); }).result, 1);
    }
    Client::ResetForTests();
    ::setenv("FENWIX_SERVICES_GAME_KEY", kGameKey.c_str(), 1);
    try {
        ServicesDouble server(dir_.path() / "from-env", {}, false);
        ::unsetenv("FENWIX_SERVICES_GAME_KEY");
        Configure(server);
        EXPECT_EQ(Wait([](auto cb) { Client::ServerConfig(cb); }).result, 1);
    } catch (...) {
        ::unsetenv("FENWIX_SERVICES_GAME_KEY");
        throw;
    }
}

TEST(ServicesServerToolTest, RefusesToStartWithoutWhatItNeeds) {
    TestSupport::ScratchDir dir;
    const auto emptyModules = dir.path() / "no-modules";
    std::filesystem::create_directories(emptyModules);
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* modules;  // OPENSSL_MODULES for the run, or null
        const char* says;
    } cases[] = {
        {"no key", {"servicesserver", "serve", "--port", "0"}, nullptr, "a game key is needed"},
        {"bad iv", {"servicesserver", "serve", "--port", "0", "--game-key", "k", "--iv", "12"}, nullptr, "16 hex digits"},
        {"no legacy provider", {"servicesserver", "serve", "--port", "0", "--game-key", "k"}, emptyModules.c_str(),
         "DES-CBC needs OpenSSL's legacy provider"},
    };
    for (const auto& c : cases) {
        ::unsetenv("FENWIX_SERVICES_GAME_KEY");
        if (c.modules) ::setenv("OPENSSL_MODULES", c.modules, 1);
        UpdateToolTest::ToolProcess tool(c.args, dir.path() / c.name);
        if (c.modules) ::unsetenv("OPENSSL_MODULES");
        EXPECT_EQ(tool.Wait(), 1) << c.name << ": " << tool.Err();
        EXPECT_NE(tool.Err().find(c.says), std::string::npos) << c.name << ": " << tool.Err();
    }
}

} // namespace
