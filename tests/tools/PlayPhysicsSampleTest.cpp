#include "ToolRunSupport.h"
#include "support/Files.h"
#include "support/Picture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

std::string Quoted(const fs::path& p) { return "'" + p.string() + "'"; }

ToolRunTest::Result PlaySample(const fs::path& persistent, const std::string& more) {
    return ToolRunTest::RunTool("play '" FENWIX_SOURCE_DIR "/examples/physics' --manual-clock --persistent " +
                                Quoted(persistent) + " " + more);
}

// Pixels of the picture whose colour is within a few levels of (r, g, b).
int CountNear(const TestSupport::Picture& shot, int r, int g, int b) {
    int n = 0;
    for (int y = 0; y < shot.Height(); ++y) {
        for (int x = 0; x < shot.Width(); ++x) {
            TestSupport::Rgba c = shot.At(x, y);
            if (std::abs(c.r - r) <= 3 && std::abs(c.g - g) <= 3 && std::abs(c.b - b) <= 3) ++n;
        }
    }
    return n;
}

} // namespace

// `fenwix play` knows the sample's component types (they are in the library it links) and runs
// the physics sample headless to its frame limit.
TEST(PlayPhysicsSample, RunsHeadlessWithEveryComponentKnown) {
    TestSupport::ScratchDir persistent;
    auto r = PlaySample(persistent.path(), "--frames 120");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("Scene Physics loaded"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("unknown component type"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("rror"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Stopped after 120 frames"), std::string::npos) << r.output;
}

// The drawn sample: boxes in the palette's colours over the camera's background; a scripted
// mouse-down sets off the explosion, whose sparks show; R reloads the scene.
TEST(PlayPhysicsSample, ScreenshotsShowTheBoxesAndTheExplosionAndRReloads) {
    const TestSupport::ScratchDir scratch;
    const fs::path calm = scratch.path() / "calm.png";
    const fs::path boom = scratch.path() / "boom.png";
    auto r = PlaySample(scratch.path() / "p1", "--size 320x240 --screenshot " + Quoted(calm) + " --at-frame 20");
    ASSERT_EQ(r.status, 0) << r.output;
    // Frame 20 is 1/3 s in; the click comes at 1/4 s and the sparks live 0.4 s.
    r = PlaySample(scratch.path() / "p2",
                   "--size 320x240 --mouse-down 160,120@0.25 --screenshot " + Quoted(boom) + " --at-frame 20");
    ASSERT_EQ(r.status, 0) << r.output;

    TestSupport::Picture before(calm);
    TestSupport::Picture after(boom);
    EXPECT_EQ(before.Width(), 320);
    const TestSupport::Rgba corner = before.At(2, 237);  // background "#1d2b3a"
    EXPECT_EQ(corner.r, 0x1d);
    EXPECT_EQ(corner.g, 0x2b);
    EXPECT_EQ(corner.b, 0x3a);
    // Sixty boxes of five colours: each colour covers some of the picture.
    const int palette[5][3] = {{232, 77, 61}, {242, 196, 15}, {46, 204, 112}, {51, 153, 219}, {156, 89, 181}};
    int boxPixels = 0;
    for (const auto& c : palette) boxPixels += CountNear(before, c[0], c[1], c[2]);
    EXPECT_GT(boxPixels, 500) << "the boxes are drawn";
    // The spark colour (1, 0.6, 0.1) appears only after the click.
    EXPECT_EQ(CountNear(before, 255, 153, 25), 0);
    EXPECT_GT(CountNear(after, 255, 153, 25), 0) << "the explosion's sparks are drawn";

    r = PlaySample(scratch.path() / "p3", "--frames 40 --key r@0.25");
    ASSERT_EQ(r.status, 0) << r.output;
    size_t first = r.output.find("Scene Physics loaded");
    ASSERT_NE(first, std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Scene Physics loaded", first + 1), std::string::npos) << "R reloads the scene:\n" << r.output;
}
