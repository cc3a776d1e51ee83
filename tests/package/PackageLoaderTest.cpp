/*
 * Turns logical paths into package and entry names and checks what comes back from the enciphered
 * archives as bytes, text or lines. Packages are made by the project's own writer or by Python's
 * zipfile, placed under a scratch root, then opened on demand by the loader. The salt, the root,
 * the manifest and the open packages are static state shared by all calls, so the fixture resets
 * them before each test and sets the salt before anything is packed or resolved. A missing file
 * gives an empty optional, while a damaged package or entry throws IOException.
 */
#include "fenwix/core/Errors.h"
#include "support/ConsoleCapture.h"
#include "fenwix/package/Hash.h"
#include "fenwix/package/PackageConfig.h"
#include "fenwix/package/PackageLoader.h"
#include "fenwix/package/PackageWriter.h"
#include "PackageTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

using namespace Fenwix::Package;
using namespace PackageTest;
using Engine::ConsoleCapture;
using Engine::LogType;

// Gives each test its own package root and the helpers that fill it. Names depend on the salt in
// force, so a test that changes the salt has to do so before it builds or resolves anything.
class PackageLoaderTest : public ::testing::Test {
protected:
    // The resets come first, so the salt and root set after them are the ones the test runs with.
    void SetUp() override {
        PackageConfig::ResetForTests();
        PackageLoader::ResetForTests();
        PackageConfig::HashSalt = PackageConfig::MakeHashSalt("fenwix.pk", "1.0.0");
        PackageLoader::SetPackageRoot((root_.path() / "Packages").string());
    }

    // Packs `files` (logical path -> content) with our writer into root_.
    PackageManifest Pack(const std::map<std::string, std::string>& files) {
        // The source files stay in this local folder. The loader's root gets just the packed
        // output, so a read cannot succeed by finding a plain file.
        ScratchDir src;
        for (const auto& [path, content] : files) WriteFile(src.path() / path, content);
        return PackageWriter::PackFolder(src.path().string(), root_.path().string(), "1.0.0", "1.0.0.1").manifest;
    }

    // The path on disk, for tests that damage or delete a package behind the loader's back.
    std::string PackageFile(const std::string& logicalPath) {
        return (root_.path() / "Packages" / PackageLoader::ResolvePackage(logicalPath)).string();
    }

    // Builds, with Python's zipfile, the packages that hold the given logical paths. Each item
    // is a logical path and Python lines writing into the ZipFile `z`, where NAME stands for
    // the path's entry name; items of one package go into one archive, in the order given.
    void PythonPackages(const std::vector<std::pair<std::string, std::string>>& items) {
        // Grouping by package comes before any archive is built, because two paths may resolve to
        // one package and a second archive under the same name would not hold the first one's
        // entries.
        std::map<std::string, std::string> scripts;
        for (const auto& [path, code] : items) {
            // The entry name is the hashed path without its first two characters. The unsalted
            // test shows the same split: "a/b.txt" is entry "b.txt" in package "a".
            std::string entry = "'" + PackageConfig::HashPath(path, true).substr(2) + "'";
            std::string lines = code;
            // Each search starts again from the front, so the loop ends because the quoted entry
            // name does not itself contain NAME.
            for (size_t at; (at = lines.find("NAME")) != std::string::npos;) lines.replace(at, 4, entry);
            scripts[PackageLoader::ResolvePackage(path)] += lines;
        }
        int n = 0;
        for (const auto& [package, code] : scripts) {
            std::string zipFile = scratch_ / ("p" + std::to_string(n++) + ".zip");
            // The collected lines become the body of this with block, which is why each line
            // passed in starts with four spaces.
            RunPython("import zipfile\nwith zipfile.ZipFile('" + zipFile + "', 'w') as z:\n" + code, scratch_.path());
            // The package name is passed along because it is also the key the archive is
            // enciphered with.
            InstallAsPackage(zipFile, root_.path() / "Packages", package);
        }
    }

    // root_ holds the Packages folder the loader reads. scratch_ holds plain zips and is where the
    // scripts run, away from that folder.
    ScratchDir root_;
    ScratchDir scratch_;
};

