#include "fenwix/package/PackageWriter.h"

#include "fenwix/base/File.h"
#include "fenwix/base/Path.h"
#include "fenwix/core/Errors.h"
#include "fenwix/package/Hash.h"
#include "fenwix/package/PackageCodec.h"
#include "fenwix/package/PackageConfig.h"
#include "fenwix/package/Util.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

namespace fs = std::filesystem;

namespace Fenwix::Package {

namespace {

std::string_view AsText(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// One file to pack: its entry name and where its bytes are.
struct SourceFile {
    std::string entryName;
    fs::path file;
};

// One package to build. The encoding step fills in the last three.
struct PackageJob {
    std::string name;
    std::vector<SourceFile> files; // sorted by entry name
    std::string digest;
    std::uint64_t inputBytes = 0;
    std::uint64_t packageBytes = 0;
};

void CheckPackArguments(const std::string& sourceDir, const std::string& root, const std::string& appVersion,
                        const std::string& packageVersion) {
    // Both end up in the manifest, where the extractor compares them; refuse bad ones here.
    try {
        Util::VersionCompare(appVersion, appVersion);
        Util::VersionCompare(packageVersion, packageVersion);
    } catch (const Exception& e) {
        throw ArgumentException(e.what());
    }
    if (PackageConfig::Salt().empty()) {
        throw InvalidOperationException("pack: no hash salt is set");
    }
    std::error_code ec;
    if (!fs::is_directory(sourceDir, ec)) {
        throw ArgumentException("pack: " + sourceDir + " is not a folder");
    }
    if (Base::IsInsideFolder(root, sourceDir)) {
        throw ArgumentException("pack: the output folder " + root + " lies inside the source folder " + sourceDir);
    }
}

// Every regular file below the folder.
std::vector<fs::path> CollectFiles(const std::string& sourceDir) {
    std::vector<fs::path> files;
    for (auto it = fs::recursive_directory_iterator(sourceDir); it != fs::recursive_directory_iterator(); ++it) {
        if (it->is_regular_file()) {
            files.push_back(it->path());
        }
    }
    return files;
}

// The packages the files go to, in package digit order, each with its entries sorted by name,
// so the output never depends on the order the folder was listed in.
std::vector<PackageJob> GroupIntoPackages(std::vector<fs::path> files, const std::string& sourceDir,
                                          std::string_view salt) {
    std::map<char, std::vector<SourceFile>> byDigit;
    for (auto& file : files) {
        const std::string logical = file.lexically_relative(sourceDir).generic_string();
        const PackageCodec::EntryPlace place = PackageCodec::PlaceOf(logical, salt);
        byDigit[place.PackageDigit()].push_back({std::string(place.EntryName()), std::move(file)});
    }
    std::vector<PackageJob> jobs;
    for (auto& [digit, entries] : byDigit) {
        std::sort(entries.begin(), entries.end(),
                  [](const SourceFile& a, const SourceFile& b) { return a.entryName < b.entryName; });
        PackageJob job;
        job.name = PackageCodec::PackageFileName(digit, salt);
        job.files = std::move(entries);
        jobs.push_back(std::move(job));
    }
    return jobs;
}

std::vector<std::uint8_t> ReadSourceFile(const fs::path& path) {
    std::string why;
    auto bytes = Base::ReadWholeFile(path.string(), &why);
    if (!bytes) {
        throw IOException(why);
    }
    return std::move(*bytes);
}

// Reads the job's files, encodes the package and writes it to `packageDir`.
void EncodePackage(PackageJob& job, const fs::path& packageDir, std::string_view salt) {
    std::vector<std::vector<std::uint8_t>> contents;
    contents.reserve(job.files.size());
    for (const auto& file : job.files) {
        contents.push_back(ReadSourceFile(file.file));
        job.inputBytes += contents.back().size();
    }
    std::vector<PackageCodec::ArchiveEntry> entries;
    entries.reserve(job.files.size());
    for (size_t k = 0; k < job.files.size(); ++k) {
        entries.push_back({job.files[k].entryName, contents[k]});
    }
    std::vector<std::uint8_t> stored;
    try {
        stored = PackageCodec::EncodePackage(job.name, salt, entries);
    } catch (const IOException& e) {
        // The codec's text names the libzip step; say which package it was building.
        throw IOException("package " + job.name + ": " + e.what());
    }
    PackageWriter::WriteFileAtomically((packageDir / job.name).string(), stored);
    job.digest = Hash::MD5Sum(stored);
    job.packageBytes = stored.size();
}

// Packages are independent, so up to `threads` are built side by side. The first failure
// stops the rest from starting and is raised here.
void EncodePackages(std::vector<PackageJob>& jobs, const fs::path& packageDir, std::string_view salt,
                    unsigned threads, const PackageWriter::Progress& progress) {
    size_t total = 0;
    for (const auto& job : jobs) total += job.files.size();
    std::mutex mutex; // guards done, failure and the progress call
    size_t done = 0;
    std::exception_ptr failure;
    std::atomic<size_t> next{0};
    auto worker = [&] {
        for (size_t k; (k = next.fetch_add(1)) < jobs.size();) {
            try {
                EncodePackage(jobs[k], packageDir, salt);
                std::lock_guard lock(mutex);
                done += jobs[k].files.size();
                if (progress) {
                    progress(done, total);
                }
            } catch (...) {
                std::lock_guard lock(mutex);
                if (!failure) failure = std::current_exception();
                next = jobs.size();
            }
        }
    };
    const unsigned workers = std::max(1u, std::min<unsigned>(threads, static_cast<unsigned>(jobs.size())));
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < workers; ++t) {
        pool.emplace_back(worker);
    }
    worker();
    for (auto& t : pool) {
        t.join();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

// Put together in package order, so it does not depend on the number of threads.
PackageWriter::PackResult ResultOf(const std::vector<PackageJob>& jobs, const std::string& appVersion,
                                   const std::string& packageVersion) {
    PackageWriter::PackResult result;
    result.manifest.AppVersion = appVersion;
    result.manifest.Version = packageVersion;
    result.manifest.PackageHash = PackageHashMap{};
    for (const auto& job : jobs) {
        result.manifest.PackageHash->Set(job.name, job.digest);
        result.fileCount += job.files.size();
        result.inputBytes += job.inputBytes;
        result.packageBytes += job.packageBytes;
    }
    return result;
}

// Package files of an earlier set would otherwise linger and confuse ls and verify.
void RemoveStalePackages(const fs::path& packageDir, const std::vector<PackageJob>& jobs) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(packageDir)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_regular_file() && PackageCodec::IsPackageFileName(name) &&
            std::none_of(jobs.begin(), jobs.end(), [&](const PackageJob& job) { return job.name == name; })) {
            fs::remove(entry.path(), ec);
        }
    }
}

// The manifest, then its digest: a reader that finds the digest finds the manifest it names.
void WriteManifest(const fs::path& root, const PackageManifest& manifest) {
    const std::string json = manifest.ToJson();
    const std::span<const std::uint8_t> jsonBytes(reinterpret_cast<const std::uint8_t*>(json.data()), json.size());
    PackageWriter::WriteFileAtomically((root / PackageConfig::PackageManifest).string(), jsonBytes);
    const std::string digest = Hash::MD5Sum(jsonBytes);
    PackageWriter::WriteFileAtomically((root / "Packages.manifest.hash").string(),
                                       {reinterpret_cast<const std::uint8_t*>(digest.data()), digest.size()});
}

} // namespace

