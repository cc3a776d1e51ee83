#include "ExtractorUpdaterFixture.h"
#include "support/FileSizeLimit.h"
#include "support/HttpTestServer.h"

#include "fenwix/core/CoroutineRunner.h"
#include "fenwix/package/PackageCodec.h"
#include "fenwix/package/PackageTips.h"
#include "fenwix/package/PackageWriter.h"
#include "fenwix/package/detail/SwapJournal.h"

#include <gmock/gmock.h>

#include <atomic>
#include <csignal>
#include <functional>
#include <memory>
#include <sys/resource.h>

using namespace Fenwix::Package;
using namespace PackageTest;
using Engine::ConsoleCapture;
using Engine::LogType;
using FenwixTest::HttpTestServer;
using ::testing::ElementsAre;
using ::testing::FloatEq;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

constexpr const char* kBasePath = "/Update/Tav/1.0.3";

class UpdaterTest : public PipelineTest {
protected:
    void SetUp() override {
        PipelineTest::SetUp();
        first.ServeFolder(server());
        first.Start();
        PackageConfig::UpdateUrl = std::vector<std::string>{first.Url(kBasePath)};
        ResetLimits();
    }
    void TearDown() override {
        ResetLimits();
        PipelineTest::TearDown();
    }
    static void ResetLimits() {
        PackageUpdater::SetMaxHashBytes(0);
        PackageUpdater::SetMaxManifestBytes(0);
        PackageUpdater::SetMaxPackageBytes(0);
        PackageUpdater::SetMaxConcurrentDownloads(PackageUpdater::kDefaultMaxConcurrentDownloads);
    }

    // The built-in set in the streaming data, extracted as a first start would.
    void Install(const PackageSet& local) {
        local.WriteTo(streaming());
        Extract();
        ASSERT_TRUE(PackageLoader::PackageManifest.has_value());
        tips.clear();
        progress.clear();
    }
    void Serve(const PackageSet& remote) { remote.WriteTo(served()); }
    fs::path served() const { return server() / "Update/Tav/1.0.3"; }
    std::string packagePath(const std::string& name) const { return std::string(kBasePath) + "/Packages/" + name; }

    // The live set must be the served one, byte for byte, and nothing else.
    void ExpectLiveSetIs(const PackageSet& set) {
        std::map<std::string, std::string> expected;
        for (const auto& [name, content] : set.packages) expected[name] = content;
        EXPECT_EQ(Snapshot(persistent() / "Packages"), expected);
    }

    HttpTestServer first;
};

PackageSet Changed(PackageSet set, int index, const std::string& content) {
    set.packages[index].second = content;
    return set;
}

TEST_F(UpdaterTest, NewChangedAndDroppedPackagesAreSwappedInTogether) {
    Install(PackageSet::Of(3, "old", "1.0.3.1"));
    PackageSet remote = Changed(PackageSet::Of(3, "old", "1.0.3.2"), 1, "new bytes of package 1");
    remote.packages.erase(remote.packages.begin() + 2);              // dropped
    remote.packages.emplace_back(PackageName(7), "a package added"); // new
    Serve(remote);
    const std::string oldDigest = PackageLoader::PackageManifest->PackageHash->Find(PackageName(1))->c_str();

    ConsoleCapture console;
    EXPECT_EQ(Update(), true);

    ExpectLiveSetIs(remote);
    // A game goes on running: it frees the replaced and dropped packages itself, nothing waits
    // in a trash for the next start.
    EXPECT_FALSE(fs::exists(persistent() / Detail::RetiredFiles::kTrashFolder));
    EXPECT_EQ(ReadFile(persistent() / "Packages.manifest"), ReadFile(served() / "Packages.manifest"));
    EXPECT_EQ(*PackageLoader::PackageManifest, remote.Manifest());
    EXPECT_EQ(PackageConfig::Version, "1.0.3.2");
    EXPECT_TRUE(console.Contains("New package " + PackageName(7)));
    EXPECT_TRUE(console.Contains("Update package " + PackageName(1) + ": " + oldDigest + " > " +
                                 Fenwix::Hash::MD5Sum("new bytes of package 1")));
    EXPECT_TRUE(console.Contains("Download: " + first.Url(packagePath(PackageName(7))) + " success"));
    EXPECT_TRUE(console.Contains("Package version 1.0.3.2"));
    EXPECT_EQ(first.RequestCount(packagePath(PackageName(0))), 0);
    EXPECT_EQ(console.Count(LogType::Error), 0u);
    EXPECT_THAT(progress, ElementsAre(FloatEq(0.2f), FloatEq(0.6f), FloatEq(1.0f), 1.0f));
    ASSERT_GE(tips.size(), 2u);
    EXPECT_FALSE(tips[0].text.has_value());          // "CheckPackageUpdate": no locale text
    EXPECT_EQ(tips[1].text, "Update packages to version 1.0.3.2");
}

