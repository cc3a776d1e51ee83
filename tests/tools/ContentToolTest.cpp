// Drives `fenwix content build | keygen | update | ls` as a content team would, against a real
// HTTP server on 127.0.0.1; and kills `content update` mid-download to show the cache never
// holds an unverified bundle.
#include "UpdateToolSupport.h"

#include "fenwix/engine/content/ContentBuilder.h"
#include "fenwix/engine/content/ContentSigning.h"

#include "support/Files.h"
#include "support/HttpTestServer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <chrono>
#include <random>
#include <set>
#include <thread>

namespace {

namespace fs = std::filesystem;
using UpdateToolTest::ToolProcess;

// Takes the low byte of each draw, so the same generator state gives the same bytes. Being noise,
// the content keeps a bundle about as large as its file even if it is packed.
std::string Noise(std::mt19937& rng, size_t size) {
    std::string out(size, '\0');
    for (char& c : out) c = static_cast<char>(rng());
    return out;
}

class ContentToolTest : public ::testing::Test {
protected:
    struct Result {
        int status;
        std::string out, err;
    };
    // Runs the tool to its end before reading its output. The counter gives each run its own
    // folder (run1, run2, ...), so the texts of two runs never mix.
    Result Fenwix(std::vector<std::string> args) {
        ToolProcess tool(std::move(args), dir_.path() / ("run" + std::to_string(++runs_)));
        int status = tool.Wait();
        return {status, tool.Out(), tool.Err()};
    }

    // `groups` remote groups of one incompressible file each (the i-th `bytes` + i * `step`
    // long), and a local one.
    void WriteSource(int groups, size_t bytes, size_t step = 0) {
        // Seeded anew on each call, so the same arguments write the same files again.
        std::mt19937 rng(7);
        // Leaves the group list open: each remote group is appended with a leading comma, which is
        // valid because "base" is already there, and the last line of the method closes the list.
        std::string description = R"({"id": "tool", "groups": [{"name": "base", "assets": [{"key": "readme", "file": "readme.txt"}]})";
        TestSupport::WriteFile(Src() / "readme.txt", "local text");
        for (int i = 0; i < groups; ++i) {
            std::string name = "g" + std::to_string(i);
            TestSupport::WriteFile(Src() / (name + ".bin"), Noise(rng, bytes + static_cast<size_t>(i) * step));
            description += R"(, {"name": ")" + name + R"(", "remote": true, "assets": [{"key": ")" + name +
                           R"(", "file": ")" + name + R"(.bin", "labels": ["all"]}]})";
        }
        TestSupport::WriteFile(Src() / "content.json", description + "]}");
    }

    // Must run before Build and before an update that uses UpdateArgs, as both name the files
    // written here. A failed ASSERT leaves only this helper, not the calling test.
    void Keys() {
        auto r = Fenwix({"content", "keygen", (dir_.path() / "key.pem").string(), (dir_.path() / "key.pub").string()});
        ASSERT_EQ(r.status, 0) << r.err;
    }

    // The server's address goes into the catalog as the place of the remote bundles, so the server
    // must already be running; SetUp sees to that. Building into Out() publishes at once, because
    // that is the folder being served.
    Result Build(const fs::path& out) {
        return Fenwix({"content", "build", Src().string(), out.string(), "--remote-url", server_.BaseUrl(),
                       "--signing-key", (dir_.path() / "key.pem").string()});
    }

    std::vector<std::string> UpdateArgs() const {
        return {"content", "update", server_.Url("/catalog.json"), "--cache", Cache().string(),
                "--public-key", (dir_.path() / "key.pub").string(), "--stall-timeout", "2"};
    }

    // The remote bundles' names as the cache keeps them (<sha256>.bundle).
    std::set<std::string> Published() const {
        // Reads the catalog anew on each call, so after a second build the result is the new set,
        // not the old one.
        std::set<std::string> names;
        auto catalog = nlohmann::json::parse(TestSupport::ReadFile(Out() / "catalog.json"));
        for (const auto& b : catalog["bundles"]) {
            // Bundles of local groups have no http address and are left out, since an update is
            // not expected to bring them into the cache.
            if (b["internalId"].get<std::string>().rfind("http", 0) == 0) names.insert(b["sha256"].get<std::string>() + ".bundle");
        }
        return names;
    }

    // Every file of the cache except the catalog's; each .bundle must match its name.
    std::set<std::string> CheckedCache() const {
        std::set<std::string> names;
        std::error_code ec;
        // With the error code, a cache folder that does not exist yet reads as empty instead of
        // throwing; a run killed early may not have created it.
        for (const auto& e : fs::directory_iterator(Cache(), ec)) {
            auto name = e.path().filename().string();
            if (name.rfind("catalog.", 0) == 0) continue;
            // Other names are returned as well, so a leftover partial download makes a comparison
            // with Published() fail.
            names.insert(name);
            if (name.ends_with(".bundle")) {
                EXPECT_EQ(Engine::ContentSigning::Sha256Hex(TestSupport::ReadFile(e.path())) + ".bundle", name);
            }
        }
        return names;
    }

    void SetUp() override {
        // The folder is named before anything is in it; tests build into it later and the running
        // server then finds the files.
        server_.ServeFolder(Out());
        server_.Start();
    }

    fs::path Src() const { return dir_.path() / "src"; }
    fs::path Out() const { return dir_.path() / "out"; }
    fs::path Cache() const { return dir_.path() / "cache"; }

    TestSupport::ScratchDir dir_;
    // Declared after dir_ and so destroyed before it: the server is gone before the folder it
    // serves.
    FenwixTest::HttpTestServer server_;
    int runs_ = 0;
};

