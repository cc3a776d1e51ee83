/*
 * Extracts package sets between real folders and checks what each start leaves on disk, in
 * PackageLoader::PackageManifest, and in the tips, progress and console lines. Most cases run once
 * per copy method, so a direct copy and a web request have to meet the same expectations. A
 * typical case writes a PackageSet into the streaming folder, drives ExtractPackage to its end
 * through the fixture's Extract, and compares snapshots of the two folders. The fixture's SetUp
 * runs once per test and not per table row, so the larger tables empty both folders and drop the
 * loaded manifest themselves.
 */
#include "ExtractorUpdaterFixture.h"
#include "support/FileSizeLimit.h"

#include <gmock/gmock.h>

#include <csignal>
#include <functional>
#include <sys/resource.h>

using namespace Fenwix::Package;
using namespace PackageTest;
using Engine::ConsoleCapture;
using Engine::LogType;
using ::testing::ElementsAre;
using ::testing::FloatEq;

namespace {

class ExtractorTest : public PipelineTest, public ::testing::WithParamInterface<PackageExtractor::CopyMethod> {
protected:
    void SetUp() override {
        // A folder name that a file:// URL must encode.
        streamingName_ = "stream ing%20#";
        // The name has to be set before this call: the base SetUp starts the player with
        // streaming() as its data path, and a later change would leave the player on the old
        // folder.
        PipelineTest::SetUp();
        // Follows the base SetUp, which puts the copy method back to Auto and would undo an
        // earlier choice.
        PackageExtractor::SetCopyMethod(GetParam());
    }
};

// Auto is left out because it only picks between these two; ExtractorCopyMethod below covers the
// choice.
INSTANTIATE_TEST_SUITE_P(CopyMethods, ExtractorTest,
                         ::testing::Values(PackageExtractor::CopyMethod::Direct, PackageExtractor::CopyMethod::WebRequest),
                         [](const auto& info) {
                             // gtest builds the test name from this text, so it must stay unique
                             // and free of spaces and punctuation.
                             return info.param == PackageExtractor::CopyMethod::Direct ? "Direct" : "WebRequest";
                         });

TEST_P(ExtractorTest, FirstStartCopiesTheWholeSetUnderTheLock) {
    const PackageSet built = PackageSet::Of(4, "built-in");
    built.WriteTo(streaming());
    // The lock holds the application version, and only that, while the copy runs.
    std::vector<std::string> lockSeen;
    // Reads the lock at the moment of each raise, so lockSeen lines up entry by entry with the
    // progress values checked below.
    TestSupport::Subscription lockWatch(PackageNotify::OnProgressChanged, [&](float) {
        std::error_code ec;
        lockSeen.push_back(fs::exists(persistent() / "Packages.lock", ec) ? ReadFile(persistent() / "Packages.lock")
                                                                          : "<none>");
    });
    ConsoleCapture console;
    std::optional<bool> ok;
    Extract(&ok);
    lockWatch.Cancel();

    EXPECT_EQ(ok, true);
    // One raise per package, then the end sets 1 exactly, after the lock is gone.
    EXPECT_THAT(progress,
                ElementsAre(FloatEq(0.2f), FloatEq(0.4f), FloatEq(0.6f), FloatEq(0.8f), FloatEq(1.0f), 1.0f));
    // Four packages give steps of a fifth: the five raises from 0.2 to 1.0 still find the lock,
    // and the sixth, the exact 1, finds it gone. A listener that sees 1 may therefore rely on the
    // lock being removed.
    EXPECT_THAT(lockSeen, ElementsAre("1.0.3", "1.0.3", "1.0.3", "1.0.3", "1.0.3", "<none>"));
    auto files = Snapshot(persistent());
    auto expected = Snapshot(streaming());
    // The hash file stays behind in the read-only data. Everything else must match, and since
    // whole folders are compared, a forgotten lock or temporary file fails the case too.
    expected.erase("Packages.manifest.hash");
    EXPECT_EQ(files, expected);
    ASSERT_TRUE(PackageLoader::PackageManifest.has_value());
    EXPECT_EQ(*PackageLoader::PackageManifest, built.Manifest());
    // The "ExtractPackage" tip: no locale text, not an error.
    ASSERT_EQ(tips.size(), 1u);
    EXPECT_FALSE(tips[0].text.has_value());
    EXPECT_FALSE(tips[0].isError);
    EXPECT_TRUE(console.Contains("Extract Packages.manifest"));
    EXPECT_TRUE(console.Contains("Extract Packages/" + PackageName(3)));
    EXPECT_EQ(console.Count(LogType::Error), 0u);
}

TEST_P(ExtractorTest, WhenPersistentStorageIsExtractedAgain) {
    struct Case {
        const char* name;
        bool lock;
        std::string installedAppVersion;  // empty: a manifest that does not parse
        bool extracted;
    };
    const Case cases[] = {
        {"matching manifest, no lock: skipped", false, "1.0.3", false},
        {"lock left by a cut-short run: redone", true, "1.0.3", true},
        {"manifest of the previous version: redone", false, "1.0.2", true},
        {"manifest that does not read: redone", false, "", true},
        {"manifest without a version text: redone", false, "1.x", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(persistent());
        fs::remove_all(streaming());
        progress.clear();
        PackageLoader::PackageManifest.reset();
        PackageSet::Of(3, "built-in", "1.0.3.1").WriteTo(streaming());
        PackageSet installed = PackageSet::Of(2, "updated", "1.0.3.7");
        // The unreadable row still needs a complete set first; its manifest is overwritten with
        // broken text a few lines down.
        installed.appVersion = c.installedAppVersion.empty() ? "1.0.3" : c.installedAppVersion;
        installed.WriteTo(persistent());
        // Extraction leaves no hash file in persistent storage, so the installed set must not have
        // one either, or the comparison with the expected files would start from a state no
        // extraction produces.
        fs::remove(persistent() / "Packages.manifest.hash");
        // No manifest names this file, so its presence afterwards tells a skipped run from one
        // that cleared the folder.
        WriteFile(persistent() / "Packages" / "stray", "left over");
        if (c.installedAppVersion.empty()) WriteFile(persistent() / "Packages.manifest", "{ not json");
        if (c.lock) WriteFile(persistent() / "Packages.lock", "1.0.3");
        // Taken after the last change to the folder, so that the skipped row can demand that
        // nothing at all was touched, the stray file included.
        const auto before = Snapshot(persistent());

        ConsoleCapture console;
        std::optional<bool> ok;
        Extract(&ok);

        EXPECT_EQ(ok, true);
        ASSERT_TRUE(PackageLoader::PackageManifest.has_value());
        if (c.extracted) {
            auto expected = Snapshot(streaming());
            expected.erase("Packages.manifest.hash");
            EXPECT_EQ(Snapshot(persistent()), expected);  // the stray file is gone too
            EXPECT_EQ(PackageLoader::PackageManifest->Version, "1.0.3.1");
        } else {
            EXPECT_EQ(Snapshot(persistent()), before);
            EXPECT_EQ(PackageLoader::PackageManifest->Version, "1.0.3.7");
            // A skipped run has no steps to report but still raises 1 once, so a listener waiting
            // for the end gets it.
            EXPECT_THAT(progress, ElementsAre(1.0f));
            EXPECT_TRUE(console.Contains("AppVersion 1.0.3 match, skip extract package"));
        }
    }
}

// A package that cannot be copied ends the run: the lock stays, nothing reads the part copied
// as done, and every start says so again until the data is whole.
TEST_P(ExtractorTest, AFailedPackageCopyEndsTheRunKeepsTheLockAndIsReportedAtEveryStart) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& source)> breakSource;
        bool fullDisk = false;  // files end at 1 MB, and package 1 is larger
    };
    // Leaves the source whole: in the full disk row the failure comes from writing, not from
    // reading.
    const auto keep = [](const fs::path&) {};
    const Case cases[] = {
        {"missing from the read-only data", [](const fs::path& source) { fs::remove(source); }},
        // A file:// GET of a folder answers an empty body (curl's behaviour), so only the direct
        // copy sees this one fail.
        {"unreadable (a folder in its place)",
         [](const fs::path& source) {
             // The file has to go first, as a folder cannot be created under a name that a file
             // holds.
             fs::remove(source);
             fs::create_directories(source / "inside");
         }},
        {"a full disk", keep, true},
    };
    for (const Case& c : cases) {
        // The row is found by the first word of its name, so a new name for it has to be carried
        // over here.
        if (GetParam() == PackageExtractor::CopyMethod::WebRequest && std::string_view(c.name).starts_with("unreadable")) {
            continue;
        }
        SCOPED_TRACE(c.name);
        fs::remove_all(persistent());
        fs::remove_all(streaming());
        PackageLoader::PackageManifest.reset();
        PackageSet built = PackageSet::Of(3, "built-in");
        // Package 0 has a few bytes and fits under the 1 MB limit, package 1 at 2 MB does not, and
        // package 2 shows whether the run went on after the failure. The manifest hashes are
        // worked out in WriteTo, so they match the enlarged content.
        built.packages[1].second = std::string(2 * 1024 * 1024, 'b');
        built.WriteTo(streaming());
        const fs::path source = streaming() / "Packages" / PackageName(1);
        c.breakSource(source);
        std::optional<TestSupport::FileSizeLimit> full;
        if (c.fullDisk) {
            // Set only once the source files are written, because package 1 alone is twice the
            // limit.
            full.emplace(1024 * 1024);
            ASSERT_TRUE(full->IsSet());
        }

        // Nothing is cleaned between the two starts: the second one meets the lock and the partial
        // copy of the first, and must fail in the same way instead of taking them for a finished
        // set.
        for (int start = 0; start < 2; ++start) {
            SCOPED_TRACE("start " + std::to_string(start));
            tips.clear();
            progress.clear();
            ConsoleCapture console;
            std::optional<bool> ok;
            Extract(&ok);

            EXPECT_EQ(ok, false);
            EXPECT_EQ(ReadFile(persistent() / "Packages.lock"), "1.0.3");
            // The manifest must stay unset, since a loaded one would let callers look for packages
            // that were never copied.
            EXPECT_FALSE(PackageLoader::PackageManifest.has_value());
            EXPECT_FALSE(fs::exists(livePackage(PackageName(2))));  // the run ended at the failure
            // The first error tip names the file that failed and the second tells the player what
            // happens next; the order matters to the two checks below.
            ASSERT_EQ(ErrorTips(), 2u);
            EXPECT_THAT(tips[tips.size() - 2].text.value_or(""), ::testing::HasSubstr(source.string()));
            EXPECT_EQ(tips.back().text,
                      "Extracting the built-in packages failed; they are extracted again at the next start");
            EXPECT_EQ(console.Count(LogType::Error, "Extract package failed: copy Packages/" + PackageName(1) +
                                                        " failed; the lock stays and the next start extracts again"),
                      1u);
            EXPECT_FALSE(console.Contains("skip extract package"));
            // A failure may come before any raise or after some, but 1 would announce a finished
            // extraction.
            EXPECT_TRUE(progress.empty() || progress.back() < 1.0f);
            for (const auto& [path, content] : Snapshot(persistent())) {
                EXPECT_EQ(path.find(".tmp"), std::string::npos) << path;
            }
        }

        // Once the data is whole (and the disk has room), the next start extracts in full.
        full.reset();
        // The source may be a folder with content by now, which only remove_all can clear before
        // the file is written again.
        fs::remove_all(source);
        built.WriteTo(streaming());
        std::optional<bool> ok;
        Extract(&ok);
        EXPECT_EQ(ok, true);
        EXPECT_FALSE(fs::exists(persistent() / "Packages.lock"));
        auto expected = Snapshot(streaming());
        expected.erase("Packages.manifest.hash");
        EXPECT_EQ(Snapshot(persistent()), expected);
    }
}

