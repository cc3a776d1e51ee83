// The package format from both ends: what the writer encodes, the loader and an outside
// reader (Python's hashlib and zipfile, with RC4 written out there) decode.
#include "fenwix/core/Errors.h"
#include "fenwix/package/PackageArchive.h"
#include "fenwix/package/PackageCodec.h"
#include "fenwix/package/PackageConfig.h"
#include "fenwix/package/PackageLoader.h"
#include "fenwix/package/PackageWriter.h"
#include "PackageTestSupport.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

using namespace Fenwix::Package;
using namespace PackageTest;

namespace {

// MakeHashSalt("fenwix.pk", "1.0.0"); the expected names below come from Python's hashlib.
constexpr const char* kSalt = "401639126c4c48797cb4c21240dc84dd";

// libzip's first open in a process stores a read mask, then a write mask; the window between
// the two is held open by the stand-in below while a test asks for it.
std::mutex gWindowMutex;
std::condition_variable gWindowChanged;
bool gHoldWindow = false;
bool gInWindow = false;
bool gFirstDone = false;
bool gSecondDone = false;

} // namespace

// The program's definition wins over libzip's own, which libzip itself calls through its
// symbol table. It does what libzip's does; when held, the call that makes the write mask
// (the six write commands, only made by a first open) waits a moment for a second builder.
extern "C" zip_int64_t zip_source_make_command_bitmap(zip_source_cmd_t cmd0, ...) {
    zip_int64_t bitmap = ZIP_SOURCE_MAKE_COMMAND_BITMASK(cmd0);
    int count = 1, last = cmd0;
    va_list commands;
#if defined(__clang__)
#pragma clang diagnostic push
// The signature is libzip's; its enum is int-sized, so nothing is promoted.
#pragma clang diagnostic ignored "-Wvarargs"
#endif
    va_start(commands, cmd0);
#if defined(__clang__)
#pragma clang diagnostic pop
#endif
    for (int cmd; (cmd = va_arg(commands, int)) >= 0; ++count, last = cmd) {
        bitmap |= ZIP_SOURCE_MAKE_COMMAND_BITMASK(cmd);
    }
    va_end(commands);
    if (cmd0 == ZIP_SOURCE_BEGIN_WRITE && count == 6 && last == ZIP_SOURCE_REMOVE) {
        std::unique_lock lock(gWindowMutex);
        if (gHoldWindow) {
            gHoldWindow = false;
            gInWindow = true;
            gWindowChanged.notify_all();
            // A fixed writer makes the second wait for this one, so the wait ends by time then.
            gWindowChanged.wait_for(lock, std::chrono::milliseconds(300), [] { return gSecondDone; });
        }
    }
    return bitmap;
}

namespace {

std::string BuildError(const std::vector<PackageCodec::ArchiveEntry>& entries) {
    try {
        PackageCodec::BuildArchive(entries);
        return {};
    } catch (const std::exception& e) {
        return e.what();
    }
}

// Runs in a process of its own: builds an archive while another thread is inside libzip's
// first open, made by a writer or by a reader. Exit 0 when every archive was built.
[[noreturn]] void BuildDuringTheFirstOpen(bool firstIsReader) {
    const std::string bytes(100, 'x');
    const std::vector<PackageCodec::ArchiveEntry> entries = {
        {"a.txt", {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}}};
    {
        std::lock_guard lock(gWindowMutex);
        gHoldWindow = true;
    }
    std::string firstError;
    std::thread first([&] {
        if (firstIsReader) {
            // Not an archive: the open fails, but only after it set the masks.
            try {
                PackageArchive::Open(std::vector<std::uint8_t>{});
            } catch (const Fenwix::IOException&) {
            }
        } else {
            firstError = BuildError(entries);
        }
        std::lock_guard lock(gWindowMutex);
        gFirstDone = true;
        gWindowChanged.notify_all();
    });
    bool held;
    {
        std::unique_lock lock(gWindowMutex);
        gWindowChanged.wait(lock, [] { return gInWindow || gFirstDone; });
        held = gInWindow;
    }
    const std::string secondError = held ? BuildError(entries) : std::string();
    {
        std::lock_guard lock(gWindowMutex);
        gSecondDone = true;
        gWindowChanged.notify_all();
    }
    first.join();
    if (!held) {
        std::fprintf(stderr, "the first open never reached the stand-in for libzip's mask call\n");
        std::_Exit(2);
    }
    if (!firstError.empty() || !secondError.empty()) {
        std::fprintf(stderr, "first: %s\nsecond: %s\n", firstError.c_str(), secondError.c_str());
        std::_Exit(1);
    }
    std::_Exit(0);
}

} // namespace

