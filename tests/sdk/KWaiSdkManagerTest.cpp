// The mini-game account and payment manager over the SDK stand-in and a game server that is a
// real HTTP server on 127.0.0.1, answering what each test scripts.
#include "fenwix/sdk/KWaiSdkManager.h"

#include "fenwix/core/Log.h"
#include "fenwix/engine/GameObject.h"
#include "fenwix/platform/kuaishou/KS.h"
#include "support/ConsoleCapture.h"
#include "support/HttpTestServer.h"
#include "support/TestPlayer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace {

using Fenwix::HttpPostRequest;
using Fenwix::KWaiSdkManager;
using Fenwix::LoginInfo;
using Fenwix::PayInfo;
using FenwixTest::HttpTestServer;

// SetUp registers the handlers under these two paths and Posts filters the recorded requests by
// them, so a request the manager sends elsewhere counts as no post at all.
constexpr const char* kLoginPath = "/sdk-ksgame/user/login";
constexpr const char* kOrderPath = "/sdk-ksgame/order/android/before-pay";
// These three texts are distinct and occur in no other scripted text, so ExpectNoSecretLogged can
// find an unmasked one with a plain substring search.
constexpr const char* kCode = "LOGINCODE-7f3a9c";
constexpr const char* kToken = "TAVTOKEN-55e1b0";
constexpr const char* kCpToken = "CPTOKEN-90ad42";

// Builds an accepted login answer. The arguments are pasted in without escaping, so a token or
// message with a quote or a backslash would break the JSON. The cpToken is fixed; a test that
// needs a second login passes another tavToken.
std::string LoginAnswer(const std::string& token = kToken, int code = 100000, const std::string& message = "welcome") {
    return R"({"code":)" + std::to_string(code) + R"(,"message":")" + message +
           R"(","data":{"bdOpenid":"open-1","bdUnionid":"union-1","cpToken":")" + kCpToken +
           R"(","userId":"u-1","tavToken":")" + token + R"(","firstLogin":true}})";
}

// The members of "data" are what the SDK payment is made from, and two of them also come back to
// the game: extension under its own name and third_party_trade_no as tavOrderId.
const char* const kOrderAnswer =
    R"({"code":100000,"message":"order made","data":{"extension":"ext-9","third_party_trade_no":"TAV0001",)"
    R"("zone_id":"s1","sign":"abcdef","buy_quantity":60,"currency_type":"CNY","os":"android"}})";

// One entry for each run of a login callback. An empty info is how a failed login shows, so it is
// kept apart from a record with empty texts.
struct LoginCall {
    int32_t code = 0;
    std::optional<LoginInfo> info;
    std::string message;
};

struct PayCall {
    int32_t code = 0;
    std::optional<PayInfo> info;
    std::string message;
};

// The server answers from its own thread, while the manager picks the answers up in the frames a
// test runs and its callbacks append to logins and pays. The manager keeps its address, token and
// request list in static members, so they must be reset around each test or one test would start
// with the token of another.
class KWaiSdkManagerTest : public ::testing::Test {
protected:
    // The resets come first, because everything after them writes to the state they clear. The
    // scripted answers and both handlers are in place before the server starts, so no request can
    // meet a missing route.
    void SetUp() override {
        Fenwix::Log::ResetForTesting();
        KS::StandIn::Reset();
        KWaiSdkManager::ResetForTests();
        KS::StandIn::SetLoginCode(kCode);
        SetLogin(LoginAnswer());
        SetOrder(kOrderAnswer);
        // The handler reads the member when a request arrives, not when it is registered, so a
        // test can change the answer between two requests with SetLogin.
        server.Handle("POST", kLoginPath, [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(Script(loginAnswer), "application/json");
        });
        server.Handle("POST", kOrderPath, [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(Script(orderAnswer), "application/json");
        });
        server.Start();
        // Init picks one of these two addresses by its second argument, so they are set before it;
        // true takes the first. The release address ends in .invalid, a reserved domain that never
        // resolves, so a wrong choice fails instead of reaching a real host.
        KWaiSdkManager::SetServerAddresses(server.Url("/"), "https://release.invalid/");
        object = Engine::GameObject::Create("Sdk");
        manager = object->AddComponent<KWaiSdkManager>();
        // Registration decides what instance() returns. It does not decide who handles the
        // answers: an enabled manager that was never registered does that as well.
        KWaiSdkManager::set_instance(manager);
        manager->Init("app-1", true);
    }

    // The server must stop here and not in its destructor. Members are destroyed in reverse order,
    // so the mutex and the answers its handlers read would be gone before it. A test may have
    // stopped the server already, so Stop has to bear a second call.
    void TearDown() override {
        server.Stop();
        KWaiSdkManager::ResetForTests();
        KS::StandIn::Reset();
        Fenwix::Log::ResetForTesting();
    }

    // Called from the test's thread while a handler may be reading the same string on the server's
    // thread, hence the lock.
    void SetLogin(std::string answer) {
        std::lock_guard<std::mutex> lock(scriptMutex);
        loginAnswer = std::move(answer);
    }
    void SetOrder(std::string answer) {
        std::lock_guard<std::mutex> lock(scriptMutex);
        orderAnswer = std::move(answer);
    }
    // Takes a reference so that the copy is made under the lock. With a parameter by value the
    // string would be copied before the lock is held.
    std::string Script(const std::string& answer) {
        std::lock_guard<std::mutex> lock(scriptMutex);
        return answer;
    }

