/*
 * Checks the hashing and path helpers that the package code builds on, mostly with tables of
 * inputs and fixed expected values. Streamed and file digests are compared with the digest of the
 * same bytes taken at once, and compressed data is unpacked again with zlib itself, so a helper is
 * not judged by its own counterpart. Refused input is covered by the exception type it must raise.
 */
#include "fenwix/core/Errors.h"
#include "fenwix/package/Hash.h"
#include "fenwix/package/Util.h"
#include "PackageTestSupport.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>

using Fenwix::Hash;
using Fenwix::Util;
using namespace PackageTest;

TEST(HashTest, HexAndMd5Table) {
    EXPECT_EQ(Hash::HexEncode(Bytes("abc")), "616263");
    EXPECT_EQ(Hash::HexEncode({}), "");
    // The ends of both half-bytes: 0x0f must give 0f and not f, or the digits of later bytes would
    // shift.
    const std::vector<std::uint8_t> high = {0x00, 0x0f, 0xf0, 0xff};
    EXPECT_EQ(Hash::HexEncode(high), "000ff0ff");
    EXPECT_EQ(Hash::MD5Sum(std::span<const std::uint8_t>{}), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(Hash::MD5Sum(std::string_view("abc")), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(HashTest, Md5StreamMatchesTheWholeDigestHoweverTheBytesAreSplit) {
    // Three chunks of 65536 bytes and five more, so the largest splits still end in a short piece.
    // The product alone repeats every 256 bytes; the shifted term adds one every 512, so bytes 0,
    // 512 and 1024 are 0, 1 and 2, and swapped or repeated blocks change the digest.
    std::string content(3 * 65536 + 5, '\0');
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 31 + (i >> 9));
    const std::string whole = Hash::MD5Sum(std::string_view(content));
    // MD5 works in blocks of 64 bytes, so 63, 64 and 65 leave a block one short, exactly full and
    // one over at the end of the first piece.
    for (size_t piece : {size_t(1), size_t(63), size_t(64), size_t(65), size_t(65536), content.size()}) {
        SCOPED_TRACE(piece);
        Hash::MD5Stream md5;
        // An empty piece must not count as content or end the stream.
        md5.Update({});
        for (size_t at = 0; at < content.size(); at += piece) {
            md5.Update(std::string_view(content).substr(at, piece));
        }
        EXPECT_EQ(md5.Finish(), whole);
        // Finish starts the stream over.
        md5.Update("abc");
        EXPECT_EQ(md5.Finish(), "900150983cd24fb0d6963f7d28e17f72");
    }
    EXPECT_EQ(Hash::MD5Stream().Finish(), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(HashTest, FileMd5StreamsLargeFilesAndFailsOnMissing) {
    ScratchDir dir;
    // Larger than one read chunk, so the streaming path is covered.
    std::string content(200000, 'x');
    // Breaks up the run of equal bytes, so chunks read in the wrong order would give another
    // digest.
    for (size_t i = 0; i < content.size(); i += 7) content[i] = static_cast<char>(i);
    WriteFile(dir.path() / "f.bin", content);
    EXPECT_EQ(Hash::FileMD5(dir / "f.bin"), Hash::MD5Sum(std::string_view(content)));
    EXPECT_THROW(Hash::FileMD5(dir / "missing.bin"), Fenwix::IOException);
}

TEST(UtilTest, VersionCompareTable) {
    struct Case {
        const char* a;
        const char* b;
        int sign;
    };
    // Parts compare as numbers, so 10 is above 9 and 01 equals 1. A part that is absent ranks
    // below one that is present, even a zero: 1.2 comes before 1.2.0.
    const Case cases[] = {
        {"1.0.3", "1.0.3", 0},   {"1.0.10", "1.0.9", 1}, {"1.2", "1.2.0", -1},  {"1.2.0", "1.2", 1},
        {"1.2.0", "1.2.0.0", -1}, {"2.0", "10.0", -1},    {"1.0.0.1", "1.0.0.0", 1}, {"0.0", "0.0", 0},
        {"01.2", "1.2", 0},
    };
    for (const auto& c : cases) {
        int r = Util::VersionCompare(c.a, c.b);
        // Only the sign is promised, so any result is folded to -1, 0 or 1: 5 gives 1 - 0 = 1 and
        // -3 gives 0 - 1 = -1.
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
    }
}

TEST(UtilTest, VersionCompareRefusesWhatIsNotAVersionText) {
    // A version has two to four parts of digits alone. Each bad text is tried on both sides, so
    // neither argument goes unchecked.
    for (const char* bad : {"1", "1.2.3.4.5", "1.a", "1.-2", "", "1..2", "1.2.", ".1.2", " 1.2", "1.2 "}) {
        EXPECT_THROW(Util::VersionCompare(bad, "1.0"), Fenwix::FormatException) << "'" << bad << "'";
        EXPECT_THROW(Util::VersionCompare("1.0", bad), Fenwix::FormatException) << "'" << bad << "'";
    }
    // Well formed, but the second part is beyond a 32-bit integer, which is reported apart from a
    // malformed text.
    EXPECT_THROW(Util::VersionCompare("1.99999999999", "1.0"), Fenwix::OverflowException);
}

TEST(UtilTest, MakeRelativePathTable) {
    struct Case {
        const char* file;
        const char* start;
        const char* expected;
    };
    // The start is a folder. From /a/b/c to /a/x/f.txt the shared part is /a, so two steps lead
    // up, past c and b, and x/f.txt leads down.
    const Case cases[] = {
        {"/a/b/c/f.txt", "/a/b", "c/f.txt"},
        {"/a/x/f.txt", "/a/b/c", "../../x/f.txt"},
        {"/a/b/c/f.txt", "/a/b/", "c/f.txt"},          // a trailing slash on the start
        {"/a/./b/../b/c/f.txt", "/a/b", "c/f.txt"},    // folded segments
        {"/a/bc/f.txt", "/a/b", "../bc/f.txt"},         // a name prefix is not a folder prefix
        {"/x/f.txt", "/", "x/f.txt"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Util::MakeRelativePath(c.file, c.start), c.expected) << c.file << " from " << c.start;
    }
    // Relative inputs resolve against the current folder.
    auto cwd = std::filesystem::current_path();
    EXPECT_EQ(Util::MakeRelativePath("sub/f.txt", cwd.string()), "sub/f.txt");

    // A file equal to the start, or a folder above it, leaves no name to end the path with and is
    // refused.
    EXPECT_THROW(Util::MakeRelativePath("/a/b", "/a/b"), Fenwix::ArgumentException);
    EXPECT_THROW(Util::MakeRelativePath("/a", "/a/b/c"), Fenwix::ArgumentException);
}

TEST(UtilTest, GZipCompressGivesOneGzipStream) {
    std::string text;
    for (int i = 0; i < 1000; ++i) text += "line " + std::to_string(i % 17) + "\n";
    // Empty input must still give a complete stream, not an empty result.
    for (const std::string& input : {text, std::string()}) {
        auto gz = Util::GZipCompress(Bytes(input));
        // A gzip stream has a header of at least 10 bytes and a trailer of 8, even around no data.
        ASSERT_GE(gz.size(), 18u);
        EXPECT_EQ(gz[0], 0x1f);
        EXPECT_EQ(gz[1], 0x8b);
        // The spare 16 bytes keep the buffer from being empty for the empty input and leave room
        // for surplus output to show up in the comparison.
        std::vector<std::uint8_t> back(input.size() + 16);
        z_stream zs{};
        // The 15 is the largest window, 32 KB, and the added 16 makes zlib accept the gzip wrapper
        // alone, so a bare zlib stream would fail.
        ASSERT_EQ(inflateInit2(&zs, 16 + 15), Z_OK);
        zs.next_in = gz.data();
        zs.avail_in = static_cast<uInt>(gz.size());
        zs.next_out = back.data();
        zs.avail_out = static_cast<uInt>(back.size());
        EXPECT_EQ(inflate(&zs, Z_FINISH), Z_STREAM_END) << "the trailer must be written";
        // No bytes may follow the first stream, which rules out a second one or padding.
        EXPECT_EQ(zs.avail_in, 0u);
        back.resize(zs.total_out);
        inflateEnd(&zs);
        EXPECT_EQ(std::string(back.begin(), back.end()), input);
    }
}