bool PackageWriter::IsPackageFileName(std::string_view name) {
    return PackageCodec::IsPackageFileName(name);
}

std::vector<std::uint8_t> PackageWriter::BuildArchive(const std::vector<ArchiveEntry>& entries) {
    return PackageCodec::BuildArchive(entries);
}

void PackageWriter::Encipher(std::string_view packageFileName, std::vector<std::uint8_t>& bytes) {
    PackageCodec::ApplyCipher(packageFileName, PackageConfig::Salt(), bytes);
}

void PackageWriter::WriteFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes) {
    const std::string why = Base::WriteFileAtomically(path, AsText(bytes));
    if (!why.empty()) {
        throw IOException(why);
    }
}

PackageWriter::PackResult PackageWriter::PackFolder(const std::string& sourceDir, const std::string& root,
                                                    const std::string& appVersion, const std::string& packageVersion,
                                                    const Progress& progress, unsigned threads) {
    CheckPackArguments(sourceDir, root, appVersion, packageVersion);
    // A copy: the worker threads must not see the setting change under them.
    const std::string salt(PackageConfig::Salt());
    std::vector<PackageJob> jobs = GroupIntoPackages(CollectFiles(sourceDir), sourceDir, salt);

    const fs::path packageDir = fs::path(root) / PackageConfig::PackagePath;
    fs::create_directories(packageDir);
    EncodePackages(jobs, packageDir, salt, threads, progress);
    PackResult result = ResultOf(jobs, appVersion, packageVersion);
    RemoveStalePackages(packageDir, jobs);
    WriteManifest(root, result.manifest);
    return result;
}

} // namespace Fenwix::Package
