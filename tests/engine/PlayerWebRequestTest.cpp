// The player drives web requests by itself: nothing but running frames is needed.
#include "fenwix/engine/GameObject.h"
#include "support/TestPlayer.h"
#include "fenwix/engine/WebRequest.h"

#include <gtest/gtest.h>

#include <memory>

using namespace Engine;

namespace {

class Fetcher : public MonoBehaviour {
    ENGINE_TYPE(Fetcher, MonoBehaviour, "EngineTest.Fetcher")
public:
    std::string url;
    std::string body;
    long long resumedAt = -1;

protected:
    void Start() override { StartCoroutine(Fetch()); }

private:
    Routine Fetch() {
        auto request = WebRequest::Get(url);
        request->Send();
        co_await request;
        body = request->Text();
        resumedAt = Time::FrameCount();
    }
};

} // namespace

TEST(PlayerWebRequests, ARoutineWaitingForARequestResumesWithoutManualPolling) {
    TestPlayer player;
    player.WriteFile("streaming/hello.txt", "hello from the read-only data");
    auto go = GameObject::Create("Fetcher");
    auto fetcher = go->AddComponent<Fetcher>();
    fetcher->url = "file://" + (player.Folder() / "streaming" / "hello.txt").string();

    for (int i = 0; i < 50 && fetcher->resumedAt < 0; ++i) {
        player.Frames(1);
    }
    EXPECT_EQ(fetcher->body, "hello from the read-only data");
    EXPECT_GT(fetcher->resumedAt, 0);
}

TEST(PlayerWebRequests, ShutdownAbortsRequestsStillRunning) {
    std::shared_ptr<WebRequest> request;
    {
        TestPlayer player;
        // Nothing listens on port 9 of the loopback address; the request stays pending or fails
        // fast, and either way the player's end must complete it.
        request = WebRequest::Get("http://127.0.0.1:9/never");
        request->SetTimeout(30);
        request->Send();
    }
    EXPECT_TRUE(request->IsDone());
    EXPECT_EQ(WebRequestManager::ActiveCount(), 0u);
}