    // Frames until `done`; the cap only keeps a broken build from hanging.
    bool FramesUntil(const std::function<bool()>& done) {
        return player.FramesUntil(done);
    }

    // Starts a login and returns at once; the entry appears in a later frame. It does not clear
    // earlier entries, so a test that counts from zero clears logins first.
    std::vector<LoginCall>& Login() {
        manager->Login([this](int32_t code, const std::optional<LoginInfo>& info, const std::string& message) {
            logins.push_back({code, info, message});
        });
        return logins;
    }

    // The server name holds double quotes on purpose, so each order body also tests the escaping.
    // Without a stored token the manager sends nothing and pays stays empty.
    void Pay(int32_t money = 60) {
        manager->Pay("gem60", money, "s1", "Server \"One\"", "role-1", "cp-param", "10.0.0.1",
                     [this](int32_t code, const std::optional<PayInfo>& info, const std::string& message) {
                         pays.push_back({code, info, message});
                     });
    }

    // Gets a token into the manager and leaves logins empty, so the test's own logins start at
    // index 0. A failed ASSERT returns from this helper only; the calling test goes on with the
    // failure recorded.
    void LogIn() {
        logins.clear();
        Login();
        ASSERT_TRUE(FramesUntil([this] { return !logins.empty(); }));
        ASSERT_EQ(logins.back().code, 100000) << logins.back().message;
        logins.clear();
    }

    // Every console line and SDK log line, for the masking checks.
    std::vector<std::string> AllLines() const {
        std::vector<std::string> lines;
        for (const auto& e : console.Entries()) lines.push_back(e.text);
        for (const auto& l : KS::StandIn::LogLines()) lines.push_back(l);
        return lines;
    }

    // Looks for the three constants only. A test that uses another code or token has to search for
    // that text itself.
    void ExpectNoSecretLogged() const {
        for (const auto& line : AllLines()) {
            for (const char* secret : {kCode, kToken, kCpToken}) {
                EXPECT_EQ(line.find(secret), std::string::npos) << secret << " in: " << line;
            }
        }
    }

    // Copies the recorded requests for one path and keeps their order, so index 0 is the first one
    // listed by the server.
    std::vector<HttpTestServer::Request> Posts(const std::string& path) const {
        std::vector<HttpTestServer::Request> out;
        for (auto& r : server.Requests()) {
            if (r.path == path) out.push_back(r);
        }
        return out;
    }

    // Declared first, so the player is built before the members below and destroyed after them,
    // including the references to its objects.
    Engine::TestPlayer player;
    Engine::ConsoleCapture console;
    HttpTestServer server;
    // Guards loginAnswer and orderAnswer, the two members that the test and the server's handlers
    // share.
    std::mutex scriptMutex;
    std::string loginAnswer;
    std::string orderAnswer;
    Engine::Ref<Engine::GameObject> object;
    Engine::Ref<KWaiSdkManager> manager;
    // These two lists need no lock: the manager's callbacks fill them during the test's own frames
    // or calls, not from a server handler.
    std::vector<LoginCall> logins;
    std::vector<PayCall> pays;
};

TEST_F(KWaiSdkManagerTest, LoginSendsTheCodeAndLaunchQueryAndFillsTheRecord) {
    // The launch options come in single quotes, which strict JSON does not allow, and hold a
    // member besides the query. Only the query object may reach the server.
    KS::StandIn::SetLaunchOption(R"({'query':{'a':'1','b':'x'},'scene':'feed'})");
    Login();
    ASSERT_TRUE(FramesUntil([this] { return !logins.empty(); }));

    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].code, 100000);
    EXPECT_EQ(logins[0].message, "welcome");
    ASSERT_TRUE(logins[0].info);
    EXPECT_EQ(logins[0].info->ksOpenid, "open-1");
    EXPECT_EQ(logins[0].info->ksUnionid, "union-1");
    EXPECT_EQ(logins[0].info->cpToken, kCpToken);
    EXPECT_EQ(logins[0].info->userId, "u-1");
    EXPECT_TRUE(logins[0].info->firstLogin);
    // The tavToken is not part of the record given to the game; the manager keeps it in a static
    // member for the Authorization header of later orders.
    EXPECT_EQ(KWaiSdkManager::tavToken, kToken);
    EXPECT_TRUE(KWaiSdkManager::postRequests.empty());

    auto posts = Posts(kLoginPath);
    ASSERT_EQ(posts.size(), 1u);
    // The body is compared as text, so the order of the members and the spacing count too. The
    // query goes as one text value in single quotes, and "scene" is left out.
    EXPECT_EQ(posts[0].body, std::string(R"({"code":")") + kCode + R"(","jumpUrlQueryParam":"{'a':'1','b':'x'}",)" +
                                 R"("tavAppId":"app-1","platform":")" + Engine::Application::Platform() +
                                 R"(","system":")" + Engine::Application::OperatingSystem() + R"("})");
    EXPECT_EQ(posts[0].Header("Content-Type"), "application/json;charset=utf-8");
    // No token exists before the first login, so the request must carry no authorization.
    EXPECT_EQ(posts[0].Header("Authorization"), "");

    auto sdkLog = KS::StandIn::LogLines();
    ASSERT_GE(sdkLog.size(), 2u);
    // The code is replaced before the line goes to the SDK's log, while the launch options are
    // logged whole.
    EXPECT_EQ(sdkLog[0], "[Login] code is:***");
    EXPECT_EQ(sdkLog[1], R"([Login] jumpUrlQueryParam is:{'query':{'a':'1','b':'x'},'scene':'feed'})");
    // Two console lines hold the query after its quotes were turned into double ones; the body
    // that is sent has it in single quotes.
    EXPECT_EQ(console.Count(Engine::LogType::Log, R"({"a":"1","b":"x"})"), 2u);
    EXPECT_EQ(console.Count(Engine::LogType::Log, "url:" + server.Url(kLoginPath)), 1u);
    EXPECT_EQ(console.Count(Engine::LogType::Log, R"(postData:{"code":"***",)"), 1u);
    EXPECT_EQ(console.Count(Engine::LogType::Log, R"("cpToken":"***")"), 1u);
    EXPECT_EQ(console.Count(Engine::LogType::Log, R"("tavToken":"***")"), 1u);
    ExpectNoSecretLogged();
}