TEST_F(ContentToolTest, BuildIsDeterministicSignedAndKeygenKeepsThePrivateHalfPrivate) {
    Keys();
    struct stat st {};
    ASSERT_EQ(::stat((dir_.path() / "key.pem").c_str(), &st), 0);
    // st_mode also holds the file type, so the mask keeps just the permission bits; 0600 is read
    // and write for the owner and nothing for anyone else.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::string pub = TestSupport::ReadFile(dir_.path() / "key.pub");
    while (!pub.empty() && pub.back() == '\n') pub.pop_back();
    EXPECT_EQ(pub.size(), 64u);

    WriteSource(3, 5000);
    auto first = Build(Out());
    ASSERT_EQ(first.status, 0) << first.err;
    auto second = Build(dir_.path() / "again");
    ASSERT_EQ(second.status, 0) << second.err;
    // Compares names and bytes of every file, so a build time, a random value or the output path
    // getting into a bundle, the catalog or the signature would fail here.
    EXPECT_EQ(TestSupport::Snapshot(Out()), TestSupport::Snapshot(dir_.path() / "again"));
    auto files = TestSupport::Snapshot(Out());
    EXPECT_EQ(files.size(), 4u + 3u);  // four bundles, catalog.json/.hash/.sig
    EXPECT_EQ(Engine::ContentSigning::Verify(pub, files["catalog.json"], files["catalog.sig"]), "");
    EXPECT_EQ(files["catalog.hash"], Engine::ContentSigning::Sha256Hex(files["catalog.json"]) + "\n");

    auto ls = Fenwix({"content", "ls", Out().string()});
    EXPECT_EQ(ls.status, 0) << ls.err;
    EXPECT_NE(ls.out.find("bundle g2.bundle"), std::string::npos) << ls.out;
    EXPECT_NE(ls.out.find("verified"), std::string::npos) << ls.out;
    EXPECT_NE(ls.out.find("asset  readme"), std::string::npos) << ls.out;

    // A damaged bundle shows, and fails the listing.
    for (const auto& [name, bytes] : files) {
        // Appends one byte to the bundle of g1 alone, leaving the catalog and its signature
        // intact, so the listing has to notice the damage from the bundle itself.
        if (name.rfind("g1_", 0) == 0) TestSupport::WriteFile(Out() / name, bytes + "x");
    }
    auto damaged = Fenwix({"content", "ls", Out().string()});
    EXPECT_EQ(damaged.status, 1);
    EXPECT_NE(damaged.out.find("DAMAGED"), std::string::npos) << damaged.out;
}

TEST_F(ContentToolTest, UpdateDownloadsWhatIsMissingAndThenReportsTheContentCurrent) {
    Keys();
    WriteSource(4, 20000);
    ASSERT_EQ(Build(Out()).status, 0);
    auto first = Fenwix(UpdateArgs());
    ASSERT_EQ(first.status, 0) << first.err << first.out;
    EXPECT_NE(first.out.find("download size: "), std::string::npos) << first.out;
    EXPECT_EQ(first.out.find("download size: 0 bytes"), std::string::npos) << first.out;
    EXPECT_NE(first.out.find("content is current"), std::string::npos) << first.out;
    EXPECT_EQ(CheckedCache(), Published());

    auto second = Fenwix(UpdateArgs());
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_NE(second.out.find("download size: 0 bytes"), std::string::npos) << second.out;

    // A new set is published: only the changed bundle comes, and the old one leaves the cache.
    std::mt19937 rng(99);
    // Another seed but the same length: the size of g0 gives no hint of the change, only its
    // content does.
    TestSupport::WriteFile(Src() / "g0.bin", Noise(rng, 20000));
    ASSERT_EQ(Build(Out()).status, 0);
    auto third = Fenwix(UpdateArgs());
    ASSERT_EQ(third.status, 0) << third.err;
    EXPECT_NE(third.out.find("in 1 bundles"), std::string::npos) << third.out;
    // Equality works both ways: the new bundle must be there and the replaced one must be gone.
    EXPECT_EQ(CheckedCache(), Published());
}

