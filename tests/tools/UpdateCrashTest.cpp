// Kills `fenwix update` with SIGKILL, at random moments of extraction and update and at every
// named point of the swap (the tool's hidden --fault-point), each run going on from what the
// last one left. After every kill the manifest and every package it lists must belong to one
// set (a swap journal's renames and manifest counted as done: the next start finishes them),
// and after the next start they must be one set exactly; after a last full run the persistent
// set must be the served one, byte for byte. The server sends validators, so a download a kill
// cut short is continued by a later run (a Range request on its part). Where the random kills
// happen to fall, and how many parts were continued, is only reported: the machine's timing
// decides it.
#include "UpdateToolSupport.h"
#include "support/Files.h"
#include "support/HttpTestServer.h"

#include "fenwix/package/Hash.h"
#include "fenwix/package/PackageConfig.h"
#include "fenwix/package/PackageLoader.h"
#include "fenwix/package/PackageManifest.h"
#include "fenwix/package/PackageWriter.h"

#include <fenwix/BuildSettings.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace Fenwix::Package;
using FenwixTest::HttpTestServer;
using UpdateToolTest::ToolProcess;

using TestSupport::ReadFile;
using TestSupport::ScratchDir;
using TestSupport::WriteFile;

// Incompressible data, so the packages have real size on the wire and on disk.
std::string Noise(std::mt19937& rng, size_t size) {
    std::string out(size, '\0');
    for (auto& c : out) c = static_cast<char>(rng());
    return out;
}

// What a swap journal left in the persistent folder says: the downloads renamed over live
// names and the manifest installed. Read here from its documented text (docs/PACKAGES.md).
struct Journal {
    bool present = false;
    bool whole = false;
    std::set<std::string> renamed;
    std::optional<std::string> manifest;
};

Journal ReadJournal(const fs::path& persistent) {
    Journal journal;
    std::error_code ec;
    if (!fs::exists(persistent / "Packages.swap", ec)) return journal;
    journal.present = true;
    std::istringstream in(ReadFile(persistent / "Packages.swap"));
    std::string line;
    if (!std::getline(in, line) || line != "fenwix-swap 1") return journal;
    while (std::getline(in, line)) {
        if (line == "end") {
            journal.whole = in.peek() == std::char_traits<char>::eof();
            return journal;
        }
        if (line.rfind("rename ", 0) == 0) {
            journal.renamed.insert(line.substr(7));
        } else if (line == "manifest") {
            std::getline(in, line);
            std::string text(std::stoul(line), '\0');
            in.read(text.data(), static_cast<std::streamsize>(text.size()));
            in.get();
            journal.manifest = text;
        } else if (line.rfind("remove ", 0) != 0) {
            return journal;
        }
    }
    return journal;
}

// What a kill left, as the next start finds it.
struct SetState {
    std::string problem;  // empty: one set (or an extraction the lock marks as unfinished)
    bool locked = false;  // an extraction was cut short: the next start redoes it
    bool journal = false;
    std::string version;  // the set's version, when there is one
};

SetState Inspect(const fs::path& persistent) {
    SetState state;
    std::error_code ec;
    state.locked = fs::exists(persistent / "Packages.lock", ec);
    const Journal journal = ReadJournal(persistent);
    state.journal = journal.present;
    if (journal.present && !journal.whole) {
        state.problem = "a swap journal that does not read";
        return state;
    }
    if (state.locked) return state;
    std::string text;
    if (journal.manifest) {
        text = *journal.manifest;
    } else if (fs::exists(persistent / "Packages.manifest", ec)) {
        text = ReadFile(persistent / "Packages.manifest");
    } else {
        // Nothing installed yet: the kill came before the extraction's lock.
        if (fs::exists(persistent / "Packages", ec) && !fs::is_empty(persistent / "Packages", ec)) {
            state.problem = "packages without a manifest or a lock";
        }
        return state;
    }
    PackageManifest manifest;
    try {
        manifest = PackageManifest::Parse(text);
    } catch (const std::exception& e) {
        state.problem = std::string("a manifest that does not parse: ") + e.what();
        return state;
    }
    state.version = manifest.Version;
    for (const auto& [name, digest] : *manifest.PackageHash) {
        fs::path file = persistent / "Packages" / name;
        if (journal.renamed.count(name) && fs::exists(file.string() + ".tmp", ec)) {
            file += ".tmp";
        }
        if (!fs::is_regular_file(file, ec)) {
            state.problem += "set " + manifest.Version + " lists " + name + ", which is missing; ";
        } else if (const std::string found = Fenwix::Hash::FileMD5(file.string()); found != digest) {
            state.problem += "set " + manifest.Version + " names " + digest + " for " + name + ", the file holds " +
                             found + "; ";
        }
    }
    return state;
}

