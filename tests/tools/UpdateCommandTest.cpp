// `fenwix update` as a team runs it: the built tool in its own process against a real server on
// 127.0.0.1, on package sets made by the package writer.
#include "UpdateSetSupport.h"
#include "UpdateToolSupport.h"
#include "support/Files.h"
#include "support/HttpTestServer.h"

#include "fenwix/package/Hash.h"
#include "fenwix/package/PackageWriter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <set>
#include <random>
#include <sys/resource.h>

namespace {

namespace fs = std::filesystem;
using namespace Fenwix::Package;
using FenwixTest::HttpTestServer;
using UpdateToolTest::ToolProcess;
using ::testing::HasSubstr;
using ::testing::Not;

using TestSupport::Snapshot;
using TestSupport::WriteFile;

class UpdateCommandTest : public UpdateToolTest::TwoSetsTest {
protected:
    void SetUp() override {
        TwoSetsTest::SetUp();
        server_.ServeFolder(dir_ / "server");
        server_.Start();
    }
    void TearDown() override { server_.Stop(); }

    std::vector<std::string> Args(const std::vector<std::string>& extra) const {
        return UpdateToolTest::UpdateArgs(dir_, "2", extra);
    }

    HttpTestServer server_;
};

TEST_F(UpdateCommandTest, BringsTheSetToTheServedOneAndExitsByTheResult) {
    const std::string unused = "http://127.0.0.1:" + std::to_string(HttpTestServer::UnusedPort());
    struct Case {
        const char* name;
        std::vector<std::string> extra;
        int status;
    };
    const Case cases[] = {
        {"one server", {"--update-server", server_.BaseUrl()}, 0},
        {"first server down, second serves", {"--update-server", unused, "--update-server", server_.BaseUrl()}, 0},
        {"web-request copy as on Android", {"--update-server", server_.BaseUrl(), "--copy-method", "web"}, 0},
        {"no server answers", {"--update-server", unused}, 1},
        {"a server that is not http", {"--update-server", "ftp://127.0.0.1"}, 2},
        {"no server given", {}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir_ / "persistent");
        ToolProcess tool(Args(c.extra), dir_ / "run");
        ASSERT_EQ(tool.Wait(), c.status) << tool.Err();
        if (c.status == 0) {
            EXPECT_EQ(Kept(), Served());
            EXPECT_THAT(tool.Out(), HasSubstr("package set 1.0.3.2 is up to date"));
            // Not a terminal: progress as plain lines.
            EXPECT_THAT(tool.Out(), HasSubstr("progress 100%"));
        } else if (c.status == 1) {
            EXPECT_THAT(tool.Err(), HasSubstr("update failed"));
            // Extraction still installed the built-in set.
            EXPECT_TRUE(fs::exists(dir_ / "persistent/Packages.manifest"));
        }
    }
}

TEST_F(UpdateCommandTest, ASecondRunFindsNothingToFetch) {
    ToolProcess first(Args({"--update-server", server_.BaseUrl()}), dir_ / "first");
    ASSERT_EQ(first.Wait(), 0) << first.Err();
    const int before = server_.TotalRequests();
    ToolProcess second(Args({"--update-server", server_.BaseUrl()}), dir_ / "second");
    ASSERT_EQ(second.Wait(), 0) << second.Err();
    EXPECT_THAT(second.Err(), HasSubstr("match, skip extract package"));
    EXPECT_EQ(server_.TotalRequests() - before, 1);  // the digest only
    EXPECT_EQ(Kept(), Served());
}

// A failed extraction is a failed run: exit 1, the lock kept, and the next run extracts again.
TEST_F(UpdateCommandTest, AFailedExtractionExitsOneKeepsTheLockAndIsRedone) {
    // A built-in set with one large package, for the disk to fill up on.
    WriteFile(dir_ / "v1big/Locales/en.json", R"({"Hello": "first"})");
    std::string noise(3 * 1024 * 1024, '\0');
    std::mt19937 rng(9);
    for (auto& b : noise) b = static_cast<char>(rng());  // incompressible, so the package is large too
    WriteFile(dir_ / "v1big/Data/big.bin", noise);
    auto big = PackageWriter::PackFolder((dir_ / "v1big").string(), (dir_ / "streaming").string(), "1.0.3", "1.0.3.1");
    std::string largest;
    for (const auto& [name, digest] : *big.manifest.PackageHash) {
        if (largest.empty() || fs::file_size(dir_ / "streaming/Packages" / name) >
                                   fs::file_size(dir_ / "streaming/Packages" / largest)) {
            largest = name;
        }
    }
    const fs::path source = dir_ / "streaming/Packages" / largest;
    const std::string bytes = TestSupport::ReadFile(source);
    struct Case {
        const char* name;
        bool fullDisk;
    };
    for (const Case c : {Case{"a package missing from the read-only data", false}, Case{"a full disk", true}}) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir_ / "persistent");
        int status = -1;
        std::string out, err;
        if (c.fullDisk) {
            // The limit and the ignored signal are inherited by the tool (and restored here at
            // once): a file it writes ends at 1 MB, as on a full disk.
            rlimit before{};
            ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
            auto handler = std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{1024 * 1024, before.rlim_max};
            ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
            ToolProcess tool(Args({"--update-server", server_.BaseUrl()}), dir_ / "failed");
            ::setrlimit(RLIMIT_FSIZE, &before);
            std::signal(SIGXFSZ, handler);
            status = tool.Wait();
            out = tool.Out();
            err = tool.Err();
        } else {
            fs::remove(source);
            ToolProcess tool(Args({"--update-server", server_.BaseUrl()}), dir_ / "failed");
            status = tool.Wait();
            out = tool.Out();
            err = tool.Err();
        }
        EXPECT_EQ(status, 1) << err;
        EXPECT_THAT(err, HasSubstr("fenwix update: extraction failed"));
        EXPECT_THAT(err, HasSubstr("Extract package failed: copy Packages/" + largest + " failed"));
        EXPECT_THAT(out, HasSubstr("error: Extracting the built-in packages failed; they are extracted again at the "
                                   "next start"));
        EXPECT_TRUE(fs::exists(dir_ / "persistent/Packages.lock"));

