// `fenwix play --java`: the desktop player's Java bridge, a recording stand-in or a real JVM.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace {

struct Result {
    int status = -1;
    std::string output;
};

Result Play(const std::string& args) {
    std::string cmd = "'" FENWIX_TOOL "' play '" FENWIX_SOURCE_DIR "/examples/demo' --manual-clock --frames 3 " + args + " 2>&1";
    Result r;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
    int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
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
    Result r = Play("--java jvm --class-path '" FENWIX_BINARY_DIR "/java/fenwix-tests.jar'");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("Java bridge: jvm"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Stopped after 3 frames"), std::string::npos) << r.output;
}
#endif