TEST_F(UpdaterTest, AnUnchangedManifestIsNotFetchedButTheFilesAreStillChecked) {
    const PackageSet set = PackageSet::Of(3, "same");
    Install(set);
    Serve(set);
    fs::remove(livePackage(PackageName(0)));
    WriteFile(livePackage(PackageName(2)), "damaged on disk");
    const std::string manifestBefore = ReadFile(persistent() / "Packages.manifest");
    const auto manifestTime = fs::last_write_time(persistent() / "Packages.manifest");

    ConsoleCapture console;
    EXPECT_EQ(Update(), true);

    EXPECT_EQ(first.RequestCount(std::string(kBasePath) + "/Packages.manifest"), 0);
    EXPECT_EQ(first.RequestCount(packagePath(PackageName(1))), 0);
    ExpectLiveSetIs(set);
    EXPECT_EQ(ReadFile(persistent() / "Packages.manifest"), manifestBefore);
    EXPECT_EQ(fs::last_write_time(persistent() / "Packages.manifest"), manifestTime);
    EXPECT_TRUE(console.Contains("Missed package " + PackageName(0)));
    const std::string damaged = Fenwix::Hash::MD5Sum("damaged on disk");
    EXPECT_TRUE(console.Contains("Corrupted package " + PackageName(2) + ": " + damaged + " > " +
                                 Fenwix::Hash::MD5Sum(set.packages[2].second)));
    ASSERT_EQ(corrupted.size(), 1u);
    EXPECT_EQ(corrupted[0].first, livePackage(PackageName(2)).string());
    EXPECT_EQ(corrupted[0].second, damaged);
}

TEST_F(UpdaterTest, NothingToFetchFinishesAtOneWithTheRemoteVersion) {
    Install(PackageSet::Of(2, "same", "1.0.3.1"));
    Serve(PackageSet::Of(2, "same", "1.0.3.5"));
    EXPECT_EQ(Update(), true);
    EXPECT_THAT(progress, ElementsAre(FloatEq(0.2f), 1.0f));
    EXPECT_EQ(PackageConfig::Version, "1.0.3.5");
    EXPECT_EQ(PackageLoader::PackageManifest->Version, "1.0.3.5");
}

TEST_F(UpdaterTest, OneFailedDownloadSwapsNothing) {
    Install(PackageSet::Of(6, "old", "1.0.3.1"));
    PackageSet remote;
    remote.version = "1.0.3.2";
    for (int i = 0; i < 5; ++i) remote.packages.emplace_back(PackageName(i), "new " + std::to_string(i));
    Serve(remote);  // package 5 is dropped by the new set
    fs::remove(served() / "Packages" / PackageName(3));
    const auto liveBefore = Snapshot(persistent());

    ConsoleCapture console;
    EXPECT_EQ(Update(), false);

    // Progress: 0.2, then 0.16 per finished download, failed or not; no final 1.
    ASSERT_EQ(progress.size(), 6u);
    for (size_t i = 0; i < progress.size(); ++i) EXPECT_NEAR(progress[i], 0.2f + 0.16f * i, 1e-5) << i;
    // Three attempts on the one base, each a tip with the URL and the request's error.
    std::vector<std::string> failures;
    for (const auto& t : tips) if (t.isError) failures.push_back(t.text.value_or(""));
    ASSERT_EQ(failures.size(), 3u);
    for (const auto& text : failures) {
        EXPECT_THAT(text, HasSubstr(first.Url(packagePath(PackageName(3)))));
        EXPECT_THAT(text, HasSubstr("404"));
    }
    EXPECT_EQ(console.Count(LogType::Error, "Download: Packages/" + PackageName(3) + " failed"), 1u);
    EXPECT_EQ(console.Count(LogType::Error, "Update package failed: success=4, failed=1"), 1u);
    // Live packages, the dropped one and the manifest are as they were; only temporaries came.
    auto after = Snapshot(persistent());
    for (const auto& [path, content] : liveBefore) EXPECT_EQ(after[path], content) << path;
    EXPECT_EQ(PackageLoader::PackageManifest->Version, "1.0.3.1");
    EXPECT_EQ(PackageConfig::Version, "0.0.0");
}

TEST_F(UpdaterTest, APackageMissingOnTheFirstBaseComesFromTheSecond) {
    struct Case {
        const char* name;
        bool firstReachable;
    };
    for (const Case c : {Case{"404 on the first base", true}, Case{"first base unreachable", false}}) {
        SCOPED_TRACE(c.name);
        fs::remove_all(persistent());
        fs::remove_all(server());
        Install(PackageSet::Of(2, "old"));
        PackageSet remote = Changed(PackageSet::Of(2, "old", "1.0.3.2"), 0, "only on the mirror");
        Serve(remote);
        HttpTestServer mirror;
        fs::path mirrorRoot = scratch_.path() / "mirror";
        remote.WriteTo(mirrorRoot / "Update/Tav/1.0.3");
        mirror.ServeFolder(mirrorRoot);
        mirror.Start();
        fs::remove(served() / "Packages" / PackageName(0));
        const std::string firstBase =
            c.firstReachable ? first.Url(kBasePath)
                             : "http://127.0.0.1:" + std::to_string(HttpTestServer::UnusedPort()) + kBasePath;
        PackageConfig::UpdateUrl = std::vector<std::string>{firstBase, mirror.Url(kBasePath)};

        EXPECT_EQ(Update(), true);
        ExpectLiveSetIs(remote);
        EXPECT_EQ(mirror.RequestCount(packagePath(PackageName(0))), 1);
        EXPECT_EQ(ErrorTips(), c.firstReachable ? 3u : 9u);  // unreachable: hash, manifest, package
        for (const auto& t : tips) {
            if (t.isError) {
                EXPECT_THAT(t.text.value_or(""), HasSubstr(firstBase));
            }
        }
        tips.clear();
    }
}