// The persistent folder as a first start's extraction of the built-in set leaves it.
void ExtractedBuiltIn(const fs::path& dir) {
    fs::remove_all(dir / "persistent");
    fs::create_directories(dir / "persistent/Packages");
    fs::copy(dir / "streaming/Packages", dir / "persistent/Packages", fs::copy_options::recursive);
    fs::copy_file(dir / "streaming/Packages.manifest", dir / "persistent/Packages.manifest");
}

std::map<std::string, std::string> PackageFiles(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        if (PackageWriter::IsPackageFileName(name)) files[name] = ReadFile(e.path());
    }
    return files;
}

// The names in the trash, where the tool leaves the packages a swap gives up for the next start
// to free.
size_t TrashEntries(const fs::path& persistent) {
    std::error_code ec;
    size_t count = 0;
    for (fs::directory_iterator it(persistent / "Packages.trash", ec), end; !ec && it != end; it.increment(ec)) ++count;
    return count;
}

// The fault points in the order one swap passes them, for a swap of `removals` deletions and
// `renames` renames.
std::vector<std::string> SwapPoints(int removals, int renames) {
    std::vector<std::string> points = {"before-journal", "after-journal"};
    for (int i = 1; i <= removals; ++i) {
        points.push_back("before-remove:" + std::to_string(i));
        points.push_back("after-remove:" + std::to_string(i));
    }
    for (int i = 1; i <= renames; ++i) {
        points.push_back("before-rename:" + std::to_string(i));
        points.push_back("after-rename:" + std::to_string(i));
    }
    for (const char* p : {"before-manifest", "after-manifest", "before-journal-remove", "after-journal-remove"}) {
        points.emplace_back(p);
    }
    return points;
}