TEST_F(PackageLoaderTest, RoundTripAndBothSlashFormsFindTheSameEntry) {
    // The explicit length of 3 keeps the leading zero byte, which would otherwise end the string
    // at once.
    Pack({{"Locales/en.json", R"({"Hello":"Hello"})"}, {"data/a.bin", std::string("\0\1\2", 3)}});
    EXPECT_TRUE(PackageLoader::HasFile("Locales/en.json"));
    EXPECT_TRUE(PackageLoader::HasFile("Locales\\en.json"));
    EXPECT_EQ(PackageLoader::ReadAllText("Locales\\en.json"), R"({"Hello":"Hello"})");
    EXPECT_EQ(PackageLoader::ReadAllBytes("data/a.bin"), (std::vector<std::uint8_t>{0, 1, 2}));
    // The case of a logical path changes its hash, so this one is simply not there.
    EXPECT_FALSE(PackageLoader::HasFile("locales/en.json"));
    // A file that is not there is an ordinary answer, an empty optional, and not an exception.
    EXPECT_EQ(PackageLoader::ReadAllBytes("Locales/fr.json"), std::nullopt);
}

TEST_F(PackageLoaderTest, FilesOfOnePackageCostOneOpen) {
    // Find two logical paths that share a package.
    std::map<std::string, std::string> files;
    std::map<std::string, std::string> firstByPackage;
    std::string a, b;
    // Tries f0.txt, f1.txt and so on until two land in one package. Each path tried is also
    // recorded for packing, so both of the pair will exist.
    for (int i = 0; a.empty(); ++i) {
        std::string path = "f" + std::to_string(i) + ".txt";
        files[path] = path;
        // emplace leaves an earlier entry alone, so when nothing is inserted, it->second is the
        // earlier path of the same package.
        auto [it, fresh] = firstByPackage.emplace(PackageLoader::ResolvePackage(path), path);
        if (!fresh) {
            a = it->second;
            b = path;
        }
    }
    Pack(files);
    EXPECT_EQ(PackageLoader::ReadAllText(a), a);
    EXPECT_EQ(PackageLoader::OpenPackageCount(), 1u);
    // With the file gone from disk, the second read can only come from the open package.
    std::filesystem::remove(PackageFile(b));
    EXPECT_EQ(PackageLoader::ReadAllText(b), b);
    EXPECT_EQ(PackageLoader::OpenPackageCount(), 1u);

    // Closing the package takes away the cached copy. As its file is already deleted, the next
    // read has to look on disk, finds nothing, logs one error and returns an empty optional.
    PackageLoader::Reset(PackageLoader::ResolvePackage(b));
    EXPECT_EQ(PackageLoader::OpenPackageCount(), 0u);
    ConsoleCapture console;
    EXPECT_EQ(PackageLoader::ReadAllText(b), std::nullopt);
    EXPECT_EQ(console.Count(LogType::Error, "PackageLoader find " + PackageLoader::ResolvePackage(b) + " failed"), 1u);
}

TEST_F(PackageLoaderTest, ResetByNameTakesTheNameAsItStands) {
    Pack({{"x.txt", "x"}});
    // This lookup is what opens the package, so the count of 1 below shows that neither wrong name
    // closed it.
    ASSERT_TRUE(PackageLoader::HasFile("x.txt"));
    PackageLoader::Reset("x.txt");                 // a logical path is not a package name
    PackageLoader::Reset(PackageConfig::HashPath("x.txt", false));
    EXPECT_EQ(PackageLoader::OpenPackageCount(), 1u);
    // Without a name, all open packages are dropped.
    PackageLoader::Reset();
    EXPECT_EQ(PackageLoader::OpenPackageCount(), 0u);
}

TEST_F(PackageLoaderTest, UnsaltedModeUsesPathsAsTheyStand) {
    PackageConfig::HashSalt = "";
    // The entry is called b.txt in plain text, so the archive is scripted here by hand and not
    // through PythonPackages, which hashes the names.
    RunPython("import zipfile\nwith zipfile.ZipFile('" + (scratch_ / "a.zip") + "', 'w') as z:\n"
              "    z.writestr('b.txt', 'plain b')\n",
              scratch_.path());
    // The package of a/b.txt is the file "a", keyed with the one-letter text "a".
    InstallAsPackage(scratch_ / "a.zip", root_.path() / "Packages", "a");
    EXPECT_EQ(PackageLoader::ResolvePackage("a/b.txt"), "a");
    EXPECT_EQ(PackageLoader::ReadAllText("a/b.txt"), "plain b");

    // Too short to name an entry, or naming a package outside the package folder: not found.
    WriteFile(root_.path() / "secret", "outside");
    ConsoleCapture console;
    // Taking the first character as the package, "./b.txt" would name the folder itself and "/x"
    // the file system root, while "a" leaves nothing for an entry. Both calls must agree that
    // nothing is there, without throwing.
    for (const char* path : {"a", "", "/x", "./b.txt", "\\b.txt"}) {
        EXPECT_FALSE(PackageLoader::HasFile(path)) << path;
        EXPECT_EQ(PackageLoader::ReadAllBytes(path), std::nullopt) << path;
    }
    // The one open package is "a" from the good read above; the refused paths added none.
    EXPECT_EQ(PackageLoader::OpenPackageCount(), 1u);
}

