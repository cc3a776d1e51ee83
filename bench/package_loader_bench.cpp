// The package reader on a generated set of 20,000 files and about 200 MB (half text-like and
// compressible, half noise): lookup in an open package, a cold full read against libzip
// reading the same archives unenciphered from memory, peak memory with every package open,
// and packing time. Prints the ratios at the end.
#include "fenwix/base/File.h"
#include "fenwix/package/PackageConfig.h"
#include "fenwix/package/PackageLoader.h"
#include "fenwix/package/PackageWriter.h"

#include <benchmark/benchmark.h>
#include <zip.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace Fenwix::Package;

namespace {

constexpr int kFiles = 20000;

struct DataSet {
    fs::path dir;
    std::vector<std::string> paths;
    std::vector<std::string> entryNames;     // split hash without its first two characters
    std::vector<std::vector<std::uint8_t>> plainZips; // deciphered packages, for libzip
    std::uint64_t totalBytes = 0;
    std::uint64_t deflatedBytes = 0;          // bytes of the compressible half
    std::uint64_t packageBytes = 0;
    double packSeconds = 0;
};

DataSet& Set() {
    static DataSet set;
    return set;
}

// Scatters neighbouring indices over the 32-bit range with shifts, XORs and wrapping
// multiplications. The same input gives the same result, and Mix(0) is 0, so file 0 gets the
// smallest size, 2000 bytes.
std::uint32_t Mix(std::uint32_t x) {
    x ^= x >> 16; x *= 0x7feb352d; x ^= x >> 15; x *= 0x846ca68b; x ^= x >> 16;
    return x;
}

void Generate() {
    DataSet& set = Set();
    // The process id keeps simultaneous runs apart; remove_all clears what an earlier process with
    // the same id may have left.
    set.dir = fs::temp_directory_path() / ("fenwix-bench-packages-" + std::to_string(::getpid()));
    fs::remove_all(set.dir);
    static const char* words[] = {"level", "enemy", "spawn", "wave", "gold", "item", "quest", "dialog",
                                  "sprite", "layer", "{", "}", "\"id\":", "\"name\":", "42", "1.5", "\n"};
    std::uint32_t rng = 1;
    for (int i = 0; i < kFiles; ++i) {
        // Even numbers are text-like .json files, odd ones are .bin noise. Since i and i % 100
        // have the same parity, each directory holds 200 files of a single kind.
        std::string path = "Data/dir" + std::to_string(i % 100) + "/file" + std::to_string(i) + (i % 2 ? ".bin" : ".json");
        size_t size = 2000 + Mix(i) % 16000;
        std::string content;
        // The text loop runs over by at most 7 bytes (the longest word has 7 characters, plus a
        // space), so the spare 16 avoid a reallocation before resize cuts the content to its exact
        // size.
        content.reserve(size + 16);
        if (i % 2 == 0) {
            while (content.size() < size) {
                rng = rng * 1664525 + 1013904223;
                // 17 must match the number of words. The index comes from the high half of rng,
                // since the low bits of such a generator have short periods. rng carries on from
                // file to file, so their contents differ.
                content += words[(rng >> 16) % 17];
                content += ' ';
            }
            content.resize(size);
            set.deflatedBytes += size;
        } else {
            for (size_t k = 0; k < size; ++k) {
                rng = rng * 1664525 + 1013904223;
                content += static_cast<char>(rng >> 24);
            }
        }
        fs::path file = set.dir / "src" / path;
        fs::create_directories(file.parent_path());
        // The temporary stream is closed at the end of this statement, so the file is written out
        // before PackFolder reads it.
        std::ofstream(file, std::ios::binary).write(content.data(), static_cast<std::streamsize>(content.size()));
        set.paths.push_back(path);
        set.totalBytes += size;
    }
    // Must come before packing and before the HashPath calls below, so that both use one salt.
    // PeakMemoryChild has to set the same value again in its own process.
    PackageConfig::HashSalt = PackageConfig::MakeHashSalt("fenwix.pk", "1.0.0");
    auto start = std::chrono::steady_clock::now();
    auto result = PackageWriter::PackFolder((set.dir / "src").string(), (set.dir / "root").string(), "1.0.0", "1.0.0.1");
    set.packSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    set.packageBytes = result.packageBytes;
    for (const auto& path : set.paths) {
        set.entryNames.push_back(PackageConfig::HashPath(path, true).substr(2));
    }
    for (const auto& [name, digest] : *result.manifest.PackageHash) {
        std::ifstream in(set.dir / "root" / "Packages" / name, std::ios::binary);
        std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Running Encipher over a stored package undoes the enciphering and leaves the zip archive
        // that libzip opens. It needs the package's own name as well as its bytes.
        PackageWriter::Encipher(name, bytes);
        set.plainZips.push_back(std::move(bytes));
    }
    PackageLoader::SetPackageRoot((set.dir / "root" / "Packages").string());
}

void BM_LookupInOpenPackage(benchmark::State& state) {
    const auto& paths = Set().paths;
    // An untimed pass over all paths, so that the loop below measures lookups and not the opening
    // of packages.
    for (const auto& p : paths) PackageLoader::HasFile(p); // every package open
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(PackageLoader::HasFile(paths[i]));
        // 7919 shares no factor with 20,000, so the walk visits every path before repeating, in
        // wide jumps: 0, 7919, 15838, 3757.
        i = (i + 7919) % paths.size();
    }
}
BENCHMARK(BM_LookupInOpenPackage);

