// What only a real JVM shows: JNI use that -Xcheck:jni accepts over many calls, Java's own
// threads handing answers and messages to the main thread, threads attached and detached.
#include "JavaTestSupport.h"

#include "support/ConsoleCapture.h"
#include "support/TestPlayer.h"

#include "fenwix/engine/GameObject.h"
#include "fenwix/engine/TypeRegistry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>

using namespace Engine;
using namespace Engine::Java;

namespace {

class JavaJvm : public ::testing::Test {
protected:
    void SetUp() override {
        jvm_ = EngineTest::StartTestJvm();
        Bridge::Use(jvm_);
        outputBefore_ = JniBackend::JvmOutput().size();
    }
    void TearDown() override {
        Bridge::Use(nullptr);
        // -Xcheck:jni reports misuse (leaked local references among it) as warnings.
        EXPECT_EQ(JniBackend::JvmOutput().substr(outputBefore_).find("WARNING"), std::string::npos)
            << JniBackend::JvmOutput().substr(outputBefore_);
    }
    std::shared_ptr<JniBackend> jvm_;
    size_t outputBefore_ = 0;
};

struct Delivery {
    std::string text;
    std::thread::id thread;
    long long frame;
};

class JvmReceiver : public MonoBehaviour {
    ENGINE_TYPE(JvmReceiver, MonoBehaviour, "Test.JvmReceiver")
public:
    std::vector<Delivery> got;
    void OnResult(const std::string& text) { got.push_back({text, std::this_thread::get_id(), Time::FrameCount()}); }
};
ENGINE_REGISTER_TYPE(JvmReceiver, t) { t.Message("OnResult", &JvmReceiver::OnResult); }

// What the exit test's handler writes: statics of the program, destroyed as it exits. The one
// made before them is destroyed after them and takes its time, as a game's may (a last flush):
// Java's threads have that long to meet the destroyed map.
struct SlowToDestroy {
    ~SlowToDestroy() { std::this_thread::sleep_for(std::chrono::milliseconds(200)); }
} g_slow;
std::mutex g_askedMutex;
std::map<int, std::string> g_asked;
std::atomic<int> g_askCount{0};

} // namespace