TEST(PackageCodecTest, NameTable) {
    struct Case {
        const char* path;
        const char* split;       // HashPath(path, split)
        const char* packageFile; // HashPath(first digit)
    };
    const Case cases[] = {
        {"Locales/en.json", "2/7f/989471f4396aa5409d1e0a0c44847b9c4683e", "202c5ba1bacf889eded91e22ad12696f725bb14a"},
        // A backslash is a slash; case is part of the path.
        {"Locales\\en.json", "2/7f/989471f4396aa5409d1e0a0c44847b9c4683e", "202c5ba1bacf889eded91e22ad12696f725bb14a"},
        {"locales/en.json", "3/0f/593cdce9b781bcc442d109112549a06411482", "30c8042984961aed6434d613a58461eabe895c1c"},
        {"", "4/3a/a544b89fb12d01a7f6d26df56fe5eacbd7375", "85be7d8179abe578dc90aa91d207e641b1b361ab"},
        {"a", "c/01/4603ffa01e72461e85fb199aeca1c62b6fa5c", "fef0ba90b4e9ea4ce36f1413da6420915524a315"},
        // UTF-8 bytes as they stand, spaces included.
        {"donn\xC3\xA9" "es/\xC3\xA9.txt", "0/db/253a7674a8b84975ca776baaaf943776d039c", "8043233c6bd1c9cca0dbfb7a93fdf7141ad75e99"},
        {"a b/c d.bin", "a/7d/9e5556dde6b9904dc8d6fddc90f38d64848cd", "c014603ffa01e72461e85fb199aeca1c62b6fa5c"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string split = c.split;
        std::string flat = split;
        flat.erase(4, 1);
        flat.erase(1, 1);
        EXPECT_EQ(PackageCodec::HashPath(c.path, kSalt, true), split);
        EXPECT_EQ(PackageCodec::HashPath(c.path, kSalt, false), flat);
        const PackageCodec::EntryPlace place = PackageCodec::PlaceOf(c.path, kSalt);
        ASSERT_TRUE(place.Exists());
        EXPECT_EQ(place.PackageDigit(), split[0]);
        EXPECT_EQ(place.EntryName(), split.substr(2));
        EXPECT_EQ(PackageCodec::PackageFileName(split[0], kSalt), c.packageFile);
        EXPECT_EQ(PackageCodec::PackageFileNameOf(c.path, kSalt), c.packageFile);
        EXPECT_TRUE(PackageCodec::IsPackageFileName(c.packageFile));
        // The key of a package file is the split hash of its name.
        EXPECT_EQ(PackageCodec::CipherKey(c.packageFile, kSalt), PackageCodec::HashPath(c.packageFile, kSalt, true));
    }

    // Without a salt nothing is hashed: the first character is the package, the rest after
    // one more character the entry; too short a path has no place at all.
    EXPECT_EQ(PackageCodec::HashPath("a\\b.txt", "", true), "a\\b.txt");
    EXPECT_EQ(PackageCodec::PlaceOf("a/b.txt", "").EntryName(), "b.txt");
    EXPECT_EQ(PackageCodec::PackageFileNameOf("a/b.txt", ""), "a");
    EXPECT_EQ(PackageCodec::PackageFileNameOf("", ""), "");
    EXPECT_EQ(PackageCodec::CipherKey("a", ""), "a");
    for (const char* shortPath : {"", "a", "ab"}) {
        EXPECT_FALSE(PackageCodec::PlaceOf(shortPath, "").Exists()) << shortPath;
    }
    EXPECT_TRUE(PackageCodec::PlaceOf("abc", "").Exists());
}

TEST(PackageCodecTest, PackageFileNameRules) {
    struct Case {
        std::string name;
        bool packageFileName; // may come from a manifest
        bool staysInFolder;   // may come from an unsalted path
    };
    const Case cases[] = {
        {"202c5ba1bacf889eded91e22ad12696f725bb14a", true, true},
        {"202C5BA1BACF889EDED91E22AD12696F725BB14A", false, true},
        {"202c5ba1bacf889eded91e22ad12696f725bb14", false, true},
        {"202c5ba1bacf889eded91e22ad12696f725bb14a0", false, true},
        {"g02c5ba1bacf889eded91e22ad12696f725bb14a", false, true},
        {"a", false, true},
        {"", false, false},
        {".", false, false},
        {"..", false, false},
        {"/", false, false},
        {"\\", false, false},
        {":", false, false},
        {std::string(1, '\0'), false, false},
        {"...", false, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PackageCodec::IsPackageFileName(c.name), c.packageFileName) << c.name;
        EXPECT_EQ(PackageCodec::StaysInPackageFolder(c.name), c.staysInFolder) << c.name;
    }
}

TEST(PackageCodecTest, ZipRuleTables) {
    struct Method {
        std::uint16_t method;
        bool encrypted;
        bool readable;
    };
    for (const Method m : {Method{ZIP_CM_STORE, false, true}, Method{ZIP_CM_DEFLATE, false, true},
                           Method{ZIP_CM_STORE, true, false}, Method{ZIP_CM_DEFLATE, true, false},
                           Method{ZIP_CM_BZIP2, false, false}, Method{ZIP_CM_LZMA, false, false},
                           Method{ZIP_CM_DEFLATE64, false, false}, Method{ZIP_CM_PPMD, false, false}}) {
        EXPECT_EQ(PackageCodec::IsReadableMethod(m.method, m.encrypted), m.readable) << m.method << " " << m.encrypted;
    }
    for (const char* folder : {"a/", "a\\", "/", "ab/cd/"}) {
        EXPECT_TRUE(PackageCodec::IsFolderName(folder)) << folder;
    }
    for (const char* file : {"", "a", "a/b", "a\\b", "/a"}) {
        EXPECT_FALSE(PackageCodec::IsFolderName(file)) << file;
    }
    EXPECT_TRUE(PackageCodec::HasFolderAttribute(ZIP_OPSYS_DOS, 0x10));
    EXPECT_TRUE(PackageCodec::HasFolderAttribute(ZIP_OPSYS_WINDOWS_NTFS, 0x30));
    EXPECT_FALSE(PackageCodec::HasFolderAttribute(ZIP_OPSYS_DOS, 0x20));
    // Unix keeps its mode bits above; the low byte means nothing there.
    EXPECT_FALSE(PackageCodec::HasFolderAttribute(ZIP_OPSYS_UNIX, (0100644u << 16) | 0x10));
    EXPECT_FALSE(PackageCodec::HasFolderAttribute(ZIP_OPSYS_UNIX, PackageCodec::kUnixFileMode << 16));
}

TEST(PackageCodecTest, ArchivesAreBuiltDuringTheFirstOpenOfAProcess) {
    // The masks are set once per process, so each case runs in a fresh one.
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (bool firstIsReader : {false, true}) {
        SCOPED_TRACE(firstIsReader ? "first open by a reader" : "first open by a writer");
        EXPECT_EXIT(BuildDuringTheFirstOpen(firstIsReader), ::testing::ExitedWithCode(0), "");
    }
    GTEST_FLAG_SET(death_test_style, style);
}

TEST(PackageCodecTest, EncodedPackageDecodesOnlyWithItsNameAndSalt) {
    const std::string text(5000, 't');
    const std::vector<PackageCodec::ArchiveEntry> entries = {
        {"AB/CDEF", {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}},
        {"ab/later-duplicate", {}},
    };
    const std::string name = PackageCodec::PackageFileName('2', kSalt);
    std::vector<std::uint8_t> stored = PackageCodec::EncodePackage(name, kSalt, entries);
    ASSERT_GT(stored.size(), 4u);
    EXPECT_NE(std::string(stored.begin(), stored.begin() + 4), "PK\x03\x04") << "stored enciphered, not as a plain zip";

    auto archive = PackageCodec::DecodePackage(name, kSalt, stored);
    ASSERT_EQ(archive->Entries().size(), 2u);
    // Entry names are found without regard to ASCII case.
    const PackageArchive::Entry* found = archive->Find("ab/cdef");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->name, "AB/CDEF");
    EXPECT_EQ(found->method, ZIP_CM_DEFLATE);
    const auto bytes = archive->Read(*found);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), text);

    EXPECT_THROW(PackageCodec::DecodePackage(name, "another salt", stored), Fenwix::IOException);
    EXPECT_THROW(PackageCodec::DecodePackage(PackageCodec::PackageFileName('3', kSalt), kSalt, stored),
                 Fenwix::IOException);
}

