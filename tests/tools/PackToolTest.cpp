// Drives `fenwix pack`, `cat`, `ls` and `verify` as a game team would, on real folders.
#include "fenwix/package/Hash.h"
#include "fenwix/package/PackageCodec.h"
#include "fenwix/package/PackageConfig.h"
#include "fenwix/package/PackageLoader.h"
#include "fenwix/package/PackageManifest.h"
#include "package/PackageTestSupport.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <string_view>
#include <vector>

using namespace Fenwix::Package;
using namespace PackageTest;

namespace {

// Runs the tool through the shell and collects its exit status and both streams, then checks the
// package sets it wrote, partly with the tool's own commands and partly with the library. A set is
// a root folder holding Packages/, Packages.manifest and Packages.manifest.hash; many tests pack
// one from MakeSource and then damage or replace these files. A status of -1 means that the shell
// did not exit normally. A tool killed by a signal usually shows as a status above 128, so
// comparing with exactly 1 tells a refusal from a crash.
struct Result {
    int status = -1;
    std::string out;
    std::string err;
};

// Inside single quotes the shell takes everything literally except the quote itself, which is
// closed, escaped and reopened: a'b becomes 'a'\''b'.
std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) {
        if (c == '\'') q += "'\\''";
        else q += c;
    }
    return q + "'";
}

class PackToolTest : public ::testing::Test {
protected:
    // Shares its name with the namespace, yet Fenwix::Hash still works inside the tests, because
    // lookup before :: ignores functions.
    Result Fenwix(const std::vector<std::string>& args) {
        std::string command = Quote(FENWIX_TOOL);
        for (const auto& a : args) command += " " + Quote(a);
        // Every run overwrites these two files, so the result holds copies. They lie beside the
        // source folder, not in it, and are therefore not packed.
        const std::string out = scratch_ / "stdout", err = scratch_ / "stderr";
        // An empty stdin keeps the tool from waiting for input, and a file as stderr is what makes
        // it "not a terminal" for the progress check.
        command += " >" + Quote(out) + " 2>" + Quote(err) + " </dev/null";
        int raw = std::system(command.c_str());
        Result r;
        // std::system returns a wait status, not the exit code; its own failure value of -1 also
        // ends up as -1 here.
        r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        r.out = ReadFile(out);
        r.err = ReadFile(err);
        return r;
    }

    // A small game data folder: nested folders, an empty file, binary and text.
    std::map<std::string, std::string> MakeSource(const fs::path& dir) {
        // The blob needs its explicit length of 6, since it starts with a zero byte that would
        // otherwise end the string at once. The 20000 equal letters compress well, in contrast to
        // the noise added below.
        std::map<std::string, std::string> files = {
            {"Locales/en.json", R"({"Hello":"Hello"})"},
            {"Locales/zh-Hans.json", "{\"Hello\":\"\xE4\xBD\xA0\xE5\xA5\xBD\"}"},
            {"Config/levels/001.txt", std::string(20000, 'l')},
            {"empty.dat", ""},
            {"bin/blob.bin", std::string("\0\xff\x01\x80zz", 6)},
        };
        std::string noise;
        std::uint32_t x = 12345;
        // A fixed generator, so each run packs the same bytes. Unsigned arithmetic wraps at 32
        // bits, and the top byte is taken because the low bits of such a generator repeat quickly.
        // The first step gives 3554416254, whose top byte is 211.
        for (int i = 0; i < 50000; ++i) noise += static_cast<char>((x = x * 1103515245 + 12345) >> 24);
        files["bin/noise.bin"] = noise;
        for (const auto& [path, content] : files) WriteFile(dir / path, content);
        return files;
    }

    // Keyed by file name, so comparing two maps finds added, missing and renamed packages as well
    // as changed bytes, whatever order the folder is read in. The manifest lies outside Packages/
    // and has to be compared separately.
    std::map<std::string, std::string> PackageBytes(const fs::path& root) {
        std::map<std::string, std::string> out;
        for (const auto& e : fs::directory_iterator(root / "Packages")) out[e.path().filename().string()] = ReadFile(e.path());
        return out;
    }

