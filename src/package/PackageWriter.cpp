#include "fenwix/package/PackageWriter.h"

#include "fenwix/core/Errors.h"
#include "fenwix/core/RC4.h"
#include "fenwix/package/Hash.h"
#include "fenwix/package/PackageConfig.h"
#include "fenwix/package/Util.h"

#include <zip.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace fs = std::filesystem;

namespace Fenwix::Package {

namespace {

// 1980-01-01 00:00 in DOS form, so the archive never depends on the clock or the time zone.
constexpr zip_uint16_t kDosTime = 0;
constexpr zip_uint16_t kDosDate = (0 << 9) | (1 << 5) | 1;
constexpr zip_uint32_t kUnixFileMode = 0100644u;

std::vector<std::uint8_t> ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw IOException("cannot open " + path.string());
    }
    in.seekg(0, std::ios::end);
    auto size = in.tellg();
    in.seekg(0, std::ios::beg);
    std::vector<std::uint8_t> bytes(size > 0 ? static_cast<size_t>(size) : 0);
    if (!bytes.empty() && !in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) {
        throw IOException("cannot read " + path.string());
    }
    return bytes;
}

bool IsInside(const fs::path& child, const fs::path& parent) {
    auto c = fs::weakly_canonical(child);
    auto p = fs::weakly_canonical(parent);
    auto mismatch = std::mismatch(p.begin(), p.end(), c.begin(), c.end());
    return mismatch.first == p.end();
}

} // namespace

bool PackageWriter::IsPackageFileName(std::string_view name) {
    return name.size() == 40 &&
           std::all_of(name.begin(), name.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::vector<std::uint8_t> PackageWriter::BuildArchive(const std::vector<ArchiveEntry>& entries) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* sink = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (sink == nullptr) {
        std::string text = zip_error_strerror(&error);
        zip_error_fini(&error);
        throw IOException("zip: " + text);
    }
    zip_t* za = zip_open_from_source(sink, ZIP_TRUNCATE, &error);
    if (za == nullptr) {
        std::string text = zip_error_strerror(&error);
        zip_error_fini(&error);
        zip_source_free(sink);
        throw IOException("zip: " + text);
    }
    zip_error_fini(&error);
    zip_source_keep(sink); // survives zip_close, which writes into it

    auto fail = [&](const std::string& what) {
        std::string text = what + ": " + zip_strerror(za);
        zip_discard(za);
        zip_source_free(sink);
        throw IOException("zip: " + text);
    };
    for (const auto& entry : entries) {
        zip_source_t* data = zip_source_buffer(za, entry.bytes.data(), entry.bytes.size(), 0);
        if (data == nullptr) fail("cannot add " + entry.name);
        zip_int64_t index = zip_file_add(za, entry.name.c_str(), data, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(data);
            fail("cannot add " + entry.name);
        }
        auto idx = static_cast<zip_uint64_t>(index);
        // Tiny or incompressible files gain nothing from deflate; store them.
        zip_int32_t method = entry.bytes.size() < 64 ? ZIP_CM_STORE : ZIP_CM_DEFLATE;
        if (zip_set_file_compression(za, idx, method, 0) != 0 ||
            zip_file_set_dostime(za, idx, kDosTime, kDosDate, 0) != 0 ||
            zip_file_set_external_attributes(za, idx, 0, ZIP_OPSYS_UNIX, kUnixFileMode << 16) != 0) {
            fail("cannot set up " + entry.name);
        }
    }
    if (zip_close(za) != 0) {
        fail("cannot write the archive");
    }

    std::vector<std::uint8_t> out;
    if (zip_source_open(sink) != 0) {
        zip_source_free(sink);
        throw IOException("zip: cannot read back the archive");
    }
    zip_source_seek(sink, 0, SEEK_END);
    zip_int64_t size = zip_source_tell(sink);
    zip_source_seek(sink, 0, SEEK_SET);
    out.resize(size > 0 ? static_cast<size_t>(size) : 0);
    zip_int64_t got = out.empty() ? 0 : zip_source_read(sink, out.data(), out.size());
    zip_source_close(sink);
    zip_source_free(sink);
    if (got != static_cast<zip_int64_t>(out.size())) {
        throw IOException("zip: cannot read back the archive");
    }
    return out;
}

void PackageWriter::Encipher(std::string_view packageFileName, std::vector<std::uint8_t>& bytes) {
    const std::string password = PackageConfig::PackagePassword(packageFileName);
    Crypto::RC4 rc4({reinterpret_cast<const std::uint8_t*>(password.data()), password.size()});
    rc4.XORKeyStream(bytes, bytes);
}

void PackageWriter::WriteFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes) {
    const std::string temp = path + ".tmp";
    {
        std::FILE* f = std::fopen(temp.c_str(), "wb");
        if (f == nullptr) {
            throw IOException("cannot write " + temp);
        }
        bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
        ok = (std::fflush(f) == 0) && ok;
        ok = (std::fclose(f) == 0) && ok;
        if (!ok) {
            std::remove(temp.c_str());
            throw IOException("cannot write " + temp);
        }
    }
    std::error_code ec;
    fs::rename(temp, path, ec);
    if (ec) {
        std::remove(temp.c_str());
        throw IOException("cannot replace " + path + ": " + ec.message());
    }
}

