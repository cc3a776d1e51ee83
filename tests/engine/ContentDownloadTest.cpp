// Remote bundles against a real HTTP server: downloaded, verified, cached, found again; and
// every way a download can go wrong leaves nothing unverified in the cache.
#include "ContentFixture.h"

#include "support/ConsoleCapture.h"

#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>

using namespace ContentTest;
using Engine::Content;

namespace {

// Fetches bundles from the fixture's test server and compares what GetDownloadSize reports, what
// lies in the cache folder and how often the server was asked. The usual course is to configure
// the remote catalog, run InitAndUpdate so that there are bundles to list, start a download and
// run frames through Finish until it is done. A verified bundle is cached under its SHA-256 with
// the ending .bundle, and a transfer under way uses that name plus .part. Faults set on the server
// for one path drive the failing cases, and clearing them lets a retry through.
class ContentDownloadTest : public ContentFixture {};

TEST_F(ContentDownloadTest, RemoteBundlesAreDownloadedCachedAndFoundAgainWithoutDownload) {
    ConfigureRemote();
    InitAndUpdate();
    auto bundles = RemoteBundles();
    ASSERT_EQ(bundles.size(), 2u);
    // Nothing is cached yet, so the expected total is the full catalog size of both bundles.
    std::int64_t expected = 0;
    for (const auto& b : bundles) expected += static_cast<std::int64_t>(b->data->size);
    EXPECT_EQ(Content::GetDownloadSize(bundles), expected);

    auto download = Content::DownloadDependenciesAsync(bundles);
    ASSERT_TRUE(Finish(download));
    ASSERT_TRUE(download->Succeeded()) << download->Error();
    auto status = download->GetDownloadStatus();
    EXPECT_EQ(status.totalBytes, static_cast<std::uint64_t>(expected));
    EXPECT_EQ(status.downloadedBytes, status.totalBytes);
    EXPECT_FLOAT_EQ(status.Percent(), 1.0f);
    Content::Release(download);

    std::set<std::string> names;
    for (const auto& b : bundles) {
        names.insert(b->data->sha256 + ".bundle");
        EXPECT_EQ(Content::GetDownloadSize(b), 0);
        // The cache names the file by its hash while the published file goes by the last part of
        // internalId; the bytes must be equal.
        EXPECT_EQ(TestSupport::ReadFile(Cache() / (b->data->sha256 + ".bundle")),
                  TestSupport::ReadFile(Out() / fs::path(b->internalId).filename()));
    }
    EXPECT_EQ(CacheBundles(), names);

    // A later start: the cached catalog and bundles are taken as they are.
    Content::ResetForTests();
    // The reset stands for a new start of the game: key and settings are given again, and what
    // carries over is the cache folder on disk.
    Content::SetPublicKey(keys_.publicHex);
    ConfigureRemote();
    int before = 0;
    // The server keeps counting across the reset, so the test compares totals from before and
    // after the second start; equal totals mean that no bundle was asked for again.
    for (const auto& b : bundles) before += server_.RequestCount("/" + fs::path(b->internalId).filename().string());
    InitAndUpdate();
    EXPECT_EQ(Content::GetDownloadSize(RemoteBundles()), 0);
    auto load = Content::LoadAssetAsync("blob");
    ASSERT_TRUE(Finish(load));
    ASSERT_TRUE(load->Succeeded()) << load->Error();
    EXPECT_EQ(load->Result()->bytes, Blob());
    Content::Release(load);
    int after = 0;
    for (const auto& b : bundles) after += server_.RequestCount("/" + fs::path(b->internalId).filename().string());
    EXPECT_EQ(after, before);
}

// One server fault and the text it must leave in the download's error. name becomes the end of the
// test's name, so it must be unique and hold just letters, digits and underscores.
struct FailureCase {
    const char* name;
    FenwixTest::HttpTestServer::Fault fault;
    const char* error;
};

class ContentDownloadFailure : public ContentFixture, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(ContentDownloadFailure, FailsTheDownloadAndLeavesNothingUnverifiedThenARetrySucceeds) {
    // One second without data counts as a stall. The Stalls case pauses for 4000 ms, so it runs
    // into this limit well before the body would go on.
    ConfigureRemote(/*stallSeconds=*/1);
    InitAndUpdate();
    auto bundles = RemoteBundles();
    ASSERT_FALSE(bundles.empty());
    std::string path;
    for (const auto& b : bundles) {
        if (b->primaryKey == "data.bundle") path = "/" + fs::path(b->internalId).filename().string();
    }
    ASSERT_FALSE(path.empty());
    // The fault hits data.bundle alone. The other bundle may still arrive, which is why the checks
    // below allow finished bundles in the cache and ask for a remaining size above zero, not for
    // the full one.
    server_.SetFault(path, GetParam().fault);