    ScratchDir scratch_;
};

TEST_F(PackToolTest, PackThenLoaderAndCatGiveEveryFileBack) {
    fs::path src = scratch_.path() / "src", root = scratch_.path() / "root";
    auto files = MakeSource(src);
    Result pack = Fenwix({"pack", src.string(), root.string(), "--app-version", "1.4.2"});
    ASSERT_EQ(pack.status, 0) << pack.err;
    // Five files from the list in MakeSource and the noise file.
    EXPECT_NE(pack.out.find("packed 6 files"), std::string::npos) << pack.out;
    EXPECT_EQ(pack.err.find('\r'), std::string::npos) << "no progress line when stderr is not a terminal";

    auto manifest = PackageManifest::Load((root / "Packages.manifest").string());
    EXPECT_EQ(manifest.AppVersion, "1.4.2");
    // With no --package-version given, the tool appends ".1" to the app version.
    EXPECT_EQ(manifest.Version, "1.4.2.1");
    // The whole file is compared, so it must hold the bare digest without a newline.
    EXPECT_EQ(ReadFile(root / "Packages.manifest.hash"), Fenwix::Hash::FileMD5((root / "Packages.manifest").string()));

    // The library reads what the tool wrote, verified against its manifest.
    PackageConfig::HashSalt = PackageConfig::MakeHashSalt("fenwix.pk", "1.4.2");
    // Salt, root and manifest are process-wide and must all be set before the first read. They
    // stay set after this test. The salt is built from the prefix and version that the tool used
    // for packing.
    PackageLoader::SetPackageRoot((root / "Packages").string());
    PackageLoader::PackageManifest = manifest;
    for (const auto& [path, content] : files) {
        auto bytes = PackageLoader::ReadAllBytes(path);
        // empty.dat must come back as a present value with no bytes, which is not the same as a
        // file that isn't found.
        ASSERT_TRUE(bytes) << path;
        EXPECT_EQ(std::string(bytes->begin(), bytes->end()), content) << path;
        Result cat = Fenwix({"cat", root.string(), path, "--app-version", "1.4.2"});
        EXPECT_EQ(cat.status, 0) << path << ": " << cat.err;
        // An exact comparison, so cat may not add a newline or alter binary bytes.
        EXPECT_EQ(cat.out, content) << path;
    }
    // The app version defaults to the manifest's.
    EXPECT_EQ(Fenwix({"cat", root.string(), "Locales/en.json"}).out, files["Locales/en.json"]);
}

