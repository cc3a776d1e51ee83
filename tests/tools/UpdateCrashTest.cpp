// Kills `fenwix update` with SIGKILL at random moments of extraction and update, again and
// again, each run going on from what the last one left. After every kill each live package name
// must hold a complete file of one set or the other and a manifest there must parse; after a
// last full run the persistent set must be the served one, byte for byte. Where the kills happen
// to fall (how many, in which phase) is only reported: the machine's timing decides it.
#include "UpdateToolSupport.h"
#include "support/Files.h"
#include "support/HttpTestServer.h"

#include "fenwix/package/Hash.h"
#include "fenwix/package/PackageConfig.h"
#include "fenwix/package/PackageManifest.h"
#include "fenwix/package/PackageWriter.h"

#include <fenwix/BuildSettings.h>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <random>
#include <set>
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

TEST(UpdateCrashTest, KilledAtAnyMomentTheSetStaysServableAndEndsAsServed) {
    const ScratchDir scratch;
    const fs::path& dir = scratch.path();
    PackageConfig::HashSalt = PackageConfig::MakeHashSalt(Fenwix::BuildSettings::kHashSaltPrefix, "1.0.3");

    // Two sets of 16 packages or so: most files change, some stay, one is dropped, one is new.
    std::mt19937 rng(20261223);
    for (int i = 0; i < 40; ++i) {
        const std::string name = "Data/file" + std::to_string(i) + ".bin";
        const std::string first = Noise(rng, 96 * 1024);
        if (i != 39) WriteFile(dir / "v1" / name, first);
        if (i != 0) WriteFile(dir / "v2" / name, i % 5 == 0 ? first : Noise(rng, 96 * 1024));
    }
    auto builtIn = PackageWriter::PackFolder((dir / "v1").string(), (dir / "streaming").string(), "1.0.3", "1.0.3.1");
    auto served = PackageWriter::PackFolder((dir / "v2").string(), (dir / "server/Update/Tav/1.0.3").string(), "1.0.3",
                                            "1.0.3.2");
    // Every complete file a live name may hold: its bytes in either set.
    std::map<std::string, std::set<std::string>> allowed;
    for (const auto& [name, digest] : *builtIn.manifest.PackageHash) allowed[name].insert(digest);
    for (const auto& [name, digest] : *served.manifest.PackageHash) allowed[name].insert(digest);

    HttpTestServer server(dir / "server");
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

    int kills = 0, duringExtraction = 0, duringUpdate = 0;
    // Runs that got to their end before the kill do not count; the cap only stops a broken
    // build from looping.
    for (int round = 0; kills < 60 && round < 400; ++round) {
        // Every third run starts from an empty persistent folder, the rest from the wreck the
        // previous kill left; every other one from an extracted but not updated set.
        if (round % 3 == 0) {
            fs::remove_all(dir / "persistent");
        } else if (round % 3 == 1) {
            fs::remove_all(dir / "persistent");
            fs::create_directories(dir / "persistent/Packages");
            fs::copy(dir / "streaming/Packages", dir / "persistent/Packages", fs::copy_options::recursive);
            fs::copy_file(dir / "streaming/Packages.manifest", dir / "persistent/Packages.manifest");
        }
        std::uniform_int_distribution<long long> when(0, fullUs * 3 / 4);
        // Half the runs copy through web requests, as an Android build does.
        std::vector<std::string> runArgs = args;
        if (round % 2 == 1) {
            runArgs.insert(runArgs.end(), {"--copy-method", "web"});
        }
        ToolProcess tool(runArgs, dir / "run");
        std::this_thread::sleep_for(std::chrono::microseconds(when(rng)));
        if (tool.Kill()) {
            continue;  // it had finished already
        }
        ++kills;
        std::error_code ec;
        (fs::exists(dir / "persistent/Packages.lock", ec) ? duringExtraction : duringUpdate)++;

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
    std::printf("%d kills: %d during extraction, %d after it\n", kills, duringExtraction, duringUpdate);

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
