// Web requests inside the player: polled by every frame, waited for by routines.
#include "Recorder.h"

#include "support/TestPlayer.h"
#include "fenwix/engine/WebRequest.h"
#include "support/HttpTestServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace Engine;
using EngineTest::Plain;
using FenwixTest::HttpTestServer;

namespace {

struct Outcome {
    bool resumed = false;
    std::string text;
    std::string error;
    long status = 0;
};

Routine Download(std::string url, Outcome* out) {
    auto request = WebRequest::Get(url);
    request->SetTimeout(30);
    request->Send();
    co_yield request;
    out->resumed = true;
    out->text = request->Text();
    out->error = request->Error();
    out->status = request->ResponseCode();
}

// Runs frames of the test player (manual clock) while real time passes for the sockets.
bool RunFramesUntil(TestPlayer& player, const std::function<bool()>& done) {
    for (int i = 0; i < 20000 && !done(); ++i) {
        player.Frames(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
}

TEST(WebRequestInPlayer, RoutinesResumeWithTheFinishedRequest) {
    HttpTestServer server;
    server.SetFile("/Packages.manifest.hash", "0123456789abcdef0123456789abcdef", "text/plain");
    server.Start();

    TestPlayer player;
    Ref<GameObject> go = GameObject::Create("Updater");
    Ref<Plain> host = go->AddComponent<Plain>();
    Outcome ok, missing;
    host->StartCoroutine(Download(server.Url("/Packages.manifest.hash"), &ok));
    host->StartCoroutine(Download(server.Url("/Packages.manifest"), &missing));
    ASSERT_TRUE(RunFramesUntil(player, [&] { return ok.resumed && missing.resumed; }));

    EXPECT_EQ(ok.error, "");
    EXPECT_EQ(ok.text, "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.error, "HTTP/1.1 404 Not Found");
}

TEST(WebRequestInPlayer, RequestOutlivesTheRoutineThatWaitedForIt) {
    HttpTestServer server;
    server.SetFile("/slow", std::string(200000, 'x'));
    server.SetFault("/slow", HttpTestServer::Fault::StallMidBody(std::chrono::milliseconds(300)));
    server.Start();

    TestPlayer player;
    Ref<GameObject> go = GameObject::Create("Doomed");
    Ref<Plain> host = go->AddComponent<Plain>();
    Outcome outcome;
    host->StartCoroutine(Download(server.Url("/slow"), &outcome));
    player.Frames(2);
    ASSERT_EQ(WebRequestManager::ActiveCount(), 1u);
    // The owner goes away while the download runs: the routine ends, the request finishes
    // on its own and nobody is resumed.
    Destroy(go);
    ASSERT_TRUE(RunFramesUntil(player, [] { return WebRequestManager::ActiveCount() == 0; }));
    player.Frames(3);
    EXPECT_FALSE(outcome.resumed);
}

} // namespace
