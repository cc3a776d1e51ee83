// Reading entries whose headers or data were altered after the writer made them: each case
// takes a real archive of one entry, changes a few bytes of it, and reads the entry back.
#include "fenwix/core/Errors.h"
#include "fenwix/package/PackageArchive.h"
#include "fenwix/package/PackageCodec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

using namespace Fenwix::Package;

namespace {

// Offsets of the fields the cases change, from the zip format.
constexpr size_t kLocalCrc = 14, kLocalCompressed = 18, kLocalSize = 22, kLocalHeader = 30;
// These sit two bytes later than their local twins (16 against 14, 20 against 18, 24 against 22),
// because a central header has an extra two-byte field near its start. The field at 42 has no
// local twin: it holds the position of the local header.
constexpr size_t kCentralCrc = 16, kCentralCompressed = 20, kCentralSize = 24, kCentralOffset = 42;

// An archive with the positions of its two headers. The cases overwrite bytes in place and keep
// the length, so positions found once stay right through every change.
struct Zip {
    std::vector<std::uint8_t> bytes;
    size_t local = 0;   // the local header
    size_t central = 0; // the central directory entry

    // Zip numbers are little-endian, so the loop takes the highest byte first: 9F 86 01 00 reads
    // as 0x0001869F, which is 99999.
    std::uint32_t Get(size_t at) const {
        std::uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = (v << 8) | bytes.at(at + i);
        return v;
    }
    // Writes the low byte first, the reverse of Get: 200000000 is 0x0BEBC200 and goes in as 00 C2
    // EB 0B.
    void Put(size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i) bytes.at(at + i) = static_cast<std::uint8_t>(value >> (8 * i));
    }
    // Both headers carry the size and the CRC; a reader may take either.
    void PutBoth(size_t localField, size_t centralField, std::uint32_t value) {
        Put(local + localField, value);
        Put(central + centralField, value);
    }
    // The data has no fixed place: it follows the name and the extra field, whose lengths stand in
    // the local header. With the nine letters of entry.txt and no extra field it starts 39 bytes
    // after that header.
    size_t DataStart() const {
        const size_t nameLength = bytes.at(local + 26) | (bytes.at(local + 27) << 8);
        const size_t extraLength = bytes.at(local + 28) | (bytes.at(local + 29) << 8);
        return local + kLocalHeader + nameLength + extraLength;
    }
};

// Builds a fresh archive and finds each header by its signature. The first match is the right one
// because there is a single entry.
Zip ZipOf(const std::string& content) {
    const std::vector<std::uint8_t> data(content.begin(), content.end());
    Zip zip{PackageCodec::BuildArchive({{"entry.txt", data}})};
    auto find = [&](std::string_view signature) {
        auto it = std::search(zip.bytes.begin(), zip.bytes.end(), signature.begin(), signature.end());
        // A failed expectation does not stop the function. The position returned would then be the
        // end of the bytes, and the checked at() calls would throw on first use.
        EXPECT_NE(it, zip.bytes.end()) << "no zip header";
        return static_cast<size_t>(it - zip.bytes.begin());
    };
    zip.local = find("PK\x03\x04");
    zip.central = find("PK\x01\x02");
    return zip;
}

// The repeating lines make the text shrink well under deflate. Whole lines are added until the
// size is reached, then cut, so the length is exact; size 0 gives an empty text.
std::string Text(size_t size) {
    std::string text;
    for (size_t i = 0; text.size() < size; ++i) text += "line " + std::to_string(i % 97) + " of the entry\n";
    text.resize(size);
    return text;
}

} // namespace