// The two halves of a lookup, on the same access pattern.
void BM_LookupPathHashOnly(benchmark::State& state) {
    const auto& paths = Set().paths;
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(PackageConfig::HashPath(paths[i], true));
        // Same stride as BM_LookupInOpenPackage, so subtracting this time from that one leaves
        // roughly the entry search.
        i = (i + 7919) % paths.size();
    }
}
BENCHMARK(BM_LookupPathHashOnly);

void BM_ColdFullRead(benchmark::State& state) {
    const auto& paths = Set().paths;
    for (auto _ : state) {
        // Reset sits inside the timed loop, so each pass pays for opening the packages again. The
        // files may still be in the system's page cache; cold refers to the loader.
        PackageLoader::Reset();
        for (const auto& p : paths) {
            auto bytes = PackageLoader::ReadAllBytes(p);
            benchmark::DoNotOptimize(bytes->data());
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Set().totalBytes));
}
BENCHMARK(BM_ColdFullRead)->Unit(benchmark::kMillisecond)->MinTime(3);

// Reading the package files (from the page cache) into vectors, whose large blocks start 16
// bytes past a page and are zero-filled first, and into page-aligned memory, as the loader
// does. All are kept until every file is read, as open packages are.
void ReadPackageFiles(benchmark::State& state, bool aligned) {
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(Set().dir / "root" / "Packages")) files.push_back(e.path().string());
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        std::vector<std::vector<std::uint8_t>> vectors;
        std::vector<Base::PageBuffer> pages;
        for (const auto& f : files) {
            if (aligned) {
                pages.push_back(std::move(*Base::ReadWholeFilePageAligned(f)));
                bytes += pages.back().size();
            } else {
                vectors.push_back(std::move(*Base::ReadWholeFile(f)));
                bytes += vectors.back().size();
            }
        }
        benchmark::DoNotOptimize(pages.data());
        benchmark::DoNotOptimize(vectors.data());
    }
    // bytes already sums over all iterations, so it is not multiplied by their count as in the
    // other benchmarks.
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
void BM_ReadPackageFilesIntoVector(benchmark::State& state) { ReadPackageFiles(state, false); }
void BM_ReadPackageFilesPageAligned(benchmark::State& state) { ReadPackageFiles(state, true); }
BENCHMARK(BM_ReadPackageFilesIntoVector)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadPackageFilesPageAligned)->Unit(benchmark::kMillisecond);

