// `fenwix gameserver serve` as the mini-game build meets it: the built tool in its own process,
// the account and payment manager in this one, over the SDK stand-in.
#include "fenwix/core/Log.h"
#include "fenwix/engine/GameObject.h"
#include "fenwix/platform/kuaishou/KS.h"
#include "fenwix/sdk/KWaiSdkManager.h"
#include "support/ConsoleCapture.h"
#include "support/Files.h"
#include "support/TestPlayer.h"

#include "ServeProcess.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <signal.h>

#include <functional>
#include <optional>
#include <random>
#include <regex>
#include <string>
#include <vector>

namespace {

using Fenwix::KWaiSdkManager;
using Fenwix::LoginInfo;
using Fenwix::PayInfo;

// `fenwix gameserver serve` on a free port, its standard error in a file.
class GameServerProcess {
public:
    // process_ is started with errorLog_, which works because errorLog_ is declared first and so
    // is initialised first. The address has to be read from the tool's first line, since with port
    // 0 the system picks the port.
    GameServerProcess(std::vector<std::string> args, std::string errorLog)
        : errorLog_(std::move(errorLog)), process_(WithCommand(std::move(args)), errorLog_) {
        firstLine_ = process_.FirstLine();
        std::smatch m;
        // Without a match url_ stays empty, which is why tests assert on Url() before using it.
        if (std::regex_search(firstLine_, m, std::regex(R"(http://127\.0\.0\.1:\d+/)"))) url_ = m[0].str();
    }

    const std::string& Url() const { return url_; }
    const std::string& FirstLine() const { return firstLine_; }

    // Sends `signal` and returns the exit status, or -1 when it did not exit normally.
    int Stop(int signal = SIGTERM) { return process_.Stop(signal); }

    // Everything the tool printed so far.
    std::string Output() const {
        // Reads the log anew on each call, so a call after Stop() also sees what the tool printed
        // while shutting down.
        std::string text = firstLine_ + "\n" + TestSupport::ReadFile(errorLog_);
        return text;
    }

private:
    static std::vector<std::string> WithCommand(std::vector<std::string> args) {
        // Goes in front of the caller's options because the tool expects its command words first.
        args.insert(args.begin(), {"gameserver", "serve", "--port", "0"});
        return args;
    }

    std::string errorLog_;
    ToolServeTest::ServeProcess process_;
    std::string firstLine_;
    std::string url_;
};

// Works the signature out apart from the tool and the manager, so an error in either can't cancel
// itself out in the comparison. SHA-256 gives 32 bytes and so 64 digits.
std::string HmacHex(const std::string& key, const std::string& text) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(text.data()),
         text.size(), md, &size);
    static const char* const kDigits = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < size; ++i) {
        // High half first: the byte 0x3a becomes "3a".
        out.push_back(kDigits[md[i] >> 4]);
        out.push_back(kDigits[md[i] & 15]);
    }
    return out;
}

// The server takes a login code only once, so each login needs a new one. A long random text is
// also unlikely to match unrelated output in the leak check.
std::string FreshCode() {
    std::random_device device;
    return "code" + std::to_string(device()) + std::to_string(device());
}

// Holds the outcome of either Login or Pay; the optional of the other call stays empty, as does
// that of a failed call.
struct Call {
    int32_t code = 0;
    std::string message;
    std::optional<LoginInfo> login;
    std::optional<PayInfo> pay;
};

class GameServerTool : public ::testing::Test {
protected:
    void SetUp() override {
        Fenwix::Log::ResetForTesting();
        KS::StandIn::Reset();
        KWaiSdkManager::ResetForTests();
        manager = Engine::GameObject::Create("Sdk")->AddComponent<KWaiSdkManager>();
        KWaiSdkManager::set_instance(manager);
    }
    void TearDown() override {
        KWaiSdkManager::ResetForTests();
        KS::StandIn::Reset();
        Fenwix::Log::ResetForTesting();
    }

    void Use(const std::string& url) {
        // The second address can't resolve, as .invalid is a reserved ending. Should Init with
        // `true` choose it over the first, every request would fail.
        KWaiSdkManager::SetServerAddresses(url, "https://release.invalid/");
        manager->Init("app-7", true);
    }

    bool FramesUntil(const std::function<bool()>& done) {
        return player.FramesUntil(done);
    }