        // With the data whole and room on the disk, the next run extracts and updates.
        WriteFile(source, bytes);
        ToolProcess again(Args({"--update-server", server_.BaseUrl()}), dir_ / "again");
        ASSERT_EQ(again.Wait(), 0) << again.Err();
        EXPECT_THAT(again.Err(), ::testing::Not(HasSubstr("skip extract package")));
        EXPECT_FALSE(fs::exists(dir_ / "persistent/Packages.lock"));
        EXPECT_EQ(Kept(), Served());
    }
}

TEST_F(UpdateCommandTest, PreviewUsesTheServersPreviewFolder) {
    fs::create_directories(dir_ / "server/Update/Preview");
    fs::rename(dir_ / "server/Update/Tav", dir_ / "server/Update/Preview/Tav");
    ToolProcess tool(Args({"--update-server", server_.BaseUrl(), "--preview"}), dir_ / "preview");
    ASSERT_EQ(tool.Wait(), 0) << tool.Err();
    EXPECT_EQ(server_.RequestCount("/Update/Preview/Tav/1.0.3/Packages.manifest.hash"), 1);
    EXPECT_THAT(tool.Out(), HasSubstr("package set 1.0.3.2 is up to date"));
}

} // namespace

TEST_F(UpdateCommandTest, TheFrameRateIsUncappedByDefaultAndNeverNegative) {
    struct Case {
        std::vector<std::string> fps;
        int exitCode;
    };
    const Case cases[] = {{{}, 0}, {{"--fps", "0"}, 0}, {{"--fps", "60"}, 0}, {{"--fps", "-1"}, 2}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fps.empty() ? "default" : c.fps[1]);
        fs::remove_all(dir_ / "persistent");
        std::vector<std::string> extra = {"--update-server", server_.BaseUrl()};
        extra.insert(extra.end(), c.fps.begin(), c.fps.end());
        ToolProcess tool(Args(extra), dir_ / ("run" + std::to_string(n++)));
        ASSERT_EQ(tool.Wait(), c.exitCode) << tool.Err();
        if (c.exitCode == 0) {
            EXPECT_EQ(Kept(), Served());
        }
    }
    ToolProcess help({"update", "--help"}, dir_ / "help");
    ASSERT_EQ(help.Wait(), 0) << help.Err();
    EXPECT_THAT(help.Out(), HasSubstr("0 (the default) runs uncapped"));
}

