// The recording stand-in of the Java bridge: what it records, and scripts answering from any
// thread. What both back ends share is in JavaBridgeTest.cpp.
#include "support/ConsoleCapture.h"
#include "support/TestPlayer.h"

#include "fenwix/engine/java/StandInBackend.h"

#include <gtest/gtest.h>

using namespace Engine;
using namespace Engine::Java;
using Call = StandInBackend::Call;

namespace {

// Gives each test its own recording back end, installed through Bridge, so Class::Find and the
// calls that follow land in java_. Tests script answers on java_ first, call through the public
// Java API, then read back what was recorded.
class JavaStandIn : public ::testing::Test {
protected:
    void SetUp() override {
        java_ = StandInBackend::Create();
        Bridge::Use(java_);
    }
    void TearDown() override { Bridge::Use(nullptr); }
    std::shared_ptr<StandInBackend> java_;
};

} // namespace

TEST_F(JavaStandIn, RecordsArgumentsAsTheJavaMethodReceivesThem) {
    java_->DefineClass("sdk.Ads");
    java_->OnStatic("sdk.Ads", "OpenBannerAd", {"java.lang.String", "boolean", "java.lang.Integer", "long"},
                    [](auto) { return Value(); });
    java_->OnStatic("sdk.Ads", "Anything", [](auto args) { return Value(static_cast<int>(args.size())); });
    Class ads = Class::Find("sdk.Ads");
    ads.CallStatic("OpenBannerAd", "banner-1", false, 5, 6);
    // The script returns args.size(), so 3 shows that an overload scripted without parameter types
    // gets all the arguments.
    EXPECT_EQ(ads.CallStatic("Anything", 1, "two", Box(3.5)).AsInt(), 3);

    auto calls = java_->Calls();
    // Only the two CallStatic calls count: defining the class, scripting it and looking it up
    // leave no record.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].kind, Call::Kind::Static);
    EXPECT_EQ(calls[0].className, "sdk.Ads");
    EXPECT_EQ(calls[0].member, "OpenBannerAd");
    EXPECT_EQ(calls[0].thread, std::this_thread::get_id());
    // A Java boolean (not an int), the int boxed for Integer, widened for long.
    EXPECT_EQ(calls[0].args, (std::vector<Value>{"banner-1", false, Box(5), Value::Long(6)}));
    // Without parameter types the arguments are kept as given.
    EXPECT_EQ(calls[1].args, (std::vector<Value>{1, "two", Box(3.5)}));
    EXPECT_EQ(java_->CallsOf("Anything").size(), 1u);
    java_->ClearCalls();
    EXPECT_TRUE(java_->Calls().empty());
}

TEST_F(JavaStandIn, RecordsConstructorsFieldsAndInstanceCalls) {
    java_->DefineClass("sdk.PayUtil");
    // The script is handed the object the call was made on, so the answer joins its class name and
    // the first argument: "sdk.PayUtil" + ":" + "gold".
    java_->OnMethod("sdk.PayUtil", "InternalPay", [](const Java::Object& self, auto args) {
        return Value(self.GetClass().Name() + ":" + args[0].AsString());
    });
    // PutStatic is enough to make sdk.Player known: there is no DefineClass for it, yet
    // Class::Find below must succeed.
    java_->PutStatic("sdk.Player", "currentActivity", java_->MakeObject("sdk.Activity"));
    Class player = Class::Find("sdk.Player");
    Java::Object activity = player.GetStatic("currentActivity").AsObject();
    // No constructor is scripted for this class, and New() without arguments still yields a usable
    // object.
    Java::Object pay = Class::Find("sdk.PayUtil").New();
    EXPECT_EQ(pay.Call("InternalPay", "gold").AsString(), "sdk.PayUtil:gold");
    player.SetStatic("currentActivity", Value());
    EXPECT_TRUE(player.GetStatic("currentActivity").IsNull());

    auto calls = java_->Calls();
    // In order: GetStatic, New, Instance, SetStatic and the second GetStatic, which is counted
    // here but not looked at below.
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_EQ(calls[0].kind, Call::Kind::GetStatic);
    EXPECT_EQ(calls[0].member, "currentActivity");
    EXPECT_EQ(calls[1].kind, Call::Kind::New);
    EXPECT_EQ(calls[2].kind, Call::Kind::Instance);
    EXPECT_EQ(calls[3].kind, Call::Kind::SetStatic);
    // Setting the field to null does not touch a handle read from it earlier.
    EXPECT_FALSE(activity.IsNull());
}

TEST_F(JavaStandIn, ScriptsAndCallsFromManyThreadsAtOnce) {
    java_->DefineClass("sdk.Counter");
    // Four threads call the script, so the count is atomic rather than relying on scripts running
    // one at a time.
    std::atomic<int> answered{0};
    java_->OnStatic("sdk.Counter", "Tick", {"int"}, [&](auto args) {
        ++answered;
        return Value(args[0].AsInt() + 1);
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value: the loop goes on changing its own t while this thread runs.
        threads.emplace_back([&, t] {
            Class counter = Class::Find("sdk.Counter");
            for (int i = 0; i < 200; ++i) {
                EXPECT_EQ(counter.CallStatic("Tick", i).AsInt(), i + 1);
                // Scripting again while others call: a new overload of another name.
                java_->OnStatic("sdk.Counter", "Extra" + std::to_string(t), [](auto) { return Value(); });
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    // 4 threads * 200 calls = 800, once for scripts run and once for calls recorded, so neither
    // may lose one under contention.
    EXPECT_EQ(answered.load(), 800);
    EXPECT_EQ(java_->CallsOf("Tick").size(), 800u);
}

TEST(JavaBridgeUse, WithoutABackEndEveryLookupIsAnError) {
    // There is no fixture here, so the test clears the back end itself and does not depend on what
    // ran before it.
    Bridge::Use(nullptr);
    EXPECT_THROW(Class::Find("a.B"), BridgeError);
    EXPECT_THROW(MakeProxy("a.I", [](auto, auto) { return Value(); }), BridgeError);
}

TEST(JavaMessages, WithoutARunningPlayerAMessageIsDroppedWithAWarning) {
    ConsoleCapture console;
    // No TestPlayer exists in this test. The warning names the method first and the object second,
    // the reverse of the argument order.
    Java::SendMessage("SdkHub", "OnResult", "x");
    EXPECT_EQ(console.Count(LogType::Warning, "no running player for 'OnResult' on 'SdkHub'"), 1u);
}