TEST_F(KWaiSdkManagerTest, BodyTextsAreEscapedAndTheQueryHasNoDoubleQuotes) {
    // A quote, a backslash and a line end are the characters that would break the body if the code
    // were pasted in as it is.
    KS::StandIn::SetLoginCode("co\"de\\1\n");
    KS::StandIn::SetLaunchOption(R"({"query":{"say":"he said \"hi\"","k":"v"}})");
    Login();
    ASSERT_TRUE(FramesUntil([this] { return !logins.empty(); }));
    auto posts = Posts(kLoginPath);
    ASSERT_EQ(posts.size(), 1u);
    auto body = nlohmann::json::parse(posts[0].body);
    // Parsing the body gives back the very text the SDK handed over, so the code was escaped
    // exactly once.
    EXPECT_EQ(body["code"], "co\"de\\1\n");
    const std::string query = body["jumpUrlQueryParam"];
    EXPECT_EQ(query.find('"'), std::string::npos) << query;
    // The first eight characters are the brace, 'say' in its quotes, the colon and the quote that
    // opens the value, so names and values both use single quotes.
    EXPECT_EQ(query.substr(0, 8), "{'say':'");
    // The searched text is a backslash, an n and the closing quote of the value; a raw line end
    // inside a JSON text would be invalid.
    EXPECT_NE(posts[0].body.find(R"(\n")"), std::string::npos) << "a line end goes as an escape";
    // The logged body holds the escaped form of the code, so masking has to match that form as
    // well. ExpectNoSecretLogged does not help here, as this code is not one of its constants.
    for (const auto& line : AllLines()) EXPECT_EQ(line.find("co\\\"de"), std::string::npos) << line;
}

TEST_F(KWaiSdkManagerTest, TokenIsStoredBeforeTheCallbackSoAPayFromItIsSent) {
    manager->Login([this](int32_t code, const std::optional<LoginInfo>&, const std::string&) {
        logins.push_back({code, std::nullopt, ""});
        // Pay refuses without a token, so this sends an order only if the login has stored one
        // before it calls back. It also adds to postRequests from inside a callback, so the
        // manager must bear the list growing while it handles an answer.
        Pay();
    });
    ASSERT_TRUE(FramesUntil([this] { return !pays.empty(); }));
    auto orders = Posts(kOrderPath);
    ASSERT_EQ(orders.size(), 1u);
    EXPECT_EQ(orders[0].Header("Authorization"), kToken);
    EXPECT_EQ(orders[0].body, R"({"pay_item":"gem60","payMoney":60,"serverId":"s1","serverName":"Server \"One\"",)"
                              R"("roleId":"role-1","cpParam":"cp-param","ip":"10.0.0.1"})");
    EXPECT_EQ(pays[0].code, 100000);
    ExpectNoSecretLogged();
}

// A refusal is a readable answer: its code and message reach the game unchanged, unlike the -1 for
// answers that cannot be read. The stored token is left alone, so the player can still pay.
TEST_F(KWaiSdkManagerTest, RefusedLoginKeepsTheEarlierToken) {
    LogIn();
    SetLogin(R"({"code":100403,"message":"login code already used"})");
    Login();
    ASSERT_TRUE(FramesUntil([this] { return !logins.empty(); }));
    EXPECT_EQ(logins[0].code, 100403);
    EXPECT_FALSE(logins[0].info);
    EXPECT_EQ(logins[0].message, "login code already used");
    EXPECT_EQ(KWaiSdkManager::tavToken, kToken);

    SetLogin(LoginAnswer("TAVTOKEN-second"));
    Login();
    // The refused login is still entry 0, so the second one shows as a size of 2.
    ASSERT_TRUE(FramesUntil([this] { return logins.size() == 2; }));
    EXPECT_EQ(KWaiSdkManager::tavToken, "TAVTOKEN-second") << "a later accepted login replaces it";
}