// Java's threads go on calling while the process exits: the handlers and the bridge's own tables
// must not be used as the program's statics are destroyed (it died with "double free" before).
TEST(JavaJvmExit, AnExitWithJavaThreadsStillCallingBackEndsCleanly) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process: a JVM does not survive fork
    EXPECT_EXIT(
        {
            auto jvm = EngineTest::StartTestJvm();
            Bridge::Use(jvm);
            auto handler = [](std::string_view, std::span<const Value> args) -> Value {
                const int n = g_askCount.fetch_add(1);
                std::lock_guard<std::mutex> lock(g_askedMutex);
                g_asked[n % 64] = args.empty() ? std::string() : args[0].AsString();
                return 1;
            };
            // Proxies dropped just before the exit, so the collector releases them during it.
            for (int i = 0; i < 200; ++i) {
                MakeProxy("enginetest.Callback", handler);
            }
            static Java::Object* asker = new Java::Object(MakeProxy("enginetest.Callback", handler));
            Class::Find("enginetest.Probe").CallStatic("keepAsking", *asker, 4);
            while (g_askCount.load() < 2000) {
                std::this_thread::yield();
            }
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(JavaJvm, NoLocalReferenceLeaksAcrossManyCalls) {
    Class probe = Class::Find("enginetest.Probe");
    Java::Object asks = MakeProxy("enginetest.Callback", [](std::string_view, std::span<const Value> args) -> Value {
        return static_cast<int>(args[0].AsString().size());
    });
    auto run = [&](int calls) {
        for (int i = 0; i < calls; ++i) {
            probe.CallStatic("twoTexts", "left", "right");
            if (i % 10 == 0) {
                ASSERT_EQ(probe.CallStatic("echo", "\xE2\x98\x83").AsString(), "\xE2\x98\x83");
                ASSERT_EQ(probe.CallStatic("boxed").AsInt(), 7);
                ASSERT_EQ(probe.CallStatic("kind", Box(i)).AsString(), "Integer");
                ASSERT_FALSE(probe.GetStatic("current").IsNull());
                ASSERT_EQ(probe.New("n").Call("name").AsString(), "n");
                ASSERT_EQ(probe.CallStatic("ask", asks, "three").AsInt(), 5);
                ASSERT_THROW(probe.CallStatic("fail", "x"), JavaException);
            }
        }
    };
    // The main thread has no native frame around its calls, so a leaked reference would pile up
    // there; a thread the bridge attached is the other kind.
    run(90'000);
    std::thread other([&] { run(10'000); });
    other.join();
}

TEST_F(JavaJvm, ThreadsTheBridgeAttachedAreDetachedWhenTheyEnd) {
    Class probe = Class::Find("enginetest.Probe");
    int seen = -1;
    std::thread worker([&] { seen = probe.CallStatic("threadsNamed", "bridge-native").AsInt(); });
    worker.join();
    EXPECT_EQ(seen, 1);
    EXPECT_EQ(probe.CallStatic("threadsNamed", "bridge-native").AsInt(), 0);
}

TEST_F(JavaJvm, AnswersFromJavaThreadsReachTheMainThreadOneFrameLater) {
    TestPlayer player;
    player.Frames(1);
    const auto mainThread = std::this_thread::get_id();
    std::mutex mutex;
    std::vector<std::thread::id> answeredOn;
    std::vector<Delivery> delivered;
    Java::Object callback = MakeProxy("enginetest.Callback", [&](std::string_view, std::span<const Value> args) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            answeredOn.push_back(std::this_thread::get_id());
        }
        std::string text = args[1].AsString();
        player->RunOnMainThread([&, text] { delivered.push_back({text, std::this_thread::get_id(), Time::FrameCount()}); });
        return Value();
    });
    const long long before = Time::FrameCount();
    Class::Find("enginetest.Probe").CallStatic("callOnThreads", callback, 2);  // two answers before a frame
    ASSERT_EQ(answeredOn.size(), 2u);
    for (auto id : answeredOn) {
        EXPECT_NE(id, mainThread);
    }
    EXPECT_TRUE(delivered.empty());
    player.Frames(1);
    ASSERT_EQ(delivered.size(), 2u);
    for (const auto& d : delivered) {
        EXPECT_EQ(d.thread, mainThread);
        EXPECT_EQ(d.frame, before + 1);
    }
    player.Frames(1);
    EXPECT_EQ(delivered.size(), 2u);
}

TEST_F(JavaJvm, AMessageFromAJavaThreadIsDeliveredOnTheMainThreadNextFrame) {
    TestPlayer player;
    ConsoleCapture console;
    auto hub = GameObject::Create("SdkHub");
    auto receiver = hub->AddComponent<JvmReceiver>();
    player.Frames(1);
    const long long before = Time::FrameCount();
    Class::Find("enginetest.Probe").CallStatic("sendFromThread", "SdkHub", "OnResult", "{\"code\":0,\"msg\":\"\xC3\xA9\"}");
    EXPECT_TRUE(receiver->got.empty());
    player.Frames(1);
    ASSERT_EQ(receiver->got.size(), 1u);
    EXPECT_EQ(receiver->got[0].text, "{\"code\":0,\"msg\":\"\xC3\xA9\"}");
    EXPECT_EQ(receiver->got[0].thread, std::this_thread::get_id());
    EXPECT_EQ(receiver->got[0].frame, before + 1);

    // A message nobody receives is logged, never fatal.
    Class::Find("enginetest.Probe").CallStatic("sendFromThread", "Nobody", "OnResult", "x");
    EXPECT_TRUE(player.Frames(1));
    EXPECT_EQ(console.Count(LogType::Warning, "no active object named 'Nobody'"), 1u);
}
