// `fenwix play` drawing: screenshots taken off screen (no display needed) and read back from the
// PNG, scripted input, and the real window under xvfb-run.
#include "ToolRunSupport.h"
#include "support/Files.h"
#include "support/Picture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

using TestSupport::Picture;
using ToolRunTest::Result;
using ToolRunTest::RunTool;

namespace {

// The splash of the boot, over a white backdrop so the black cover's opacity shows: a pixel's
// level is 255 times what the cover lets through.
void WriteSplashGame(const fs::path& dir) {
    TestSupport::WriteFile(dir / "game.json", R"({"identifier": "com.example.shots", "bootScene": "Splash"})");
    TestSupport::WriteFile(dir / "scenes/Splash.json", R"({"objects": [
      {"name": "Backdrop", "components": [{"type": "Engine.UI.Image", "fields": {"color": [1, 1, 1]}}]},
      {"id": 1, "name": "Splash", "components": [
         {"id": 2, "type": "Fenwix.Fade", "fields": {"img": {"ref": 11}, "objChannel": {"ref": 20}, "objTav": {"ref": 30}}}],
       "children": [
         {"id": 10, "name": "Cover", "components": [{"id": 11, "type": "Engine.UI.Image"}]},
         {"id": 20, "name": "ChannelLogo", "active": false},
         {"id": 30, "name": "PublisherLogo", "active": false}]}
    ]})");
}

// A red button over a grey panel, and a frame counter that quits the game after 30 frames.
void WriteButtonGame(const fs::path& dir) {
    TestSupport::WriteFile(dir / "game.json", R"({"identifier": "com.example.shots", "bootScene": "Menu"})");
    TestSupport::WriteFile(dir / "scenes/Menu.json", R"({"objects": [
      {"name": "Panel", "components": [{"type": "Engine.UI.Image", "fields": {"color": "#333333"}},
         {"type": "Engine.Demo.FrameCounter", "fields": {"quitAfterFrames": 30, "exitCode": 0}}]},
      {"name": "Play", "position": [160, 120], "components": [
         {"type": "Engine.UI.Image", "fields": {"color": [1, 0, 0], "size": [100, 40]}}, {"type": "Engine.UI.Button"}]}
    ]})");
}

std::string Quoted(const fs::path& p) { return "'" + p.string() + "'"; }

} // namespace

// Frame 1 shows the cover opaque; each later frame of the fade takes one frame's time (1/60 s
// on the manual clock) off its alpha.
TEST(ScreenshotPlayTest, SplashCoverOpacityAtFramesOfTheFade) {
    const TestSupport::ScratchDir scratch;
    WriteSplashGame(scratch.path() / "game");
    for (int frame : {1, 16, 31, 46, 58}) {
        const fs::path png = scratch.path() / ("splash-" + std::to_string(frame) + ".png");
        Result r = RunTool("play " + Quoted(scratch.path() / "game") + " --manual-clock --persistent " +
                           Quoted(scratch.path() / "persistent") + " --size 160x120 --screenshot " + Quoted(png) +
                           " --at-frame " + std::to_string(frame));
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_NE(r.output.find("Screenshot of frame " + std::to_string(frame)), std::string::npos) << r.output;
        Picture shot(png);
        ASSERT_EQ(shot.Width(), 160);
        ASSERT_EQ(shot.Height(), 120);
        const double alpha = 1.0 - (frame - 1) / 60.0;
        const double want = 255.0 * (1.0 - alpha);
        for (auto [x, y] : {std::pair{0, 0}, std::pair{80, 60}, std::pair{159, 119}}) {
            auto c = shot.At(x, y);
            EXPECT_NEAR(c.r, want, 2) << "frame " << frame << " at " << x << "," << y;
            EXPECT_EQ(c.r, c.g);
            EXPECT_EQ(c.g, c.b);
        }
    }
}

TEST(ScreenshotPlayTest, ScriptedMouseDownPressesTheButtonItLandsOn) {
    const TestSupport::ScratchDir scratch;
    WriteButtonGame(scratch.path() / "game");
    struct Case {
        std::string at;
        bool pressed;
    };
    const Case cases[] = {{"160,120@0", true}, {"111,101@0.1", true}, {"210,120", false}, {"5,5", false}};
    for (const auto& c : cases) {
        const fs::path png = scratch.path() / "menu.png";
        Result r = RunTool("play " + Quoted(scratch.path() / "game") + " --manual-clock --persistent " +
                           Quoted(scratch.path() / "persistent") + " --size 320x240 --mouse-down " + c.at +
                           " --screenshot " + Quoted(png) + " --at-frame 20");
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(r.output.find("Pressed Play") != std::string::npos, c.pressed) << c.at << "\n" << r.output;
        Picture shot(png);
        auto button = shot.At(160, 120);
        auto panel = shot.At(5, 5);
        EXPECT_EQ(button.r, 255) << c.at;
        EXPECT_EQ(button.g, 0) << c.at;
        EXPECT_EQ(panel.r, 51) << c.at;
    }
}