TEST_F(UpdaterTest, ABadAttemptIsRetriedAndOnlyTheRightBytesAreSwappedIn) {
    struct Case {
        const char* name;
        HttpTestServer::Fault fault;
        const char* error;
    };
    PackageUpdater::SetRequestTimeout(1);
    const Case cases[] = {
        {"server error", HttpTestServer::Fault::Status(503, 1), "503"},
        {"connection closed mid-body", HttpTestServer::Fault::CloseMidBody(std::nullopt, 1), ""},
        {"wrong bytes of the right length", HttpTestServer::Fault::WrongBytes(1), "MD5 mismatch"},
        {"stalls past the time-out", HttpTestServer::Fault::Stall(std::chrono::milliseconds(3000), 1),
         "Request stalled: no data for 1 s"},
        {"stops mid-body past the time-out", HttpTestServer::Fault::StallMidBody(std::chrono::seconds(20), 1),
         "Request stalled: no data for 1 s"},
    };
    int k = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(persistent());
        fs::remove_all(server());
        Install(PackageSet::Of(2, "old"));
        // A package of its own per case: the server counts a fault's times per path.
        PackageSet remote = PackageSet::Of(2, "old", "1.0.3.2");
        const std::string name = PackageName(k++);
        remote.packages.emplace_back(name, std::string(200000, 'n'));
        Serve(remote);
        const std::string path = packagePath(name);
        first.SetFault(path, c.fault);

        EXPECT_EQ(Update(), true);
        ExpectLiveSetIs(remote);
        EXPECT_EQ(first.RequestCount(path), 2);
        ASSERT_EQ(ErrorTips(), 1u);
        for (const auto& t : tips) {
            if (t.isError) {
                EXPECT_THAT(t.text.value_or(""), HasSubstr(c.error));
            }
        }
        tips.clear();
    }
}

// The time-out is for silence: a package that keeps arriving over a slow link, for longer than
// the time-out in all, is downloaded on the first attempt.
TEST_F(UpdaterTest, ASlowButSteadyPackageIsNotCutOff) {
    PackageUpdater::SetRequestTimeout(1);
    Install(PackageSet::Of(1, "old"));
    PackageSet remote = Changed(PackageSet::Of(1, "old", "1.0.3.2"), 0, std::string(40, 's'));
    Serve(remote);
    const std::string path = packagePath(PackageName(0));
    first.SetFault(path, HttpTestServer::Fault::Trickle(4, std::chrono::milliseconds(300)));

    EXPECT_EQ(Update(), true);
    ExpectLiveSetIs(remote);
    EXPECT_EQ(first.RequestCount(path), 1);
    EXPECT_EQ(ErrorTips(), 0u);
}

// However many packages are listed, the server never sees more downloads at once than the bound;
// progress still moves one step per package.
TEST_F(UpdaterTest, AtMostTheBoundOfDownloadsRunAtOnce) {
    struct Case {
        int bound; // 0: the default
        int packages;
    };
    const Case cases[] = {{2, 5}, {1, 3}, {0, static_cast<int>(PackageCodec::kMaxPackageFiles)}}; // the most a manifest may list
    for (const Case& c : cases) {
        const int bound = c.bound > 0 ? c.bound : PackageUpdater::kDefaultMaxConcurrentDownloads;
        SCOPED_TRACE("bound " + std::to_string(bound));
        fs::remove_all(persistent());
        fs::remove_all(server());
        first.Stop();
        first.ClearFaults();
        first.Start(); // counts concurrency afresh
        PackageConfig::UpdateUrl = std::vector<std::string>{first.Url(kBasePath)};
        if (c.bound > 0) {
            PackageUpdater::SetMaxConcurrentDownloads(c.bound);
        }
        Install(PackageSet::Of(1, "old"));
        PackageSet remote = PackageSet::Of(c.packages, "new " + std::to_string(bound), "1.0.3.2");
        Serve(remote);
        // Each download lasts a while, so unbounded ones would overlap.
        for (const auto& [name, content] : remote.packages) {
            first.SetFault(packagePath(name), HttpTestServer::Fault::Trickle(content.size() / 3 + 1,
                                                                              std::chrono::milliseconds(40)));
        }

        EXPECT_EQ(Update(), true);
        ExpectLiveSetIs(remote);
        EXPECT_LE(first.MaxConcurrentRequests(), bound);
        ASSERT_EQ(progress.size(), static_cast<size_t>(c.packages) + 2); // 0.2, a step per package, 1
        for (int i = 0; i <= c.packages; ++i) {
            EXPECT_NEAR(progress[i], 0.2f + 0.8f * static_cast<float>(i) / static_cast<float>(c.packages), 1e-4) << i;
        }
    }
}