TEST_F(KWaiSdkManagerTest, RequestsFinishedBeforeOneFrameAreHandledInThatFrameInOrder) {
    LogIn();
    std::vector<std::string> order;
    manager->Login([&](int32_t, const std::optional<LoginInfo>&, const std::string&) {
        order.push_back("login@" + std::to_string(Engine::Time::FrameCount()));
        EXPECT_TRUE(KS::StandIn::Payments().empty()) << "the order is handled after the login";
    });
    // No instance is stepped while both answers arrive. The login request is made when the
    // SDK answers, a frame later; the order after it.
    manager->SetEnabled(false);
    // The SDK's answer does not depend on the manager being enabled, so the login request still
    // enters the list while nothing is handled.
    ASSERT_TRUE(FramesUntil([] { return KWaiSdkManager::postRequests.size() == 1; }));
    manager->Pay("gem60", 60, "s1", "one", "r", "cp", "ip", [&](int32_t, const std::optional<PayInfo>&, const std::string&) {
        order.push_back("pay@" + std::to_string(Engine::Time::FrameCount()));
    });
    ASSERT_EQ(KWaiSdkManager::postRequests.size(), 2u);
    // The answers may arrive in either order. Waiting for both shows that handling follows the
    // list, where the login comes first, and not the order of arrival.
    ASSERT_TRUE(FramesUntil([] {
        for (auto& r : KWaiSdkManager::postRequests) if (!r->IsDone()) return false;
        return true;
    }));
    EXPECT_TRUE(order.empty());
    manager->SetEnabled(true);
    player.Frames(1);
    // Both handled in this frame: the login's callback ran and the order went to the SDK, whose
    // payment answers a frame later.
    ASSERT_EQ(order.size(), 1u);
    EXPECT_TRUE(KWaiSdkManager::postRequests.empty());
    EXPECT_EQ(KS::StandIn::Payments().size(), 1u);
    ASSERT_TRUE(FramesUntil([&] { return order.size() == 2; }));
    // Each entry ends in its frame number, and "login@" and "pay@" take six and four characters
    // before it. If the login is handled in frame 12, the entries are login@12 and pay@13.
    const long long frame = std::stoll(order[0].substr(order[0].find('@') + 1));
    EXPECT_EQ(order[0].substr(0, 6), "login@");
    EXPECT_EQ(order[1].substr(0, 4), "pay@");
    EXPECT_EQ(std::stoll(order[1].substr(4)), frame + 1);
}

TEST_F(KWaiSdkManagerTest, PayBeforeLoginSendsNothingAndLogsOneError) {
    Pay();
    EXPECT_TRUE(KWaiSdkManager::postRequests.empty());
    // Gives a late callback three frames to appear: this refusal is told by the log alone, and the
    // pay callback never runs.
    player.Frames(3);
    EXPECT_TRUE(pays.empty());
    EXPECT_EQ(console.Count(Engine::LogType::Error), 1u);
    EXPECT_EQ(console.Count(Engine::LogType::Error, "请先登录sdk"), 1u);
    EXPECT_EQ(server.TotalRequests(), 0);
}

TEST_F(KWaiSdkManagerTest, OrderPaidGivesTheServersRecordAndTheSdkGetsTheOrder) {
    LogIn();
    Pay();
    ASSERT_TRUE(FramesUntil([this] { return !pays.empty(); }));
    ASSERT_EQ(pays.size(), 1u);
    EXPECT_EQ(pays[0].code, 100000);
    // On success the code and message are those of the game server's answer, although the callback
    // waits for the SDK to confirm the payment.
    EXPECT_EQ(pays[0].message, "order made");
    ASSERT_TRUE(pays[0].info);
    EXPECT_EQ(pays[0].info->extension, "ext-9");
    EXPECT_EQ(pays[0].info->tavOrderId, "TAV0001");
    auto paid = KS::StandIn::Payments();
    ASSERT_EQ(paid.size(), 1u);
    // Each field of the payment comes from the server's "data". The signature must go with the
    // same values, so none may be changed on the way.
    EXPECT_EQ(paid[0].buy_quantity, 60);
    EXPECT_EQ(paid[0].currency_type, "CNY");
    EXPECT_EQ(paid[0].extension, "ext-9");
    EXPECT_EQ(paid[0].os, "android");
    EXPECT_EQ(paid[0].third_party_trade_no, "TAV0001");
    EXPECT_EQ(paid[0].zone_id, "s1");
    EXPECT_EQ(paid[0].sign, "abcdef");
    auto sdkLog = KS::StandIn::LogLines();
    ASSERT_GE(sdkLog.size(), 2u);
    // The result line comes before the order ID line; both are the last ones because the payment
    // is the last step.
    EXPECT_EQ(sdkLog[sdkLog.size() - 2], R"([支付] 结果: {"orderID":"KS1","thirdPartyTradeNo":"TAV0001"})");
    EXPECT_EQ(sdkLog.back(), "[支付] 订单ID: KS1");
    EXPECT_EQ(console.Count(Engine::LogType::Log, "Pay:{\"code\":100000"), 1u);
    ExpectNoSecretLogged();
}