TEST(UpdateCrashTest, AKillAtEveryPointOfTheSwapLeavesOneSetThatTheNextStartCompletes) {
    const ScratchDir scratch;
    const fs::path& dir = scratch.path();
    PackageConfig::HashSalt = PackageConfig::MakeHashSalt(Fenwix::BuildSettings::kHashSaltPrefix, "1.0.3");

    // One file in each of six packages: the first kept, two changed, one dropped, two new.
    std::map<std::string, std::string> byPackage;
    for (int i = 0; byPackage.size() < 6 && i < 1000; ++i) {
        const std::string path = "Data/f" + std::to_string(i) + ".bin";
        byPackage.emplace(PackageLoader::ResolvePackage(path), path);
    }
    ASSERT_EQ(byPackage.size(), 6u);
    std::vector<std::string> paths;
    for (const auto& [package, path] : byPackage) paths.push_back(path);
    std::mt19937 rng(9);
    for (int i = 0; i < 4; ++i) WriteFile(dir / "v1" / paths[i], Noise(rng, 64 * 1024));
    WriteFile(dir / "v2" / paths[0], ReadFile(dir / "v1" / paths[0]));
    for (int i : {1, 3, 4, 5}) WriteFile(dir / "v2" / paths[i], Noise(rng, 64 * 1024));
    PackageWriter::PackFolder((dir / "v1").string(), (dir / "streaming").string(), "1.0.3", "1.0.3.1");
    PackageWriter::PackFolder((dir / "v2").string(), (dir / "server/Update/Tav/1.0.3").string(), "1.0.3", "1.0.3.2");
    const std::vector<std::string> points = SwapPoints(1, 4);

    HttpTestServer server(dir / "server");
    server.Start();
    const std::string unused = "http://127.0.0.1:" + std::to_string(HttpTestServer::UnusedPort());
    auto args = [&](const std::string& base, const std::string& fault) {
        std::vector<std::string> a = {"update", "--streaming", (dir / "streaming").string(), "--persistent",
                                      (dir / "persistent").string(), "--app-version", "1.0.3", "--update-server",
                                      base, "--timeout", "2", "--quiet"};
        if (!fault.empty()) a.insert(a.end(), {"--fault-point", fault});
        return a;
    };
    // The next start, offline: whatever the swap left is finished (or was never begun).
    auto offlineStart = [&](const std::string& expectedVersion) {
        ToolProcess offline(args(unused, ""), dir / "offline");
        EXPECT_EQ(offline.Wait(), 1) << offline.Err();
        EXPECT_THAT(offline.Err(), ::testing::Not(::testing::HasSubstr("extraction failed")));
        const SetState state = Inspect(dir / "persistent");
        EXPECT_EQ(state.problem, "");
        EXPECT_FALSE(state.journal);
        EXPECT_FALSE(state.locked);
        EXPECT_EQ(state.version, expectedVersion);
        EXPECT_EQ(TrashEntries(dir / "persistent"), 0u);
    };

    for (size_t i = 0; i < points.size(); ++i) {
        const std::string& point = points[i];
        SCOPED_TRACE(point);
        ExtractedBuiltIn(dir);
        {
            ToolProcess killed(args(server.BaseUrl(), point), dir / "killed");
            ASSERT_EQ(killed.Wait(), -1) << "not killed at " << point << ":\n" << killed.Err();
        }
        const SetState left = Inspect(dir / "persistent");
        EXPECT_EQ(left.problem, "");
        // The files the swap gives up got their trash names before the journal: a kill anywhere
        // leaves them there, and the next start frees them.
        EXPECT_GT(TrashEntries(dir / "persistent"), 0u);
        // The journal is on disk from its write to its removal, and only then.
        EXPECT_EQ(left.journal, i > 0 && i + 1 < points.size());
        const std::string expected = i == 0 ? "1.0.3.1" : "1.0.3.2";
        EXPECT_EQ(left.version, expected);
        offlineStart(expected);

        ToolProcess online(args(server.BaseUrl(), ""), dir / "online");
        ASSERT_EQ(online.Wait(), 0) << online.Err();
        EXPECT_EQ(PackageFiles(dir / "persistent/Packages"), PackageFiles(dir / "server/Update/Tav/1.0.3/Packages"));
        EXPECT_EQ(ReadFile(dir / "persistent/Packages.manifest"),
                  ReadFile(dir / "server/Update/Tav/1.0.3/Packages.manifest"));
    }

    // A kill while the next start finishes the swap: the one after that finishes it.
    for (const std::string point : {"after-remove:1", "before-rename:2", "after-manifest"}) {
        SCOPED_TRACE("finishing, killed at " + point);
        ExtractedBuiltIn(dir);
        {
            ToolProcess killed(args(server.BaseUrl(), "after-journal"), dir / "killed");
            ASSERT_EQ(killed.Wait(), -1) << killed.Err();
        }
        {
            ToolProcess finishing(args(unused, point), dir / "finishing");
            ASSERT_EQ(finishing.Wait(), -1) << finishing.Err();
        }
        const SetState left = Inspect(dir / "persistent");
        EXPECT_EQ(left.problem, "");
        EXPECT_TRUE(left.journal);
        offlineStart("1.0.3.2");
    }
    server.Stop();
}

