// The part and record an interrupted download left are swept when the update plans, once no
// download can take them up any more: the package is no longer listed, or listed with another
// digest than the one they were written for. Only our own temporaries go; a part a download
// can still continue stays and is continued.
#include "ExtractorUpdaterFixture.h"
#include "support/HttpTestServer.h"

#include <gmock/gmock.h>

#include <string>

#include <unistd.h>

using namespace Fenwix::Package;
using namespace PackageTest;
using FenwixTest::HttpTestServer;

namespace {

constexpr const char* kBasePath = "/Update/Tav/1.0.3";
constexpr const char* kETag = "\"part-1\"";

class LeftoverPartsTest : public PipelineTest {
protected:
    void SetUp() override {
        PipelineTest::SetUp();
        server_ = std::make_unique<HttpTestServer>(server());
        server_->Start();
        PackageConfig::UpdateUrl = std::vector<std::string>{server_->Url(kBasePath)};
        // Package 0 stays as it is, package 1 changes, package 2 is new.
        local.WriteTo(streaming());
        Extract();
        ASSERT_TRUE(PackageLoader::PackageManifest.has_value());
        remote.packages[0].second = local.packages[0].second;
        remote.packages.emplace_back(PackageName(2), "new bytes of package 2, a little longer");
        remote.WriteTo(server() / "Update/Tav/1.0.3");
    }
    void TearDown() override {
        server_.reset();
        PipelineTest::TearDown();
    }

    fs::path packages() const { return persistent() / "Packages"; }
    // What an interrupted download of `name` leaves: its part and the record naming `digest`.
    void LeaveDownload(const std::string& name, const std::string& bytes, const std::string& digest) {
        WriteFile(packages() / (name + ".tmp.part"), bytes);
        WriteFile(packages() / (name + ".tmp.resume"), std::string("validator ") + kETag + "\ndigest " + digest +
                                                          "\nbytes " + std::to_string(bytes.size()) + "\n");
    }
    std::string Digest(int i) const { return Fenwix::Hash::MD5Sum(remote.packages[i].second); }

    const PackageSet local = PackageSet::Of(2, "old");
    PackageSet remote = PackageSet::Of(2, "new", "1.0.3.2");
    std::unique_ptr<HttpTestServer> server_;
};

TEST_F(LeftoverPartsTest, PartsNoDownloadCanContinueAreRemovedWhenTheUpdatePlans) {
    struct Case {
        const char* what;
        std::string name;
        std::string digest; // the record's
    };
    const Case cases[] = {
        {"a package the remote set no longer lists", PackageName(7), std::string(32, 'a')},
        {"a listed package the update keeps, under an older digest", PackageName(0), std::string(32, 'b')},
        {"a listed package it downloads, under an older digest", PackageName(1), std::string(32, 'c')},
    };
    for (const Case& c : cases) {
        LeaveDownload(c.name, "some bytes", c.digest);
    }
    // A record's temporary, and a part whose record never got written, of an unlisted package.
    WriteFile(packages() / (PackageName(8) + ".tmp.resume.tmp"), "validator x\n");
    WriteFile(packages() / (PackageName(9) + ".tmp.part"), "bytes without a record");

    EXPECT_EQ(Update(), true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(fs::exists(packages() / (c.name + ".tmp.part")));
        EXPECT_FALSE(fs::exists(packages() / (c.name + ".tmp.resume")));
    }
    EXPECT_FALSE(fs::exists(packages() / (PackageName(8) + ".tmp.resume.tmp")));
    EXPECT_FALSE(fs::exists(packages() / (PackageName(9) + ".tmp.part")));
    EXPECT_EQ(ReadFile(packages() / PackageName(0)), remote.packages[0].second);
    EXPECT_EQ(ReadFile(packages() / PackageName(1)), remote.packages[1].second);
}

// A part written for the digest the remote set still gives survives the sweep: its download
// asks for the rest.
TEST_F(LeftoverPartsTest, APartADownloadCanContinueIsKeptAndContinued) {
    const std::string& bytes = remote.packages[2].second;
    const std::string path = std::string(kBasePath) + "/Packages/" + PackageName(2);
    server_->SetValidators(path, kETag);
    LeaveDownload(PackageName(2), bytes.substr(0, 10), Digest(2));

    EXPECT_EQ(Update(), true);
    std::vector<std::string> ranges;
    for (const auto& r : server_->Requests()) {
        if (r.path == path) ranges.push_back(r.Header("Range"));
    }
    EXPECT_THAT(ranges, ::testing::ElementsAre("bytes=10-"));
    EXPECT_EQ(ReadFile(packages() / PackageName(2)), bytes);
    EXPECT_FALSE(fs::exists(packages() / (PackageName(2) + ".tmp.part")));
}

// Nothing but our own temporaries is touched: a link under a temporary's name is left and
// never followed, and names that only look alike stay.
TEST_F(LeftoverPartsTest, OnlyOurOwnTemporariesAreRemoved) {
    const fs::path outside = scratch_.path() / "outside.txt";
    WriteFile(outside, "not the updater's");
    const std::string unlisted = PackageName(7);
    const fs::path link = packages() / (unlisted + ".tmp.part");
    fs::create_symlink(outside, link);
    const fs::path linkedRecord = packages() / (unlisted + ".tmp.resume");
    fs::create_symlink(outside, linkedRecord);
    const fs::path folder = packages() / (PackageName(8) + ".tmp.part");
    fs::create_directories(folder);
    const std::vector<fs::path> lookAlikes = {
        packages() / "notes.tmp.part",                 // not a package's name
        packages() / (unlisted + ".part"),             // not the updater's temporary
        packages() / (unlisted + ".tmp.partial"),
        persistent() / (unlisted + ".tmp.part"),       // outside the package folder
    };
    for (const fs::path& file : lookAlikes) WriteFile(file, "kept");

    EXPECT_EQ(Update(), true);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_TRUE(fs::is_symlink(linkedRecord));
    EXPECT_EQ(ReadFile(outside), "not the updater's");
    EXPECT_TRUE(fs::is_directory(folder));
    for (const fs::path& file : lookAlikes) {
        EXPECT_EQ(ReadFile(file), "kept") << file;
    }
}

} // namespace
