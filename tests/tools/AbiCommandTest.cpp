// `fenwix abi`: the descriptor a game build packs is the running shell's, and the metadata
// load of this same build accepts it.
#include "fenwix/engine/hotupdate/HotUpdateRuntime.h"

#include "support/Files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/wait.h>

namespace {

// Hands the command to the shell with all output discarded, so a failing call shows only its
// status. `args` is spliced in as it stands, so callers quote their own paths.
int RunAbi(const std::string& args) {
    std::string cmd = std::string("'") + FENWIX_TOOL + "' " + args + " >/dev/null 2>&1";
    int st = std::system(cmd.c_str());
    // std::system returns a wait status, not the exit code; a child ended by a signal becomes -1,
    // which no exit code equals.
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

TEST(AbiCommand, WritesADescriptorTheShellAccepts) {
    using namespace Engine::HotUpdate;
    const TestSupport::ScratchDir scratch;
    const auto file = scratch.path() / "abi" / "Shell.json";
    std::filesystem::create_directories(file.parent_path());
    ASSERT_EQ(RunAbi("abi --name Game.Shell --out '" + file.string() + "'"), 0);
    const std::string text = TestSupport::ReadFile(file);
    EXPECT_NE(text.find("\"name\": \"Game.Shell\""), std::string::npos) << text;
    std::vector<std::uint8_t> bytes(text.begin(), text.end());
    EXPECT_EQ(HotUpdateRuntime::LoadMetadataForAOTAssembly(bytes, MetadataMode::SuperSet), MetadataLoadResult::OK);
    HotUpdateRuntime::ResetForTests();

    // Nothing creates "missing", so the tool must report the output path it can't write through
    // its exit status.
    EXPECT_NE(RunAbi("abi --out '" + (scratch.path() / "missing" / "x.json").string() + "'"), 0);
}

} // namespace
