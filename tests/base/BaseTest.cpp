/*
 * Tests the Base helpers for text, UTF-8, files, paths and guarded calls, mostly with tables of
 * cases. Atomic writes and copies answer with an error text that is empty on success, while reads
 * answer with an optional and can fill an error string. The file and path tests work on real files
 * in a Scratch folder and look at the disk afterwards, for the target's content and for
 * temporaries left behind.
 */
#include "fenwix/base/File.h"
#include "fenwix/base/Guard.h"
#include "fenwix/base/Path.h"
#include "fenwix/base/Text.h"
#include "fenwix/base/Utf8.h"

#include "Scratch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <stdexcept>

namespace fs = std::filesystem;

using BaseTest::Scratch;

TEST(BaseText, CaseAndTrimOverAsciiOnly) {
    EXPECT_EQ(Base::ToLowerAscii("Content-TYPE 9"), "content-type 9");
    EXPECT_EQ(Base::ToUpperAscii("utf-8"), "UTF-8");
    // Bytes past ASCII are never touched (no locale may turn them into other letters).
    EXPECT_EQ(Base::ToLowerAscii("\xC3\x84"), "\xC3\x84");
    EXPECT_TRUE(Base::EqualsNoCase("CharSet", "charset"));
    EXPECT_FALSE(Base::EqualsNoCase("charset", "charsets"));
    // These are the UTF-8 bytes of a capital and a small a-umlaut: a pair of letters only beyond
    // ASCII, so they count as different.
    EXPECT_FALSE(Base::EqualsNoCase("\xC3\x84", "\xC3\xA4"));
    EXPECT_TRUE(Base::StartsWithNoCase("Text/HTML; x", "text/html"));
    // The text is shorter than the prefix, which must give false and not a read past its end.
    EXPECT_FALSE(Base::StartsWithNoCase("text", "text/html"));
    EXPECT_EQ(Base::Trim(" \t value \r\n"), "value");
    EXPECT_EQ(Base::Trim(" \t\r\n"), "");
    EXPECT_EQ(Base::Trim("a b"), "a b");
}

TEST(BaseUtf8, EncodesEveryLengthAndReplacesWhatUtf8CannotHold) {
    // For example 0xE9 is 00011 101001 in eleven bits, which gives 110 00011 and 10 101001, the
    // bytes C3 A9. The first five rows cover one to four bytes and the last code point; the last
    // two become U+FFFD, whose bytes are EF BF BD.
    struct Case {
        char32_t c;
        const char* bytes;
    } cases[] = {
        {U'A', "A"},
        {0xE9, "\xC3\xA9"},
        {0x4E2D, "\xE4\xB8\xAD"},
        {0x1F600, "\xF0\x9F\x98\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
        {0xD800, "\xEF\xBF\xBD"},      // a lone surrogate
        {0x110000, "\xEF\xBF\xBD"},    // past the last code point
    };
    for (const auto& c : cases) {
        // AppendUtf8 adds to what is there, so each case needs an empty string.
        std::string out;
        Base::AppendUtf8(out, c.c);
        EXPECT_EQ(out, c.bytes) << std::hex << static_cast<unsigned>(c.c);
    }
    // Each Latin-1 byte is the code point of the same number, so FF becomes C3 BF.
    EXPECT_EQ(Base::Latin1ToUtf8("caf\xE9 \xFF"), "caf\xC3\xA9 \xC3\xBF");
}

TEST(BaseFile, ReadsWholeFilesAndSaysWhyNot) {
    Scratch s;
    // 196625 bytes, three times 64 KiB and 17 more, so a reader working in blocks has to join
    // several and handle a short last one.
    std::string big(3 * 65536 + 17, 'x');
    // A zero byte inside shows that the length is kept and the content is not cut off there.
    big[100] = '\0';
    ASSERT_EQ(Base::WriteFileAtomically(s / "big", big), "");
    auto bytes = Base::ReadWholeFile(s / "big");
    ASSERT_TRUE(bytes);
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), big);
    EXPECT_EQ(Base::ReadWholeText(s / "big"), big);

    // An empty file gives an empty text, which is a result; a missing file gives no result at all.
    ASSERT_EQ(Base::WriteFileAtomically(s / "empty", std::string_view{}), "");
    EXPECT_EQ(Base::ReadWholeText(s / "empty"), "");

    std::string error;
    EXPECT_FALSE(Base::ReadWholeFile(s / "missing", &error));
    EXPECT_NE(error.find("missing"), std::string::npos) << error;
    EXPECT_FALSE(Base::ReadWholeText(s.dir.string(), &error));  // a folder is no file
    EXPECT_FALSE(error.empty());
}