TEST_F(ContentToolTest, UpdateFailsWithTheErrorTextAndStatusOne) {
    Keys();
    WriteSource(2, 20000);
    ASSERT_EQ(Build(Out()).status, 0);
    auto catalog = nlohmann::json::parse(TestSupport::ReadFile(Out() / "catalog.json"));
    std::string bundlePath;
    for (const auto& b : catalog["bundles"]) {
        auto id = b["internalId"].get<std::string>();
        // Cuts the server's address off the front, leaving the path with its leading slash, the
        // form SetFault takes. With several remote bundles the last one listed is used.
        if (id.rfind("http", 0) == 0) bundlePath = id.substr(server_.BaseUrl().size());
    }
    struct Case {
        const char* name;
        std::function<void()> spoil;
        std::vector<std::string> args;
        const char* error;
    };
    auto noKey = std::vector<std::string>{"content", "update", server_.Url("/catalog.json"), "--cache", Cache().string()};
    std::vector<Case> cases = {
        {"bundle not found", [&] { server_.SetFault(bundlePath, FenwixTest::HttpTestServer::Fault::Status(404)); }, UpdateArgs(), "404"},
        {"bundle tampered", [&] { server_.SetFault(bundlePath, FenwixTest::HttpTestServer::Fault::WrongBytes()); }, UpdateArgs(), "SHA-256 mismatch"},
        {"no public key", [] {}, noKey, "no public key is configured"},
        {"catalog missing", [&] { server_.SetFault("/catalog.hash", FenwixTest::HttpTestServer::Fault::Status(404)); }, UpdateArgs(), "catalog.hash"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Faults stay set until cleared, so without this a case would also meet those of the cases
        // before it. The cache is not emptied between cases, but the spoiled bundle never gets
        // into it, so the second case still has to download it.
        server_.ClearFaults();
        c.spoil();
        auto r = Fenwix(c.args);
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
        // The other remote bundle may have arrived whole and may stay; what a failed run must not
        // leave is a file of any other kind.
        for (const auto& name : CheckedCache()) EXPECT_TRUE(name.ends_with(".bundle")) << name;
    }
}

TEST_F(ContentToolTest, KilledDownloadsNeverLeaveAnUnverifiedBundleAndAFullRunEndsWithThePublishedSet) {
    Keys();
    // Bundles of 16 KiB to 192 KiB sent 4 KiB each 10 ms: the small ones can arrive between two
    // kills, the large ones only in the full run, so the kills always fall inside downloads.
    WriteSource(12, 16 * 1024, 16 * 1024);
    ASSERT_EQ(Build(Out()).status, 0);
    auto catalog = nlohmann::json::parse(TestSupport::ReadFile(Out() / "catalog.json"));
    for (const auto& b : catalog["bundles"]) {
        auto id = b["internalId"].get<std::string>();
        if (id.rfind("http", 0) == 0) {
            // At this pace 16 KiB takes 4 pieces, about 40 ms, and 192 KiB takes 48 pieces, about
            // 480 ms, while the longest wait before a kill is 200 ms.
            server_.SetFault(id.substr(server_.BaseUrl().size()),
                             FenwixTest::HttpTestServer::Fault::Trickle(4 * 1024, std::chrono::milliseconds(10)));
        }
    }
    std::mt19937 rng(20261224);
    int kills = 0;
    // Allows 40 attempts for 32 kills, because a run that ends by itself before its kill does not
    // count.
    for (int run = 0; run < 40 && kills < 32; ++run) {
        ToolProcess tool(UpdateArgs(), dir_.path() / "killed");
        std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(5, 200)(rng)));
        // Kill returns true when the tool had already ended, hence the negation.
        if (!tool.Kill()) ++kills;
        // Whatever was cut off: every bundle in the cache is whole and verified.
        for (const auto& name : CheckedCache()) {
            // Partial files under other names are allowed here, unlike after the full run, because
            // a killed tool can't clean up after itself.
            if (name.ends_with(".bundle")) {
                EXPECT_TRUE(Published().count(name)) << name;
            }
        }
    }
    // Too few real kills would mean the loop had hardly tested an interrupted download.
    EXPECT_GE(kills, 30);
    server_.ClearFaults();
    auto full = Fenwix(UpdateArgs());
    ASSERT_EQ(full.status, 0) << full.err;
    // The full run starts on whatever the kills left, so equality also shows that it removed the
    // partial files.
    EXPECT_EQ(CheckedCache(), Published());
    auto again = Fenwix(UpdateArgs());
    EXPECT_NE(again.out.find("download size: 0 bytes"), std::string::npos) << again.out;
}

} // namespace
