#include "fenwix/base/DownloadFile.h"
#include "fenwix/base/File.h"

#include "Scratch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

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

// Points this process's descriptor of `path` at /dev/full, a disk that is always full; the
// file keeps its name, so everything else about it stays real. False when none is open.
bool PointAtFullDevice(const std::string& path) {
    const fs::path wanted = fs::canonical(path);
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        if (fs::read_symlink(entry.path(), ec) == wanted) {
            int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
            int fd = std::stoi(entry.path().filename().string());
            bool pointed = full >= 0 && ::dup3(full, fd, O_CLOEXEC) == fd;
            if (full >= 0) ::close(full);
            return pointed;
        }
    }
    return false;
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

// The fixed part name is taken afresh: a leftover is replaced, and a link planted under it is
// replaced too, not followed to the file it points at.
TEST(BaseDownloadFile, APlantedPartLinkIsNotFollowed) {
    Scratch s;
    fs::create_directories(s.dir / "outside");
    const std::string victim = s / "outside/victim";
    ASSERT_EQ(Base::WriteFileAtomically(victim, std::string("untouched")), "");
    const std::string target = s / "0a1b.tmp";
    for (const std::string& part : {target + ".part", s / "custom-part"}) {
        fs::remove(part);
        fs::create_symlink(victim, part);
        Base::DownloadFile file;
        ASSERT_EQ(file.Open(target, part == target + ".part" ? std::string() : part), "");
        EXPECT_FALSE(fs::is_symlink(part));
        AppendInChunks(file, "new body");
        ASSERT_EQ(file.Commit(), "");
        EXPECT_EQ(Base::ReadWholeText(target), "new body");
        EXPECT_EQ(Base::ReadWholeText(victim), "untouched");
    }
    // A leftover part of a killed download is replaced, not added to.
    ASSERT_EQ(Base::WriteFileAtomically(target + ".part", std::string("leftover of a killed run")), "");
    Base::DownloadFile again;
    ASSERT_EQ(again.Open(target), "");
    AppendInChunks(again, "fresh");
    ASSERT_EQ(again.Commit(), "");
    EXPECT_EQ(Base::ReadWholeText(target), "fresh");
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

    // A full disk: once the part file is open, its descriptor is pointed at /dev/full, so the
    // first write-back step fails.
    Base::DownloadFile full;
    ASSERT_EQ(full.Open(target), "");
    ASSERT_TRUE(PointAtFullDevice(target + ".part"));
    const std::string body = Body();
    bool appended = true;
    for (size_t at = 0; at < body.size() && appended; at += 300000) {
        appended = full.Append(std::string_view(body).substr(at, 300000));
    }
    EXPECT_FALSE(appended);
    const std::string why = "Cannot write download file " + target + " (No space left on device)";
    EXPECT_EQ(full.Error(), why);
    EXPECT_EQ(full.Commit(), why) << "the first error is the one reported";
    EXPECT_FALSE(fs::exists(target + ".part")) << "the part file is removed";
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

// A kept part is continued: its first bytes stay (anything after them is cut off), are read
// back in order through the open file, and the new bytes follow them.
TEST(BaseDownloadFile, AReopenedPartKeepsItsBytesAndGrowsAfterThem) {
    Scratch s;
    const std::string target = s / "package";
    const std::string body = Body();
    const size_t half = body.size() / 2;
    {
        Base::DownloadFile first;
        ASSERT_EQ(first.Open(target), "");
        AppendInChunks(first, std::string_view(body).substr(0, half + 777)); // 777 bytes past the record
        ASSERT_EQ(first.Keep(), "");
    }
    ASSERT_TRUE(fs::exists(target + ".part")) << "a kept part stays";

    Base::DownloadFile again;
    ASSERT_EQ(again.Reopen(target, half), "");
    EXPECT_EQ(again.Kept(), half);
    EXPECT_EQ(again.Size(), half);
    std::string readBack;
    ASSERT_TRUE(again.ReadKept([&](std::string_view block) {
        readBack.append(block);
        return true;
    }));
    EXPECT_TRUE(readBack == body.substr(0, half));
    AppendInChunks(again, std::string_view(body).substr(half));
    ASSERT_EQ(again.Commit(), "");
    EXPECT_TRUE(Base::ReadWholeText(target) == body);

    // Restart drops the kept bytes: the body starts over.
    ASSERT_EQ(Base::WriteFileAtomically(target + ".part", std::string("stale bytes")), "");
    Base::DownloadFile over;
    ASSERT_EQ(over.Reopen(target, 5), "");
    ASSERT_TRUE(over.Restart());
    EXPECT_EQ(over.Kept(), 0u);
    AppendInChunks(over, "fresh");
    ASSERT_EQ(over.Commit(), "");
    EXPECT_EQ(Base::ReadWholeText(target), "fresh");
}

// Only a plain file of this download alone is continued: a link (symbolic or hard) planted
// under the part name, a folder, a part shorter than it should be, or one another writer holds
// is refused, and what it points at is left alone.
TEST(BaseDownloadFile, AReopenRefusesWhatIsNotItsOwnPart) {
    Scratch s;
    fs::create_directories(s.dir / "outside");
    const std::string victim = s / "outside/victim";
    const std::string target = s / "0a1b.tmp";
    const std::string part = target + ".part";
    struct Case {
        const char* name;
        std::function<void()> plant;
        std::uint64_t keep;
    };
    const Case cases[] = {
        {"symbolic link", [&] { fs::create_symlink(victim, part); }, 4},
        {"hard link", [&] { fs::create_hard_link(victim, part); }, 4},
        {"folder", [&] { fs::create_directories(part); }, 0},
        {"shorter than kept", [&] { ASSERT_EQ(Base::WriteFileAtomically(part, std::string("abc")), ""); }, 4},
        {"missing", [] {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(part);
        ASSERT_EQ(Base::WriteFileAtomically(victim, std::string("untouched")), "");
        c.plant();
        Base::DownloadFile file;
        const std::string why = file.Reopen(target, c.keep);
        EXPECT_EQ(why.rfind("Cannot continue download file " + target + " (", 0), 0u) << why;
        EXPECT_FALSE(file.IsOpen());
        EXPECT_EQ(Base::ReadWholeText(victim), "untouched");
        // Starting afresh replaces whatever was planted, never writing through it.
        if (!fs::is_directory(part)) {
            ASSERT_EQ(file.Open(target), "");
            AppendInChunks(file, "new body");
            ASSERT_EQ(file.Commit(), "");
            EXPECT_EQ(Base::ReadWholeText(target), "new body");
            EXPECT_EQ(Base::ReadWholeText(victim), "untouched");
        }
    }

    // A part being written is not continued by a second writer at the same time.
    fs::remove_all(part);
    Base::DownloadFile writer;
    ASSERT_EQ(writer.Open(target), "");
    ASSERT_TRUE(writer.Append("being written"));
    Base::DownloadFile second;
    EXPECT_EQ(second.Reopen(target, 0), "Cannot continue download file " + target + " (another download is writing it)");
}

// With a margin set, room is made before the bytes come: a size that would leave less than the
// margin free fails at once, for want of space, and nothing is written; within the free space
// the reservation holds.
TEST(BaseDownloadFile, ReservingMoreThanTheFreeSpaceFailsBeforeAnyWrite) {
    Scratch s;
    const std::string target = s / "package";
    ASSERT_EQ(Base::WriteFileAtomically(target, std::string("previous")), "");

    Base::DownloadFile tooLarge;
    ASSERT_EQ(tooLarge.Open(target), "");
    tooLarge.SetSpaceMargin(std::uint64_t(1) << 62);
    EXPECT_FALSE(tooLarge.Reserve(1000));
    EXPECT_TRUE(tooLarge.OutOfSpace());
    EXPECT_EQ(tooLarge.Error().rfind("Cannot write download file " + target + " (No space left on device: ", 0), 0u)
        << tooLarge.Error();
    EXPECT_FALSE(tooLarge.Append("x"));
    EXPECT_EQ(fs::file_size(target + ".part"), 0u);
    tooLarge.Abandon();

    // Unknown length: the check runs as the file grows.
    Base::DownloadFile growing;
    ASSERT_EQ(growing.Open(target), "");
    growing.SetSpaceMargin(std::uint64_t(1) << 62);
    EXPECT_FALSE(growing.Append("some bytes"));
    EXPECT_TRUE(growing.OutOfSpace());
    growing.Abandon();

    Base::DownloadFile fits;
    ASSERT_EQ(fits.Open(target), "");
    fits.SetSpaceMargin(1024 * 1024);
    const std::string body = Body();
    ASSERT_TRUE(fits.Reserve(body.size())) << fits.Error();
    AppendInChunks(fits, body);
    ASSERT_EQ(fits.Commit(), "");
    EXPECT_EQ(fs::file_size(target), body.size()) << "the reservation does not grow the file";
    EXPECT_FALSE(fits.OutOfSpace());
}

// What Flushed() counts is in the file already, as a killed process would leave it, and it
// lags what was appended by less than a flush step, not by a whole write-back step.
TEST(BaseDownloadFile, FlushedBytesAreInTheFileWithinAFlushStep) {
    Scratch s;
    const std::string target = s / "package";
    const std::string body = Body();
    Base::DownloadFile file;
    ASSERT_EQ(file.Open(target), "");
    for (size_t at = 0; at < body.size(); at += 65536) {
        ASSERT_TRUE(file.Append(std::string_view(body).substr(at, 65536))) << file.Error();
        ASSERT_LE(file.Flushed(), file.Size());
        EXPECT_LT(file.Size() - file.Flushed(), Base::DownloadFile::kFlushStep) << "after " << file.Size();
        ASSERT_GE(fs::file_size(target + ".part"), file.Flushed());
    }
    file.Abandon();
}

// Appended bytes reach the file in flush steps, a few large writes, never chunk by chunk: what
// is in the file is exactly what Flushed() counts. Chunk sizes as received (curl's 16 KB, an odd
// size, one larger than a third of a flush step) and blocks as a writer thread hands them (a
// flush step, and more), which go straight to the file, also between small ones; whatever the
// sizes, the bytes in order.
TEST(BaseDownloadFile, ChunksReachTheFileOnlyInFlushSteps) {
    const size_t step = Base::DownloadFile::kFlushStep;
    const std::vector<std::vector<size_t>> cases = {{16384},     {10000},           {100000},
                                                    {step},      {step + 4097},     {10000, step + 4097}};
    for (const auto& sizes : cases) {
        SCOPED_TRACE("chunks of " + std::to_string(sizes.front()) + (sizes.size() > 1 ? " and more" : ""));
        Scratch s;
        const std::string target = s / "bundle";
        const std::string body = Body();
        Base::DownloadFile file;
        ASSERT_EQ(file.Open(target), "");
        for (size_t at = 0, n = 0; at < body.size(); ++n) {
            const size_t chunk = sizes[n % sizes.size()];
            ASSERT_TRUE(file.Append(std::string_view(body).substr(at, chunk))) << file.Error();
            at += chunk;
            ASSERT_EQ(fs::file_size(target + ".part"), file.Flushed()) << "after " << file.Size();
        }
        ASSERT_EQ(file.Commit(), "");
        EXPECT_EQ(Base::ReadWholeText(target), body);
    }
}
