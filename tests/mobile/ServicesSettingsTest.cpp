// Where the services client gets the game's id and secret: the build's settings resource (the
// same values the Android SDK is started with), unless the configuration names them. A real
// HTTP server on 127.0.0.1 takes the request, so what is checked is what went over the wire.
#include "MobileTestSupport.h"

#include "fenwix/mobile/BrenmoorServices.h"
#include "fenwix/mobile/ServicesCrypto.h"

#include "support/ConsoleCapture.h"
#include "support/HttpTestServer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace MobileTest;
using Client = Fenwix::BrenmoorServices;
using Json = nlohmann::ordered_json;
using FenwixTest::HttpTestServer;

// The settings resource's values (kSettingsResource).
const std::string kSettingsGameId = "game-1";
const std::string kSettingsSecret = "secret-1";

class ServicesSettings : public testing::Test {
protected:
    void SetUp() override {
        Client::ResetForTests();
        server_.Handle("POST", Client::ConfigSync, [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard<std::mutex> lock(mutex_);
            bodies_.push_back(req.body);
            // Encrypted with the key this case expects; a client on another key cannot read it.
            const std::string data = Fenwix::ServicesCrypto::EncryptData(R"({"ver":3})", expectedKey_.substr(0, 8), Client::DefaultIv());
            res.set_content(Json{{"code", 200}, {"data", data}}.dump(), "application/json");
        });
        server_.Start();
    }
    void TearDown() override {
        Client::ResetForTests();
        server_.Stop();
    }

    std::vector<std::string> Bodies() {
        std::lock_guard<std::mutex> lock(mutex_);
        return bodies_;
    }
    void ExpectKey(std::string key) {
        std::lock_guard<std::mutex> lock(mutex_);
        expectedKey_ = std::move(key);
    }

    // Frames until the answer came (wall time bounded only so a broken build cannot hang).
    static bool FramesUntil(Engine::TestPlayer& player, const std::function<bool()>& done) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done() && std::chrono::steady_clock::now() < until) {
            player.Frames(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    }

    // The signature as the backend checks it: every value and the key, sorted, joined by "&".
    static std::string ExpectedSign(const Json& body, const std::string& key) {
        std::vector<std::string> values;
        for (const auto& [name, value] : body.items()) {
            if (name != "sign") values.push_back(value.is_string() ? value.get<std::string>() : value.dump());
        }
        values.push_back(key);
        std::sort(values.begin(), values.end());
        std::string joined;
        for (const auto& v : values) joined += (joined.empty() ? "" : "&") + v;
        return Fenwix::ServicesCrypto::Md5UpperHex(joined);
    }

    HttpTestServer server_;
    std::mutex mutex_;
    std::vector<std::string> bodies_;
    std::string expectedKey_ = kSettingsSecret;
};

struct SourceCase {
    const char* name;
    std::string configuredId;
    std::string configuredKey;
    std::string sentId;
    std::string signingKey;
};

TEST_F(ServicesSettings, TheClientSignsWithTheSettingsIdAndSecretUnlessConfigured) {
    const std::vector<SourceCase> cases = {
        {"from the settings", "", "", kSettingsGameId, kSettingsSecret},
        {"configured", "cfg-game", "cfg-secret-77", "cfg-game", "cfg-secret-77"},
        // Each one on its own: the other still comes from the settings.
        {"id configured", "cfg-game", "", "cfg-game", kSettingsSecret},
        {"key configured", "", "cfg-secret-77", kSettingsGameId, "cfg-secret-77"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Client::ResetForTests();
        ExpectKey(c.signingKey);
        auto player = PlayerWithSettings();
        Engine::ConsoleCapture console;
        Client::SetConfiguration({.apiUrl = server_.BaseUrl(), .urlRoot = "", .gameId = c.configuredId, .gameKey = c.configuredKey, .iv = Client::DefaultIv()});
        const size_t before = Bodies().size();
        int result = 0;
        std::string text;
        Client::ServerConfig([&](int r, const std::string& t) {
            result = r;
            text = t;
        });
        ASSERT_TRUE(FramesUntil(*player, [&] { return result != 0; }));
        EXPECT_EQ(result, 1) << text;
        EXPECT_EQ(text, R"({"ver":3})");  // decrypted with the same key
        const auto bodies = Bodies();
        ASSERT_EQ(bodies.size(), before + 1);
        const Json body = Json::parse(bodies.back());
        EXPECT_EQ(body["gameid"], c.sentId);
        EXPECT_EQ(body["sign"], ExpectedSign(body, c.signingKey));
        EXPECT_EQ(bodies.back().find(c.signingKey), std::string::npos) << "the key went over the wire";
        EXPECT_EQ(Client::GetLeaderboardLink("r1"), "/ranking/index?gameid=" + c.sentId + "&userid=&rankid=r1");
        EXPECT_EQ(console.Count(Engine::LogType::Log, "BrenmoorService: " + server_.BaseUrl() + "=" + c.sentId), 1u);
        for (const auto& e : console.Entries()) {
            EXPECT_EQ(e.text.find(c.signingKey), std::string::npos) << e.text;
            EXPECT_EQ(e.text.find(kSettingsSecret), std::string::npos) << e.text;
        }
    }
}

TEST_F(ServicesSettings, WithoutTheSettingsResourceNoClientStarts) {
    Engine::TestPlayer player;  // no resources/AdManagerSettings.json
    Engine::ConsoleCapture console;
    Client::Configuration config;
    config.apiUrl = server_.BaseUrl();
    Client::SetConfiguration(config);
    bool called = false;
    Client::ServerConfig([&](int, const std::string&) { called = true; });
    player.Frames(3);
    EXPECT_FALSE(called);
    EXPECT_FALSE(Client::instance());
    EXPECT_EQ(console.Count(Engine::LogType::Error, "没有配置BrenmoorService配置"), 1u);
    EXPECT_TRUE(Bodies().empty());
}

} // namespace
