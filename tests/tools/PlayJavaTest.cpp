// `fenwix play --java`: the desktop player's Java bridge, a recording stand-in or a real JVM.
#include "ToolRunSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using ToolRunTest::Result;

// Plays the demo for three frames with varying Java options and reads from the output which bridge
// was chosen.
Result Play(const std::string& args) {
    return ToolRunTest::RunTool("play '" FENWIX_SOURCE_DIR "/examples/demo' --manual-clock --frames 3 " + args);
}

} // namespace

TEST(PlayJava, TheStandInIsTheDefault) {
    Result r = Play("");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("Java bridge: stand-in"), std::string::npos) << r.output;
    EXPECT_NE(Play("--java coffee").status, 0);
}

#if FENWIX_WITH_JNI
TEST(JavaJvmPlay, TheDesktopPlayerStartsAJvmWhenAskedTo) {
    // The class path names a jar in the build folder, so that jar must be built before this test
    // runs.
    Result r = Play("--java jvm --class-path '" FENWIX_BINARY_DIR "/java/fenwix-tests.jar'");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("Java bridge: jvm"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Stopped after 3 frames"), std::string::npos) << r.output;
}
#endif