TEST_F(KWaiSdkManagerTest, PaymentConfirmedWithoutDetailsLogsOnlyTheResult) {
    LogIn();
    // The SDK confirms the payment but gives no result object. The game still gets success with
    // the server's record, and the log ends with a null result and no order ID line.
    KS::StandIn::SetPaymentResultGiven(false);
    Pay();
    ASSERT_TRUE(FramesUntil([this] { return !pays.empty(); }));
    EXPECT_EQ(pays[0].code, 100000);
    EXPECT_TRUE(pays[0].info);
    EXPECT_EQ(KS::StandIn::LogLines().back(), "[支付] 结果: null");
}

TEST_F(KWaiSdkManagerTest, OrderRefusedByTheSdkGivesTheSdksCodeAndMessage) {
    LogIn();
    KS::StandIn::QueuePayment(KS::StandIn::Outcome::Failure(-20002, "user cancelled"));
    Pay();
    ASSERT_TRUE(FramesUntil([this] { return !pays.empty(); }));
    // A payment failure passes the SDK's own code on, here -20002, while a failed SDK login is
    // turned into -1.
    EXPECT_EQ(pays[0].code, -20002);
    EXPECT_FALSE(pays[0].info);
    EXPECT_EQ(pays[0].message, "user cancelled");
    EXPECT_EQ(KS::StandIn::LogLines().back(), "[支付] 失败: -20002 user cancelled");
}

TEST_F(KWaiSdkManagerTest, OrderRefusedByTheServerNeverReachesTheSdk) {
    LogIn();
    SetOrder(R"({"code":100401,"message":"not logged in"})");
    Pay();
    ASSERT_TRUE(FramesUntil([this] { return !pays.empty(); }));
    EXPECT_EQ(pays[0].code, 100401);
    EXPECT_FALSE(pays[0].info);
    EXPECT_EQ(pays[0].message, "not logged in");
    EXPECT_TRUE(KS::StandIn::Payments().empty());
    // Even a "not logged in" answer to an order does not clear the token; only an accepted login
    // replaces it.
    EXPECT_EQ(KWaiSdkManager::tavToken, kToken);
}

TEST_F(KWaiSdkManagerTest, SdkLoginFailureGivesMinusOneWithTheSdksMessage) {
    KS::StandIn::QueueLogin(KS::StandIn::Outcome::Failure(40001, "user denied"));
    Login();
    ASSERT_TRUE(FramesUntil([this] { return !logins.empty(); }));
    // The SDK's code 40001 appears in the log only; the game gets -1 with the message. Without a
    // login code there is nothing to send, so the server sees no request.
    EXPECT_EQ(logins[0].code, -1);
    EXPECT_FALSE(logins[0].info);
    EXPECT_EQ(logins[0].message, "user denied");
    EXPECT_EQ(KS::StandIn::LogLines().back(), "[Login] failed: 40001:user denied");
    EXPECT_EQ(server.TotalRequests(), 0);
}