// A password (or a token) in an update URL reaches no log line and no tip; the rest of the URL
// still does, so a failure can be traced.
TEST_F(UpdaterTest, CredentialsInUpdateUrlsAreNeverShown) {
    const std::string base = "http://fenwix:hunter2@127.0.0.1:" + std::to_string(first.Port()) + kBasePath;
    const std::string tokenBase = "http://tok3n@127.0.0.1:" + std::to_string(first.Port()) + kBasePath;
    PackageConfig::UpdateUrl = std::vector<std::string>{base, tokenBase};
    Install(PackageSet::Of(2, "old"));
    Serve(Changed(Changed(PackageSet::Of(2, "old", "1.0.3.2"), 0, "new 0"), 1, "new 1"));
    fs::remove(served() / "Packages" / PackageName(1)); // a failure on every base

    ConsoleCapture console;
    EXPECT_EQ(Update(), false);

    EXPECT_TRUE(console.Contains("Download: http://fenwix:***@127.0.0.1:" + std::to_string(first.Port())));
    ASSERT_GT(ErrorTips(), 0u);
    for (const auto& t : tips) {
        EXPECT_THAT(t.text.value_or(""), Not(HasSubstr("hunter2")));
        EXPECT_THAT(t.text.value_or(""), Not(HasSubstr("tok3n")));
    }
    for (const auto& entry : console.Entries()) {
        EXPECT_THAT(entry.text, Not(HasSubstr("hunter2")));
        EXPECT_THAT(entry.text, Not(HasSubstr("tok3n")));
    }
    EXPECT_TRUE(console.Contains("http://***@127.0.0.1:" + std::to_string(first.Port())));
}

TEST_F(UpdaterTest, LargePackagesAreCheckedToTheirLastByte) {
    // Several MB, so the digest is fed in many chunks and blocks; one changed byte anywhere fails.
    struct Case {
        const char* name;
        long flipAt; // -1: served as listed
        bool succeeds;
    };
    std::string big(3 * 1024 * 1024 + 4097, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 7919) >> 3);
    const Case cases[] = {
        {"served as listed", -1, true},
        {"first byte changed", 0, false},
        {"a middle byte changed", 1024 * 1024 + 3, false},
        {"last byte changed", static_cast<long>(big.size()) - 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(persistent());
        fs::remove_all(server());
        const PackageSet local = PackageSet::Of(2, "old");
        Install(local);
        const PackageSet remote = Changed(PackageSet::Of(2, "old", "1.0.3.2"), 1, big);
        Serve(remote);
        if (c.flipAt >= 0) {
            std::string served = big;
            served[static_cast<size_t>(c.flipAt)] ^= 0x01;
            WriteFile(this->served() / "Packages" / PackageName(1), served);
        }
        EXPECT_EQ(Update(), c.succeeds);
        ExpectLiveSetIs(c.succeeds ? remote : local);
        if (!c.succeeds) {
            for (const auto& t : tips) {
                if (t.isError) {
                    EXPECT_THAT(t.text.value_or(""), HasSubstr("MD5 mismatch"));
                }
            }
        }
        tips.clear();
    }
}

TEST_F(UpdaterTest, ADownloadThatCannotBeWrittenFailsAndLeavesNoPartialFile) {
    // Files may not grow past 1 MB in this process (each test runs in its own), so writing the
    // 16 MB package fails partway, as on a full disk, mostly while more is still arriving.
    const PackageSet local = PackageSet::Of(2, "old");
    Install(local);
    Serve(Changed(PackageSet::Of(2, "old", "1.0.3.2"), 1, std::string(16 * 1024 * 1024, 'w')));
    TestSupport::FileSizeLimit full(1024 * 1024);
    ASSERT_TRUE(full.IsSet());

    EXPECT_EQ(Update(), false);
    ExpectLiveSetIs(local);
    EXPECT_EQ(ErrorTips(), 3u);
    for (const auto& t : tips) {
        if (t.isError) {
            EXPECT_THAT(t.text.value_or(""), HasSubstr("Cannot write download file"));
            // Whether the write failed before the body ended or after, the cause is named.
            EXPECT_THAT(t.text.value_or(""), HasSubstr("(File too large)"));
        }
    }
    for (const auto& e : fs::directory_iterator(persistent() / "Packages")) {
        EXPECT_EQ(e.path().string().find(".part"), std::string::npos) << e.path();
    }
}

TEST_F(UpdaterTest, WrongBytesOnEveryAttemptNeverReachTheLiveName) {
    const PackageSet local = PackageSet::Of(2, "old");
    Install(local);
    Serve(Changed(PackageSet::Of(2, "old", "1.0.3.2"), 1, "the new package"));
    first.SetFault(packagePath(PackageName(1)), HttpTestServer::Fault::WrongBytes());
    EXPECT_EQ(Update(), false);
    ExpectLiveSetIs(local);
    EXPECT_EQ(ErrorTips(), 3u);
}