// A direct copy's tip names the source once and then gives the reason alone.
class ExtractorDirectCopyTest : public PipelineTest {};

TEST_F(ExtractorDirectCopyTest, AFailedCopyTipsTheReasonAlone) {
    PackageExtractor::SetCopyMethod(PackageExtractor::CopyMethod::Direct);  // SetUp resets it
    // This name is a file in the source and a folder with content at the target, so the bytes can
    // be copied but not renamed into place. The other name exists nowhere, which makes the copy
    // itself fail.
    WriteFile(streaming() / "taken", "bytes");
    fs::create_directories(persistent() / "taken" / "by a folder");
    const struct {
        std::string file;
        std::string reason;
    } cases[] = {
        {"absent", "No such file or directory"},  // the copy fails
        {"taken", "Is a directory"},              // the rename fails
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        tips.clear();
        Run(PackageExtractor::ExtractFile(c.file));
        ASSERT_EQ(tips.size(), 1u);
        EXPECT_TRUE(tips[0].isError);
        EXPECT_EQ(tips[0].text, "Copy " + (streaming() / c.file).string() + " failed: " + c.reason);
        // Checked for both rows, because a failed rename comes after the bytes were written under
        // the temporary name.
        EXPECT_FALSE(fs::exists(persistent() / (c.file + ".tmp")));
    }
}