namespace {

// A zip of one deflated entry of `real` zero bytes whose local and central headers both state
// `stated` bytes: a small file that would inflate to far more than it claims.
std::vector<std::uint8_t> LyingArchive(size_t real, std::uint32_t stated) {
    const std::vector<std::uint8_t> zeros(real, 0);
    std::vector<std::uint8_t> bytes = PackageCodec::BuildArchive({{"bomb.bin", zeros}});
    auto put = [&bytes](size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i) bytes.at(at + i) = static_cast<std::uint8_t>(value >> (8 * i));
    };
    auto find = [&bytes](std::string_view signature) {
        auto it = std::search(bytes.begin(), bytes.end(), signature.begin(), signature.end());
        EXPECT_NE(it, bytes.end()) << "no zip header";
        return static_cast<size_t>(it - bytes.begin());
    };
    put(find("PK\x03\x04") + 22, stated); // local header: uncompressed size
    put(find("PK\x01\x02") + 24, stated); // central directory: uncompressed size
    return bytes;
}

} // namespace

TEST(PackageCodecTest, AnEntryIsNeverInflatedPastItsStatedSizeNorAboveTheLimit) {
    constexpr size_t kReal = 32u << 20; // 32 MiB of zeros deflate to some 32 KiB
    struct Case {
        const char* name;
        std::uint32_t stated;
        std::uint64_t limit; // 0: the default
        std::string error;   // empty: reads whole
    };
    const Case cases[] = {
        {"claims 100 bytes", 100, 0, "package entry bomb.bin inflates past its stated size of 100 bytes"},
        {"claims one byte less", kReal - 1, 0, "inflates past its stated size of 33554431 bytes"},
        {"claims nothing", 0, 0, "inflates past its stated size of 0 bytes"},
        {"tells the truth", kReal, 0, ""},
        {"tells the truth above the limit", kReal, 1u << 20,
         "package entry bomb.bin states 33554432 bytes, more than the limit of 1048576"},
    };
    EXPECT_EQ(PackageArchive::MaxEntryBytes(), PackageArchive::kDefaultMaxEntryBytes);
    struct Restore {
        ~Restore() { PackageArchive::SetMaxEntryBytes(0); }
    } restore;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PackageArchive::SetMaxEntryBytes(c.limit);
        std::vector<std::uint8_t> zip = LyingArchive(kReal, c.stated);
        EXPECT_LT(zip.size(), 64u * 1024);
        auto archive = PackageArchive::Open(std::move(zip));
        ASSERT_EQ(archive->Entries().size(), 1u);
        const PackageArchive::Entry& entry = archive->Entries()[0];
        EXPECT_EQ(entry.size, c.stated);
        if (c.error.empty()) {
            EXPECT_EQ(archive->Read(entry).size(), kReal);
            continue;
        }
        try {
            archive->Read(entry);
            ADD_FAILURE() << "read a lying entry";
        } catch (const Fenwix::IOException& e) {
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
        }
    }
}

