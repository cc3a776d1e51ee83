// A partial update: the downloads start at once while the unchanged packages are checked on
// helper threads, a digest found intact is remembered by file identity for the next start,
// and the progress bar only ever goes forward.
#include "ExtractorUpdaterFixture.h"
#include "support/HttpTestServer.h"

#include "fenwix/package/detail/VerifiedDigests.h"
#include "fenwix/package/detail/VerifyPool.h"

#include <gmock/gmock.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>

using namespace Fenwix::Package;
using namespace PackageTest;
using Engine::ConsoleCapture;
using FenwixTest::HttpTestServer;
using ::testing::FloatEq;

namespace {

constexpr const char* kBasePath = "/Update/Tav/1.0.3";

// Waits for `ready` for a few seconds at most (the failing case must not hang the test); true
// when it came.
bool WaitFor(const std::function<bool()>& ready) {
    for (int i = 0; i < 5000; ++i) {
        if (ready()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return ready();
}

class PartialUpdateTest : public PipelineTest {
protected:
    void SetUp() override {
        PipelineTest::SetUp();
        PackageUpdater::SetFullCheck(false);
        PackageUpdater::SetVerifyThreads(PackageUpdater::kDefaultVerifyThreads);
        first.ServeFolder(server());
        first.Start();
        PackageConfig::UpdateUrl = std::vector<std::string>{first.Url(kBasePath)};
        // Every file hashed in full is counted, and the test may hold a helper at it.
        Detail::VerifyPool::SetBeforeHashForTests([this](const std::string& path) {
            {
                std::lock_guard lock(hashedMutex_);
                hashed_.push_back(fs::path(path).filename().string());
            }
            if (beforeHash) {
                beforeHash(path);
            }
        });
        progressToken_ = PackageNotify::OnProgressChanged.Subscribe([this](float) { ++progressReports; });
    }
    void TearDown() override {
        PackageNotify::OnProgressChanged.Unsubscribe(progressToken_);
        PipelineTest::TearDown();
        Detail::VerifyPool::SetBeforeHashForTests({});
        PackageUpdater::SetFullCheck(false);
        PackageUpdater::SetVerifyThreads(PackageUpdater::kDefaultVerifyThreads);
    }

    void Install(const PackageSet& local) {
        local.WriteTo(streaming());
        Extract();
        ASSERT_TRUE(PackageLoader::PackageManifest.has_value());
        progress.clear();
        corrupted.clear();
        ClearHashed();
    }
    void Serve(const PackageSet& remote) { remote.WriteTo(served()); }
    fs::path served() const { return server() / "Update/Tav/1.0.3"; }
    fs::path cacheFile() const { return persistent() / Detail::VerifiedDigests::kFileName; }
    std::string packagePath(int i) const { return std::string(kBasePath) + "/Packages/" + PackageName(i); }

    void ExpectLiveSetIs(const PackageSet& set) {
        std::map<std::string, std::string> expected;
        for (const auto& [name, content] : set.packages) expected[name] = content;
        EXPECT_EQ(Snapshot(persistent() / "Packages"), expected);
    }

    // The names of the package files hashed in full since the last call, sorted.
    std::vector<std::string> TakeHashed() {
        std::lock_guard lock(hashedMutex_);
        std::vector<std::string> names = std::move(hashed_);
        hashed_.clear();
        std::sort(names.begin(), names.end());
        return names;
    }
    void ClearHashed() { (void)TakeHashed(); }

    // Package i rewritten in place with as many bytes, all different.
    void Damage(int i) {
        const fs::path file = livePackage(PackageName(i));
        std::string bytes = ReadFile(file);
        for (char& c : bytes) c = static_cast<char>(c ^ 0x5A);
        WriteFile(file, bytes);
    }

    HttpTestServer first;
    // Runs on the helper thread before a file is hashed; set before the update starts.
    std::function<void(const std::string&)> beforeHash;
    std::atomic<int> progressReports{0};

private:
    std::mutex hashedMutex_;
    std::vector<std::string> hashed_;
    Fenwix::EventToken progressToken_{};
};

PackageSet Changed(PackageSet set, std::initializer_list<int> indexes) {
    for (int i : indexes) set.packages[i].second = "new bytes of package " + std::to_string(i);
    return set;
}

std::vector<std::string> Names(std::initializer_list<int> indexes) {
    std::vector<std::string> names;
    for (int i : indexes) names.push_back(PackageName(i));
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(PartialUpdateTest, DownloadsStartWhileTheUnchangedPackagesAreStillBeingChecked) {
    Install(PackageSet::Of(4, "old"));
    const PackageSet remote = Changed(PackageSet::Of(4, "old", "1.0.3.2"), {0, 1});
    Serve(remote);
    // The first check is held until both changed packages have been asked for: were the
    // downloads to wait for the checks, or the checks to run in the frame, they never would be.
    std::atomic<bool> requestedWhileChecking{false};
    std::atomic<bool> held{false};
    beforeHash = [&](const std::string&) {
        if (!held.exchange(true)) {
            requestedWhileChecking = WaitFor([&] {
                return first.RequestCount(packagePath(0)) > 0 && first.RequestCount(packagePath(1)) > 0;
            });
        }
    };

    EXPECT_EQ(Update(), true);

    EXPECT_TRUE(requestedWhileChecking);
    ExpectLiveSetIs(remote);
    EXPECT_EQ(TakeHashed(), Names({2, 3}));
    EXPECT_EQ(first.RequestCount(packagePath(2)), 0);
    EXPECT_EQ(first.RequestCount(packagePath(3)), 0);
    EXPECT_THAT(progress, ::testing::ElementsAre(FloatEq(0.2f), FloatEq(0.6f), FloatEq(1.0f), 1.0f));
}

TEST_F(PartialUpdateTest, AnIntactFileIsNotReadAgainUntilAFullCheckIsAskedFor) {
    const PackageSet set = PackageSet::Of(4, "same");
    Install(set);
    Serve(set);
    ASSERT_EQ(Update(), true);
    EXPECT_EQ(TakeHashed(), Names({0, 1, 2, 3}));
    ASSERT_TRUE(fs::is_regular_file(cacheFile()));

    struct Case {
        const char* name;
        bool fullCheck;
        std::vector<std::string> hashed;
    };
    for (const Case& c : {Case{"a later start", false, {}}, Case{"full check", true, Names({0, 1, 2, 3})}}) {
        SCOPED_TRACE(c.name);
        PackageUpdater::SetFullCheck(c.fullCheck);
        const int requests = first.TotalRequests();
        EXPECT_EQ(Update(), true);
        EXPECT_EQ(TakeHashed(), c.hashed);
        ExpectLiveSetIs(set);
        EXPECT_EQ(first.TotalRequests(), requests + 1) << "only the manifest digest is fetched";
    }
}

// A change to the file changes its identity (its change time at least, which no one but the
// clock sets), so the remembered digest is not taken and the bytes are hashed again.
TEST_F(PartialUpdateTest, AChangedFileIsHashedAgainAndFetchedAgain) {
    struct Case {
        const char* name;
        bool restoreModificationTime;
    };
    for (const Case c : {Case{"rewritten with as many bytes", false}, Case{"modification time put back", true}}) {
        SCOPED_TRACE(c.name);
        fs::remove_all(persistent());
        fs::remove_all(server());
        const PackageSet set = PackageSet::Of(4, "same");
        Install(set);
        Serve(set);
        ASSERT_EQ(Update(), true);
        ClearHashed();
        const int before = first.RequestCount(packagePath(2));

        const auto modified = fs::last_write_time(livePackage(PackageName(2)));
        Damage(2);
        if (c.restoreModificationTime) {
            fs::last_write_time(livePackage(PackageName(2)), modified);
        }
        ConsoleCapture console;
        EXPECT_EQ(Update(), true);

        EXPECT_EQ(TakeHashed(), Names({2}));
        EXPECT_TRUE(console.Contains("Corrupted package " + PackageName(2)));
        ASSERT_EQ(corrupted.size(), 1u);
        EXPECT_EQ(corrupted[0].first, livePackage(PackageName(2)).string());
        EXPECT_EQ(first.RequestCount(packagePath(2)), before + 1);
        ExpectLiveSetIs(set);
        corrupted.clear();
        // The fetched file is remembered as it now is: nothing to hash on the next start.
        EXPECT_EQ(Update(), true);
        EXPECT_EQ(TakeHashed(), std::vector<std::string>{});
    }
}

// What the cache cannot see: bytes changed with the whole identity restored (only writing the
// device, or setting the clock back, does that). Here a cache naming the damaged file's
// identity with the intact digest stands for it; a full check hashes the file and finds it.
TEST_F(PartialUpdateTest, OnlyAFullCheckFindsBytesChangedBehindAnUnchangedIdentity) {
    const PackageSet set = PackageSet::Of(3, "same");
    Install(set);
    Serve(set);
    Damage(1);
    Detail::VerifiedDigests claim;
    claim.Remember(PackageName(1), *Detail::IdentityOfFile(livePackage(PackageName(1)).string()),
                   Fenwix::Hash::MD5Sum(set.packages[1].second));
    ASSERT_EQ(claim.Save(persistent().string()), "");

    EXPECT_EQ(Update(), true);
    EXPECT_EQ(TakeHashed(), Names({0, 2}));
    EXPECT_TRUE(corrupted.empty());
    EXPECT_EQ(first.RequestCount(packagePath(1)), 0);

    PackageUpdater::SetFullCheck(true);
    EXPECT_EQ(Update(), true);
    EXPECT_EQ(TakeHashed(), Names({0, 1, 2}));
    ASSERT_EQ(corrupted.size(), 1u);
    EXPECT_EQ(first.RequestCount(packagePath(1)), 1);
    ExpectLiveSetIs(set);
}

// A cache that is not whole, or not a file we wrote, is no cache: every file is hashed, the
// damaged one is found, and whatever a planted link points at is left alone.
TEST_F(PartialUpdateTest, ADamagedOrPlantedCacheIsIgnored) {
    struct Case {
        const char* name;
        // Plants something in the persistent folder; `claim` is a whole cache vouching for the
        // damaged package, `outside` a file outside the folder.
        std::function<void(const fs::path& persistent, const std::string& claim, const fs::path& outside)> plant;
    };
    const Case cases[] = {
        {"garbage", [](auto& p, auto&, auto&) { WriteFile(p / Detail::VerifiedDigests::kFileName, "\x01\x02 not a cache"); }},
        {"cut short", [](auto& p, auto& claim, auto&) {
             WriteFile(p / Detail::VerifiedDigests::kFileName, claim.substr(0, claim.size() - 3));
         }},
        {"a line of the wrong shape", [](auto& p, auto& claim, auto&) {
             std::string text = claim;
             text.insert(text.find('\n') + 1, "../outside 1 2 3 4 5 00000000000000000000000000000000\n");
             WriteFile(p / Detail::VerifiedDigests::kFileName, text);
         }},
        {"too large", [](auto& p, auto& claim, auto&) {
             std::string text = claim;
             text.insert(text.size() - 4, std::string(Detail::VerifiedDigests::kMaxFileBytes, '\n'));
             WriteFile(p / Detail::VerifiedDigests::kFileName, text);
         }},
        {"a link to a whole cache outside", [](auto& p, auto& claim, auto& outside) {
             WriteFile(outside, claim);
             fs::create_symlink(outside, p / Detail::VerifiedDigests::kFileName);
         }},
        {"a link at the temporary name", [](auto& p, auto&, auto& outside) {
             WriteFile(outside, "outside");
             fs::create_symlink(outside, p / (std::string(Detail::VerifiedDigests::kFileName) + ".tmp"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(persistent());
        fs::remove_all(server());
        const fs::path outside = scratch_.path() / "outside";
        fs::remove(outside);
        const PackageSet set = PackageSet::Of(3, "same");
        Install(set);
        Serve(set);
        Damage(1);
        Detail::VerifiedDigests claim;
        claim.Remember(PackageName(1), *Detail::IdentityOfFile(livePackage(PackageName(1)).string()),
                       Fenwix::Hash::MD5Sum(set.packages[1].second));
        c.plant(persistent(), claim.Serialize(), outside);
        const std::string outsideBefore = fs::exists(outside) ? ReadFile(outside) : "";
        ClearHashed();

        EXPECT_EQ(Update(), true);

        EXPECT_EQ(TakeHashed(), Names({0, 1, 2}));
        EXPECT_EQ(corrupted.size(), 1u);
        corrupted.clear();
        ExpectLiveSetIs(set);
        if (fs::exists(outside)) {
            EXPECT_EQ(ReadFile(outside), outsideBefore);
        }
        // Replaced by a cache of our own, read on the next start.
        EXPECT_FALSE(fs::is_symlink(cacheFile()));
        EXPECT_TRUE(Detail::VerifiedDigests::Parse(ReadFile(cacheFile())).has_value());
        EXPECT_EQ(Update(), true);
        EXPECT_EQ(TakeHashed(), std::vector<std::string>{});
    }
}

// A package that fails its check after a download has ended joins the downloads: the shares
// left are divided again, so the bar only goes forward and reaches 1 with the last download.
TEST_F(PartialUpdateTest, ProgressNeverMovesBackWhenACheckAddsADownload) {
    const PackageSet local = PackageSet::Of(4, "old");
    Install(local);
    const PackageSet remote = Changed(PackageSet::Of(4, "old", "1.0.3.2"), {0, 1});
    Serve(remote);
    Damage(2);
    std::atomic<bool> joinedLate{false};
    const std::string damaged = livePackage(PackageName(2)).string();
    beforeHash = [&](const std::string& path) {
        if (path == damaged) {
            // Held until a download's end was reported (after the 0.2 of the start).
            joinedLate = WaitFor([&] { return progressReports.load() >= 2; });
        }
    };

    EXPECT_EQ(Update(), true);

    EXPECT_TRUE(joinedLate);
    EXPECT_EQ(first.RequestCount(packagePath(2)), 1);
    ExpectLiveSetIs(remote);
    // 0.2, one report per download (three), then the final 1.
    ASSERT_EQ(progress.size(), 5u);
    EXPECT_THAT(progress.front(), FloatEq(0.2f));
    for (size_t i = 1; i < progress.size(); ++i) {
        EXPECT_GE(progress[i], progress[i - 1]) << i;
    }
    EXPECT_LT(progress[2], 1.0f) << "1 before the last download";
    EXPECT_THAT(progress[3], FloatEq(1.0f));
    EXPECT_EQ(progress[4], 1.0f);
}

// A failed check can join when every download has already ended: the last share waits for
// the checks, so the bar does not stand at 1 while a package is still coming.
TEST_F(PartialUpdateTest, TheLastShareWaitsForTheChecks) {
    Install(PackageSet::Of(3, "old"));
    const PackageSet remote = Changed(PackageSet::Of(3, "old", "1.0.3.2"), {0});
    Serve(remote);
    Damage(2);
    std::atomic<bool> heldPastTheDownload{false};
    const std::string damaged = livePackage(PackageName(2)).string();
    PackageUpdater::SetVerifyThreads(1);
    beforeHash = [&](const std::string& path) {
        if (path == damaged) {
            heldPastTheDownload = WaitFor([&] {
                return fs::exists(livePackage(PackageName(0)).string() + PackageUpdater::kTempExtension);
            });
        }
    };

    EXPECT_EQ(Update(), true);

    EXPECT_TRUE(heldPastTheDownload);
    ExpectLiveSetIs(remote);
    ASSERT_EQ(progress.size(), 4u);
    EXPECT_THAT(progress[0], FloatEq(0.2f));
    EXPECT_THAT(progress[1], FloatEq(0.6f));
    EXPECT_THAT(progress[2], FloatEq(1.0f));
    EXPECT_EQ(progress[3], 1.0f);
}

} // namespace