TEST(PackageInflateTest, AlteredEntriesFailWithTheirCauseAndWholeOnesRead) {
    const std::string deflated = Text(100000);
    const std::string stored = "short"; // below the size the writer deflates from
    struct Case {
        const char* name;
        std::string content;
        std::function<void(Zip&)> alter;
        std::string error; // empty: the content reads back whole
    };
    // The sizes are chosen around the 100000 bytes of content: 99999 and 100001 miss by one.
    // Deflate expands by about 1032 to 1 at most, so 200000000 bytes would need over 190000 bytes
    // of data, more than the text itself. Flipping one CRC bit guarantees a mismatch, and 0x20
    // turns the "s" of "short" into "S" with the length unchanged, so the CRC alone can tell. In
    // 0x07 the low bit marks the last block and the next two give type 3.
    const Case cases[] = {
        {"a deflated entry as written", deflated, [](Zip&) {}, ""},
        {"a stored entry as written", stored, [](Zip&) {}, ""},
        {"an empty stored entry", "", [](Zip&) {}, ""},
        {"a corrupt deflate stream", deflated,
         // Block type 3 does not exist.
         [](Zip& z) { z.bytes.at(z.DataStart()) = 0x07; }, "package entry entry.txt is damaged: its deflate data is not valid"},
        {"a deflated entry's CRC", deflated,
         [](Zip& z) { z.PutBoth(kLocalCrc, kCentralCrc, z.Get(z.central + kCentralCrc) ^ 1); },
         "package entry entry.txt is damaged: its CRC-32 does not match"},
        {"a stored entry's CRC", stored,
         [](Zip& z) { z.PutBoth(kLocalCrc, kCentralCrc, z.Get(z.central + kCentralCrc) ^ 1); },
         "package entry entry.txt is damaged: its CRC-32 does not match"},
        {"a stored entry's byte", stored, [](Zip& z) { z.bytes.at(z.DataStart()) ^= 0x20; },
         "package entry entry.txt is damaged: its CRC-32 does not match"},
        {"a stated size smaller than the content", deflated,
         [](Zip& z) { z.PutBoth(kLocalSize, kCentralSize, 99999); },
         "package entry entry.txt inflates past its stated size of 99999 bytes"},
        {"a stated size larger than the content", deflated,
         [](Zip& z) { z.PutBoth(kLocalSize, kCentralSize, 100001); },
         "package entry entry.txt is truncated: it inflates to 100000 of its stated 100001 bytes"},
        {"a stated size no deflate stream of that length reaches", deflated,
         [](Zip& z) { z.PutBoth(kLocalSize, kCentralSize, 200000000); },
         "package entry entry.txt states 200000000 bytes, more than its"},
        {"a stored entry stating more than it stores", stored,
         [](Zip& z) { z.PutBoth(kLocalSize, kCentralSize, 6); },
         "package entry entry.txt states 6 bytes but stores 5"},
        {"data that runs past the package's end", deflated,
         [](Zip& z) { z.PutBoth(kLocalCompressed, kCentralCompressed, z.Get(z.central + kCentralCompressed) + 40000); },
         "package entry entry.txt points past the end of the package"},
        {"data that starts inside the package and ends past it", deflated,
         [](Zip& z) { z.PutBoth(kLocalCompressed, kCentralCompressed, static_cast<std::uint32_t>(z.bytes.size() - 10)); },
         "package entry entry.txt points past the end of the package"},
        {"a local header past the package's end", deflated,
         [](Zip& z) { z.Put(z.central + kCentralOffset, static_cast<std::uint32_t>(z.bytes.size() + 1000)); },
         "package entry entry.txt points past the end of the package"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own archive, so one alteration cannot leak into the next.
        Zip zip = ZipOf(c.content);
        c.alter(zip);
        std::unique_ptr<PackageArchive> archive;
        try {
            archive = PackageArchive::Open(zip.bytes);
        } catch (const Fenwix::IOException& e) {
            // Opening has to succeed even for altered archives, since the fault belongs to the
            // read. Without the continue, the null archive would be used below.
            ADD_FAILURE() << "did not open: " << e.what();
            continue;
        }
        ASSERT_EQ(archive->Entries().size(), 1u);
        const PackageArchive::Entry& entry = archive->Entries()[0];
        // Confirms that the case takes the path its name promises: method 0 is stored, 8 is
        // deflated.
        EXPECT_EQ(entry.method, c.content.size() < PackageCodec::kStoreBelow ? 0 : 8);
        if (c.error.empty()) {
            const std::vector<std::uint8_t> read = archive->Read(entry);
            EXPECT_EQ(std::string(read.begin(), read.end()), c.content);
            continue;
        }
        try {
            archive->Read(entry);
            ADD_FAILURE() << "read an altered entry";
        } catch (const Fenwix::IOException& e) {
            // A substring is enough, because some expected texts, such as the one ending in "more
            // than its", are just the start of the message.
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
            // "Invalid argument" is the system's text for EINVAL. A message carrying it would
            // blame the call and not the damaged entry.
            EXPECT_EQ(std::string(e.what()).find("Invalid argument"), std::string::npos) << e.what();
        }
    }
}

// The scratch space for compressed bytes is shared by the reads of one archive: a small entry
// read between two large ones takes nothing of theirs.
TEST(PackageInflateTest, EntriesReadInAnyOrderComeBackWhole) {
    const std::vector<std::uint8_t> small = {'a', 'b', 'c'};
    // The 201-byte text ends in "!", which sets its tail apart from the start of the large text.
    // Leftovers of a longer read would show as wrong bytes or a wrong length.
    const std::string text = Text(300000), other = Text(200) + "!";
    const std::vector<std::uint8_t> big(text.begin(), text.end()), middle(other.begin(), other.end());
    auto archive = PackageArchive::Open(PackageCodec::BuildArchive({{"a", small}, {"b", big}, {"c", middle}}));
    const auto& e = archive->Entries();
    // Entries keep the order given to the writer, so index 1 is the large one. It is read first
    // and again last, after both smaller reads have used the shared space.
    EXPECT_EQ(archive->Read(e[1]), big);
    EXPECT_EQ(archive->Read(e[0]), small);
    EXPECT_EQ(archive->Read(e[2]), middle);
    EXPECT_EQ(archive->Read(e[1]), big);
}