// libzip alone: open each archive from memory and read every entry.
void ReadAllWithLibzip(bool deflatedOnly) {
    for (const auto& zipBytes : Set().plainZips) {
        zip_error_t error;
        zip_error_init(&error);
        // The 0 leaves ownership of the buffer with plainZips, which must outlive the archive.
        // Once opened, the archive owns source, and zip_close releases it.
        zip_source_t* source = zip_source_buffer_create(zipBytes.data(), zipBytes.size(), 0, &error);
        zip_t* za = zip_open_from_source(source, ZIP_RDONLY, &error);
        zip_int64_t n = zip_get_num_entries(za, 0);
        for (zip_int64_t k = 0; k < n; ++k) {
            zip_stat_t st;
            zip_stat_index(za, k, 0, &st);
            if (deflatedOnly && st.comp_method != ZIP_CM_DEFLATE) continue;
            std::vector<std::uint8_t> out(st.size);
            zip_file_t* f = zip_fopen_index(za, k, 0);
            zip_fread(f, out.data(), out.size());
            zip_fclose(f);
            benchmark::DoNotOptimize(out.data());
        }
        zip_close(za);
        zip_error_fini(&error);
    }
}

void BM_LibzipFullReadFromMemory(benchmark::State& state) {
    for (auto _ : state) ReadAllWithLibzip(false);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Set().totalBytes));
}
BENCHMARK(BM_LibzipFullReadFromMemory)->Unit(benchmark::kMillisecond)->MinTime(3);

void BM_LibzipDeflatedEntriesOnly(benchmark::State& state) {
    // No byte count is set, because main uses only this benchmark's time.
    for (auto _ : state) ReadAllWithLibzip(true);
}
BENCHMARK(BM_LibzipDeflatedEntriesOnly)->Unit(benchmark::kMillisecond)->MinTime(3);

long StatusKb(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        // field includes the colon and must start the line. For a line such as VmHWM: 2048 kB,
        // atol skips the blanks, reads 2048 and stops at the unit. A field that is not found gives
        // -1.
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
    }
    return -1;
}

// Run in a fresh process, so the generation's memory does not count: opens every package and
// reports how far the peak resident size rose.
int PeakMemoryChild(const std::string& packageDir, const std::string& listFile) {
    PackageConfig::HashSalt = PackageConfig::MakeHashSalt("fenwix.pk", "1.0.0");
    PackageLoader::SetPackageRoot(packageDir);
    std::ifstream list(listFile);
    std::vector<std::string> paths;
    for (std::string line; std::getline(list, line);) paths.push_back(line);
    // VmHWM is the highest resident size so far, so it does not fall when memory is freed. It is
    // read after the path list is loaded, which keeps the list out of the rise.
    long before = StatusKb("VmHWM:");
    for (const auto& p : paths) PackageLoader::HasFile(p);
    long after = StatusKb("VmHWM:");
    // main reads these two numbers with fscanf in this order, so nothing else may go to standard
    // output before them.
    std::printf("%ld %zu\n", after - before, PackageLoader::OpenPackageCount());
    return 0;
}

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            // Aggregates and failed runs are left out, so main's count checks can skip their
            // figures. With repetitions the last one stays.
            if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
            auto bytes = run.counters.find("bytes_per_second");
            std::string name = run.benchmark_name();
            // MinTime adds a suffix to the name, so BM_ColdFullRead/min_time:3.000 is cut to
            // BM_ColdFullRead, the key main uses. Without a slash, find gives npos and the whole
            // name is kept.
            name = name.substr(0, name.find('/'));
            // The time is in the benchmark's own unit: nanoseconds for the lookups, milliseconds
            // for the reads.
            results[name] = {run.GetAdjustedRealTime(),
                                             bytes == run.counters.end() ? 0.0 : double(bytes->second)};
        }
        ConsoleReporter::ReportRuns(runs);
    }
    struct Result {
        double time;
        double bytesPerSecond;
    };
    std::map<std::string, Result> results;
};

} // namespace

