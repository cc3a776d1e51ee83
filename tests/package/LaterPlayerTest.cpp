// Extraction and update in a player made after an earlier one has gone: the downloads find the
// shared routine runner of the new player.
#include "ExtractorUpdaterFixture.h"
#include "support/HttpTestServer.h"

#include "fenwix/core/CoroutineRunner.h"

#include <gtest/gtest.h>

using namespace Fenwix::Package;
using namespace PackageTest;
using Engine::ConsoleCapture;
using Engine::LogType;

namespace {

constexpr const char* kBasePath = "/Update/Tav/1.0.3";

TEST_F(PipelineTest, ALaterPlayerExtractsAndUpdates) {
    FenwixTest::HttpTestServer server;
    server.ServeFolder(this->server());
    server.Start();
    const fs::path served = this->server() / "Update/Tav/1.0.3";
    PackageSet::Of(2, "built-in").WriteTo(streaming());

    // The first player extracts and updates; its runner goes with it.
    PackageSet::Of(2, "first update", "1.0.3.2").WriteTo(served);
    PackageConfig::UpdateUrl = std::vector<std::string>{server.Url(kBasePath)};
    Extract();
    ASSERT_EQ(Update(), true);
    ASSERT_TRUE(Fenwix::CoroutineRunner::Instance());

    StartPlayer();
    PackageConfig::UpdateUrl = std::vector<std::string>{server.Url(kBasePath)};
    const PackageSet second = PackageSet::Of(2, "second update", "1.0.3.3");
    second.WriteTo(served);
    ConsoleCapture console;
    std::optional<bool> extracted;
    Extract(&extracted);
    EXPECT_EQ(extracted, true);
    EXPECT_EQ(Update(), true);
    EXPECT_EQ(console.Count(LogType::Error), 0u);
    EXPECT_FALSE(console.Contains("could not be started"));
    EXPECT_EQ(PackageConfig::Version, "1.0.3.3");
    for (const auto& [name, content] : second.packages) {
        EXPECT_EQ(ReadFile(livePackage(name)), content);
    }
}

} // namespace