TEST_F(UpdaterTest, AnUnusableRemoteManifestWritesNothing) {
    struct Case {
        const char* name;
        std::string manifest;
    };
    const std::string digest = Fenwix::Hash::MD5Sum("x");
    auto withEntry = [&](const std::string& name, const std::string& digest) {
        return R"({"AppVersion": "1.0.3", "Version": "1.0.3.9", "PackageHash": {")" + name + R"(": ")" + digest + "\"}}";
    };
    auto withName = [&](const std::string& name) { return withEntry(name, digest); };
    auto withDigest = [&](const std::string& d) { return withEntry(PackageName(1), d); };
    std::string seventeen = R"({"AppVersion": "1.0.3", "Version": "1.0.3.9", "PackageHash": {)";
    for (int i = 0; i < 17; ++i) {
        seventeen += (i ? ", \"" : "\"") + PackageName(i) + "\": \"" + digest + "\"";
    }
    seventeen += "}}";
    const Case cases[] = {
        {"a name that climbs out", withName("../../../outside")},
        {"an absolute name", withName("/tmp/fenwix-outside")},
        {"upper-case hex", withName("ABCDEF0123456789ABCDEF0123456789ABCDEF01")},
        {"39 digits", withName(PackageName(1).substr(1))},
        {"a name with a suffix", withName(PackageName(1) + ".tmp")},
        {"no package list", R"({"AppVersion": "1.0.3", "Version": "1.0.3.9"})"},
        {"not a manifest", "<html>maintenance</html>"},
        {"a version that is no version",
         R"({"AppVersion": "1.0.3", "Version": "new", "PackageHash": {")" + PackageName(1) + R"(": ")" + digest + "\"}}"},
        {"an empty digest", withDigest("")},
        {"a digest of 31 digits", withDigest(digest.substr(1))},
        {"an upper-case digest", withDigest("ABCDEF0123456789ABCDEF0123456789")},
        {"a digest with a line break", withDigest(digest.substr(1) + "\\n")},
        {"an empty package list", R"({"AppVersion": "1.0.3", "Version": "1.0.3.9", "PackageHash": {}})"},
        {"more packages than a set can have", seventeen},
    };
    Install(PackageSet::Of(2, "old"));
    const auto before = Snapshot(scratch_.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(served() / "Packages.manifest", c.manifest);
        WriteFile(served() / "Packages.manifest.hash", Fenwix::Hash::MD5Sum(c.manifest));
        const int requests = first.TotalRequests();
        ConsoleCapture console;
        EXPECT_EQ(Update(), false);
        ASSERT_FALSE(tips.empty());
        EXPECT_TRUE(tips.back().isError);  // "GetPackageManifestFail"
        EXPECT_EQ(first.TotalRequests() - requests, 2);  // digest and manifest, no package
        auto after = Snapshot(scratch_.path());
        after.erase("server/Update/Tav/1.0.3/Packages.manifest");
        after.erase("server/Update/Tav/1.0.3/Packages.manifest.hash");
        EXPECT_EQ(after, before);
        EXPECT_FALSE(fs::exists("/tmp/fenwix-outside"));
        EXPECT_EQ(PackageLoader::PackageManifest->Version, "1.0.3.1");
        tips.clear();
    }
}

TEST_F(UpdaterTest, AManifestThatDoesNotMatchItsDigestIsAFailedAttempt) {
    const PackageSet local = PackageSet::Of(2, "old");
    Install(local);
    const PackageSet remote = Changed(PackageSet::Of(2, "old", "1.0.3.2"), 0, "new bytes");
    Serve(remote);
    const std::string manifestPath = std::string(kBasePath) + "/Packages.manifest";

    // Wrong bytes on the first attempt only: the second brings the manifest the digest names.
    first.SetFault(manifestPath, HttpTestServer::Fault::WrongBytes(1));
    EXPECT_EQ(Update(), true);
    EXPECT_EQ(first.RequestCount(manifestPath), 2);
    ExpectLiveSetIs(remote);

    // A manifest that is valid but not the one the digest names never installs.
    const PackageSet other = Changed(PackageSet::Of(2, "old", "1.0.3.3"), 1, "other bytes");
    Serve(other);
    WriteFile(served() / "Packages.manifest.hash", Fenwix::Hash::MD5Sum("another manifest"));
    first.ClearFaults();
    const auto before = Snapshot(persistent());
    const int fetched = first.RequestCount(manifestPath);
    EXPECT_EQ(Update(), false);
    EXPECT_EQ(first.RequestCount(manifestPath) - fetched, 3);  // every attempt
    EXPECT_EQ(Snapshot(persistent()), before);
    EXPECT_EQ(PackageLoader::PackageManifest->Version, "1.0.3.2");
}

TEST_F(UpdaterTest, ADigestFileThatHoldsNoDigestIsAFailureAndALineBreakIsNot) {
    const PackageSet local = PackageSet::Of(2, "old");
    Install(local);
    const PackageSet remote = PackageSet::Of(2, "new", "1.0.3.2");
    Serve(remote);
    const std::string digest = Fenwix::Hash::MD5Sum(remote.Manifest().ToJson());
    WriteFile(served() / "Packages.manifest.hash", "<html>" + digest + "</html>");
    EXPECT_EQ(Update(), false);
    EXPECT_EQ(first.RequestCount(std::string(kBasePath) + "/Packages.manifest"), 0);
    ExpectLiveSetIs(local);

    WriteFile(served() / "Packages.manifest.hash", digest + "\n");
    EXPECT_EQ(Update(), true);
    ExpectLiveSetIs(remote);
}

