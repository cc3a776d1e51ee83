// `fenwix update` killed in the middle of a package download: the next start continues the
// part the killed process left, with a Range request, and ends with the whole, right file.
#include "UpdateToolSupport.h"
#include "support/Files.h"
#include "support/HttpTestServer.h"

#include "fenwix/package/PackageConfig.h"
#include "fenwix/package/PackageWriter.h"

#include <fenwix/BuildSettings.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace Fenwix::Package;
using FenwixTest::HttpTestServer;
using UpdateToolTest::ToolProcess;

TEST(ResumeAfterKill, AKilledUpdateContinuesItsDownloadAtTheNextStart) {
    TestSupport::ScratchDir scratch;
    const fs::path dir = scratch.path();
    PackageConfig::HashSalt = PackageConfig::MakeHashSalt(Fenwix::BuildSettings::kHashSaltPrefix, "1.0.3");
    TestSupport::WriteFile(dir / "v1/Locales/en.json", R"({"Hello": "first"})");
    TestSupport::WriteFile(dir / "v2/Locales/en.json", R"({"Hello": "second"})");
    // Bytes that do not compress, so the package is as large as they are.
    std::string big(12 * 1024 * 1024, '\0');
    std::uint64_t x = 88172645463325252ull;
    for (char& c : big) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        c = static_cast<char>(x);
    }
    TestSupport::WriteFile(dir / "v2/Data/big.bin", big);
    PackageWriter::PackFolder((dir / "v1").string(), (dir / "streaming").string(), "1.0.3", "1.0.3.1");
    const fs::path served = dir / "server/Update/Tav/1.0.3";
    PackageWriter::PackFolder((dir / "v2").string(), served.string(), "1.0.3", "1.0.3.2");
    fs::path largest;
    for (const auto& e : fs::directory_iterator(served / "Packages")) {
        if (largest.empty() || fs::file_size(e.path()) > fs::file_size(largest)) largest = e.path();
    }
    const std::string name = largest.filename().string();
    const std::string path = "/Update/Tav/1.0.3/Packages/" + name;
    const size_t size = fs::file_size(largest);

    HttpTestServer server(dir / "server");
    server.SetValidators(path, "\"v2-big\"");
    // The first answer stops after half the body and stays open: the process is killed there.
    server.SetFault(path, HttpTestServer::Fault::StallMidBody(std::chrono::seconds(60), 1));
    server.Start();
    const std::vector<std::string> args = {"update", "--streaming", (dir / "streaming").string(), "--persistent",
                                           (dir / "persistent").string(), "--app-version", "1.0.3",
                                           "--update-server", server.BaseUrl(), "--timeout", "30", "--quiet"};

    ToolProcess killed(args, dir / "killed");
    const fs::path record = dir / "persistent/Packages" / (name + ".tmp.resume");
    // Killed once the server has sent its half and the record counts written bytes (its last
    // line, docs/PACKAGES.md).
    auto recorded = [&] {
        const std::string text = fs::exists(record) ? TestSupport::ReadFile(record) : std::string();
        const size_t at = text.rfind("\nbytes ");
        return at == std::string::npos ? 0ul : std::strtoul(text.c_str() + at + 7, nullptr, 10);
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while ((recorded() == 0 || server.BytesServed(path) < size / 2) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_GT(recorded(), 0ul) << "the download never recorded its part";
    EXPECT_FALSE(killed.Kill()) << "it was still downloading";

    ToolProcess next(args, dir / "next");
    ASSERT_EQ(next.Wait(), 0) << next.Err();
    EXPECT_TRUE(TestSupport::ReadFile(dir / "persistent/Packages" / name) == TestSupport::ReadFile(largest));
    std::vector<HttpTestServer::Request> asked;
    for (const auto& r : server.Requests()) {
        if (r.path == path) asked.push_back(r);
    }
    ASSERT_EQ(asked.size(), 2u);
    const std::string range = asked[1].Header("Range");
    ASSERT_EQ(range.rfind("bytes=", 0), 0u) << range;
    const size_t from = std::stoul(range.substr(6));
    EXPECT_GT(from, 0u);
    EXPECT_LE(from, size / 2);
    EXPECT_EQ(asked[1].Header("If-Range"), "\"v2-big\"");
    // Half before the kill, the rest after what the part kept: never the whole file again.
    EXPECT_EQ(server.BytesServed(path), size / 2 + (size - from));
    EXPECT_FALSE(fs::exists(record));
    server.Stop();
}

} // namespace