TEST_F(PackageLoaderTest, FolderEntriesAreNotFiles) {
    // A trailing slash or backslash marks a folder, and so does attribute bit 0x10 when the
    // creating system is 0 (DOS) or 10 (NTFS). The 0x20 entry shows that other attribute bits do
    // not hide a file. The four backslashes reach Python as two, which it reads as one.
    PythonPackages({
        {"dirs/slash", "    z.writestr(NAME + '/', '')\n"},
        {"dirs/backslash", "    z.writestr(NAME + '\\\\', '')\n"},
        {"dirs/dos", "    i = zipfile.ZipInfo(NAME); i.create_system = 0; i.external_attr = 0x10\n"
                     "    z.writestr(i, '')\n"},
        {"dirs/ntfs", "    i = zipfile.ZipInfo(NAME); i.create_system = 10; i.external_attr = 0x10\n"
                      "    z.writestr(i, '')\n"},
        {"dirs/file", "    i = zipfile.ZipInfo(NAME); i.create_system = 0; i.external_attr = 0x20\n"
                      "    z.writestr(i, 'a file made on DOS')\n"},
        // Unix archives keep mode bits above; the low byte alone says nothing there.
        {"dirs/unix", "    i = zipfile.ZipInfo(NAME); i.create_system = 3; i.external_attr = (0o100644 << 16) | 0x10\n"
                      "    z.writestr(i, 'a file made on Unix')\n"},
    });
    // HasFile and the read have to apply the same rule, or a caller could be told a file exists
    // and then get nothing.
    for (const char* path : {"dirs/slash", "dirs/backslash", "dirs/dos", "dirs/ntfs"}) {
        EXPECT_FALSE(PackageLoader::HasFile(path)) << path;
        EXPECT_EQ(PackageLoader::ReadAllBytes(path), std::nullopt) << path;
    }
    EXPECT_EQ(PackageLoader::ReadAllText("dirs/file"), "a file made on DOS");
    EXPECT_EQ(PackageLoader::ReadAllText("dirs/unix"), "a file made on Unix");
}

TEST_F(PackageLoaderTest, ReadsStoredAndDeflatedEntriesOfAnOutsideTool) {
    const std::string big(100000, 'q');
    PythonPackages({
        // Lookup ignores case and the first match in archive order wins.
        {"doc.txt", "    z.writestr(NAME.upper(), 'stored text', compress_type=zipfile.ZIP_STORED)\n"
                    "    z.writestr(NAME, 'a later duplicate', compress_type=zipfile.ZIP_STORED)\n"},
        {"deflated.txt", "    z.writestr(NAME, 'deflate me ' * 5000, compress_type=zipfile.ZIP_DEFLATED)\n"},
        {"empty.txt", "    z.writestr(NAME, '', compress_type=zipfile.ZIP_DEFLATED)\n"},
    });
    // This one result shows both rules: the upper-case entry matches, and the exact-case duplicate
    // after it does not take over.
    EXPECT_EQ(PackageLoader::ReadAllText("doc.txt"), "stored text");
    std::string expected;
    // Makes 5000 copies of 11 characters, 55000 bytes, so the deflated entry is far smaller than
    // its content.
    for (int i = 0; i < 5000; ++i) expected += "deflate me ";
    EXPECT_EQ(PackageLoader::ReadAllText("deflated.txt"), expected);
    // An empty file is found and gives an empty vector, which is not the same as the empty
    // optional of a missing file.
    EXPECT_EQ(PackageLoader::ReadAllBytes("empty.txt"), std::vector<std::uint8_t>{});
    EXPECT_TRUE(PackageLoader::HasFile("empty.txt"));
}

