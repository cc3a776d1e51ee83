// `fenwix update --full-check`: every unchanged package hashed in full, whatever the digests
// remembered by file identity say.
#include "UpdateSetSupport.h"
#include "UpdateToolSupport.h"
#include "support/Files.h"
#include "support/HttpTestServer.h"

#include "fenwix/package/Hash.h"
#include "fenwix/package/PackageConfig.h"
#include "fenwix/package/PackageWriter.h"

#include <fenwix/BuildSettings.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using namespace Fenwix::Package;
using FenwixTest::HttpTestServer;
using UpdateToolTest::ToolProcess;
using ::testing::HasSubstr;
using ::testing::Not;

using TestSupport::ReadFile;
using TestSupport::WriteFile;

// The cache line the updater would write for `file` as it is now, vouching for `digest`.
std::string CacheLine(const fs::path& file, const std::string& digest) {
    // The struct keyword is required because a function named stat hides the type. The check is an
    // EXPECT since ASSERT returns void and cannot be used in a function that returns a string.
    struct stat st {};
    EXPECT_EQ(::stat(file.c_str(), &st), 0);
    // Whole nanoseconds in one number: 2 s and 5 ns become 2000000005. The seconds are widened
    // before the multiplication so that it is done in 64 bits.
    auto ns = [](const timespec& t) { return std::to_string(static_cast<long long>(t.tv_sec) * 1000000000 + t.tv_nsec); };
    return file.filename().string() + " " + std::to_string(st.st_size) + " " + ns(st.st_mtim) + " " + ns(st.st_ctim) +
           " " + std::to_string(st.st_ino) + " " + std::to_string(st.st_dev) + " " + digest + "\n";
}

// Three runs share one persistent folder and one server. The first fills the folder, the second
// must believe a cache line that is false, and the third must find the damage in spite of that
// same line.
TEST(UpdateFullCheckTest, HashesAFileTheCacheVouchesFor) {
    TestSupport::ScratchDir scratch;
    const fs::path dir = scratch.path();
    PackageConfig::HashSalt = PackageConfig::MakeHashSalt(Fenwix::BuildSettings::kHashSaltPrefix, "1.0.3");
    WriteFile(dir / "v1/Locales/en.json", R"({"Hello": "first"})");
    WriteFile(dir / "v1/Data/more.txt", "a second file");
    // Both sets are packed from v1 under the same versions, so the update has no changed package
    // to fetch and any package request comes from a failed check.
    PackageWriter::PackFolder((dir / "v1").string(), (dir / "streaming").string(), "1.0.3", "1.0.3.1");
    PackageWriter::PackFolder((dir / "v1").string(), (dir / "server/Update/Tav/1.0.3").string(), "1.0.3", "1.0.3.1");
    HttpTestServer server(dir / "server");
    server.Start();
    auto args = [&](std::vector<std::string> extra) {
        extra.insert(extra.begin(), {"--update-server", server.BaseUrl()});
        return UpdateToolTest::UpdateArgs(dir, "2", extra);
    };
    ToolProcess first(args({}), dir / "first");
    ASSERT_EQ(first.Wait(), 0) << first.Err();

    // One package damaged in place, and a cache that vouches for it as it now is: what a change
    // with its identity restored would look like.
    const fs::path packages = dir / "persistent/Packages";
    // Directory order is unspecified, so this is simply the last package listed; any of them will
    // do.
    fs::path damaged;
    for (const auto& entry : fs::directory_iterator(packages)) damaged = entry.path();
    ASSERT_FALSE(damaged.empty());
    const std::string intact = ReadFile(damaged);
    std::string bytes = intact;
    // XOR with a nonzero constant changes every byte but keeps the length, so 'A' (0x41) becomes
    // 0x1B and the file size still matches.
    for (char& c : bytes) c = static_cast<char>(c ^ 0x5A);
    WriteFile(damaged, bytes);
    // Written after the damaged file, because CacheLine reads the size, times and inode the file
    // has now. The digest is that of the intact bytes.
    WriteFile(dir / "persistent/PackageDigests.cache",
              "fenwix-verified 1\n" + CacheLine(damaged, Fenwix::Hash::MD5Sum(intact)) + "end\n");
    const std::string path = "/Update/Tav/1.0.3/Packages/" + damaged.filename().string();

    ToolProcess trusting(args({}), dir / "trusting");
    ASSERT_EQ(trusting.Wait(), 0) << trusting.Err();
    EXPECT_EQ(server.RequestCount(path), 0);
    EXPECT_THAT(trusting.Err() + trusting.Out(), Not(HasSubstr("Corrupted package")));

    ToolProcess full(args({"--full-check"}), dir / "full");
    ASSERT_EQ(full.Wait(), 0) << full.Err();
    EXPECT_THAT(full.Err() + full.Out(), HasSubstr("Corrupted package " + damaged.filename().string()));
    // The count runs over all three runs, so 1 means that only the full check downloaded the
    // package.
    EXPECT_EQ(server.RequestCount(path), 1);
    EXPECT_EQ(ReadFile(damaged), intact);
}

} // namespace