TEST(BaseFile, AtomicWriteReplacesWholeOrLeavesTheOldFile) {
    for (bool fsync : {false, true}) {
        // A new folder per round, so the synced round does not find the files and folders of the
        // first.
        Scratch s;
        const std::string path = s / "store";
        ASSERT_EQ(Base::WriteFileAtomically(path, std::string("old"), {.fsync = fsync}), "");
        ASSERT_EQ(Base::WriteFileAtomically(path, std::string("new text"), {.fsync = fsync}), "");
        EXPECT_EQ(Base::ReadWholeText(path), "new text");
        EXPECT_FALSE(fs::exists(path + ".tmp"));

        // A write that cannot finish leaves the old file and no temporary behind.
        fs::create_directories(path + ".part");  // the temporary name is taken by a folder
        // The suffix makes the temporary name "store.part", which the folder already holds, so the
        // write fails before the target is touched.
        std::string error = Base::WriteFileAtomically(path, std::string("lost"), {.fsync = fsync, .tempSuffix = ".part"});
        EXPECT_NE(error.find("cannot write"), std::string::npos) << error;
        EXPECT_EQ(Base::ReadWholeText(path), "new text");

        // Replacing a folder fails at the rename; the temporary is removed.
        fs::create_directories(s / "dir/inner");
        // Here the temporary "dir.tmp" can be written and only the last step fails, since a file
        // cannot be renamed over a folder; that is why the error text differs from the one above.
        error = Base::WriteFileAtomically(s / "dir", std::string("x"));
        EXPECT_NE(error.find("cannot replace"), std::string::npos) << error;
        EXPECT_FALSE(fs::exists(s / "dir.tmp"));
    }
}

TEST(BaseFile, CopyIsAtomicToo) {
    Scratch s;
    ASSERT_EQ(Base::WriteFileAtomically(s / "a", std::string("payload")), "");
    ASSERT_EQ(Base::WriteFileAtomically(s / "b", std::string("old")), "");
    EXPECT_EQ(Base::CopyFileAtomically(s / "a", s / "b", {.fsync = true}), "");
    EXPECT_EQ(Base::ReadWholeText(s / "b"), "payload");
    // With no source the copy must fail without touching the target, which still holds the earlier
    // payload.
    std::string error = Base::CopyFileAtomically(s / "nothing", s / "b");
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(Base::ReadWholeText(s / "b"), "payload");
    EXPECT_FALSE(fs::exists(s / "b.tmp"));
}

// A link planted under a temporary name (in a folder others can write to) must not lead the
// write to the file it points at: the link is replaced, the file outside stays as it was.
TEST(BaseFile, TemporaryNamesFollowNoPlantedLink) {
    Scratch s;
    fs::create_directories(s.dir / "outside");
    fs::create_directories(s.dir / "folder");
    ASSERT_EQ(Base::WriteFileAtomically(s / "source", std::string("copied bytes")), "");
    // One way of writing a file: "temp" is the name it uses on the way to "target", "run" does the
    // write, and "result" is what the target must hold afterwards. A new way of writing needs a
    // row here with its own temporary name.
    struct Case {
        const char* what;
        std::string target;
        std::string temp;
        std::function<std::string()> run;
        std::string result;
    };
    const std::string manifest = s / "folder/Packages.manifest";
    const std::string lock = s / "folder/Packages.lock";
    const std::string package = s / "folder/0a1b";
    const Case cases[] = {
        {"write", manifest, manifest + ".tmp", [&] { return Base::WriteFileAtomically(manifest, std::string("{}")); }, "{}"},
        {"synced write", lock, lock + ".tmp",
         [&] { return Base::WriteFileAtomically(lock, std::string("1.0"), {.fsync = true}); }, "1.0"},
        {"write, other suffix", lock, lock + ".new",
         [&] { return Base::WriteFileAtomically(lock, std::string("lock"), {.tempSuffix = ".new"}); }, "lock"},
        {"copy", package, package + ".tmp", [&] { return Base::CopyFileAtomically(s / "source", package); }, "copied bytes"},
        {"synced copy", package, package + ".tmp",
         [&] { return Base::CopyFileAtomically(s / "source", package, {.fsync = true}); }, "copied bytes"},
    };
    for (const auto& c : cases) {
        // The two kinds of link fail differently: following one to an existing file would
        // overwrite it, and following a dangling one would create a file outside.
        for (bool dangling : {false, true}) {
            const std::string victim = s / "outside/victim";
            fs::remove(victim);
            if (!dangling) {
                ASSERT_EQ(Base::WriteFileAtomically(victim, std::string("untouched")), "");
            }
            // create_symlink fails when the name is taken, so anything left there goes first;
            // removing a missing file is no error.
            fs::remove(c.temp);
            fs::create_symlink(victim, c.temp);
            EXPECT_EQ(c.run(), "") << c.what;
            EXPECT_EQ(Base::ReadWholeText(c.target), c.result) << c.what;
            // symlink_status looks at the link itself. Plain exists() follows it and would call a
            // dangling link absent even while it is still there.
            EXPECT_FALSE(fs::exists(fs::symlink_status(c.temp))) << c.what;
            if (dangling) {
                EXPECT_FALSE(fs::exists(victim)) << c.what << ": nothing is made outside";
            } else {
                EXPECT_EQ(Base::ReadWholeText(victim), "untouched") << c.what;
            }
        }
    }
}