PackageWriter::PackResult PackageWriter::PackFolder(const std::string& sourceDir, const std::string& root,
                                                    const std::string& appVersion, const std::string& packageVersion,
                                                    const Progress& progress, unsigned threads) {
    // Both end up in the manifest, where the extractor compares them; refuse bad ones here.
    try {
        Util::VersionCompare(appVersion, appVersion);
        Util::VersionCompare(packageVersion, packageVersion);
    } catch (const Exception& e) {
        throw ArgumentException(e.what());
    }
    if (!PackageConfig::HashSalt || PackageConfig::HashSalt->empty()) {
        throw InvalidOperationException("pack: no hash salt is set");
    }
    std::error_code ec;
    if (!fs::is_directory(sourceDir, ec)) {
        throw ArgumentException("pack: " + sourceDir + " is not a folder");
    }
    if (IsInside(root, sourceDir)) {
        throw ArgumentException("pack: the output folder " + root + " lies inside the source folder " + sourceDir);
    }

    // Group files by package digit; inside a package, by entry name.
    struct Item {
        std::string entryName;
        fs::path file;
    };
    std::map<char, std::vector<Item>> byPackage;
    size_t total = 0;
    for (auto it = fs::recursive_directory_iterator(sourceDir); it != fs::recursive_directory_iterator(); ++it) {
        if (!it->is_regular_file()) {
            continue;
        }
        std::string logical = it->path().lexically_relative(sourceDir).generic_string();
        std::string split = PackageConfig::HashPath(logical, true);
        byPackage[split[0]].push_back({split.substr(2), it->path()});
        ++total;
    }

    const fs::path packageDir = fs::path(root) / PackageConfig::PackagePath;
    fs::create_directories(packageDir);

    PackResult result;
    result.manifest.AppVersion = appVersion;
    result.manifest.Version = packageVersion;
    result.manifest.PackageHash = PackageHashMap{};
    // Packages are independent, so they are built side by side; the manifest is put together
    // afterwards in package order, so the output does not depend on the number of threads.
    struct Job {
        std::string name;
        std::vector<Item>* items = nullptr;
        std::string digest;
        std::uint64_t inputBytes = 0;
        std::uint64_t packageBytes = 0;
    };
    std::vector<Job> jobs;
    for (auto& [digit, items] : byPackage) {
        Job job;
        job.name = PackageConfig::HashPath(std::string(1, digit), false);
        job.items = &items;
        jobs.push_back(std::move(job));
    }
    std::mutex progressMutex;
    size_t done = 0;
    auto build = [&](Job& job) {
        auto& items = *job.items;
        std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.entryName < b.entryName; });
        std::vector<std::vector<std::uint8_t>> contents;
        contents.reserve(items.size());
        std::vector<ArchiveEntry> entries;
        for (const auto& item : items) {
            contents.push_back(ReadFile(item.file));
            job.inputBytes += contents.back().size();
        }
        for (size_t k = 0; k < items.size(); ++k) {
            entries.push_back({items[k].entryName, contents[k]});
        }
        std::vector<std::uint8_t> archive = BuildArchive(entries);
        Encipher(job.name, archive);
        WriteFileAtomically((packageDir / job.name).string(), archive);
        job.digest = Hash::MD5Sum(archive);
        job.packageBytes = archive.size();
        std::lock_guard lock(progressMutex);
        done += items.size();
        if (progress) {
            progress(done, total);
        }
    };
    std::atomic<size_t> next{0};
    std::exception_ptr failure;
    auto worker = [&] {
        for (size_t k; (k = next.fetch_add(1)) < jobs.size();) {
            try {
                build(jobs[k]);
            } catch (...) {
                std::lock_guard lock(progressMutex);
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
    std::vector<std::string> written;
    for (const auto& job : jobs) {
        result.manifest.PackageHash->Set(job.name, job.digest);
        result.inputBytes += job.inputBytes;
        result.packageBytes += job.packageBytes;
        written.push_back(job.name);
    }
    result.fileCount = total;

    // Package files of an earlier set would otherwise linger and confuse ls and verify.
    for (const auto& entry : fs::directory_iterator(packageDir)) {
        std::string name = entry.path().filename().string();
        if (entry.is_regular_file() && IsPackageFileName(name) &&
            std::find(written.begin(), written.end(), name) == written.end()) {
            fs::remove(entry.path(), ec);
        }
    }

    const std::string json = result.manifest.ToJson();
    std::span<const std::uint8_t> jsonBytes(reinterpret_cast<const std::uint8_t*>(json.data()), json.size());
    WriteFileAtomically((fs::path(root) / PackageConfig::PackageManifest).string(), jsonBytes);
    const std::string digest = Hash::MD5Sum(jsonBytes);
    WriteFileAtomically((fs::path(root) / "Packages.manifest.hash").string(),
                        {reinterpret_cast<const std::uint8_t*>(digest.data()), digest.size()});
    return result;
}

} // namespace Fenwix::Package
