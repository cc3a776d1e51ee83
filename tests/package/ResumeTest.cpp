// Package downloads that were cut short continue where they stopped (a Range request on the
// validator the server gave), within one update's retries and at a later start; and a download
// that would not fit on the disk fails before it is written.
#include "ExtractorUpdaterFixture.h"
#include "support/HttpTestServer.h"

#include "fenwix/package/PackageTips.h"
#include "fenwix/package/PackageWriter.h"

#include <gmock/gmock.h>

#include <map>
#include <memory>
#include <string>

#include <unistd.h>

using namespace Fenwix::Package;
using namespace PackageTest;
using FenwixTest::HttpTestServer;
using ::testing::HasSubstr;

namespace {

constexpr const char* kBasePath = "/Update/Tav/1.0.3";
constexpr const char* kETag = "\"5f3a-1\"";
constexpr const char* kLastModified = "Wed, 23 Dec 2026 10:00:00 GMT";

// Several write-back steps, so the part is recorded while it grows.
std::string BigPackage(char flavour) {
    std::string bytes(6 * 1024 * 1024 + 4321, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>((i * 131) ^ (i >> 9) ^ static_cast<size_t>(flavour));
    }
    return bytes;
}

class ResumeTest : public PipelineTest {
protected:
    void SetUp() override {
        PipelineTest::SetUp();
        FreshServer();
        PackageUpdater::SetRequestTimeout(1);
    }
    void TearDown() override {
        PackageUpdater::SetRequestTimeout(PackageUpdater::kDefaultRequestTimeout);
        PipelineTest::TearDown();
    }

    // Installs a small local set and serves one with a large new package (index 1) under the
    // given validators.
    void Prepare(char flavour = 'a', std::string etag = kETag, std::string lastModified = {}) {
        Install(local);
        ServeVersion(flavour, "1.0.3.2");
        http().SetValidators(path(), std::move(etag), std::move(lastModified));
    }
    void Install(const PackageSet& set) {
        set.WriteTo(streaming());
        Extract();
        ASSERT_TRUE(PackageLoader::PackageManifest.has_value());
        tips.clear();
    }
    void ServeVersion(char flavour, const std::string& version) {
        remote = PackageSet::Of(2, "old", version);
        remote.packages[1].second = BigPackage(flavour);
        remote.WriteTo(served());
    }
    // A later start of the game: a new player, the set extracted (loaded) again.
    void Restart() {
        StartPlayer();
        PackageConfig::UpdateUrl = std::vector<std::string>{http().Url(kBasePath)};
        Extract();
        tips.clear();
    }

    fs::path served() const { return server() / "Update/Tav/1.0.3"; }
    std::string name() const { return PackageName(1); }
    std::string path() const { return std::string(kBasePath) + "/Packages/" + name(); }
    fs::path part() const { return persistent() / "Packages" / (name() + ".tmp.part"); }
    size_t size() const { return remote.packages[1].second.size(); }

    void ExpectLiveSetIs(const PackageSet& set) {
        // Compared by digest: a failure shows names and digests, not megabytes.
        std::map<std::string, std::string> expected;
        for (const auto& [n, content] : set.packages) expected[n] = Fenwix::Hash::MD5Sum(content);
        std::map<std::string, std::string> live;
        for (const auto& [n, content] : Snapshot(persistent() / "Packages")) {
            if (PackageWriter::IsPackageFileName(n)) live[n] = Fenwix::Hash::MD5Sum(content);
        }
        EXPECT_EQ(live, expected);
    }

    // The Range header of each request for the package, in order ("" when none).
    std::vector<std::string> Ranges() const {
        std::vector<std::string> ranges;
        for (const auto& r : http().Requests()) {
            if (r.path == path()) ranges.push_back(r.Header("Range"));
        }
        return ranges;
    }
    std::vector<std::string> IfRanges() const {
        std::vector<std::string> found;
        for (const auto& r : http().Requests()) {
            if (r.path == path()) found.push_back(r.Header("If-Range"));
        }
        return found;
    }