// The level trades time for size only: every level reads back the same content, a higher one
// is never larger, and 0 puts the default back.
TEST(PackageCodecTest, TheDeflateLevelChangesOnlyTheSize) {
    struct Restore {
        ~Restore() { PackageCodec::SetDeflateLevel(0); }
    } restore;
    std::string text;
    for (int i = 0; text.size() < 200000; ++i) text += "{\"id\": " + std::to_string(i * 7919 % 1000) + ", \"name\": \"wave\"}\n";
    const std::vector<std::uint8_t> content(text.begin(), text.end());
    size_t previous = SIZE_MAX;
    for (int level : {1, 6, 9}) {
        SCOPED_TRACE(level);
        PackageCodec::SetDeflateLevel(level);
        EXPECT_EQ(PackageCodec::DeflateLevel(), level);
        std::vector<std::uint8_t> zip = PackageCodec::BuildArchive({{"a.json", content}});
        EXPECT_LE(zip.size(), previous);
        previous = zip.size();
        auto archive = PackageArchive::Open(zip);
        EXPECT_EQ(archive->Read(archive->Entries()[0]), content);
    }
    PackageCodec::SetDeflateLevel(0);
    EXPECT_EQ(PackageCodec::DeflateLevel(), PackageCodec::kDefaultDeflateLevel);
    PackageCodec::SetDeflateLevel(12);
    EXPECT_EQ(PackageCodec::DeflateLevel(), 9);
}