TEST_P(ExtractorTest, AMissingManifestEndsTheRunAndKeepsTheLock) {
    // An earlier version's manifest left in persistent storage must not pass for the one that
    // failed to copy.
    for (const bool earlierVersion : {false, true}) {
        SCOPED_TRACE(earlierVersion ? "an earlier version's set installed" : "nothing installed");
        fs::remove_all(persistent());
        fs::remove_all(streaming());
        PackageLoader::PackageManifest.reset();
        if (earlierVersion) {
            // A complete and readable set of application version 1.0.2, so only the missing source
            // can be the cause of the failure.
            PackageSet older = PackageSet::Of(2, "older", "1.0.2.1");
            older.appVersion = "1.0.2";
            older.WriteTo(persistent());
        }
        // The folder exists but is empty, which leaves the manifest as the first thing that cannot
        // be copied.
        fs::create_directories(streaming());
        ConsoleCapture console;
        std::optional<bool> ok;
        Extract(&ok);

        EXPECT_EQ(ok, false);
        EXPECT_EQ(ReadFile(persistent() / "Packages.lock"), "1.0.3");
        EXPECT_FALSE(PackageLoader::PackageManifest.has_value());
        EXPECT_GE(console.Count(LogType::Error, "Extract package failed"), 1u);
        EXPECT_GE(ErrorTips(), 1u);

        // Once the data is there, the next start extracts in full.
        PackageSet::Of(2, "built-in").WriteTo(streaming());
        ok.reset();
        Extract(&ok);
        EXPECT_EQ(ok, true);
        EXPECT_FALSE(fs::exists(persistent() / "Packages.lock"));
        EXPECT_TRUE(fs::exists(livePackage(PackageName(1))));
        EXPECT_EQ(PackageLoader::PackageManifest->Version, "1.0.3.1");
    }
}