TEST_F(UpdaterTest, EveryDownloadStopsAtItsLimit) {
    const PackageSet local = PackageSet::Of(2, "old");
    const PackageSet remote = Changed(PackageSet::Of(2, "old", "1.0.3.2"), 1, std::string(64 * 1024, 'n'));
    // The digest file turns endless while the flag is up.
    auto endless = std::make_shared<std::atomic<bool>>(false);
    const fs::path digestFile = served() / "Packages.manifest.hash";
    first.Handle("GET", std::string(kBasePath) + "/Packages.manifest.hash",
                 [endless, digestFile](const httplib::Request&, httplib::Response& res) {
                     if (!*endless) {
                         res.set_content(ReadFile(digestFile), "text/plain");
                         return;
                     }
                     res.set_chunked_content_provider("text/plain", [](size_t, httplib::DataSink& sink) {
                         static const std::string block(64 * 1024, 'e');
                         return sink.write(block.data(), block.size());
                     });
                 });
    Install(local);
    Serve(remote);
    EXPECT_EQ(PackageUpdater::MaxHashBytes(), PackageUpdater::kDefaultMaxHashBytes);
    EXPECT_EQ(PackageUpdater::MaxManifestBytes(), PackageUpdater::kDefaultMaxManifestBytes);
    EXPECT_EQ(PackageUpdater::MaxPackageBytes(), PackageUpdater::kDefaultMaxPackageBytes);

    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string refused; // the limit named in the log
    };
    const Case cases[] = {
        {"an endless digest", [&] { *endless = true; },
         "Response body larger than 4096 bytes"},
        {"a manifest over its limit", [] { PackageUpdater::SetMaxManifestBytes(100); },
         "Response body larger than 100 bytes"},
        {"a package over its limit", [] { PackageUpdater::SetMaxPackageBytes(64 * 1024 - 1); },
         "Response body larger than 65535 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        *endless = false;
        ResetLimits();
        c.arrange();
        ConsoleCapture console;
        EXPECT_EQ(Update(), false);
        EXPECT_TRUE(console.Contains(c.refused));
        ExpectLiveSetIs(local);
        EXPECT_FALSE(fs::exists(persistent() / "Packages" / (PackageName(1) + ".tmp")));
    }
    *endless = false;
    ResetLimits();
    EXPECT_EQ(Update(), true);
    ExpectLiveSetIs(remote);
}

TEST_F(UpdaterTest, AManifestForAnotherAppOrAnOlderSetIsSkippedAsSuccess) {
    struct Case {
        const char* name;
        std::string appVersion, version;
    };
    const Case cases[] = {
        {"other application version", "1.0.4", "1.0.3.9"},
        {"other application version, same set version", "1.0.2", "1.0.3.1"},
        {"older package set", "1.0.3", "1.0.3.0"},
    };
    const PackageSet local = PackageSet::Of(2, "old", "1.0.3.1");
    Install(local);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PackageSet remote = PackageSet::Of(3, "remote", c.version);
        remote.appVersion = c.appVersion;
        Serve(remote);
        progress.clear();
        ConsoleCapture console;
        EXPECT_EQ(Update(), true);
        EXPECT_TRUE(console.Contains("Local pacakge version is greater, skip update"));
        EXPECT_THAT(progress, ElementsAre(1.0f));
        EXPECT_EQ(PackageConfig::Version, "1.0.3.1");
        ExpectLiveSetIs(local);
    }
}

TEST_F(UpdaterTest, NoManifestDigestIsAFailureTip) {
    Install(PackageSet::Of(2, "old"));
    Serve(PackageSet::Of(2, "new", "1.0.3.2"));
    fs::remove(served() / "Packages.manifest.hash");
    EXPECT_EQ(Update(), false);
    ASSERT_FALSE(tips.empty());
    EXPECT_TRUE(tips.back().isError);
    EXPECT_FALSE(tips.back().text.has_value());  // "GetPackageManifestFail" has no locale text
    EXPECT_EQ(ErrorTips(), 4u);  // three attempts at the digest, then the failure
}

TEST_F(UpdaterTest, WithoutAnExtractedManifestItReportsFailure) {
    ConsoleCapture console;
    EXPECT_EQ(Update(), false);
    EXPECT_EQ(first.TotalRequests(), 0);
    EXPECT_EQ(console.Count(LogType::Error, "extract the packages first"), 1u);
}

TEST_F(UpdaterTest, AThrowingResultCallbackDoesNotReachTheFrameLoop) {
    Install(PackageSet::Of(1, "old"));
    Serve(PackageSet::Of(1, "old"));
    ConsoleCapture console;
    Run(PackageUpdater::UpdatePackage([](bool) { throw std::runtime_error("game code failed"); }));
    EXPECT_TRUE(console.Contains("game code failed"));
    EXPECT_TRUE(player_->Frames(2));
}

// Real enciphered packages: after the swap, the loader reads the new content of a package it
// had open before.
TEST_F(UpdaterTest, TheLoaderServesTheNewPackagesAfterTheUpdate) {
    PackageConfig::HashSalt = PackageConfig::MakeHashSalt("fenwix.pk", kAppVersion);
    WriteFile(scratch_.path() / "v1/Locales/en.json", R"({"Hello": "Hello, first"})");
    WriteFile(scratch_.path() / "v1/Data/keep.txt", "unchanged");
    PackageWriter::PackFolder((scratch_.path() / "v1").string(), streaming().string(), kAppVersion, "1.0.3.1");
    Extract();
    ASSERT_EQ(PackageLoader::ReadAllText("Locales/en.json"), R"({"Hello": "Hello, first"})");

    WriteFile(scratch_.path() / "v2/Locales/en.json", R"({"Hello": "Hello, second"})");
    WriteFile(scratch_.path() / "v2/Data/keep.txt", "unchanged");
    PackageWriter::PackFolder((scratch_.path() / "v2").string(), served().string(), kAppVersion, "1.0.3.2");
    ConsoleCapture console;
    EXPECT_EQ(Update(), true);
    EXPECT_EQ(PackageLoader::ReadAllText("Locales/en.json"), R"({"Hello": "Hello, second"})");
    EXPECT_EQ(PackageLoader::ReadAllText("Data/keep.txt"), "unchanged");
    EXPECT_EQ(console.Count(LogType::Error), 0u);
}