TEST(BasePath, InsideByWholeComponentsAfterResolvingLinks) {
    Scratch s;
    fs::create_directories(s.dir / "root/sub");
    fs::create_directories(s.dir / "rootx");
    // The link lies inside root by name but leads to its neighbour, so comparing the written paths
    // alone would accept it.
    fs::create_directory_symlink(s.dir / "rootx", s.dir / "root/out");
    const fs::path root = s.dir / "root";
    // Paths are judged by where they end up: "sub/../file" stays in root, while "sub/../../rootx"
    // climbs from sub to root to the scratch folder and ends in rootx. Files that do not exist yet
    // are judged too, also behind the link.
    struct Case {
        fs::path path;
        bool inside;
    } cases[] = {
        {root, true},
        {root / "sub", true},
        {root / "sub/not-yet-there.txt", true},
        {root / "sub/../file", true},
        {root / "..", false},
        {root / "sub/../../rootx", false},
        {s.dir / "rootx", false},             // a text prefix of root, not inside it
        {root / "out", false},                // a link out of the folder
        {root / "out/file", false},
        {fs::path("/etc/passwd"), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Base::IsInsideFolder(c.path, root), c.inside) << c.path;
    }
    // The slash at the end gives the folder path an empty last component, which must not count as
    // one to match.
    EXPECT_TRUE(Base::IsInsideFolder(root / "sub", s.dir.string() + "/root/"));
}

TEST(BaseGuard, ContainsEveryKindOfError) {
    std::string seen;
    auto note = [&](const std::string& text) { seen = text; };
    // On success the result is true and the handler is not called, so "seen" stays empty.
    EXPECT_TRUE(Base::CallGuarded([] {}, note));
    EXPECT_EQ(seen, "");
    EXPECT_FALSE(Base::CallGuarded([] { throw std::runtime_error("disk full"); }, note));
    EXPECT_EQ(seen, "disk full");
    // An int is not a std::exception and has no what(), so a fixed text is given instead.
    EXPECT_FALSE(Base::CallGuarded([] { throw 42; }, note));
    EXPECT_EQ(seen, "unknown error");
    EXPECT_EQ(Base::ErrorText(nullptr), "no error");
}

TEST(BaseGuard, HandsThePointerToCallersWhoseWordingDependsOnTheKind) {
    std::optional<std::string> seen = "untouched";
    // This handler takes the exception pointer where the one in the test above takes a text;
    // CallGuarded accepts either.
    auto note = [&](std::exception_ptr error) { seen = Base::StandardErrorText(error); };
    EXPECT_FALSE(Base::CallGuarded([] { throw std::runtime_error("disk full"); }, note));
    EXPECT_EQ(seen, "disk full");
    EXPECT_FALSE(Base::CallGuarded([] { throw 42; }, note));
    // No value means that the error was not a std::exception, which lets the caller choose its own
    // words.
    EXPECT_EQ(seen, std::nullopt);
    // The second argument replaces the default "unknown error" for such errors.
    EXPECT_EQ(Base::ErrorText(std::make_exception_ptr(42), "unknown exception"), "unknown exception");
    EXPECT_EQ(Base::StandardErrorText(nullptr), std::nullopt);
}