// The extraction empties the persistent package folder: with the read-only data in it, or it in
// the read-only data, however spelt, the tool refuses before it touches anything.
TEST_F(UpdateCommandTest, OverlappingStreamingAndPersistentFoldersAreRefused) {
    fs::create_directory_symlink(dir_ / "streaming", dir_ / "link-to-streaming");
    fs::create_directories(dir_ / "holder");
    fs::create_directory_symlink(dir_ / "streaming", dir_ / "holder/Packages");
    const std::string s = (dir_ / "streaming").string();
    struct Case {
        const char* name;
        std::string streaming;
        std::string persistent;
    };
    const Case cases[] = {
        {"the same folder", s, s},
        {"the same folder spelt with a trailing slash and a dot", s, s + "/./"},
        {"the same folder through '..'", s, (dir_ / "v1/../streaming").string()},
        {"the same folder through a link", s, (dir_ / "link-to-streaming").string()},
        {"persistent inside streaming", s, s + "/Packages"},
        {"streaming inside persistent's package folder, through a link", (dir_ / "holder/Packages").string(),
         (dir_ / "holder").string()},
        {"streaming inside persistent", s, dir_.string()},
    };
    const auto before = Snapshot(dir_ / "streaming");
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ToolProcess tool({"update", "--streaming", c.streaming, "--persistent", c.persistent, "--app-version", "1.0.3",
                          "--update-server", server_.BaseUrl()},
                         dir_ / ("refused" + std::to_string(n++)));
        ASSERT_EQ(tool.Wait(), 2) << tool.Err();
        EXPECT_THAT(tool.Err(), HasSubstr("must be separate folders"));
        EXPECT_EQ(Snapshot(dir_ / "streaming"), before);
        EXPECT_EQ(server_.TotalRequests(), 0);
    }
}

// A password in an update server's URL is never printed; the rest of the URL is.
TEST_F(UpdateCommandTest, CredentialsOfTheUpdateServerAreMaskedInTheOutput) {
    const std::string server = "http://ops:hunter2@127.0.0.1:" + std::to_string(server_.Port());
    // One package missing on the server: the failure tips name its URL.
    const auto served = Served();
    for (const auto& [path, content] : served) {
        if (path.rfind("Packages/", 0) == 0) {
            fs::remove(dir_ / "server/Update/Tav/1.0.3" / path);
            break;
        }
    }
    struct Case {
        const char* name;
        std::vector<std::string> extra;
        int status;
    };
    const Case cases[] = {
        {"a failing update", {"--update-server", server}, 1},
        {"a server the tool refuses", {"--update-server", "ftp://ops:hunter2@127.0.0.1"}, 2},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir_ / "persistent");
        ToolProcess tool(Args(c.extra), dir_ / ("masked" + std::to_string(n++)));
        ASSERT_EQ(tool.Wait(), c.status) << tool.Err();
        EXPECT_THAT(tool.Out() + tool.Err(), Not(HasSubstr("hunter2")));
        EXPECT_THAT(tool.Out() + tool.Err(), HasSubstr("ops:***@127.0.0.1"));
    }
}

// The tool ends with its update, so the packages a swap replaces are not freed by it (a process
// that exits waits for that): they wait in Packages.trash, and the next start frees them.
TEST_F(UpdateCommandTest, TheReplacedPackagesAreLeftInTheTrashAndFreedByTheNextStart) {
    const fs::path trash = dir_ / "persistent/Packages.trash";
    auto trashed = [&] {
        std::multiset<std::string> contents;
        for (const auto& [path, content] : Snapshot(trash)) contents.insert(content);
        return contents;
    };
    // What the first run gives up: each built-in package that the served set changes or drops.
    std::multiset<std::string> replaced;
    const auto served = Served();
    for (const auto& [path, content] : Snapshot(dir_ / "streaming/Packages")) {
        const auto now = served.find("Packages/" + path);
        if (now == served.end() || now->second != content) replaced.insert(content);
    }
    ASSERT_FALSE(replaced.empty());

    ToolProcess first(Args({"--update-server", server_.BaseUrl()}), dir_ / "first");
    ASSERT_EQ(first.Wait(), 0) << first.Err();
    EXPECT_EQ(Kept(), Served());
    EXPECT_EQ(trashed(), replaced);

    const std::string unused = "http://127.0.0.1:" + std::to_string(HttpTestServer::UnusedPort());
    ToolProcess offline(Args({"--update-server", unused}), dir_ / "offline");
    EXPECT_EQ(offline.Wait(), 1) << offline.Err();
    EXPECT_TRUE(trashed().empty());
    EXPECT_EQ(Kept(), Served());

    // A link planted under the trash's name is never followed: nothing is linked into or
    // removed from the folder it names, and the replaced files are freed by the run itself.
    fs::remove_all(dir_ / "persistent");
    const fs::path outside = dir_ / "outside";
    WriteFile(outside / "keep.txt", "not the updater's");
    ToolProcess extracted(Args({"--update-server", unused}), dir_ / "extracted");
    EXPECT_EQ(extracted.Wait(), 1) << extracted.Err();
    fs::create_directory_symlink(outside, trash);
    for (const char* run : {"linked", "linked again"}) {
        ToolProcess tool(Args({"--update-server", server_.BaseUrl()}), dir_ / run);
        ASSERT_EQ(tool.Wait(), 0) << tool.Err();
        EXPECT_EQ(Kept(), Served());
        EXPECT_EQ(Snapshot(outside), (std::map<std::string, std::string>{{"keep.txt", "not the updater's"}}));
    }
}