TEST_F(PackageLoaderTest, VerifiesOnlyWithAManifest) {
    PackageManifest manifest = Pack({{"a.txt", "a"}, {"b.txt", "b"}, {"c.txt", "c"}});
    {
        ConsoleCapture console;
        EXPECT_TRUE(PackageLoader::HasFile("a.txt"));
        EXPECT_EQ(console.Count(LogType::Error), 0u) << "no manifest set, nothing to verify";
    }
    // One change to a copy of the true manifest. edit also gets the name of the package under
    // test, and error says whether a failed check must be logged.
    struct Case {
        const char* what;
        std::function<void(PackageManifest&, const std::string&)> edit;
        bool error;
    };
    const Case cases[] = {
        {"matching", [](PackageManifest&, const std::string&) {}, false},
        {"digest differs", [](PackageManifest& m, const std::string& n) { m.PackageHash->Set(n, "00000000000000000000000000000000"); }, true},
        {"package unlisted", [](PackageManifest& m, const std::string&) { m.PackageHash = PackageHashMap{}; }, true},
        {"no package map", [](PackageManifest& m, const std::string&) { m.PackageHash.reset(); }, true},
    };
    for (const auto& c : cases) {
        // Drops the open packages, so the read below opens the package again under this case's
        // manifest and is not served from the earlier case.
        PackageLoader::Reset();
        const std::string name = PackageLoader::ResolvePackage("b.txt");
        // A copy, so that one case's edit does not carry over to the next.
        PackageManifest edited = manifest;
        c.edit(edited, name);
        // Set before the read, because the loader consults this shared manifest when it opens the
        // package.
        PackageLoader::PackageManifest = edited;
        ConsoleCapture console;
        EXPECT_EQ(PackageLoader::ReadAllText("b.txt"), "b") << c.what << ": the package is used either way";
        EXPECT_EQ(console.Count(LogType::Error, "PackageLoader verify " + name + " failed"), c.error ? 1u : 0u) << c.what;
        // Counting all errors as well as the expected one shows that a failed check logs a single
        // line and nothing else.
        EXPECT_EQ(console.Count(LogType::Error), c.error ? 1u : 0u) << c.what;
    }
}

TEST_F(PackageLoaderTest, CorruptPackagesFailClearlyAndOthersKeepServing) {
    // Three logical paths in three different packages.
    std::vector<std::string> paths;
    std::set<std::string> seen;
    // insert reports true just for a package not seen before, so damaging one of these files
    // leaves the other two whole.
    for (int i = 0; paths.size() < 3; ++i) {
        std::string p = "file" + std::to_string(i);
        if (seen.insert(PackageLoader::ResolvePackage(p)).second) paths.push_back(p);
    }
    std::map<std::string, std::string> files;
    for (const auto& p : paths) files[p] = std::string(5000, 'z') + p;
    Pack(files);

    // Not a zip after deciphering.
    WriteFile(PackageFile(paths[0]), "this is not an enciphered zip archive at all");
    // Truncated: the central directory is cut off.
    std::string whole = ReadFile(PackageFile(paths[1]));
    // A zip keeps its central directory at the end, so half the file still has entry data but no
    // list of entries.
    WriteFile(PackageFile(paths[1]), whole.substr(0, whole.size() / 2));

    // The first two paths have damaged packages and the third is left whole. Each damaged one is
    // tried twice, by a read and then a lookup.
    for (int k = 0; k < 2; ++k) {
        try {
            PackageLoader::ReadAllBytes(paths[k]);
            ADD_FAILURE() << paths[k] << " read from a damaged package";
        } catch (const Fenwix::IOException& e) {
            // The message has to name the package, since the caller knows just the logical path.
            EXPECT_NE(std::string(e.what()).find("PackageLoader open " + PackageLoader::ResolvePackage(paths[k])),
                      std::string::npos) << e.what();
        }
        // HasFile throws too: answering false would pass a damaged package off as a missing file.
        EXPECT_THROW(PackageLoader::HasFile(paths[k]), Fenwix::IOException) << "kept nothing, so it fails again";
    }
    // Failed opens leave no half-open package behind to be counted or reused.
    EXPECT_EQ(PackageLoader::OpenPackageCount(), 0u);
    EXPECT_EQ(PackageLoader::ReadAllText(paths[2]), files[paths[2]]);
    EXPECT_EQ(PackageLoader::OpenPackageCount(), 1u);
}

