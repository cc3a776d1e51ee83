#include "ToolRunSupport.h"
#include "support/Files.h"

#include <gtest/gtest.h>

// `fenwix play` knows the sample's component types (they are in the library it links) and runs
// the physics sample headless to its frame limit.
TEST(PlayPhysicsSample, RunsHeadlessWithEveryComponentKnown) {
    TestSupport::ScratchDir persistent;
    auto r = ToolRunTest::RunTool("play '" FENWIX_SOURCE_DIR "/examples/physics' --frames 120 --manual-clock --persistent '" +
                                  persistent.path().string() + "'");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("Scene Physics loaded"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("unknown component type"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("rror"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Stopped after 120 frames"), std::string::npos) << r.output;
}