TEST_P(ExtractorTest, ExtractFileCopiesOneFileAndReplacesWhatWasThere) {
    PackageSet::Of(2, "built-in").WriteTo(streaming());
    // The target starts with other bytes, so the comparison below fails if an existing file is
    // kept.
    WriteFile(livePackage(PackageName(0)), "older bytes");
    Run(PackageExtractor::ExtractFile("Packages/" + PackageName(0)));
    EXPECT_EQ(ReadFile(livePackage(PackageName(0))), ReadFile(streaming() / "Packages" / PackageName(0)));
    // One file is asked for and one is copied: the second package of the set stays out although
    // the source has it.
    EXPECT_FALSE(fs::exists(livePackage(PackageName(1))));
    EXPECT_TRUE(tips.empty());
}

TEST(ExtractorCopyMethod, AutoUsesWebRequestsWhereTheDataIsOnlyReachableSo) {
    struct Case {
        PackageExtractor::CopyMethod method;
        const char* platform;
        const char* streaming;
        bool web;
    };
    // Under Auto either sign is enough for web requests: the Android platform with a plain path,
    // or a jar: address on another platform. An explicit method wins over both, as the Direct row
    // on Android shows.
    const Case cases[] = {
        {PackageExtractor::CopyMethod::Auto, "LinuxPlayer", "/data/streaming", false},
        {PackageExtractor::CopyMethod::Auto, "Android", "/data/streaming", true},
        {PackageExtractor::CopyMethod::Auto, "LinuxPlayer", "jar:file:///app.apk!/assets", true},
        {PackageExtractor::CopyMethod::Direct, "Android", "/data/streaming", false},
        {PackageExtractor::CopyMethod::WebRequest, "LinuxPlayer", "/data/streaming", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.platform) + " " + c.streaming);
        Engine::PlayerConfig config;
        config.platform = c.platform;
        Engine::TestPlayer player(config);
        PackageHost host;
        std::string streaming = c.streaming;
        host.StreamingAssetsPath = [streaming] { return streaming; };
        PackageHost::Install(host);
        PackageExtractor::SetCopyMethod(c.method);
        EXPECT_EQ(PackageExtractor::UsesWebRequest(), c.web);
    }
    // A plain TEST has no fixture to tidy up, and the installed host and the copy method are
    // shared by the process, so both are put back for the tests that follow.
    PackageHost::ResetForTests();
    PackageExtractor::SetCopyMethod(PackageExtractor::CopyMethod::Auto);
}

} // namespace