TEST_F(PackageLoaderTest, DamagedEntryDataIsAnErrorOfThatRead) {
    // A stored (small) entry whose bytes are flipped after writing: the CRC check catches it.
    Pack({{"crc.txt", std::string(60, 'c')}});
    std::string file = PackageFile("crc.txt");
    std::string bytes = ReadFile(file);
    std::vector<std::uint8_t> data(bytes.begin(), bytes.end());
    // The cipher undoes itself: running it again under the same package name gives back the plain
    // zip, and the second call below enciphers the changed bytes.
    PackageWriter::Encipher(PackageLoader::ResolvePackage("crc.txt"), data); // decipher
    std::string plain(data.begin(), data.end());
    size_t at = plain.find("cccccccc");
    // The run is visible only if the content was stored as it stands; deflate would have shortened
    // it.
    ASSERT_NE(at, std::string::npos) << "expected the short run to be stored";
    // One letter inside the run changes and the length stays, so the headers still agree and the
    // CRC is left to show the damage.
    plain[at + 3] = 'X';
    data.assign(plain.begin(), plain.end());
    PackageWriter::Encipher(PackageLoader::ResolvePackage("crc.txt"), data);
    WriteFile(file, std::string(data.begin(), data.end()));
    // The lookup needs the entry's listing and not its data, so it still succeeds; the failure
    // waits for the read.
    EXPECT_TRUE(PackageLoader::HasFile("crc.txt"));
    EXPECT_THROW(PackageLoader::ReadAllBytes("crc.txt"), Fenwix::IOException);
}

TEST_F(PackageLoaderTest, LinesAndTextTable) {
    struct Case {
        const char* path;
        std::string bytes;
        std::vector<std::string> lines;
    };
    // LF, CRLF and a lone CR each end a line, and a break at the very end adds no extra empty
    // line: "a\n\nb\n\n" gives a, empty, b, empty. A byte-order mark picks the encoding and is
    // dropped, and the lines come out as UTF-8. The UTF-32 mark begins with the UTF-16 one, FF FE,
    // so the longer has to be tried first: read as UTF-16, the "A" would stand between two zero
    // characters. Explicit lengths keep the zero bytes.
    const std::vector<Case> cases = {
        {"l/lf", "a\nb\n", {"a", "b"}},
        {"l/crlf", "a\r\nb\rc", {"a", "b", "c"}},
        {"l/blank", "a\n\nb\n\n", {"a", "", "b", ""}},
        {"l/empty", "", {}},
        {"l/bom8", "\xEF\xBB\xBFhi\nyo", {"hi", "yo"}},
        {"l/bom16", std::string("\xFF\xFEh\0i\0\n\0\xE9\0", 10), {"hi", "\xC3\xA9"}},
        {"l/bom16be", std::string("\xFE\xFF\0h\0\r\0\n\0x", 10), {"h", "x"}},
        {"l/bom32", std::string("\xFF\xFE\0\0A\0\0\0", 8), {"A"}},
    };
    std::map<std::string, std::string> files;
    for (const auto& c : cases) files[c.path] = c.bytes;
    Pack(files);
    for (const auto& c : cases) {
        EXPECT_EQ(PackageLoader::ReadAllLines(c.path), c.lines) << c.path;
    }
    // Text keeps a byte-order mark as a character.
    EXPECT_EQ(PackageLoader::ReadAllText("l/bom8"), "\xEF\xBB\xBFhi\nyo");
    // The UTF-16 mark FF FE decodes to U+FEFF, which is EF BB BF in UTF-8, so the text starts with
    // those three bytes.
    EXPECT_EQ(PackageLoader::ReadAllText("l/bom16", TextEncoding::Unicode), "\xEF\xBB\xBFhi\n\xC3\xA9");
    // A missing file gives an empty optional, unlike the empty file above, which gives a list of
    // no lines.
    EXPECT_EQ(PackageLoader::ReadAllLines("l/none"), std::nullopt);
    EXPECT_EQ(PackageLoader::ReadAllText("l/none"), std::nullopt);
}

TEST_F(PackageLoaderTest, OnlyStoredAndDeflatedEntriesAreRead) {
    // Other methods would let a crafted package choose a decoder and its memory appetite.
    PythonPackages({
        {"b.txt", "    z.writestr(NAME, 'bzip2 data ' * 100, compress_type=zipfile.ZIP_BZIP2)\n"},
        {"l.txt", "    z.writestr(NAME, 'lzma data ' * 100, compress_type=zipfile.ZIP_LZMA)\n"},
    });
    for (const char* path : {"b.txt", "l.txt"}) {
        // The method does not affect the lookup: the entry exists, and the refusal comes when its
        // data is asked for.
        EXPECT_TRUE(PackageLoader::HasFile(path)) << path;
        try {
            PackageLoader::ReadAllBytes(path);
            ADD_FAILURE() << path << " was decoded";
        } catch (const Fenwix::IOException& e) {
            // Checking the text shows that the method was refused, and not that a decoder ran and
            // failed on the data.
            EXPECT_NE(std::string(e.what()).find("neither stored nor deflated"), std::string::npos) << e.what();
        }
    }
}