// Answers the manager cannot read: each reaches the callback once as -1 with a text naming the
// fault, and the list is empty after.
TEST_F(KWaiSdkManagerTest, UnreadableAnswersGiveMinusOneWithAClearText) {
    struct Case {
        const char* answer;
        const char* text;
    };
    // The valid first members of "data", shared by the cases that go wrong further on, in
    // firstLogin or tavToken.
    const std::string data = R"("bdOpenid":"o","bdUnionid":"n","cpToken":"c","userId":"u")";
    // Pairs of an answer and a part of the expected message, going from a body that does not parse
    // to a wrong member deep in "data". An empty body is reported as not being an object, not as a
    // parse error, and a number in quotes is not taken as a number.
    const std::vector<std::pair<std::string, std::string>> loginCases = {
        {"<html>502 Bad Gateway</html>", "not JSON"},
        {"", "not a JSON object"},
        {"[1,2]", "not a JSON object"},
        {R"({"message":"m"})", "lacks \"code\""},
        {R"({"code":"100000","message":"m"})", "\"code\" of the game server's answer is not a number"},
        {R"({"code":true,"message":"m"})", "\"code\" of the game server's answer is not a number"},
        {R"({"code":100000,"message":1})", "\"message\" of the game server's answer is not a text"},
        {R"({"code":100000,"message":"m"})", "lacks \"data\""},
        {R"({"code":100000,"message":"m","data":"x"})", "\"data\" of the game server's answer is not an object"},
        {R"({"code":100000,"message":"m","data":{"bdOpenid":"o"}})", "lacks \"data.bdUnionid\""},
        {R"({"code":100000,"message":"m","data":{)" + data + R"(,"firstLogin":"yes","tavToken":"t"}})",
         "\"data.firstLogin\" of the game server's answer is not true or false"},
        {R"({"code":100000,"message":"m","data":{)" + data + R"(,"firstLogin":false}})", "lacks \"data.tavToken\""},
        {R"({"code":100000,"message":"m","data":{)" + data + R"(,"firstLogin":false,"tavToken":7}})",
         "\"data.tavToken\" of the game server's answer is not a text"},
    };
    for (const auto& [answer, text] : loginCases) {
        SCOPED_TRACE(answer);
        SetLogin(answer);
        logins.clear();
        Login();
        ASSERT_TRUE(FramesUntil([this] { return !logins.empty(); }));
        // Two more frames would bring out a second callback for the same answer.
        player.Frames(2);
        ASSERT_EQ(logins.size(), 1u);
        EXPECT_EQ(logins[0].code, -1);
        EXPECT_FALSE(logins[0].info);
        EXPECT_NE(logins[0].message.find("Login: "), std::string::npos) << logins[0].message;
        EXPECT_NE(logins[0].message.find(text), std::string::npos) << logins[0].message;
        EXPECT_TRUE(KWaiSdkManager::postRequests.empty());
        // The case with "firstLogin":"yes" carries a good tavToken "t", and still nothing is
        // stored: the whole answer is checked before the token is.
        EXPECT_EQ(KWaiSdkManager::tavToken, "") << "no token from an answer that was not read whole";
    }

    // No case above left a token, so an accepted login is needed before Pay sends anything.
    SetLogin(LoginAnswer());
    LogIn();
    const std::vector<std::pair<std::string, std::string>> orderCases = {
        {"Service Unavailable", "not JSON"},
        {R"({"code":100000,"message":"m"})", "lacks \"data\""},
        {R"({"code":100000,"message":"m","data":{"extension":"e","third_party_trade_no":"t","zone_id":"z",)"
         R"("buy_quantity":1,"currency_type":"CNY","os":"android"}})", "lacks \"data.sign\""},
        {R"({"code":100000,"message":"m","data":{"extension":"e","third_party_trade_no":"t","zone_id":"z",)"
         R"("sign":"s","buy_quantity":"1","currency_type":"CNY","os":"android"}})",
         "\"data.buy_quantity\" of the game server's answer is not a number"},
    };
    for (const auto& [answer, text] : orderCases) {
        SCOPED_TRACE(answer);
        SetOrder(answer);
        pays.clear();
        Pay();
        ASSERT_TRUE(FramesUntil([this] { return !pays.empty(); }));
        player.Frames(2);
        ASSERT_EQ(pays.size(), 1u);
        EXPECT_EQ(pays[0].code, -1);
        EXPECT_FALSE(pays[0].info);
        EXPECT_NE(pays[0].message.find("Pay: "), std::string::npos) << pays[0].message;
        EXPECT_NE(pays[0].message.find(text), std::string::npos) << pays[0].message;
        EXPECT_TRUE(KWaiSdkManager::postRequests.empty());
    }
    // Each faulty order was stopped before the payment call, so none reached the SDK with a
    // missing or mistyped field.
    EXPECT_TRUE(KS::StandIn::Payments().empty());
}