TEST(ScreenshotPlayTest, RejectsBadDrawingAndInputFlags) {
    const TestSupport::ScratchDir scratch;
    WriteButtonGame(scratch.path() / "game");
    struct Case {
        std::string args;
        std::string message;
    };
    const Case cases[] = {
        {"--size 320", "--size 320: want WIDTHxHEIGHT"},
        {"--size 0x10", "--size 0x10: want WIDTHxHEIGHT"},
        {"--size 10x10x", "--size 10x10x: want WIDTHxHEIGHT"},
        {"--at-frame 3", "--at-frame needs --screenshot"},
        {"--mouse-down 10", "--mouse-down 10: want X,Y"},
        {"--mouse-down 10,y", "--mouse-down 10,y: want X,Y"},
        {"--mouse-down 1,2@-1", "--mouse-down 1,2@-1: want X,Y"},
        {"--key @2", "--key @2: want NAME"},
        {"--key r@soon", "--key r@soon: want NAME"},
    };
    for (const auto& c : cases) {
        Result r = RunTool("play " + Quoted(scratch.path() / "game") + " --manual-clock --frames 2 " + c.args);
        EXPECT_EQ(r.status, 2) << c.args << "\n" << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << c.args << "\n" << r.output;
    }
}

// A run that ends before the asked frame says so and fails.
TEST(ScreenshotPlayTest, NoScreenshotWhenTheRunEndsFirst) {
    const TestSupport::ScratchDir scratch;
    WriteButtonGame(scratch.path() / "game");
    const fs::path png = scratch.path() / "late.png";
    Result r = RunTool("play " + Quoted(scratch.path() / "game") + " --manual-clock --persistent " +
                       Quoted(scratch.path() / "persistent") + " --frames 5 --screenshot " + Quoted(png) + " --at-frame 9");
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("the run ended before frame 9"), std::string::npos) << r.output;
    EXPECT_FALSE(fs::exists(png));
}

// The real window on a virtual display: drawn every frame, its picture read back, the scripted
// press landing on the button, and the game's own quit closing it.
TEST(WindowPlayTest, WindowUnderXvfbDrawsTakesTheClickAndClosesOnTheGamesQuit) {
    if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "xvfb-run is not installed (scripts/install-deps.sh installs it)";
    }
    const TestSupport::ScratchDir scratch;
    WriteButtonGame(scratch.path() / "game");
    const fs::path png = scratch.path() / "window.png";
    const std::string cmd = "xvfb-run -a -s '-screen 0 640x480x24' '" FENWIX_TOOL "' play " + Quoted(scratch.path() / "game") +
                            " --window --size 320x240 --fps 60 --persistent " + Quoted(scratch.path() / "persistent") +
                            " --mouse-down 150,110@0 --screenshot " + Quoted(png) + " --at-frame 25 2>&1";
    Result r;
    {
        FILE* p = popen(cmd.c_str(), "r");
        ASSERT_NE(p, nullptr);
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
        int st = pclose(p);
        r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("Pressed Play"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("quitting after 30 frames"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Stopped after 30 frames"), std::string::npos) << r.output;
    Picture shot(png);
    ASSERT_EQ(shot.Width(), 320);
    ASSERT_EQ(shot.Height(), 240);
    auto button = shot.At(160, 120);
    auto panel = shot.At(5, 5);
    EXPECT_EQ(button.r, 255);
    EXPECT_EQ(button.g, 0);
    EXPECT_EQ(panel.r, 51);
}

// Closing the window is a quit: SDL turns the terminate signal into the same close event the
// window's close button sends, so the game hears OnApplicationQuit and the tool exits cleanly.
TEST(WindowPlayTest, ClosingTheWindowQuitsTheGameCleanly) {
    if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "xvfb-run is not installed (scripts/install-deps.sh installs it)";
    }
    const TestSupport::ScratchDir scratch;
    const fs::path game = scratch.path() / "game";
    TestSupport::WriteFile(game / "game.json", R"({"identifier": "com.example.shots", "bootScene": "Idle"})");
    TestSupport::WriteFile(game / "scenes/Idle.json", R"({"objects": [
      {"name": "Counter", "components": [{"type": "Engine.Demo.FrameCounter"}]}]})");
    const fs::path log = scratch.path() / "play.log";
    // The close comes once the scene is live, so the window is open by then; --seconds only
    // bounds a run that would otherwise never end. (The inner shell's $ are escaped from the
    // outer one.)
    const std::string inner = "'" FENWIX_TOOL "' play " + Quoted(game) + " --window --size 160x120 --seconds 60 --persistent " +
                              Quoted(scratch.path() / "persistent") + " --log-file " + Quoted(log) +
                              " & pid=\\$!; until grep -q 'Scene Idle loaded' " + Quoted(log) +
                              " 2>/dev/null; do sleep 0.05; done; kill -TERM \\$pid; wait \\$pid";
    const std::string cmd = "xvfb-run -a sh -c \"" + inner + "\" 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string output;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) output.append(buf, n);
    int st = pclose(p);
    ASSERT_TRUE(WIFEXITED(st)) << output;
    EXPECT_EQ(WEXITSTATUS(st), 0) << output;
    EXPECT_NE(output.find("Counter: quitting after"), std::string::npos) << output;
    EXPECT_NE(output.find("exit code 0"), std::string::npos) << output;
}
