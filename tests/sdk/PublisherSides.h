// The publisher SDK's Java side on the two bridge back ends, behind one control: the recording
// stand-in scripted by Fenwix::TavStandIn, and a JVM running the desktop Java stand-ins
// (java/com/vrd/tavbase, controlled through com.fenwix.standin.TavStandIn). Both answer on
// threads of their own and log the calls alike.
#pragma once

#include "fenwix/engine/java/JniBackend.h"
#include "fenwix/engine/java/StandInBackend.h"
#include "fenwix/sdk/TavStandIn.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace SdkTest {

class PublisherSide {
public:
    virtual ~PublisherSide() = default;
    virtual std::shared_ptr<Engine::Java::Backend> Backend() = 0;
    virtual void SetDelay(std::chrono::milliseconds delay) = 0;
    virtual void SetAnswer(const std::string& method, int code, const std::string& text, int count = 1) = 0;
    virtual void SetFailure(const std::string& method, std::optional<std::string> message) = 0;
    virtual void SetText(const std::string& method, const std::string& text) = 0;
    virtual void SetValue(const std::string& key, const std::string& value) = 0;
    virtual void SetAdCenter(bool present) = 0;
    virtual void SetExitAnswer(bool answer) = 0;
    virtual void NotifyLogout() = 0;
    virtual std::string TakeLog() = 0;
    virtual int Delivered() = 0;
    // After a case: waits for answers still under way, then forgets what the case set up.
    virtual void Reset() = 0;

    // Until `count` answers have returned from their callbacks (false after 10 s: the test
    // fails on what it then finds, not on the time it took).
    bool WaitForDelivered(int count) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (Delivered() < count) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
};

class StandInPublisher : public PublisherSide {
public:
    StandInPublisher() : java_(Engine::Java::StandInBackend::Create()), sdk_(std::make_unique<Fenwix::TavStandIn>(java_)) {}
    std::shared_ptr<Engine::Java::Backend> Backend() override { return java_; }
    void SetDelay(std::chrono::milliseconds delay) override { sdk_->SetDelay(delay); }
    void SetAnswer(const std::string& method, int code, const std::string& text, int count) override {
        sdk_->SetAnswer(method, code, text, count);
    }
    void SetFailure(const std::string& method, std::optional<std::string> message) override {
        sdk_->SetFailure(method, std::move(message));
    }
    void SetText(const std::string& method, const std::string& text) override { sdk_->SetText(method, text); }
    void SetValue(const std::string& key, const std::string& value) override { sdk_->SetValue(key, value); }
    void SetAdCenter(bool present) override { sdk_->SetAdCenter(present); }
    void SetExitAnswer(bool answer) override { sdk_->SetExitAnswer(answer); }
    void NotifyLogout() override { sdk_->NotifyLogout(); }
    std::string TakeLog() override { return sdk_->TakeLog(); }
    int Delivered() override { return sdk_->Delivered(); }
    void Reset() override { sdk_.reset(); }

private:
    std::shared_ptr<Engine::Java::StandInBackend> java_;
    std::unique_ptr<Fenwix::TavStandIn> sdk_;
};

class JvmPublisher : public PublisherSide {
public:
    static constexpr const char* kControl = "com.fenwix.standin.TavStandIn";
    // Every case starts the JVM alike, so whichever runs first makes the one the others get.
    JvmPublisher() {
        Engine::Java::JvmOptions options;
        options.options = {"-Xcheck:jni"};
        jvm_ = Engine::Java::JniBackend::Start(options);
    }
    // The Java stand-ins keep their state in statics: put it back for the next case.
    void Reset() override {
        Control().CallStatic("awaitIdle", Engine::Java::Value::Long(10000));
        Control().CallStatic("reset");
        Engine::Java::Class::Find("com.vrd.tavbase.TavSDK").CallStatic("forget");
    }
    std::shared_ptr<Engine::Java::Backend> Backend() override { return jvm_; }
    void SetDelay(std::chrono::milliseconds delay) override {
        Control().CallStatic("setDelayMillis", Engine::Java::Value::Long(delay.count()));
    }
    void SetAnswer(const std::string& method, int code, const std::string& text, int count) override {
        Control().CallStatic("setAnswer", method, code, text, count);
    }
    void SetFailure(const std::string& method, std::optional<std::string> message) override {
        Control().CallStatic("setFailure", method, message ? Engine::Java::Value(*message) : Engine::Java::Value());
    }
    void SetText(const std::string& method, const std::string& text) override {
        Control().CallStatic("setText", method, text);
    }
    void SetValue(const std::string& key, const std::string& value) override {
        Control().CallStatic("setValue", key, value);
    }
    void SetAdCenter(bool present) override { Control().CallStatic("setAdCenter", present); }
    void SetExitAnswer(bool answer) override { Control().CallStatic("setExitAnswer", answer); }
    void NotifyLogout() override { Engine::Java::Class::Find("com.vrd.tavbase.TavSDK").CallStatic("notifyLogout"); }
    std::string TakeLog() override { return Control().CallStatic("takeLog").AsString(); }
    int Delivered() override { return Control().CallStatic("delivered").AsInt(); }

private:
    Engine::Java::Class Control() const { return Engine::Java::Class::Find(kControl); }
    std::shared_ptr<Engine::Java::JniBackend> jvm_;
};

} // namespace SdkTest