TEST(PackageCodecTest, NoBytesAreNoArchive) {
    try {
        PackageArchive::Open(std::vector<std::uint8_t>{});
        ADD_FAILURE() << "opened 0 bytes";
    } catch (const Fenwix::IOException& e) {
        EXPECT_STREQ(e.what(), "package is not a zip archive: it is empty (0 bytes)");
    }
}

class PackageCodecRoundTrip : public ::testing::Test {
protected:
    void SetUp() override {
        PackageConfig::ResetForTests();
        PackageLoader::ResetForTests();
        PackageConfig::HashSalt = kSalt;
    }
    void TearDown() override {
        PackageLoader::ResetForTests();
        PackageConfig::ResetForTests();
    }

    // Sizes around the store limit, empty, compressible and not; names with folders, spaces
    // and non-ASCII letters.
    std::map<std::string, std::string> Files() const {
        std::string noise;
        std::uint32_t x = 12345;
        for (int i = 0; i < 3000; ++i) {
            x = x * 1103515245u + 12345u;
            noise += static_cast<char>(x >> 24);
        }
        return {
            {"empty", ""},
            {"one", "1"},
            {"below/limit.txt", std::string(PackageCodec::kStoreBelow - 1, 's')},
            {"at/limit.txt", std::string(PackageCodec::kStoreBelow, 'd')},
            {"Locales/en.json", R"({"Hello":"Hello"})"},
            {"deep/a/b/c/d/e/f.txt", std::string(20000, 'z')},
            {"with space/na\xC3\xAFve.bin", noise},
            {"noise.bin", noise.substr(0, 200)},
        };
    }
    std::map<std::string, std::string> Pack(const fs::path& root, unsigned threads) {
        ScratchDir src;
        auto files = Files();
        for (const auto& [path, content] : files) WriteFile(src.path() / path, content);
        PackageWriter::PackFolder(src.path().string(), root.string(), "1.0.0", "1.0.0.1", {}, threads);
        return files;
    }

    ScratchDir scratch_;
};

TEST_F(PackageCodecRoundTrip, TheLoaderReadsBackEveryFileTheWriterPacked) {
    const auto files = Pack(scratch_.path() / "root", 3);
    PackageLoader::SetPackageRoot((scratch_.path() / "root" / PackageConfig::PackagePath).string());
    for (const auto& [path, content] : files) {
        EXPECT_TRUE(PackageLoader::HasFile(path)) << path;
        auto bytes = PackageLoader::ReadAllBytes(path);
        ASSERT_TRUE(bytes) << path;
        EXPECT_EQ(std::string(bytes->begin(), bytes->end()), content) << path;
    }
    // Each package holds exactly the entries the codec places in it, sorted by name.
    std::map<std::string, std::vector<std::string>> expected;
    for (const auto& [path, content] : files) {
        expected[PackageCodec::PackageFileNameOf(path, kSalt)].push_back(
            std::string(PackageCodec::PlaceOf(path, kSalt).EntryName()));
    }
    for (auto& [package, names] : expected) {
        std::sort(names.begin(), names.end());
        std::string stored = ReadFile(scratch_.path() / "root" / PackageConfig::PackagePath / package);
        auto archive = PackageCodec::DecodePackage(package, kSalt, {stored.begin(), stored.end()});
        std::vector<std::string> found;
        for (const auto& entry : archive->Entries()) found.push_back(entry.name);
        EXPECT_EQ(found, names) << package;
    }
}