// The JSON tree's parse error quotes the whole answer; the tokens in it are masked.
TEST_F(KWaiSdkManagerTest, BrokenAnswerCarryingTokensIsLoggedMasked) {
    // The single quotes and the 100-000 keep this from being JSON, so masking cannot rely on a
    // parsed tree: it has to find cpToken in double quotes and tavToken in single ones in the raw
    // text.
    SetLogin(std::string(R"({"code":100000,"data":{"cpToken":")") + kCpToken + R"(",'tavToken': ')" + kToken +
             R"('},"code":100-000,"message":"x"})");
    Login();
    ASSERT_TRUE(FramesUntil([this] { return !logins.empty(); }));
    EXPECT_EQ(logins[0].code, -1);
    EXPECT_NE(logins[0].message.find("not JSON"), std::string::npos) << logins[0].message;
    EXPECT_GE(console.Count(Engine::LogType::Error, "parse err:"), 1u);
    ExpectNoSecretLogged();
    // The message goes to the game, not only to the log, so it must not carry the token either.
    EXPECT_EQ(logins[0].message.find(kToken), std::string::npos);
}

TEST_F(KWaiSdkManagerTest, TransportFailuresGiveMinusOneWithTheErrorText) {
    // Shortens the wait so that the stalled request ends long before its 30 seconds are over.
    HttpPostRequest::SetTimeout(1);
    struct Case {
        const char* name;
        HttpTestServer::Fault fault;
        const char* text;
    };
    // The cut-off case has an empty text, which find matches in any string, so for it only the
    // check for a non-empty message says something.
    const Case cases[] = {
        {"error status", HttpTestServer::Fault::Status(503), "503"},
        {"stall", HttpTestServer::Fault::Stall(std::chrono::seconds(30)), "Request timeout"},
        {"cut off", HttpTestServer::Fault::CloseMidBody(), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the fault of the round before, so each round meets one fault only.
        server.ClearFaults();
        server.SetFault(kLoginPath, c.fault);
        logins.clear();
        Login();
        ASSERT_TRUE(FramesUntil([this] { return !logins.empty(); }));
        EXPECT_EQ(logins[0].code, -1);
        EXPECT_FALSE(logins[0].info);
        EXPECT_FALSE(logins[0].message.empty());
        EXPECT_NE(logins[0].message.find(c.text), std::string::npos) << logins[0].message;
        EXPECT_TRUE(KWaiSdkManager::postRequests.empty());
    }
    server.ClearFaults();
    LogIn();
    server.SetFault(kOrderPath, HttpTestServer::Fault::Status(500));
    Pay();
    ASSERT_TRUE(FramesUntil([this] { return !pays.empty(); }));
    EXPECT_EQ(pays[0].code, -1);
    EXPECT_NE(pays[0].message.find("500"), std::string::npos) << pays[0].message;

    // Nobody listens at the address any more.
    server.Stop();
    // Round 0 logs in and round 1 pays. The payment gets as far as connecting because the token
    // from LogIn is still held.
    for (int round = 0; round < 2; ++round) {
        logins.clear();
        pays.clear();
        if (round == 0) Login(); else Pay();
        ASSERT_TRUE(FramesUntil([this] { return !logins.empty() || !pays.empty(); }));
        const int32_t code = round == 0 ? logins[0].code : pays[0].code;
        const std::string message = round == 0 ? logins[0].message : pays[0].message;
        EXPECT_EQ(code, -1);
        EXPECT_NE(message.find("connect"), std::string::npos) << message;
    }
    EXPECT_TRUE(KWaiSdkManager::postRequests.empty());
    ExpectNoSecretLogged();
}

TEST_F(KWaiSdkManagerTest, LaunchOptionsWithoutAQueryObjectFailTheLogin) {
    // In turn: no query at all, a query that is a text instead of an object, text that does not
    // parse, and an empty text. Each fails before a request is made, so the server counts none.
    for (const char* option : {R"({'scene':'feed'})", R"({'query':'a=1'})", "not json at all {", ""}) {
        SCOPED_TRACE(option);
        KS::StandIn::SetLaunchOption(option);
        logins.clear();
        Login();
        ASSERT_TRUE(FramesUntil([this] { return !logins.empty(); }));
        EXPECT_EQ(logins[0].code, -1);
        EXPECT_NE(logins[0].message.find("launch options"), std::string::npos) << logins[0].message;
    }
    EXPECT_EQ(server.TotalRequests(), 0);
    ExpectNoSecretLogged();
}

TEST_F(KWaiSdkManagerTest, LoginAndPayBeforeInitSendNothingAndFail) {
    // SetUp has already called Init, so clearing the address restores the state before it.
    KWaiSdkManager::Url.clear();
    Login();
    ASSERT_TRUE(FramesUntil([this] { return !logins.empty(); }));
    EXPECT_EQ(logins[0].code, -1);
    EXPECT_EQ(logins[0].message, "Login: no game-server address: Init was not called");
    // The token is set by hand so that the missing address is the only reason left for Pay to
    // fail.
    KWaiSdkManager::tavToken = kToken;
    Pay();
    // No frame runs in between: Pay reports this failure from inside the call, while Login first
    // waits for the SDK's answer.
    ASSERT_EQ(pays.size(), 1u);
    EXPECT_EQ(pays[0].code, -1);
    EXPECT_EQ(pays[0].message, "Pay: no game-server address: Init was not called");
    EXPECT_TRUE(KWaiSdkManager::postRequests.empty());
    EXPECT_EQ(server.TotalRequests(), 0);
    ExpectNoSecretLogged();
}

// Init may be called again, and each call replaces the address, the app id and the test flag
// together.
TEST_F(KWaiSdkManagerTest, InitChoosesTheServer) {
    manager->Init("app-2", false);
    EXPECT_EQ(KWaiSdkManager::Url, "https://release.invalid/");
    EXPECT_EQ(KWaiSdkManager::tavAppId, "app-2");
    EXPECT_FALSE(KWaiSdkManager::isTest);
    manager->Init("app-3", true);
    EXPECT_EQ(KWaiSdkManager::Url, server.Url("/"));
    EXPECT_TRUE(KWaiSdkManager::isTest);
}

TEST_F(KWaiSdkManagerTest, ShortcutAndCommonUseForwardTheSdksOutcome) {
    struct Case {
        bool shortcut;
        bool ok;
        const char* warning;
    };
    const Case cases[] = {
        {true, true, "[设为桌面] 成功"},
        {true, false, "[设为桌面] 失败:-7 no permission"},
        {false, true, "[设为常用] 成功"},
        {false, false, "[设为常用] 失败:-7 no permission"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.warning);
        // Cleared in each round, so the count of one warning below covers this case alone.
        console.Clear();
        auto outcome = c.ok ? KS::StandIn::Outcome::Success() : KS::StandIn::Outcome::Failure(-7, "no permission");
        std::vector<std::string> got;
        // Both callbacks write to the same list, so a single entry proves that one of them ran,
        // once, and the other did not.
        auto onError = [&](int32_t code, const std::string& msg) { got.push_back("error " + std::to_string(code) + " " + msg); };
        if (c.shortcut) {
            KS::StandIn::QueueShortcut(outcome);
            manager->AddShortcut([&](const KS::KSAddShortcutResult& r) { got.push_back("ok " + r.msg); }, onError);
        } else {
            KS::StandIn::QueueCommonUse(outcome);
            manager->AddCommonUse([&](const KS::KSAddCommonUseResult& r) { got.push_back("ok " + r.msg); }, onError);
        }
        EXPECT_TRUE(got.empty()) << "the SDK answers on a later frame";
        ASSERT_TRUE(FramesUntil([&] { return !got.empty(); }));
        player.Frames(1);
        ASSERT_EQ(got.size(), 1u);
        // The first "ok" is the prefix added by the lambda and the second is the SDK's message.
        EXPECT_EQ(got[0], c.ok ? "ok ok" : "error -7 no permission");
        // Success is logged as a warning too, so the expected count is one in all four cases.
        EXPECT_EQ(console.Count(Engine::LogType::Warning), 1u);
        EXPECT_EQ(console.Count(Engine::LogType::Warning, c.warning), 1u);
    }
}

TEST_F(KWaiSdkManagerTest, InstanceIsTheRegisteredOneOrNoneWithAnError) {
    EXPECT_EQ(KWaiSdkManager::instance(), manager.Get());
    EXPECT_EQ(console.Count(Engine::LogType::Error), 0u);
    Engine::Destroy(object);
    player.Frames(1);
    // A destroyed manager counts as none even though it was never unregistered. Each of the two
    // failing calls logs its own error, which gives the count of 2 at the end.
    EXPECT_FALSE(KWaiSdkManager::instance());
    KWaiSdkManager::set_instance(nullptr);
    EXPECT_FALSE(KWaiSdkManager::instance());
    EXPECT_EQ(console.Count(Engine::LogType::Error, "请先挂载组件！"), 2u);
}

TEST_F(KWaiSdkManagerTest, AnswersWaitForAnInstanceAndAnyInstancePolls) {
    LogIn();
    // Another, unregistered instance takes over the polling.
    auto other = Engine::GameObject::Create("Other")->AddComponent<KWaiSdkManager>();
    // The request list is shared by all instances, so the order made through the disabled manager
    // is handled by the other one.
    manager->SetEnabled(false);
    Pay();
    ASSERT_TRUE(FramesUntil([this] { return !pays.empty(); }));
    EXPECT_EQ(pays[0].code, 100000);

    other->SetEnabled(false);
    Pay();
    // The request finishes on its own with no enabled instance; only the handling of its answer
    // waits.
    ASSERT_TRUE(FramesUntil([] { return KWaiSdkManager::postRequests.at(0)->IsDone(); }));
    player.Frames(3);
    EXPECT_EQ(pays.size(), 1u) << "nothing is handled while no instance is stepped";
    EXPECT_EQ(KWaiSdkManager::postRequests.size(), 1u);
    other->SetEnabled(true);
    player.Frames(1);
    EXPECT_TRUE(KWaiSdkManager::postRequests.empty());
}

TEST_F(KWaiSdkManagerTest, CallbackThatThrowsEndsOnlyItsRequest) {
    LogIn();
    // The exception is caught for this request and logged, so it neither leaves the frame nor
    // keeps the second order from being handled.
    manager->Pay("a", 1, "s", "n", "r", "c", "i", [](int32_t, const std::optional<PayInfo>&, const std::string&) {
        throw std::runtime_error("game code broke");
    });
    Pay();
    // The two requests may finish in either order: wait for both.
    ASSERT_TRUE(FramesUntil([this] { return !pays.empty() && console.Count(Engine::LogType::Error, "game code broke") > 0; }));
    EXPECT_EQ(pays[0].code, 100000);
    EXPECT_EQ(console.Count(Engine::LogType::Error, "game code broke"), 1u);
    // A missing callback is the game's fault too, and is logged the same way.
    manager->Login(nullptr);
    ASSERT_TRUE(FramesUntil([this] { return console.Count(Engine::LogType::Error, "login callback") == 1; }));
    EXPECT_TRUE(KWaiSdkManager::postRequests.empty());
    // An empty entry someone put in the list is dropped, not kept for ever.
    KWaiSdkManager::postRequests.push_back(nullptr);
    player.Frames(1);
    EXPECT_TRUE(KWaiSdkManager::postRequests.empty());
}

TEST(KWaiLogMask, MasksMembersInAnyShapeOfText) {
    struct Case {
        const char* text;
        const char* masked;
    };
    // The quotes around a value are kept and only its content is replaced. An escaped quote does
    // not end a value, a bare number is replaced as well, and a value cut off by the end of the
    // text is masked to the end. A name without a colon, or with nothing after the colon, leaves
    // the text as it is.
    const Case cases[] = {
        {R"({"tavToken":"abc","x":1})", R"({"tavToken":"***","x":1})"},
        {R"({"tavToken" : "a\"bc", "cpToken":'q'})", R"({"tavToken" : "***", "cpToken":'***'})"},
        {R"({'tavToken':12345})", R"({'tavToken':***})"},
        {R"(parse err:{"cpToken":"cut off)", R"(parse err:{"cpToken":"***)"},
        {R"("tavToken" is a word here)", R"("tavToken" is a word here)"},
        {R"({"tavToken":)", R"({"tavToken":)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HttpPostRequest::MaskMembers(c.text, {"cpToken", "tavToken"}), c.masked) << c.text;
    }
    // MaskValues looks for the value itself, both as it is and in its JSON-escaped form, so both
    // spellings become three stars.
    EXPECT_EQ(HttpPostRequest::MaskValues(R"(a "q\"x" q"x)", {"q\"x"}), R"(a "***" ***)");
    // An empty value has to be skipped, since it would match at every position of the text.
    EXPECT_EQ(HttpPostRequest::MaskValues("keep", {""}), "keep");
}

} // namespace