    Engine::ConsoleCapture console;
    auto download = Content::DownloadDependenciesAsync(bundles);
    ASSERT_TRUE(Finish(download));
    EXPECT_EQ(download->Status(), Engine::OperationStatus::Failed);
    EXPECT_NE(download->Error().find(GetParam().error), std::string::npos) << download->Error();
    EXPECT_NE(download->Error().find("data.bundle"), std::string::npos) << download->Error();
    Content::Release(download);
    // Finish waits for this one operation; the cache is looked at once nothing else is pending, so
    // that a transfer still ending cannot disturb the check.
    ASSERT_TRUE(FramesUntil([] { return Content::PendingCount() == 0; }));
    // Only what was verified is there: no part file, no bundle of the failed download.
    for (const auto& name : CacheBundles()) {
        EXPECT_TRUE(name.ends_with(".bundle")) << name;
    }
    EXPECT_GT(Content::GetDownloadSize(bundles), 0);

    // The caller retries: a new operation, and the server behaves now.
    server_.ClearFaults();
    auto retry = Content::DownloadDependenciesAsync(bundles);
    ASSERT_TRUE(Finish(retry));
    EXPECT_TRUE(retry->Succeeded()) << retry->Error();
    Content::Release(retry);
    EXPECT_EQ(Content::GetDownloadSize(bundles), 0);
}

using Fault = FenwixTest::HttpTestServer::Fault;
// The error texts tell the stages apart: Tampered expects the hash message, so its bytes have to
// get through the transfer and fail at verification. The last argument makes the case's name the
// test's suffix, as in a test ending in /Stalls.
INSTANTIATE_TEST_SUITE_P(Faults, ContentDownloadFailure,
                         ::testing::Values(FailureCase{"NotFound", Fault::Status(404), "404"},
                                           FailureCase{"Stalls", Fault::StallMidBody(std::chrono::milliseconds(4000)), "stalled"},
                                           FailureCase{"Truncated", Fault::CloseMidBody(1000), "failed"},
                                           FailureCase{"Tampered", Fault::WrongBytes(), "SHA-256 mismatch"}),
                         [](const auto& info) { return std::string(info.param.name); });

// One request at a time: the bundle behind a failing one is never requested, its part file goes,
// and nothing stays pending; the retry fetches both, one after the other.
TEST_F(ContentDownloadTest, ABundleWaitingBehindAFailedOneEndsWithItUnrequested) {
    // With a single slot the order of the list decides which bundle goes first. The stall limit is
    // generous so that the 404 is what ends the download.
    ConfigureRemote(/*stallSeconds=*/15, /*maxParallelDownloads=*/1);
    InitAndUpdate();
    auto bundles = RemoteBundles();
    ASSERT_EQ(bundles.size(), 2u);
    // Moves data.bundle to the front whatever order the catalog gave, so front() is the failing
    // bundle and back() the one waiting behind it.
    std::stable_partition(bundles.begin(), bundles.end(), [](const auto& b) { return b->primaryKey == "data.bundle"; });
    ASSERT_EQ(bundles.front()->primaryKey, "data.bundle");
    auto path = [](const Engine::ResourceLocationPtr& b) { return "/" + fs::path(b->internalId).filename().string(); };
    server_.SetFault(path(bundles.front()), FenwixTest::HttpTestServer::Fault::Status(404));

    Engine::ConsoleCapture console;
    auto download = Content::DownloadDependenciesAsync(bundles);
    ASSERT_TRUE(Finish(download));
    EXPECT_EQ(download->Status(), Engine::OperationStatus::Failed);
    EXPECT_NE(download->Error().find("404"), std::string::npos) << download->Error();
    Content::Release(download);
    ASSERT_TRUE(FramesUntil([] { return Content::PendingCount() == 0; }));
    // Zero requests means that the waiting bundle was dropped before it started, not cut off
    // halfway.
    EXPECT_EQ(server_.RequestCount(path(bundles.back())), 0);
    EXPECT_TRUE(CacheBundles().empty());

    server_.ClearFaults();
    auto retry = Content::DownloadDependenciesAsync(bundles);
    ASSERT_TRUE(Finish(retry));
    EXPECT_TRUE(retry->Succeeded()) << retry->Error();
    Content::Release(retry);
    EXPECT_EQ(Content::GetDownloadSize(bundles), 0);
    // The count was zero before the retry, so one means that the retry asked for this bundle once.
    EXPECT_EQ(server_.RequestCount(path(bundles.back())), 1);
}

TEST_F(ContentDownloadTest, ABodyLongerThanTheCatalogSaysIsRefused) {
    ConfigureRemote();
    InitAndUpdate();
    auto bundles = RemoteBundles();
    auto& b = bundles.front();
    std::string name = "/" + fs::path(b->internalId).filename().string();
    // The path starts with a slash for the server, and substr(1) drops it to get the file name in
    // the build folder. Four bytes are added, so the body starts correctly but is longer than the
    // catalog's size.
    server_.SetFile(name, TestSupport::ReadFile(Out() / name.substr(1)) + "more");
    auto download = Content::DownloadDependenciesAsync({b});
    ASSERT_TRUE(Finish(download));
    EXPECT_FALSE(download->Succeeded());
    Content::Release(download);
    // This bundle was the only one asked for, so the cache must hold nothing at all.
    EXPECT_TRUE(CacheBundles().empty());
}

TEST_F(ContentDownloadTest, APlantedLinkAtThePartNameIsReplacedNotWrittenThrough) {
    ConfigureRemote();
    InitAndUpdate();
    auto bundles = RemoteBundles();
    auto& b = bundles.front();
    TestSupport::WriteFile(dir_.path() / "victim", "keep me");
    // Planted after the start-up clean-up, as a concurrent attacker would.
    ASSERT_EQ(::symlink((dir_.path() / "victim").c_str(), (Cache() / (b->data->sha256 + ".bundle.part")).c_str()), 0);
    auto download = Content::DownloadDependenciesAsync({b});
    ASSERT_TRUE(Finish(download));
    EXPECT_TRUE(download->Succeeded()) << download->Error();
    Content::Release(download);
    EXPECT_EQ(TestSupport::ReadFile(dir_.path() / "victim"), "keep me");
    struct stat st {};
    // lstat looks at the entry itself. stat would follow a link to the victim file and report a
    // regular file even if the link had been moved to the final name.
    ASSERT_EQ(::lstat((Cache() / (b->data->sha256 + ".bundle")).c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
}

// Lays out three leftovers: a part file, a whole bundle whose 64-character name is in no catalog,
// and a half-written catalog. They have to be there before InitAndUpdate, since the clean-up
// belongs to start-up.
TEST_F(ContentDownloadTest, InitialiseRemovesLeftoversAndBundlesNoCatalogNames) {
    ConfigureRemote();
    TestSupport::WriteFile(Cache() / "0123.bundle.part", "half");
    TestSupport::WriteFile(Cache() / (std::string(64, 'a') + ".bundle"), "old");
    TestSupport::WriteFile(Cache() / "catalog.json.tmp", "half");
    InitAndUpdate();
    EXPECT_TRUE(CacheBundles().empty());
    EXPECT_FALSE(fs::exists(Cache() / "catalog.json.tmp"));
}

TEST_F(ContentDownloadTest, ACachedBundleOfTheWrongSizeIsDownloadedAgain) {
    ConfigureRemote();
    InitAndUpdate();
    auto bundles = RemoteBundles();
    auto download = Content::DownloadDependenciesAsync(bundles);
    ASSERT_TRUE(Finish(download));
    Content::Release(download);
    auto& b = bundles.front();
    auto cached = Cache() / (b->data->sha256 + ".bundle");
    // One more byte makes the cached file's size differ from the catalog's. The full bundle size
    // is then due again, not a difference of one byte: a cached file counts whole or not at all.
    TestSupport::WriteFile(cached, TestSupport::ReadFile(cached) + "x");
    EXPECT_EQ(Content::GetDownloadSize(b), static_cast<std::int64_t>(b->data->size));
    // A load fetches it again rather than opening it.
    std::string key = b->primaryKey == "data.bundle" ? "blob" : "hero";
    // The order of the bundles is not relied on: key was chosen to be an asset inside the spoiled
    // bundle, blob for data.bundle and hero for the other.
    auto load = Content::LoadAssetAsync(key);
    ASSERT_TRUE(Finish(load));
    EXPECT_TRUE(load->Succeeded()) << load->Error();
    Content::Release(load);
    EXPECT_EQ(Content::GetDownloadSize(b), 0);
}

TEST_F(ContentDownloadTest, TheTransformHookRedirectsEveryBundleId) {
    // Published for a host that does not exist here; the hook points it at the test server.
    Engine::ContentBuildOptions options{Src().string(), Out().string(), "http://content.invalid/set", keys_.privatePem};
    // Builds the set again with the unreachable base address, so the bundle ids in the new catalog
    // start with it and a download works just through the hook.
    Engine::BuildContent(options);
    ConfigureRemote();
    std::vector<std::string> seen;
    Content::SetInternalIdTransform([&](const Engine::ResourceLocation& loc) {
        std::string id = loc.internalId;
        const std::string from = "http://content.invalid/set";
        // rfind with position 0 is a starts-with test. For a matching bundle the published base is
        // swapped for the server's and the rest of the id, file name included, is kept; other ids
        // come back unchanged.
        if (loc.IsBundle() && id.rfind(from, 0) == 0) {
            seen.push_back(loc.primaryKey);
            id = server_.BaseUrl() + id.substr(from.size());
        }
        return id;
    });
    InitAndUpdate();
    auto load = Content::LoadSpriteAsync("hero");
    ASSERT_TRUE(Finish(load));
    ASSERT_TRUE(load->Succeeded()) << load->Error();
    EXPECT_EQ(load->Result().width, 16);
    Content::Release(load);
    EXPECT_NE(std::find(seen.begin(), seen.end(), "pictures.bundle"), seen.end());
}

} // namespace