TEST_F(PackageCodecRoundTrip, AnOutsideReaderFindsEveryRuleInTheWriterOutput) {
    const auto files = Pack(scratch_.path() / "root", 1);
    // The logical paths and contents go to Python as files of their own, so the script
    // sees the bytes exactly.
    std::string listing;
    int n = 0;
    for (const auto& [path, content] : files) {
        const std::string file = "content" + std::to_string(n++);
        WriteFile(scratch_.path() / "expect" / file, content);
        listing += file + "\t" + path + "\n";
    }
    WriteFile(scratch_.path() / "expect" / "listing", listing);
    const std::string script = R"PY(
import hashlib, io, os, sys, zipfile
base = sys.argv[1]
salt = sys.argv[2].encode()
def hash_path(path, split):
    h = hashlib.sha1(path.replace(b'\\', b'/') + salt).hexdigest()
    return h[0] + '/' + h[1:3] + '/' + h[3:] if split else h
def rc4(key, data):
    s = list(range(256)); j = 0
    for i in range(256):
        j = (j + s[i] + key[i % len(key)]) & 255; s[i], s[j] = s[j], s[i]
    out = bytearray(len(data)); i = j = 0
    for k, b in enumerate(data):
        i = (i + 1) & 255; j = (j + s[i]) & 255; s[i], s[j] = s[j], s[i]
        out[k] = b ^ s[(s[i] + s[j]) & 255]
    return bytes(out)
archives = {}
def archive(name):
    if name not in archives:
        stored = open(os.path.join(base, 'root', 'Packages', name), 'rb').read()
        archives[name] = zipfile.ZipFile(io.BytesIO(rc4(hash_path(name.encode(), True).encode(), stored)))
    return archives[name]
problems = []
for line in open(os.path.join(base, 'expect', 'listing'), 'rb').read().splitlines():
    file, path = line.split(b'\t')
    content = open(os.path.join(base, 'expect', file.decode()), 'rb').read()
    split = hash_path(path, True)
    z = archive(hash_path(split[0].encode(), False))
    info = z.getinfo(split[2:])
    def check(ok, what):
        if not ok: problems.append('%s: %s' % (path.decode(), what))
    check(z.read(info) == content, 'content differs')
    check(info.date_time == (1980, 1, 1, 0, 0, 0), 'time %r' % (info.date_time,))
    check(info.create_system == 3 and info.external_attr >> 16 == 0o100644, 'attributes %o' % info.external_attr)
    if len(content) < 64:
        check(info.compress_type == zipfile.ZIP_STORED, 'method %d' % info.compress_type)
    else:
        check(info.compress_type == zipfile.ZIP_DEFLATED, 'method %d' % info.compress_type)
    check(info.flag_bits & 1 == 0, 'encrypted')
names = sorted(os.listdir(os.path.join(base, 'root', 'Packages')))
if names != sorted(archives):
    problems.append('package files %r, expected %r' % (names, sorted(archives)))
for name, z in archives.items():
    entries = [i.filename for i in z.infolist()]
    if entries != sorted(entries):
        problems.append('entries of %s not sorted' % name)
if problems:
    print('\n'.join(problems)); sys.exit(1)
)PY";
    WriteFile(scratch_.path() / "check.py", script);
    const std::string command =
        "python3 '" + (scratch_.path() / "check.py").string() + "' '" + scratch_.path().string() + "' " + kSalt;
    EXPECT_EQ(std::system(command.c_str()), 0);
}

TEST_F(PackageCodecRoundTrip, OutputIsTheSameForAnyNumberOfThreads) {
    Pack(scratch_.path() / "one", 1);
    Pack(scratch_.path() / "many", 8);
    for (const auto& entry : fs::directory_iterator(scratch_.path() / "one" / PackageConfig::PackagePath)) {
        EXPECT_EQ(ReadFile(entry.path()),
                  ReadFile(scratch_.path() / "many" / PackageConfig::PackagePath / entry.path().filename()))
            << entry.path().filename();
    }
    EXPECT_EQ(ReadFile(scratch_.path() / "one" / PackageConfig::PackageManifest),
              ReadFile(scratch_.path() / "many" / PackageConfig::PackageManifest));
}