    // A first update whose every attempt is cut at half, leaving the part for a later start.
    void CutEveryAttempt() {
        PackageConfig::DownloadRetryCount = 1;
        http().SetFault(path(), HttpTestServer::Fault::CloseMidBody(std::nullopt));
        EXPECT_EQ(Update(), false);
        http().ClearFaults();
        PackageConfig::DownloadRetryCount = 3;
        ASSERT_TRUE(fs::is_regular_file(part()));
    }

    const PackageSet local = PackageSet::Of(2, "old");
    PackageSet remote;
    // A server of its own per case: it counts requests and bytes per path from its start.
    void FreshServer() {
        server_.reset();
        server_ = std::make_unique<HttpTestServer>(server());
        server_->Start();
        PackageConfig::UpdateUrl = std::vector<std::string>{server_->Url(kBasePath)};
    }
    HttpTestServer& http() const { return *server_; }

    std::unique_ptr<HttpTestServer> server_;
};

// Cut at half, the next attempt asks for the rest on the validator it was sent under, and the
// whole file moves about once; the digest still covers every byte.
TEST_F(ResumeTest, ACutDownloadContinuesWhereItStopped) {
    struct Case {
        const char* name;
        HttpTestServer::Fault fault;
        std::string etag, lastModified, ifRange;
    };
    const Case cases[] = {
        {"connection closed, ETag", HttpTestServer::Fault::CloseMidBody(std::nullopt, 1), kETag, kLastModified, kETag},
        {"connection closed, Last-Modified only", HttpTestServer::Fault::CloseMidBody(std::nullopt, 1), "",
         kLastModified, kLastModified},
        {"weak ETag: Last-Modified", HttpTestServer::Fault::CloseMidBody(std::nullopt, 1), "W/\"weak\"",
         kLastModified, kLastModified},
        {"stalled past the time-out", HttpTestServer::Fault::StallMidBody(std::chrono::seconds(20), 1), kETag, "",
         kETag},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(persistent());
        fs::remove_all(server());
        FreshServer();
        Prepare('a', c.etag, c.lastModified);
        http().SetFault(path(), c.fault);

        EXPECT_EQ(Update(), true);
        ExpectLiveSetIs(remote);
        const std::vector<std::string> ranges = Ranges();
        ASSERT_EQ(ranges.size(), 2u);
        EXPECT_EQ(ranges[0], "");
        EXPECT_EQ(ranges[1], "bytes=" + std::to_string(size() / 2) + "-");
        EXPECT_EQ(IfRanges()[1], c.ifRange);
        EXPECT_LE(http().BytesServed(path()), size() * 11 / 10);
        EXPECT_FALSE(fs::exists(part()));
        tips.clear();
    }
}

// A part left by an earlier start (its process failed or was killed) is continued at the next
// one; bytes past the recorded count (written after the last record, before a kill) are not
// trusted.
TEST_F(ResumeTest, APartLeftByAnEarlierStartIsContinued) {
    for (const bool tailAfterRecord : {false, true}) {
        SCOPED_TRACE(tailAfterRecord ? "bytes past the record" : "as left");
        fs::remove_all(persistent());
        fs::remove_all(server());
        FreshServer();
        Prepare();
        CutEveryAttempt();
        const auto leftSize = fs::file_size(part());
        EXPECT_EQ(leftSize, size() / 2);
        if (tailAfterRecord) {
            std::string bytes = ReadFile(part()) + std::string(1000, 'x');
            WriteFile(part(), bytes);
        }

        Restart();
        EXPECT_EQ(Update(), true);
        ExpectLiveSetIs(remote);
        const std::vector<std::string> ranges = Ranges();
        ASSERT_EQ(ranges.size(), 2u);
        EXPECT_EQ(ranges[1], "bytes=" + std::to_string(leftSize) + "-");
        EXPECT_LE(http().BytesServed(path()), size() * 11 / 10);
    }
}

// The server's answer decides: a changed validator or a server that ignores ranges sends the
// whole file (200), which replaces the part; a range it cannot satisfy (416) has the part
// discarded and the next attempt starts clean.
TEST_F(ResumeTest, AnAnswerThatDoesNotContinueThePartStartsOver) {
    enum class Change { Validator, NoRanges, PartTooLong };
    struct Case {
        const char* name;
        Change change;
        int requests;
    };
    const Case cases[] = {
        {"validator changed", Change::Validator, 2},
        {"server ignores Range", Change::NoRanges, 2},
        {"range past the end", Change::PartTooLong, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(persistent());
        fs::remove_all(server());
        FreshServer();
        Prepare();
        if (c.change == Change::PartTooLong) {
            // The server had a longer file under the same validator when the part was written.
            const std::string right = remote.packages[1].second;
            WriteFile(served() / "Packages" / name(), right + right + right);
            CutEveryAttempt();
            WriteFile(served() / "Packages" / name(), right);
        } else {
            CutEveryAttempt();
        }
        if (c.change == Change::Validator) http().SetValidators(path(), "\"5f3a-2\"");
        if (c.change == Change::NoRanges) http().SetRanges(false);
        const size_t servedBefore = http().BytesServed(path());

        Restart();
        EXPECT_EQ(Update(), true);
        ExpectLiveSetIs(remote);
        const std::vector<std::string> ranges = Ranges();
        ASSERT_EQ(ranges.size(), static_cast<size_t>(c.requests));
        EXPECT_NE(ranges[1], "") << "the second start asked for the rest";
        EXPECT_EQ(ranges.back(), c.change == Change::PartTooLong ? "" : ranges[1]);
        EXPECT_EQ(http().BytesServed(path()) - servedBefore, size());
        EXPECT_FALSE(fs::exists(part()));
    }
}

// A part written for another digest (the remote set changed since) is not continued.
TEST_F(ResumeTest, AChangedRemoteManifestDiscardsThePart) {
    Prepare('a');
    CutEveryAttempt();
    ServeVersion('b', "1.0.3.3"); // same name, new bytes, new digest; same validator

    Restart();
    EXPECT_EQ(Update(), true);
    ExpectLiveSetIs(remote);
    const std::vector<std::string> ranges = Ranges();
    ASSERT_EQ(ranges.size(), 2u);
    EXPECT_EQ(ranges[1], "") << "no range for a part of other bytes";
}

// Links planted under the part's or the record's name are never followed: the file outside is
// neither read as the part nor written; the download starts afresh.
TEST_F(ResumeTest, PlantedLinksUnderThePartNamesAreNotFollowed) {
    enum class Plant { PartSymlink, PartHardLink, RecordSymlink };
    for (const Plant plant : {Plant::PartSymlink, Plant::PartHardLink, Plant::RecordSymlink}) {
        SCOPED_TRACE(static_cast<int>(plant));
        fs::remove_all(persistent());
        fs::remove_all(server());
        FreshServer();
        Prepare();
        CutEveryAttempt();
        // The leftover files are moved outside the folder and linked back.
        const fs::path outside = scratch_.path() / "outside";
        fs::remove_all(outside);
        fs::create_directories(outside);
        std::vector<fs::path> left;
        for (const auto& e : fs::directory_iterator(persistent() / "Packages")) {
            const std::string n = e.path().filename().string();
            if (n.rfind(name() + ".tmp", 0) == 0) left.push_back(e.path());
        }
        ASSERT_EQ(left.size(), 2u) << "the part and its record";
        for (const fs::path& p : left) {
            const bool isPart = p == part();
            if (isPart != (plant != Plant::RecordSymlink)) continue;
            const fs::path victim = outside / p.filename();
            fs::rename(p, victim);
            if (plant == Plant::PartHardLink) {
                fs::create_hard_link(victim, p);
            } else {
                fs::create_symlink(victim, p);
            }
        }
        const auto outsideBefore = Snapshot(outside);

        Restart();
        EXPECT_EQ(Update(), true);
        ExpectLiveSetIs(remote);
        const std::vector<std::string> ranges = Ranges();
        ASSERT_EQ(ranges.size(), 2u);
        EXPECT_EQ(ranges[1], "");
        EXPECT_EQ(Snapshot(outside), outsideBefore);
        for (const auto& e : fs::directory_iterator(persistent() / "Packages")) {
            EXPECT_FALSE(fs::is_symlink(e.symlink_status())) << e.path();
        }
    }
}

// Bytes changed on disk in the part fail the digest of the resumed file: that attempt fails,
// the part is discarded, and the next attempt downloads it whole and right.
TEST_F(ResumeTest, ACorruptedPartFailsTheDigestAndTheNextAttemptIsClean) {
    Prepare();
    CutEveryAttempt();
    std::string bytes = ReadFile(part());
    bytes[bytes.size() / 3] ^= 0x20;
    WriteFile(part(), bytes);
    const size_t servedBefore = http().BytesServed(path());

    Restart();
    EXPECT_EQ(Update(), true);
    ExpectLiveSetIs(remote);
    const std::vector<std::string> ranges = Ranges();
    ASSERT_EQ(ranges.size(), 3u);
    EXPECT_NE(ranges[1], "");
    EXPECT_EQ(ranges[2], "");
    EXPECT_EQ(http().BytesServed(path()) - servedBefore, size() - bytes.size() + size());
    ASSERT_EQ(ErrorTips(), 1u);
    for (const auto& t : tips) {
        if (t.isError) {
            EXPECT_THAT(t.text.value_or(""), HasSubstr("MD5 mismatch"));
        }
    }
}

// Less free space than the download needs plus the margin: a failure tip saying so (from the
// locale when it has the text), no bytes written, no retry, and the live set, its manifest and
// the lock as they were.
TEST_F(ResumeTest, TooLittleSpaceIsAFailureTipAndNothingIsSwapped) {
    struct Restore {
        ~Restore() { PackageUpdater::SetDiskSpaceMargin(PackageUpdater::kDefaultDiskSpaceMargin); }
    } restore;
    for (const bool localized : {false, true}) {
        SCOPED_TRACE(localized ? "locale text" : "fallback text");
        fs::remove_all(persistent());
        fs::remove_all(server());
        FreshServer();
        Prepare();
        if (localized) {
            PackageTips::SetLookup([](std::string_view key) -> std::optional<std::string> {
                if (key == "DiskSpaceFail") return std::string("Kein Platz in {0}: {1}");
                return std::nullopt;
            });
        }
        const auto before = Snapshot(persistent());
        const bool lockBefore = fs::exists(persistent() / PackageConfig::PackageLock);
        PackageUpdater::SetDiskSpaceMargin(std::uint64_t(1) << 60);

        EXPECT_EQ(Update(), false);
        PackageTips::SetLookup(nullptr);
        PackageUpdater::SetDiskSpaceMargin(PackageUpdater::kDefaultDiskSpaceMargin);

        ExpectLiveSetIs(local);
        EXPECT_EQ(ReadFile(persistent() / "Packages.manifest"), before.at("Packages.manifest"));
        EXPECT_EQ(fs::exists(persistent() / PackageConfig::PackageLock), lockBefore);
        EXPECT_EQ(http().RequestCount(path()), 1) << "no retry: the disk will not grow meanwhile";
        EXPECT_FALSE(fs::exists(part()));
        ASSERT_EQ(ErrorTips(), 1u);
        for (const auto& t : tips) {
            if (!t.isError) continue;
            const std::string text = t.text.value_or("");
            EXPECT_THAT(text, HasSubstr(localized ? "Kein Platz in " : "Not enough free space in "));
            EXPECT_THAT(text, HasSubstr(persistent().string()));
        }
    }
}

} // namespace
