#include "fenwix/base/DownloadFile.h"
#include "fenwix/base/File.h"

#include "Scratch.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

using BaseTest::Scratch;

namespace {

// Larger than one write-back step, in chunks of a size that does not divide it.
std::string Body() {
    std::string body(Base::DownloadFile::kWriteBackStep * 2 + 12345, '\0');
    for (size_t i = 0; i < body.size(); ++i) {
        body[i] = static_cast<char>(i * 7 + i / 4096);
    }
    return body;
}

void AppendInChunks(Base::DownloadFile& file, std::string_view body) {
    for (size_t at = 0; at < body.size(); at += 300000) {
        ASSERT_TRUE(file.Append(body.substr(at, 300000))) << file.Error();
    }
}

} // namespace

TEST(BaseDownloadFile, TheTargetGetsTheWholeBodyOnlyOnCommit) {
    for (bool fsync : {false, true}) {
        Scratch s;
        const std::string path = s / "package";
        ASSERT_EQ(Base::WriteFileAtomically(path, std::string("previous")), "");
        const std::string body = Body();

        Base::DownloadFile file;
        ASSERT_EQ(file.Open(path), "");
        EXPECT_EQ(file.PartPath(), path + ".part");
        AppendInChunks(file, body);
        EXPECT_EQ(file.Size(), body.size());
        // Finished, not committed: the body is complete under the part name, the target untouched.
        ASSERT_EQ(file.Finish({.fsync = fsync}), "");
        EXPECT_EQ(Base::ReadWholeText(path + ".part"), body);
        EXPECT_EQ(Base::ReadWholeText(path), "previous");

        ASSERT_EQ(file.Commit({.fsync = fsync}), "");
        EXPECT_EQ(Base::ReadWholeText(path), body);
        EXPECT_FALSE(fs::exists(path + ".part"));
        EXPECT_FALSE(file.IsOpen());
        EXPECT_FALSE(file.Commit().empty()) << "a file is committed once";
    }
}

TEST(BaseDownloadFile, AbandonedOrDroppedFilesLeaveTheTargetAsItWas) {
    Scratch s;
    const std::string path = s / "package";
    ASSERT_EQ(Base::WriteFileAtomically(path, std::string("previous")), "");
    {
        Base::DownloadFile file;
        ASSERT_EQ(file.Open(path), "");
        ASSERT_TRUE(file.Append("half a bo"));
        file.Abandon();
        EXPECT_FALSE(file.Append("dy")) << "nothing is written once abandoned";
    }
    {
        Base::DownloadFile dropped;
        ASSERT_EQ(dropped.Open(path, s / "own-name"), "");
        ASSERT_TRUE(dropped.Append("half a bo"));
        // Opening again gives up the first part file.
        Base::DownloadFile reopened;
        ASSERT_EQ(reopened.Open(s / "other"), "");
        ASSERT_EQ(reopened.Open(s / "third"), "");
        EXPECT_FALSE(fs::exists(s / "other.part"));
        EXPECT_TRUE(fs::exists(s / "third.part"));
    }
    EXPECT_EQ(Base::ReadWholeText(path), "previous");
    size_t left = 0;
    for (const auto& entry : fs::directory_iterator(s.dir)) {
        EXPECT_EQ(entry.path().filename(), "package");
        ++left;
    }
    EXPECT_EQ(left, 1u);
}

TEST(BaseDownloadFile, FailuresSayWhyNamingTheTarget) {
    Scratch s;
    const std::string target = s / "package";
    ASSERT_EQ(Base::WriteFileAtomically(target, std::string("previous")), "");

    // The folder does not exist.
    Base::DownloadFile missing;
    EXPECT_EQ(missing.Open(s / "no-folder/package"),
              "Cannot write download file " + (s / "no-folder/package") + " (No such file or directory)");
    EXPECT_FALSE(missing.Append("x"));

    // A full disk: the part name leads to /dev/full, so the first write-back step fails.
    fs::create_symlink("/dev/full", target + ".part");
    Base::DownloadFile full;
    ASSERT_EQ(full.Open(target), "");
    const std::string body = Body();
    bool appended = true;
    for (size_t at = 0; at < body.size() && appended; at += 300000) {
        appended = full.Append(std::string_view(body).substr(at, 300000));
    }
    EXPECT_FALSE(appended);
    const std::string why = "Cannot write download file " + target + " (No space left on device)";
    EXPECT_EQ(full.Error(), why);
    EXPECT_EQ(full.Commit(), why) << "the first error is the one reported";
    EXPECT_FALSE(fs::is_symlink(target + ".part")) << "the part file is removed";
    EXPECT_TRUE(fs::exists("/dev/full"));
    EXPECT_EQ(Base::ReadWholeText(target), "previous");

    // The rename fails: the target is a folder with something in it.
    fs::create_directories(s / "folder/inside");
    Base::DownloadFile blocked;
    ASSERT_EQ(blocked.Open(s / "folder"), "");
    ASSERT_TRUE(blocked.Append("body"));
    EXPECT_EQ(blocked.Commit().rfind("Cannot write download file " + (s / "folder") + " (", 0), 0u);
    EXPECT_FALSE(fs::exists(s / "folder.part"));
    EXPECT_TRUE(fs::is_directory(s / "folder/inside"));
}