    Call Login(const std::string& code) {
        KS::StandIn::SetLoginCode(code);
        // Noted before the request goes out, so the code of a refused login is searched for as
        // well.
        codes.push_back(code);
        std::optional<Call> got;
        manager->Login([&](int32_t c, const std::optional<LoginInfo>& info, const std::string& message) {
            got = Call{c, message, info, std::nullopt};
        });
        // The answer arrives through frames, not inside Login itself, so the player has to be run
        // until the callback has filled `got`.
        EXPECT_TRUE(FramesUntil([&] { return got.has_value(); }));
        if (got && got->login) secrets.push_back(got->login->cpToken);
        if (!KWaiSdkManager::tavToken.empty()) secrets.push_back(KWaiSdkManager::tavToken);
        // -999 is none of the codes the tests expect, so a missing answer can't pass for a real
        // failure such as -1.
        return got.value_or(Call{-999, "no answer", std::nullopt, std::nullopt});
    }

    Call Pay() {
        std::optional<Call> got;
        // Fixed values that the first test looks for again: 60 as the quantity, "zone-3" as the
        // zone and "cp:9" as the extension.
        manager->Pay("gem60", 60, "zone-3", "Zone 3", "role-9", "cp:9", "127.0.0.1",
                     [&](int32_t c, const std::optional<PayInfo>& info, const std::string& message) {
                         got = Call{c, message, std::nullopt, info};
                     });
        EXPECT_TRUE(FramesUntil([&] { return got.has_value(); }));
        return got.value_or(Call{-999, "no answer", std::nullopt, std::nullopt});
    }

    // No login code or token in the console, the SDK's log or what the tool printed.
    void ExpectNoSecretIn(const std::string& toolOutput) {
        std::vector<std::string> lines;
        for (const auto& e : console.Entries()) lines.push_back(e.text);
        for (const auto& l : KS::StandIn::LogLines()) lines.push_back(l);
        lines.push_back(toolOutput);
        std::vector<std::string> all = codes;
        all.insert(all.end(), secrets.begin(), secrets.end());
        for (const auto& line : lines) {
            for (const auto& secret : all) {
                // An empty text is found at position 0 of every line and would report a leak that
                // isn't there.
                if (secret.empty()) continue;
                EXPECT_EQ(line.find(secret), std::string::npos) << secret << " in: " << line;
            }
        }
    }

    Engine::TestPlayer player;
    Engine::ConsoleCapture console;
    TestSupport::ScratchDir scratch;
    Engine::Ref<KWaiSdkManager> manager;
    std::vector<std::string> codes;
    std::vector<std::string> secrets;
};

TEST_F(GameServerTool, LogsInAndSignsAnOrderTheSdkPays) {
    GameServerProcess server({"--secret", "order-secret-1"}, scratch / "stderr.txt");
    ASSERT_FALSE(server.Url().empty()) << server.FirstLine();
    Use(server.Url());

    Call first = Login(FreshCode());
    ASSERT_EQ(first.code, 100000) << first.message;
    ASSERT_TRUE(first.login);
    EXPECT_TRUE(first.login->firstLogin);
    EXPECT_FALSE(first.login->ksOpenid.empty());
    EXPECT_FALSE(first.login->userId.empty());
    EXPECT_FALSE(KWaiSdkManager::tavToken.empty());

    Call paid = Pay();
    ASSERT_EQ(paid.code, 100000) << paid.message;
    ASSERT_TRUE(paid.pay);
    EXPECT_EQ(paid.pay->extension, "cp:9");
    auto payments = KS::StandIn::Payments();
    ASSERT_EQ(payments.size(), 1u);
    const auto& p = payments[0];
    // The order number the game is told must be the one the SDK was asked to pay, or the game
    // could not match the payment to its order.
    EXPECT_EQ(paid.pay->tavOrderId, p.third_party_trade_no);
    EXPECT_EQ(p.zone_id, "zone-3");
    EXPECT_EQ(p.buy_quantity, 60);
    // The signature a platform holding the secret checks.
    const std::string signed_ = "buy_quantity=60&currency_type=" + p.currency_type + "&extension=" + p.extension +
                                "&os=" + p.os + "&third_party_trade_no=" + p.third_party_trade_no + "&zone_id=" + p.zone_id;
    // The fields are joined in alphabetical order of their names. Order, separators and values all
    // enter the hash, so a change to any of them on one side alone breaks the match.
    EXPECT_EQ(p.sign, HmacHex("order-secret-1", signed_));

    // A login code is good once: the second use is refused and the token stays.
    const std::string token = KWaiSdkManager::tavToken;
    Call again = Login(codes.back());
    EXPECT_EQ(again.code, 100403);
    EXPECT_FALSE(again.login);
    EXPECT_EQ(KWaiSdkManager::tavToken, token);

    // This test stops the server with SIGINT and the others use SIGTERM; both must end it with
    // status 0.
    EXPECT_EQ(server.Stop(SIGINT), 0);
    ExpectNoSecretIn(server.Output());
    EXPECT_NE(server.Output().find("POST /sdk-ksgame/order/android/before-pay 200 code=100000"), std::string::npos)
        << server.Output();
}