TEST_F(UpdaterTest, AManifestThatCannotBeWrittenIsAFailureThatTheNextStartRepairs) {
    Install(PackageSet::Of(2, "old"));
    const PackageSet remote = Changed(PackageSet::Of(2, "old", "1.0.3.2"), 0, "new bytes");
    Serve(remote);
    // The temporary name is taken by a folder, so the manifest cannot be written.
    fs::create_directories(persistent() / "Packages.manifest.tmp");
    ConsoleCapture console;
    EXPECT_EQ(Update(), false);
    EXPECT_EQ(console.Count(LogType::Error, "Update package failed"), 1u);
    EXPECT_EQ(PackageManifest::Load((persistent() / "Packages.manifest").string()).Version, "1.0.3.1");

    // The packages are swapped in, so this process goes on with the new set.
    ExpectLiveSetIs(remote);
    EXPECT_EQ(*PackageLoader::PackageManifest, remote.Manifest());

    // The next start finishes the swap from its journal before anything reads the packages.
    fs::remove_all(persistent() / "Packages.manifest.tmp");
    PackageLoader::ResetForTests();
    Extract();
    EXPECT_FALSE(fs::exists(persistent() / "Packages.swap"));
    EXPECT_EQ(PackageLoader::PackageManifest->Version, "1.0.3.2");
    EXPECT_EQ(ReadFile(persistent() / "Packages.manifest"), ReadFile(served() / "Packages.manifest"));
    EXPECT_EQ(Update(), true);
    ExpectLiveSetIs(remote);
}

// What a kill at each step of a swap leaves: the journal, and the steps before the kill done.
// The next start finishes the swap before anything reads the packages.
TEST_F(UpdaterTest, TheNextStartFinishesASwapAKillCutShort) {
    enum Step { Journal, Removal, OneRename, AllRenames, Manifest };
    const std::pair<const char*, Step> cases[] = {
        {"killed after the journal", Journal},      {"killed after the removal", Removal},
        {"killed after one rename", OneRename},     {"killed after every rename", AllRenames},
        {"killed after the manifest", Manifest},
    };
    for (const auto& [caseName, step] : cases) {
        SCOPED_TRACE(caseName);
        fs::remove_all(persistent());
        PackageLoader::ResetForTests();
        const PackageSet local = PackageSet::Of(3, "old", "1.0.3.1");
        Install(local);
        PackageSet remote = Changed(PackageSet::Of(3, "old", "1.0.3.2"), 1, "new bytes of package 1");
        remote.packages.erase(remote.packages.begin() + 2);
        remote.packages.emplace_back(PackageName(7), "a package added");
        Serve(remote);
        const std::string remoteText = remote.Manifest().ToJson();

        Detail::SwapJournal journal;
        journal.removed = {PackageName(2)};
        journal.renamed = {PackageName(1), PackageName(7)};
        journal.manifest = remoteText;
        WriteFile(persistent() / "Packages.swap", journal.Serialize());
        WriteFile(livePackage(PackageName(1) + ".tmp"), remote.packages[1].second);
        WriteFile(livePackage(PackageName(7) + ".tmp"), remote.packages[2].second);
        if (step >= Removal) fs::remove(livePackage(PackageName(2)));
        if (step >= OneRename) fs::rename(livePackage(PackageName(1) + ".tmp"), livePackage(PackageName(1)));
        if (step >= AllRenames) fs::rename(livePackage(PackageName(7) + ".tmp"), livePackage(PackageName(7)));
        if (step >= Manifest) WriteFile(persistent() / "Packages.manifest", remoteText);

        PackageLoader::ResetForTests();
        ConsoleCapture console;
        if (step == OneRename) {
            // What a boot that reads a package before the extraction step calls first.
            EXPECT_TRUE(PackageExtractor::FinishInterruptedSwap());
            EXPECT_FALSE(fs::exists(persistent() / "Packages.swap"));
            ExpectLiveSetIs(remote);
        }
        std::optional<bool> ok;
        Extract(&ok);
        EXPECT_EQ(ok, true);
        EXPECT_TRUE(console.Contains("Finish the interrupted package swap"));
        EXPECT_TRUE(console.Contains("skip extract package"));
        EXPECT_FALSE(fs::exists(persistent() / "Packages.swap"));
        ExpectLiveSetIs(remote);
        EXPECT_EQ(ReadFile(persistent() / "Packages.manifest"), remoteText);
        EXPECT_EQ(*PackageLoader::PackageManifest, remote.Manifest());

        // Nothing is left to fetch.
        EXPECT_EQ(Update(), true);
        EXPECT_EQ(first.RequestCount(packagePath(PackageName(1))), 0);
        EXPECT_EQ(first.RequestCount(packagePath(PackageName(7))), 0);
        EXPECT_EQ(console.Count(LogType::Error), 0u);
    }
}