TEST_F(PackToolTest, CatReportsWhatIsNotThere) {
    fs::path src = scratch_.path() / "src", root = scratch_.path() / "root";
    MakeSource(src);
    ASSERT_EQ(Fenwix({"pack", src.string(), root.string(), "--app-version", "1.0"}).status, 0);
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    // The app version is part of the salt and the salt decides where a path is looked up, so 1.1
    // finds nothing in a set packed as 1.0. A prefix needs 9 characters, as "fenwix.pk" has;
    // "short" has 5 and is refused before any lookup result is reported.
    const Case cases[] = {
        {{"cat", root.string(), "Locales/fr.json", "--app-version", "1.0"}, "Locales/fr.json: not found"},
        {{"cat", root.string(), "locales/en.json", "--app-version", "1.0"}, "not found"}, // logical paths keep case
        {{"cat", root.string(), "Locales/en.json", "--app-version", "1.1"}, "not found"}, // another salt
        {{"cat", root.string(), "Locales/en.json", "--salt-prefix", "short"}, "9 characters"},
    };
    for (const auto& c : cases) {
        Result r = Fenwix(c.args);
        EXPECT_EQ(r.status, 1) << c.args[2];
        // Nothing may reach stdout on failure, or a caller redirecting it would keep a message as
        // file content.
        EXPECT_TRUE(r.out.empty()) << c.args[2];
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

TEST_F(PackToolTest, PackingIsDeterministicAndKeepsUnchangedPackages) {
    fs::path src = scratch_.path() / "src";
    MakeSource(src);
    fs::path a = scratch_.path() / "a", b = scratch_.path() / "b";
    // Neither the files' times nor the number of threads may change a byte.
    ASSERT_EQ(Fenwix({"pack", src.string(), a.string(), "--app-version", "2.0.1", "--jobs", "1"}).status, 0);
    // Moves the time by 30 hours and leaves the content alone, so a timestamp that got into an
    // archive would show up in the comparison.
    fs::last_write_time(src / "empty.dat", fs::file_time_type::clock::now() - std::chrono::hours(30));
    ASSERT_EQ(Fenwix({"pack", src.string(), b.string(), "--app-version", "2.0.1", "--jobs", "8"}).status, 0);
    EXPECT_EQ(PackageBytes(a), PackageBytes(b));
    EXPECT_EQ(ReadFile(a / "Packages.manifest"), ReadFile(b / "Packages.manifest"));

    // One changed file changes one package digest only.
    WriteFile(src / "Locales/en.json", R"({"Hello":"Hi"})");
    ASSERT_EQ(Fenwix({"pack", src.string(), b.string(), "--app-version", "2.0.1"}).status, 0);
    // Dereferenced into a value of its own, because the loaded manifest is a temporary that ends
    // with this statement.
    auto before = *PackageManifest::Load((a / "Packages.manifest").string()).PackageHash;
    auto after = *PackageManifest::Load((b / "Packages.manifest").string()).PackageHash;
    // Equal sizes, together with finding every old name in the new list, prove that both lists
    // hold the same names.
    ASSERT_EQ(before.size(), after.size());
    int changed = 0;
    for (const auto& [name, digest] : before) {
        ASSERT_NE(after.Find(name), nullptr);
        // The comparison yields 0 or 1, so the sum counts the packages whose digest differs.
        changed += *after.Find(name) != digest;
    }
    EXPECT_EQ(changed, 1);
}

TEST_F(PackToolTest, RepackingWithAnotherVersionLeavesNoStalePackages) {
    fs::path src = scratch_.path() / "src", root = scratch_.path() / "root";
    MakeSource(src);
    ASSERT_EQ(Fenwix({"pack", src.string(), root.string(), "--app-version", "1.0"}).status, 0);
    // Written between the two runs: the second one has to clear old packages without touching
    // files that are not named like one.
    WriteFile(root / "Packages" / "notes.txt", "kept: not a package name");
    // Version and prefix both enter the salt, and package names are derived from the salt, so the
    // first run's packages would stay under their old names if they were not removed.
    ASSERT_EQ(Fenwix({"pack", src.string(), root.string(), "--app-version", "1.1", "--salt-prefix", "other.pfx"}).status, 0);
    auto manifest = PackageManifest::Load((root / "Packages.manifest").string());
    size_t packages = 0;
    for (const auto& e : fs::directory_iterator(root / "Packages")) {
        std::string name = e.path().filename().string();
        if (name == "notes.txt") continue;
        EXPECT_NE(manifest.PackageHash->Find(name), nullptr) << name << " is left over";
        ++packages;
    }
    // The loop shows that every package file is listed; equal counts then show that every listed
    // package has its file.
    EXPECT_EQ(packages, manifest.PackageHash->size());
    EXPECT_TRUE(fs::exists(root / "Packages" / "notes.txt"));
    // The version can be left out since the manifest supplies 1.1, but the prefix has to be
    // repeated because it is not the default one.
    Result cat = Fenwix({"cat", root.string(), "empty.dat", "--salt-prefix", "other.pfx"});
    EXPECT_EQ(cat.status, 0) << cat.err;
}

TEST_F(PackToolTest, PackRefusesBadInput) {
    fs::path src = scratch_.path() / "src";
    MakeSource(src);
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    // "1" fails while "1.0" passes elsewhere, so a version text needs more than one part. An
    // output folder inside the source would become input of the next packing. Each remaining case
    // has a root of its own, so no case depends on what another left.
    const Case cases[] = {
        {{"pack", src.string(), (scratch_.path() / "r1").string(), "--app-version", "1"}, "not a version text"},
        {{"pack", src.string(), (scratch_.path() / "r2").string(), "--app-version", "1.0", "--package-version", "x"}, "not a version text"},
        {{"pack", src.string(), (src / "out").string(), "--app-version", "1.0"}, "inside the source"},
        {{"pack", src.string(), (scratch_.path() / "r3").string()}, "--app-version"},
    };
    for (const auto& c : cases) {
        Result r = Fenwix(c.args);
        // Any failing status will do here; the message decides whether it was the expected
        // refusal.
        EXPECT_NE(r.status, 0) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

TEST_F(PackToolTest, VerifyNamesEveryMissingOrMismatchingPackage) {
    fs::path src = scratch_.path() / "src", root = scratch_.path() / "root";
    MakeSource(src);
    ASSERT_EQ(Fenwix({"pack", src.string(), root.string(), "--app-version", "1.0"}).status, 0);
    Result ok = Fenwix({"verify", root.string(), "--deep"});
    EXPECT_EQ(ok.status, 0) << ok.err;
    EXPECT_NE(ok.out.find("packages verified"), std::string::npos);

    // With another salt the digests still match but nothing deciphers; --deep sees it.
    Result wrongSalt = Fenwix({"verify", root.string(), "--deep", "--app-version", "9.9"});
    EXPECT_EQ(wrongSalt.status, 1);
    EXPECT_NE(wrongSalt.err.find("damaged package"), std::string::npos) << wrongSalt.err;
    EXPECT_NE(Fenwix({"ls", root.string(), "--app-version", "9.9"}).out.find("does not open as a package"),
              std::string::npos);

    auto manifest = PackageManifest::Load((root / "Packages.manifest").string());
    // Two packages get damaged below and a third has to stay intact for the "ok" line in the
    // listing.
    ASSERT_GE(manifest.PackageHash->size(), 3u);
    auto it = manifest.PackageHash->begin();
    // The declarators run from left to right, so these are the first and the second name, never
    // the same one.
    const std::string missing = (it++)->first, mismatching = (it++)->first;
    fs::remove(root / "Packages" / missing);
    WriteFile(root / "Packages" / mismatching, "tampered");
    // Both faults must appear in the same run, so verify has to carry on after the first bad
    // package.
    Result bad = Fenwix({"verify", root.string()});
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("missing package " + missing), std::string::npos) << bad.err;
    EXPECT_NE(bad.err.find("mismatching package " + mismatching), std::string::npos) << bad.err;

    Result ls = Fenwix({"ls", root.string()});
    // ls only reports the state of each package and still succeeds; it is verify that turns damage
    // into a failing status.
    EXPECT_EQ(ls.status, 0) << ls.err;
    EXPECT_NE(ls.out.find(missing), std::string::npos);
    EXPECT_NE(ls.out.find("missing"), std::string::npos);
    EXPECT_NE(ls.out.find("digest mismatch"), std::string::npos) << ls.out;
    EXPECT_NE(ls.out.find("  ok"), std::string::npos) << ls.out;
}

TEST_F(PackToolTest, ManifestPackageNamesAreNeverUsedAsPathsUnlessHex) {
    fs::path root = scratch_.path() / "root";
    // A name that would climb out of Packages/ to a file whose digest does match.
    WriteFile(root / "outside", "x");
    const std::string digest = Fenwix::Hash::MD5Sum(std::string_view("x"));
    // Three ways to be invalid: a path, a name of the full 40 hexadecimal digits with some in
    // upper case, and a name in lower case hexadecimal that is too short.
    for (const std::string name : {"../outside", "0123456789ABCDEF0123456789abcdef01234567", "abc"}) {
        WriteFile(root / "Packages.manifest",
                  R"({"AppVersion":"1.0","Version":"1.0.1","PackageHash":{")" + name + R"(":")" + digest + R"("}})");
        Result verify = Fenwix({"verify", root.string()});
        EXPECT_EQ(verify.status, 1) << name;
        EXPECT_NE(verify.err.find("invalid package name '" + name + "'"), std::string::npos) << verify.err;
        Result ls = Fenwix({"ls", root.string()});
        // The listing has to show the bad name as well, not just verify, since both commands take
        // names from the manifest.
        EXPECT_NE(ls.out.find("invalid package name"), std::string::npos) << ls.out;
    }
}

// A package set of one package whose only entry, the logical file "bomb.bin", inflates to
// 32 MiB of zeros from some 32 KiB while its headers claim 100 bytes.
void WriteBombSet(const fs::path& root) {
    // Must match the tool's default prefix and the AppVersion written below, because the test
    // calls cat and verify without giving either.
    const std::string salt = PackageConfig::MakeHashSalt("fenwix.pk", "1.0");
    // The place gives both the digit that selects the package and the name of the entry in it.
    // With any other name, cat would report the file as not found and never reach the size check.
    const PackageCodec::EntryPlace place = PackageCodec::PlaceOf("bomb.bin", salt);
    const std::string name = PackageCodec::PackageFileName(place.PackageDigit(), salt);
    const std::vector<std::uint8_t> zeros(32u << 20, 0);
    // Built as a correct archive first; then just the stated sizes are overwritten, which leaves
    // the length and all offsets as they were.
    std::vector<std::uint8_t> zip = PackageCodec::BuildArchive({{std::string(place.EntryName()), zeros}});
    // A ZIP file states the size twice, in the local header and in the central directory, and both
    // are changed so that they agree with each other.
    for (std::string_view signature : {std::string_view("PK\x03\x04"), std::string_view("PK\x01\x02")}) {
        auto at = std::search(zip.begin(), zip.end(), signature.begin(), signature.end());
        // ASSERT_NE needs a function returning void, and on failure it leaves this helper only,
        // not the test that called it.
        ASSERT_NE(at, zip.end());
        // The uncompressed size lies 22 bytes into the local header and 24 into the central one,
        // which has an additional two-byte version field. The third signature byte, 3 or 1, tells
        // them apart.
        const size_t field = static_cast<size_t>(at - zip.begin()) + (signature[2] == 3 ? 22 : 24);
        // ZIP numbers are little-endian, so 100 is written with its low byte first.
        const std::uint8_t hundred[4] = {100, 0, 0, 0};
        std::copy(std::begin(hundred), std::end(hundred), zip.begin() + static_cast<std::ptrdiff_t>(field));
    }
    // Comes after the patching, since the signatures can only be found in plain bytes. It works in
    // place and depends on the package name as well as the salt.
    PackageCodec::ApplyCipher(name, salt, zip);
    const std::string stored(zip.begin(), zip.end());
    WriteFile(root / "Packages" / name, stored);
    PackageManifest manifest;
    manifest.AppVersion = "1.0";
    manifest.Version = "1.0.1";
    manifest.PackageHash.emplace();
    // The digest covers the enciphered bytes as they lie on disk, so checking digests finds
    // nothing wrong with this package.
    manifest.PackageHash->Set(name, Fenwix::Hash::MD5Sum(stored));
    WriteFile(root / "Packages.manifest", manifest.ToJson());
    // Hashes the same text that was written as the manifest; any difference would make the tool
    // stop at the manifest instead of the entry.
    WriteFile(root / "Packages.manifest.hash", Fenwix::Hash::MD5Sum(manifest.ToJson()));
}

TEST_F(PackToolTest, AnEntryThatInflatesPastItsStatedSizeIsRefusedByCatAndVerify) {
    fs::path root = scratch_.path() / "root";
    WriteBombSet(root);
    Result cat = Fenwix({"cat", root.string(), "bomb.bin"});
    EXPECT_EQ(cat.status, 1);
    // Not even the first 100 bytes may be printed before the excess is noticed.
    EXPECT_TRUE(cat.out.empty());
    EXPECT_NE(cat.err.find("inflates past its stated size of 100 bytes"), std::string::npos) << cat.err;

    // Without --deep no entry is inflated, so the false size goes unnoticed and the set passes.
    EXPECT_EQ(Fenwix({"verify", root.string()}).status, 0) << "the digests match";
    Result deep = Fenwix({"verify", root.string(), "--deep"});
    EXPECT_EQ(deep.status, 1);
    EXPECT_NE(deep.err.find("damaged package"), std::string::npos) << deep.err;
    EXPECT_NE(deep.err.find("inflates past its stated size"), std::string::npos) << deep.err;
}

TEST_F(PackToolTest, AnEmptyPackageFailsVerifyByName) {
    fs::path src = scratch_.path() / "src", root = scratch_.path() / "root";
    MakeSource(src);
    ASSERT_EQ(Fenwix({"pack", src.string(), root.string(), "--app-version", "1.0"}).status, 0);
    // Emptied with a manifest that agrees, so the digests match.
    auto manifest = PackageManifest::Load((root / "Packages.manifest").string());
    // A copy, so the name stays valid while the manifest is changed below.
    const std::string emptied = manifest.PackageHash->begin()->first;
    WriteFile(root / "Packages" / emptied, "");
    manifest.PackageHash->Set(emptied, Fenwix::Hash::MD5Sum(std::string_view("")));
    WriteFile(root / "Packages.manifest", manifest.ToJson());
    // Renewed after the manifest, or its mismatch would be reported in place of the empty package.
    WriteFile(root / "Packages.manifest.hash", Fenwix::Hash::MD5Sum(manifest.ToJson()));
    // The empty package must be refused in both modes, although its digest matches and the plain
    // mode looks at digests.
    for (const bool deep : {false, true}) {
        SCOPED_TRACE(deep ? "--deep" : "digests only");
        std::vector<std::string> args = {"verify", root.string()};
        if (deep) args.push_back("--deep");
        Result r = Fenwix(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("empty package " + emptied + " (0 bytes)"), std::string::npos) << r.err;
    }
}

TEST_F(PackToolTest, BrokenManifestsGiveClearErrors) {
    fs::path root = scratch_.path() / "root";
    // The folder exists, so the failures below come from the manifest and not from a missing
    // Packages/.
    fs::create_directories(root / "Packages");
    struct Case {
        std::string manifest;
        const char* message;
    };
    const Case cases[] = {
        {"this is not json", "not valid JSON"},
        {R"({"AppVersion":"1.0"})", "lists no packages"},
    };
    for (const auto& c : cases) {
        WriteFile(root / "Packages.manifest", c.manifest);
        // With no hash file the content of the manifest itself is judged. fs::remove merely
        // returns false when there is nothing to delete.
        fs::remove(root / "Packages.manifest.hash");
        Result r = Fenwix({"verify", root.string()});
        EXPECT_EQ(r.status, 1) << c.manifest;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    // This manifest is valid JSON and has a package list, though an empty one, so the wrong hash
    // is what gets reported.
    WriteFile(root / "Packages.manifest", R"({"AppVersion":"1.0","PackageHash":{}})");
    WriteFile(root / "Packages.manifest.hash", "0123");
    Result r = Fenwix({"verify", root.string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Packages.manifest.hash does not match"), std::string::npos) << r.err;
}

} // namespace