int main(int argc, char** argv) {
    // Checked first, so the child neither generates files nor hands its arguments to the benchmark
    // library.
    if (argc == 4 && std::string(argv[1]) == "--peak-memory-child") {
        return PeakMemoryChild(argv[2], argv[3]);
    }
    benchmark::Initialize(&argc, argv);
    std::fprintf(stderr, "generating %d files...\n", kFiles);
    // Must precede the run: the benchmarks index into Set().paths, which is empty until then.
    Generate();
    DataSet& set = Set();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    // Peak memory in a child process.
    fs::path list = set.dir / "paths.txt";
    {
        // The enclosing block closes the stream before the child opens the list.
        std::ofstream out(list);
        for (const auto& p : set.paths) out << p << '\n';
    }
    // Starts this same program again; the quotes keep paths with blanks in one piece.
    std::string command = "'" + fs::canonical("/proc/self/exe").string() + "' --peak-memory-child '" +
                          (set.dir / "root" / "Packages").string() + "' '" + list.string() + "'";
    long peakKb = -1;
    size_t open = 0;
    if (FILE* child = ::popen(command.c_str(), "r")) {
        // Both numbers must arrive; otherwise peakKb is -1 and the peak memory line is not
        // printed.
        if (std::fscanf(child, "%ld %zu", &peakKb, &open) != 2) peakKb = -1;
        ::pclose(child);
    }

    auto& r = reporter.results;
    std::printf("\n-- ratios from this run (%d files, %.0f MB, %zu packages, %.0f MB stored)\n", kFiles,
                set.totalBytes / 1e6, set.plainZips.size(), set.packageBytes / 1e6);
    if (r.count("BM_LookupInOpenPackage")) {
        std::printf("lookup in an open package (hash + entry search): %.0f ns (goal < 1000 ns)\n",
                    r["BM_LookupInOpenPackage"].time);
        if (r.count("BM_LookupPathHashOnly")) {
            std::printf("  of which the path hash: %.0f ns\n", r["BM_LookupPathHashOnly"].time);
        }
    }
    if (r.count("BM_ColdFullRead") && r.count("BM_LibzipFullReadFromMemory")) {
        double ours = r["BM_ColdFullRead"].bytesPerSecond, zip = r["BM_LibzipFullReadFromMemory"].bytesPerSecond;
        std::printf("cold full read: ours %.0f MB/s, libzip from memory %.0f MB/s, ratio %.2fx (goal >= 0.8x)\n",
                    ours / 1e6, zip / 1e6, ours / zip);
        if (r.count("BM_LibzipDeflatedEntriesOnly")) {
            double share = r["BM_LibzipDeflatedEntriesOnly"].time / r["BM_LibzipFullReadFromMemory"].time;
            double oursMs = r["BM_ColdFullRead"].time;
            std::printf("inflating the deflated half: %.0f%% of libzip's full read, %.0f%% of ours\n", share * 100,
                        r["BM_LibzipDeflatedEntriesOnly"].time / oursMs * 100);
        }
    }
    if (r.count("BM_ReadPackageFilesIntoVector") && r.count("BM_ReadPackageFilesPageAligned")) {
        std::printf("reading the package files from the page cache: into a vector %.0f MB/s, page-aligned %.0f MB/s, %.2fx\n",
                    r["BM_ReadPackageFilesIntoVector"].bytesPerSecond / 1e6,
                    r["BM_ReadPackageFilesPageAligned"].bytesPerSecond / 1e6,
                    r["BM_ReadPackageFilesPageAligned"].bytesPerSecond / r["BM_ReadPackageFilesIntoVector"].bytesPerSecond);
    }
    if (peakKb >= 0) {
        // peakKb counts units of 1024 bytes: a rise of 102400 for 104857600 bytes of packages
        // prints 100.0 MB on both sides and a ratio of 1.00x.
        std::printf("peak memory with all %zu packages open: %.1f MB for %.1f MB of packages, ratio %.2fx (goal <= 1.2x)\n",
                    open, peakKb / 1024.0, set.packageBytes / 1048576.0, peakKb * 1024.0 / set.packageBytes);
    }
    std::printf("packing %d files, %.0f MB (library, one thread): %.2f s, %.0f MB/s\n", kFiles, set.totalBytes / 1e6,
                set.packSeconds, set.totalBytes / 1e6 / set.packSeconds);
    benchmark::Shutdown();
    // The loader is reset before the directory it reads from is deleted.
    PackageLoader::Reset();
    fs::remove_all(set.dir);
    return 0;
}