TEST(UpdateCrashTest, KilledAtAnyMomentTheSetStaysServableAndEndsAsServed) {
    const ScratchDir scratch;
    const fs::path& dir = scratch.path();
    PackageConfig::HashSalt = PackageConfig::MakeHashSalt(Fenwix::BuildSettings::kHashSaltPrefix, "1.0.3");

    // Two sets of 16 packages or so: most files change, some stay, one is dropped, one is new.
    // Files large enough that a package's part is recorded (every 256 KB) before it is whole.
    std::mt19937 rng(20261223);
    for (int i = 0; i < 40; ++i) {
        const std::string name = "Data/file" + std::to_string(i) + ".bin";
        const std::string first = Noise(rng, 192 * 1024);
        if (i != 39) WriteFile(dir / "v1" / name, first);
        if (i != 0) WriteFile(dir / "v2" / name, i % 5 == 0 ? first : Noise(rng, 192 * 1024));
    }
    auto builtIn = PackageWriter::PackFolder((dir / "v1").string(), (dir / "streaming").string(), "1.0.3", "1.0.3.1");
    auto served = PackageWriter::PackFolder((dir / "v2").string(), (dir / "server/Update/Tav/1.0.3").string(), "1.0.3",
                                            "1.0.3.2");
    // Every complete file a live name may hold: its bytes in either set.
    std::map<std::string, std::set<std::string>> allowed;
    for (const auto& [name, digest] : *builtIn.manifest.PackageHash) allowed[name].insert(digest);
    for (const auto& [name, digest] : *served.manifest.PackageHash) allowed[name].insert(digest);
    // The packages that leave the set when it is updated, and the ones renamed in.
    int removals = 0, renames = 0;
    for (const auto& [name, digest] : *builtIn.manifest.PackageHash) removals += !served.manifest.PackageHash->Find(name);
    for (const auto& [name, digest] : *served.manifest.PackageHash) {
        const std::string* before = builtIn.manifest.PackageHash->Find(name);
        renames += before == nullptr || *before != digest;
    }
    const std::vector<std::string> swapPoints = SwapPoints(removals, renames);

    HttpTestServer server(dir / "server");
    // Validators, as a real server sends them: a cut download is continued, not started over.
    for (const auto& [name, digest] : *served.manifest.PackageHash) {
        server.SetValidators("/Update/Tav/1.0.3/Packages/" + name, "\"" + digest + "\"");
    }
    server.Start();
    const std::vector<std::string> args = {"update", "--streaming", (dir / "streaming").string(), "--persistent",
                                           (dir / "persistent").string(), "--app-version", "1.0.3",
                                           "--update-server", server.BaseUrl(), "--quiet",
                                           // A game's frame rate, so extraction (one package a
                                           // frame) lasts long enough to be killed in often.
                                           "--fps", "60"};

    // How long a whole run from nothing takes here, to spread the kills over it.
    auto start = std::chrono::steady_clock::now();
    {
        ToolProcess tool(args, dir / "timing");
        ASSERT_EQ(tool.Wait(), 0) << tool.Err();
    }
    const auto full = std::chrono::steady_clock::now() - start;
    const auto fullUs = std::chrono::duration_cast<std::chrono::microseconds>(full).count();
    // And an update alone (the built-in set extracted already), for the runs that start there.
    ExtractedBuiltIn(dir);
    start = std::chrono::steady_clock::now();
    {
        ToolProcess tool(args, dir / "timing");
        ASSERT_EQ(tool.Wait(), 0) << tool.Err();
    }
    const auto updateUs =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();

    int kills = 0, duringExtraction = 0, duringDownload = 0, duringSwap = 0, otherwise = 0;
    int leftParts = 0; // parts a kill left with a record, for a later run to continue
    // Runs that got to their end before the kill do not count; the cap only stops a broken
    // build from looping.
    for (int round = 0; kills < 60 && round < 400; ++round) {
        // Every third run starts from an empty persistent folder, the rest from the wreck the
        // previous kill left; every other one from an extracted but not updated set.
        if (round % 3 == 0) {
            fs::remove_all(dir / "persistent");
        } else if (round % 3 == 1) {
            ExtractedBuiltIn(dir);
        }
        std::uniform_int_distribution<long long> when(0, (round % 3 == 1 ? updateUs : fullUs) * 3 / 4);
        // Half the runs copy through web requests, as an Android build does.
        std::vector<std::string> runArgs = args;
        if (round % 2 == 1) {
            runArgs.insert(runArgs.end(), {"--copy-method", "web"});
        }
        // Every fourth run is killed at a point of the swap picked at random: a timed kill
        // rarely lands in its few milliseconds.
        const bool atSwapPoint = round % 4 == 3;
        if (atSwapPoint) {
            std::uniform_int_distribution<size_t> pick(0, swapPoints.size() - 1);
            runArgs.insert(runArgs.end(), {"--fault-point", swapPoints[pick(rng)]});
        }
        ToolProcess tool(runArgs, dir / "run");
        if (atSwapPoint) {
            if (tool.Wait() != -1) continue;  // the set was current: no swap to kill in
        } else {
            std::this_thread::sleep_for(std::chrono::microseconds(when(rng)));
            if (tool.Kill()) {
                continue;  // it had finished already
            }
        }
        ++kills;
        std::error_code ec;
        const SetState left = Inspect(dir / "persistent");
        bool downloading = false;
        if (fs::exists(dir / "persistent/Packages", ec)) {
            for (const auto& entry : fs::directory_iterator(dir / "persistent/Packages")) {
                downloading = downloading || entry.path().extension() == ".part" || entry.path().extension() == ".tmp";
            }
        }
        (left.locked ? duringExtraction : left.journal ? duringSwap : downloading ? duringDownload : otherwise)++;
        if (fs::exists(dir / "persistent/Packages", ec)) {
            for (const auto& entry : fs::directory_iterator(dir / "persistent/Packages")) {
                leftParts += entry.path().extension() == ".resume";
            }
        }
        // The manifest and its packages are one set, or the journal says how to finish it.
        EXPECT_EQ(left.problem, "") << "after kill " << kills;
        if (left.journal) {
            // The next start finishes the swap before anything reads the packages.
            ToolProcess next({"update", "--streaming", (dir / "streaming").string(), "--persistent",
                              (dir / "persistent").string(), "--app-version", "1.0.3", "--update-server",
                              server.BaseUrl(), "--quiet", "--extract-only"},
                             dir / "next");
            EXPECT_EQ(next.Wait(), 0) << next.Err();
            const SetState finished = Inspect(dir / "persistent");
            EXPECT_EQ(finished.problem, "") << "after kill " << kills;
            EXPECT_FALSE(finished.journal);
            EXPECT_EQ(finished.version, "1.0.3.2");
        }

        // Only complete files under the live names.
        if (fs::exists(dir / "persistent/Packages", ec)) {
            for (const auto& entry : fs::directory_iterator(dir / "persistent/Packages")) {
                const std::string name = entry.path().filename().string();
                if (!PackageWriter::IsPackageFileName(name)) continue;  // temporaries
                ASSERT_TRUE(allowed.count(name)) << name;
                EXPECT_TRUE(allowed[name].count(Fenwix::Hash::FileMD5(entry.path().string())))
                    << "half-written package " << name << " after kill " << kills;
            }
        }
        if (fs::exists(dir / "persistent/Packages.manifest", ec)) {
            const std::string text = ReadFile(dir / "persistent/Packages.manifest");
            EXPECT_NO_THROW(PackageManifest::Parse(text)) << "half-written manifest after kill " << kills << ":\n"
                                                          << text;
        }
    }
    int continued = 0; // requests for the rest of a part
    for (const auto& request : server.Requests()) continued += !request.Header("Range").empty();
    std::printf("%d kills: %d during extraction, %d during downloads, %d during the swap, %d otherwise; "
                "%d parts left with a record, %d downloads continued\n",
                kills, duringExtraction, duringDownload, duringSwap, otherwise, leftParts, continued);
    EXPECT_GE(kills, 60);
    EXPECT_GT(duringSwap, 0);

    // A run to the end repairs whatever the last kill left.
    ToolProcess last(args, dir / "last");
    ASSERT_EQ(last.Wait(), 0) << last.Err();
    std::map<std::string, std::string> kept, expected;
    for (const auto& e : fs::directory_iterator(dir / "persistent/Packages")) {
        const std::string name = e.path().filename().string();
        if (PackageWriter::IsPackageFileName(name)) kept[name] = ReadFile(e.path());
    }
    for (const auto& e : fs::directory_iterator(dir / "server/Update/Tav/1.0.3/Packages")) {
        expected[e.path().filename().string()] = ReadFile(e.path());
    }
    EXPECT_EQ(kept, expected);
    EXPECT_EQ(ReadFile(dir / "persistent/Packages.manifest"), ReadFile(dir / "server/Update/Tav/1.0.3/Packages.manifest"));
    EXPECT_FALSE(fs::exists(dir / "persistent/Packages.lock"));
    server.Stop();
}

} // namespace