// A journal that cannot be finished leaves a set nobody can vouch for: it is extracted again.
TEST_F(UpdaterTest, ASwapJournalThatCannotBeFinishedHasTheSetExtractedAgain) {
    const std::pair<const char*, std::string> cases[] = {
        {"cut short", "fenwix-swap 1\nrename " + PackageName(1) + "\n"},
        {"names a path outside the packages", "fenwix-swap 1\nremove ../Packages.manifest\nend\n"},
        {"a renamed download that is not there", "fenwix-swap 1\nrename " + PackageName(7) + "\nend\n"},
    };
    for (const auto& [caseName, text] : cases) {
        SCOPED_TRACE(caseName);
        fs::remove_all(persistent());
        PackageLoader::ResetForTests();
        const PackageSet local = PackageSet::Of(2, "old", "1.0.3.1");
        Install(local);
        WriteFile(livePackage(PackageName(0)), "changed since");
        WriteFile(persistent() / "Packages.swap", text);

        PackageLoader::ResetForTests();
        ConsoleCapture console;
        std::optional<bool> ok;
        Extract(&ok);
        EXPECT_EQ(ok, true);
        EXPECT_EQ(console.Count(LogType::Error, "Finish the interrupted package swap failed"), 1u);
        EXPECT_FALSE(fs::exists(persistent() / "Packages.swap"));
        EXPECT_TRUE(fs::exists(persistent() / "Packages.manifest"));
        ExpectLiveSetIs(local);
    }
}



TEST_F(UpdaterTest, TipsComeFromTheInstalledLookupAndABrokenTextFallsBack) {
    const std::map<std::string, std::string, std::less<>> table = {
        {"ExtractPackage", "Unpacking"},
        {"CheckPackageUpdate", "Checking"},
        {"UpdatePackage", "Updating to {0}"},
        {"DownloadFileFail", "Download {0} failed with {7}"},  // no argument 7
    };
    PackageTips::SetLookup([&](std::string_view key) -> std::optional<std::string> {
        auto it = table.find(key);
        return it == table.end() ? std::nullopt : std::optional<std::string>(it->second);
    });
    PackageSet::Of(1, "old").WriteTo(streaming());
    Extract();
    ASSERT_EQ(tips.size(), 1u);
    EXPECT_EQ(tips[0].text, "Unpacking");
    tips.clear();

    const PackageSet remote = Changed(PackageSet::Of(1, "old", "1.0.3.2"), 0, "new");
    Serve(remote);
    const std::string path = packagePath(PackageName(0));
    first.SetFault(path, HttpTestServer::Fault::Status(503, 1));
    ConsoleCapture console;
    EXPECT_EQ(Update(), true);
    ASSERT_EQ(tips.size(), 3u);
    EXPECT_EQ(tips[0].text, "Checking");
    EXPECT_EQ(tips[1].text, "Updating to 1.0.3.2");
    EXPECT_EQ(tips[2].text, "Download " + first.Url(path) + " failed: HTTP/1.1 503 Service Unavailable");
    EXPECT_TRUE(tips[2].isError);
    EXPECT_EQ(console.Count(LogType::Error, "Tip DownloadFileFail does not format"), 1u);
    PackageTips::SetLookup(nullptr);
}

} // namespace

// The downloads run on the shared runner; resetting it mid-update stops them, and the update
// ends as a failure that swaps nothing instead of waiting for them for ever.
TEST_F(UpdaterTest, ResettingTheRunnerMidUpdateFailsTheUpdate) {
    Install(PackageSet::Of(2, "old", "1.0.3.1"));
    Serve(Changed(Changed(PackageSet::Of(2, "old", "1.0.3.2"), 0, "new 0"), 1, "new 1"));
    for (int i = 0; i < 2; ++i) {
        first.SetFault(packagePath(PackageName(i)), HttpTestServer::Fault::Stall(std::chrono::milliseconds(1500)));
    }
    const auto liveBefore = Snapshot(persistent() / "Packages");

    ConsoleCapture console;
    std::optional<bool> result;
    auto host = Engine::GameObject::Create("updater")->AddComponent<Engine::MonoBehaviour>();
    Engine::Coroutine update = host->StartCoroutine(PackageUpdater::UpdatePackage([&](bool ok) { result = ok; }));
    auto downloading = [&] {
        for (const auto& info : player_->Get().WaitingRoutines()) {
            if (info.name.rfind("download ", 0) == 0) return true;
        }
        return false;
    };
    for (int frame = 0; frame < 20000 && !downloading(); ++frame) {
        player_->Frames(1);
        Engine::WebRequestManager::Wait(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(downloading());
    Fenwix::CoroutineRunner::Instance()->Reset();
    player_->Frames(2);

    EXPECT_FALSE(update.IsRunning());
    EXPECT_EQ(result, false);
    EXPECT_EQ(console.Count(LogType::Error, "Update package failed: success=0, failed=2"), 1u);
    auto after = Snapshot(persistent() / "Packages");
    for (const auto& [path, content] : liveBefore) EXPECT_EQ(after[path], content) << path;
}
