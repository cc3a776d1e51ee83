// The content system against the libraries under it:
//   - opening a catalog of 100,000 entries (ParseCatalog: JSON, checks, key maps, SHA-256) vs
//     parsing the same file with nlohmann::json alone;
//   - load-by-key of a small cached asset (the whole operation: locate, cheap bundle check,
//     open, read, complete) vs a bare libzip open-read-close of the same entry.
// Report the ratios of the pairs' times (one run, same machine).
#include "fenwix/engine/content/Content.h"
#include "fenwix/engine/content/ContentBuilder.h"
#include "fenwix/engine/content/ContentSigning.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Reads the whole file unchanged. A file that cannot be opened gives an empty string.
std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The stream is a temporary, so the file is flushed and closed before the function returns and can
// be read at once.
void Write(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

// Built on the first call and then shared, so both parse benchmarks read the same text. They fetch
// it before their loops, which keeps the building out of the time.
const std::string& BigCatalog() {
    static const std::string json = [] {
        nlohmann::json bundles = nlohmann::json::array(), assets = nlohmann::json::array();
        for (int b = 0; b < 100; ++b) {
            // The digest is that of the bundle's number, not of any bundle's bytes: it gives each
            // bundle a well-formed value of its own.
            bundles.push_back({{"key", "group" + std::to_string(b) + ".bundle"},
                               {"internalId", "https://cdn.example/group" + std::to_string(b) + ".bundle"},
                               {"size", 1000000 + b},
                               {"sha256", Engine::ContentSigning::Sha256Hex(std::to_string(b))}});
        }
        // 100 bundles and 99,900 assets make the 100,000 entries. Asset 250 is a sprite (250 % 3 =
        // 1) in group50.bundle with label0; each bundle gets 999 assets and each label 1,998.
        for (int i = 0; i < 100000 - 100; ++i) {
            assets.push_back({{"key", "asset/" + std::to_string(i)},
                              {"type", i % 3 ? "sprite" : "bytes"},
                              {"bundle", "group" + std::to_string(i % 100) + ".bundle"},
                              {"entry", "files/" + std::to_string(i) + ".png"},
                              {"labels", {"label" + std::to_string(i % 50)}}});
        }
        return nlohmann::json{{"format", "fenwix-content-catalog"}, {"version", 1}, {"id", "big"},
                              {"bundles", bundles}, {"assets", assets}}
            .dump();
    }();
    return json;
}

void BM_OpenCatalog100k(benchmark::State& state) {
    const auto& json = BigCatalog();
    for (auto _ : state) {
        // The locator is destroyed at the end of each pass, so freeing it is part of the time, as
        // freeing doc is in BM_NlohmannParse100k.
        auto locator = Engine::ParseCatalog(json, "/tmp");
        benchmark::DoNotOptimize(locator);
    }
}
BENCHMARK(BM_OpenCatalog100k)->Unit(benchmark::kMillisecond);

void BM_NlohmannParse100k(benchmark::State& state) {
    const auto& json = BigCatalog();
    for (auto _ : state) {
        auto doc = nlohmann::json::parse(json);
        benchmark::DoNotOptimize(doc);
    }
}
BENCHMARK(BM_NlohmannParse100k)->Unit(benchmark::kMillisecond);

// A content set with one small text asset in a remote bundle that is already in the cache.
struct CachedSet {
    // Named by process id, not by run, so the constructor first clears the folder.
    fs::path root = fs::temp_directory_path() / ("fenwix-content-bench-" + std::to_string(::getpid()));
    std::string bundleFile;
    std::string entry = "small.txt";
    CachedSet() {
        fs::remove_all(root);
        Write(root / "src/small.txt", "a small cached asset");
        Write(root / "src/content.json",
              R"({"id": "bench", "groups": [{"name": "g", "remote": true, "assets": [{"key": "small", "file": "small.txt"}]}]})");
        // Builds the bundle and its catalog from the files just written. The catalog then supplies
        // the digest and file name used below.
        Engine::BuildContent({(root / "src").string(), (root / "out").string(), "http://127.0.0.1:9", ""});
        auto catalog = nlohmann::json::parse(Read(root / "out/catalog.json"));
        std::string sha = catalog["bundles"][0]["sha256"];
        // internalId is an address; taking it as a path and asking for filename() leaves the part
        // after its last slash, which is the bundle's name in the output folder.
        std::string name = fs::path(catalog["bundles"][0]["internalId"].get<std::string>()).filename().string();
        fs::create_directories(root / "cache");
        // In the cache the bundle is named by its digest from the catalog, not by its published
        // name. This copy stands in for a download.
        fs::copy_file(root / "out" / name, root / "cache" / (sha + ".bundle"));
        bundleFile = (root / "cache" / (sha + ".bundle")).string();
        Engine::ContentSettings settings;
        settings.localCatalog = (root / "out/catalog.json").string();
        settings.cacheFolder = (root / "cache").string();
        Engine::Content::Configure(settings);
        auto init = Engine::Content::InitializeAsync();
        // The operation is expected to finish within this one Update(), since its result is read
        // straight after. It is released once checked.
        Engine::Content::Update();
        if (!init->Succeeded()) throw std::runtime_error(init->Error());
        Engine::Content::Release(init);
    }
    ~CachedSet() {
        // Content is reset before its files are deleted, and the next CachedSet can then configure
        // it afresh.
        Engine::Content::ResetForTests();
        fs::remove_all(root);
    }
};

void BM_LoadByKeyCached(benchmark::State& state) {
    CachedSet set;
    for (auto _ : state) {
        auto load = Engine::Content::LoadAssetAsync("small");
        // As in the setup, one Update() has to complete the load; a load still pending here would
        // fail the run.
        Engine::Content::Update();
        if (!load->Succeeded()) {
            state.SkipWithError(load->Error().c_str());
            break;
        }
        benchmark::DoNotOptimize(load->Result()->bytes.data());
        // The bytes are used before the release. Releasing inside the loop pairs each load with
        // one release and counts its cost.
        Engine::Content::Release(load);
    }
}
BENCHMARK(BM_LoadByKeyCached)->Unit(benchmark::kMicrosecond);

void BM_LibzipReadEntry(benchmark::State& state) {
    // Only bundleFile and entry are used; building the set here makes both benchmarks read the
    // same kind of bundle.
    CachedSet set;
    for (auto _ : state) {
        int code = 0;
        zip_t* zip = zip_open(set.bundleFile.c_str(), ZIP_RDONLY, &code);
        zip_stat_t st;
        // One lookup by name gives both the index and the size, so the entry is opened by index
        // without a second search. The buffer then has exactly the entry's 20 bytes.
        zip_stat(zip, set.entry.c_str(), 0, &st);
        zip_file_t* f = zip_fopen_index(zip, st.index, 0);
        std::string out(st.size, '\0');
        zip_fread(f, out.data(), out.size());
        zip_fclose(f);
        // zip_discard closes the archive without writing anything back, which suits a read-only
        // open.
        zip_discard(zip);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_LibzipReadEntry)->Unit(benchmark::kMicrosecond);

} // namespace

// The standard main prints times only, so the ratios are worked out from its output; the two sides
// of each pair share a unit.
BENCHMARK_MAIN();