// Each fault of the double reaches the game as the manager's failure code and text, and the
// request list is empty after.
TEST_F(GameServerTool, FaultModesGiveFailureCodesAndTexts) {
    // Keeps the stall cases short, as they end only when the request gives up.
    Fenwix::HttpPostRequest::SetTimeout(1);
    struct Case {
        const char* mode;
        const char* on;
        int32_t code;
        const char* text;
    };
    // An answer that can't be used gives -1 with a text made on the game's side, while "refuse" is
    // a well-formed answer whose own code, 100500, and message are passed through.
    const Case cases[] = {
        {"status", "login", -1, "500"},
        {"non-json", "login", -1, "Login: the game server's answer is not JSON"},
        {"missing", "login", -1, "Login: the game server's answer lacks \"data.tavToken\""},
        {"refuse", "login", 100500, "server busy"},
        {"stall", "login", -1, "Request timeout"},
        {"status", "order", -1, "500"},
        {"non-json", "order", -1, "Pay: the game server's answer is not JSON"},
        {"missing", "order", -1, "Pay: the game server's answer lacks \"data.sign\""},
        {"refuse", "order", 100500, "server busy"},
        {"stall", "order", -1, "Request timeout"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " on " + c.on);
        // Removes the token of the case before, so an order case has to get its own from the login
        // that follows.
        KWaiSdkManager::tavToken.clear();
        GameServerProcess server({"--fail", c.mode, "--fail-on", c.on}, scratch / (std::string(c.mode) + c.on));
        ASSERT_FALSE(server.Url().empty()) << server.FirstLine();
        Use(server.Url());
        Call got = Login(FreshCode());
        // A fault set on "order" leaves login working, so the login must succeed first; its result
        // is then replaced by that of Pay. The SDK must have seen no payment, as the fault comes
        // before a signed order exists.
        if (std::string(c.on) == "order") {
            ASSERT_EQ(got.code, 100000) << got.message;
            got = Pay();
            EXPECT_TRUE(KS::StandIn::Payments().empty());
        }
        EXPECT_EQ(got.code, c.code);
        EXPECT_FALSE(got.login);
        EXPECT_FALSE(got.pay);
        EXPECT_NE(got.message.find(c.text), std::string::npos) << got.message;
        // A request left in this list after its failure would still count as running when the next
        // case starts.
        EXPECT_TRUE(KWaiSdkManager::postRequests.empty());
        EXPECT_EQ(server.Stop(SIGTERM), 0) << "a stalled answer does not keep the server from stopping";
        ExpectNoSecretIn(server.Output());
    }
}

TEST_F(GameServerTool, ConnectionRefusedGivesMinusOne) {
    std::string url;
    {
        GameServerProcess server({}, scratch / "stderr.txt");
        url = server.Url();
        ASSERT_FALSE(url.empty()) << server.FirstLine();
        Use(url);
        // Proves the address works while the server is up, so the failures below come from its
        // stopping. It also leaves the manager with a token for the later Pay.
        ASSERT_EQ(Login(FreshCode()).code, 100000);
        EXPECT_EQ(server.Stop(SIGTERM), 0);
    }
    Call login = Login(FreshCode());
    EXPECT_EQ(login.code, -1);
    EXPECT_NE(login.message.find("connect"), std::string::npos) << login.message;
    // Pay takes its own path to the server, so it is checked separately from Login for the same
    // code and text.
    Call pay = Pay();
    EXPECT_EQ(pay.code, -1);
    EXPECT_NE(pay.message.find("connect"), std::string::npos) << pay.message;
    EXPECT_TRUE(KWaiSdkManager::postRequests.empty());
    // The server's output was left behind with its scope, so this searches only the console and
    // the SDK's log, which now also hold the failed requests.
    ExpectNoSecretIn({});
}

} // namespace
