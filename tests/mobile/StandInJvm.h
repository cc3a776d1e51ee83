// What the mobile JVM cases share: the process's one JVM, on the bridge for the case and checked
// by -Xcheck:jni, the calls the Java stand-ins recorded, and frames run while their threads answer.
#pragma once

#include "fenwix/engine/java/JniBackend.h"

#include "support/TestPlayer.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace MobileTest {

class StandInJvmTest : public ::testing::Test {
protected:
    // Every case starts the JVM alike, so whichever runs first makes the one the others get.
    void SetUp() override {
        Engine::Java::JvmOptions options;
        options.options = {"-Xcheck:jni"};
        jvm_ = Engine::Java::JniBackend::Start(options);
        Engine::Java::Bridge::Use(jvm_);
        outputBefore_ = Engine::Java::JniBackend::JvmOutput().size();
    }
    void TearDown() override {
        Engine::Java::Bridge::Use(nullptr);
        // -Xcheck:jni reports misuse (leaked local references among it) as warnings.
        const std::string output = Engine::Java::JniBackend::JvmOutput().substr(outputBefore_);
        EXPECT_EQ(output.find("WARNING"), std::string::npos) << output;
    }

    // What the stand-ins were called with since the last take, one call a line.
    static std::vector<std::string> TakeCalls() {
        std::vector<std::string> out;
        std::istringstream all(Engine::Java::Class::Find("com.brenmoor.standin.StandIn").CallStatic("takeCalls").AsString());
        for (std::string line; std::getline(all, line);) out.push_back(line);
        return out;
    }

    // Runs frames until `done` holds, the stand-ins' threads having their time to answer; a
    // bounded wait, so a missing answer fails the test instead of holding it.
    static bool FramesUntil(Engine::TestPlayer& player, const std::function<bool()>& done) {
        return player.FramesUntil(done, 2000);
    }

private:
    std::shared_ptr<Engine::Java::JniBackend> jvm_;
    size_t outputBefore_ = 0;
};

} // namespace MobileTest
