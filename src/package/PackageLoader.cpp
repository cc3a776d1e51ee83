#include "fenwix/package/PackageLoader.h"

#include "fenwix/core/Errors.h"
#include "fenwix/core/Log.h"
#include "fenwix/core/RC4.h"
#include "fenwix/package/Hash.h"
#include "fenwix/package/PackageConfig.h"
#include "fenwix/package/PackageHost.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace Fenwix::Package {

namespace {

// A package file name becomes a path below the package directory, so it must not be able to
// leave it: the unsalted mode takes it straight from the first character of a logical path.
bool SafePackageFileName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") {
        return false;
    }
    for (char c : name) {
        if (c == '/' || c == '\\' || c == '\0' || c == ':') {
            return false;
        }
    }
    return true;
}

std::vector<std::uint8_t> ReadWholeFile(const std::string& path) {
    struct FileClose {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    std::unique_ptr<std::FILE, FileClose> file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        throw IOException("cannot open package " + path + ": " + std::strerror(errno));
    }
    std::vector<std::uint8_t> bytes;
    if (std::fseek(file.get(), 0, SEEK_END) == 0) {
        long size = std::ftell(file.get());
        if (size > 0) bytes.reserve(static_cast<size_t>(size));
        std::fseek(file.get(), 0, SEEK_SET);
    }
    std::uint8_t chunk[1 << 16];
    for (;;) {
        if (bytes.capacity() > bytes.size()) {
            size_t at = bytes.size();
            bytes.resize(bytes.capacity());
            size_t got = std::fread(bytes.data() + at, 1, bytes.size() - at, file.get());
            bytes.resize(at + got);
            if (got == 0) break;
        } else {
            size_t got = std::fread(chunk, 1, sizeof chunk, file.get());
            if (got == 0) break;
            bytes.insert(bytes.end(), chunk, chunk + got);
        }
    }
    if (std::ferror(file.get())) {
        throw IOException("cannot read package " + path);
    }
    return bytes;
}

} // namespace

const std::string& PackageLoader::PackageRoot() {
    if (!packageRoot_) {
        const PackageHost& host = PackageHost::Current();
        std::string base = PackageConfig::EnablePackageMode ? host.PersistentDataPath() : host.StreamingAssetsPath();
        packageRoot_ = (std::filesystem::path(base) / PackageConfig::PackagePath).string();
    }
    return *packageRoot_;
}

void PackageLoader::SetPackageRoot(std::string directory) {
    zipFileDict_.clear();
    packageRoot_ = std::move(directory);
}

namespace {

// Every lookup names its package by one hex digit, and hashing that digit again each time
// would double the cost of a lookup; the 16 names are kept for the salt they were made with.
const std::string& PackageFileNameOf(char digit) {
    static std::string salt;
    static std::array<std::optional<std::string>, 256> names;
    const std::string& current = PackageConfig::HashSalt.value_or(std::string());
    if (current != salt) {
        salt = current;
        names.fill(std::nullopt);
    }
    auto& slot = names[static_cast<unsigned char>(digit)];
    if (!slot) {
        slot = PackageConfig::HashPath(std::string_view(&digit, 1), false);
    }
    return *slot;
}

} // namespace

PackageArchive* PackageLoader::FindZipFile(std::string_view name) {
    std::string computed;
    if (name.size() != 1) {
        computed = PackageConfig::HashPath(name, false);
    }
    const std::string& key = name.size() == 1 ? PackageFileNameOf(name[0]) : computed;
    if (auto it = zipFileDict_.find(key); it != zipFileDict_.end()) {
        return it->second.get();
    }
    std::string file;
    std::error_code ec;
    if (SafePackageFileName(key)) {
        file = (std::filesystem::path(PackageRoot()) / key).string();
    }
    if (file.empty() || !std::filesystem::is_regular_file(file, ec)) {
        Log::Error("PackageLoader find " + key + " failed");
        return nullptr;
    }

    std::vector<std::uint8_t> bytes = ReadWholeFile(file);
    if (PackageManifest) {
        // Hashing the bytes already read is the file's MD5 without a second pass over the disk.
        const std::string* expected = PackageManifest->PackageHash ? PackageManifest->PackageHash->Find(key) : nullptr;
        if (expected == nullptr || *expected != Hash::MD5Sum(bytes)) {
            Log::Error("PackageLoader verify " + key + " failed");
        }
    }
    const std::string password = PackageConfig::PackagePassword(key);
    Crypto::RC4 rc4({reinterpret_cast<const std::uint8_t*>(password.data()), password.size()});
    rc4.XORKeyStream(bytes, bytes);
    std::unique_ptr<PackageArchive> archive;
    try {
        archive = PackageArchive::Open(std::move(bytes));
    } catch (const IOException& e) {
        throw IOException("PackageLoader open " + key + " failed: " + e.what());
    }
    PackageArchive* raw = archive.get();
    zipFileDict_.emplace(key, std::move(archive));
    return raw;
}

PackageLoader::Located PackageLoader::Locate(std::string_view path) {
    std::string s = PackageConfig::HashPath(path, true);
    // The unsalted mode can leave fewer than the two characters the entry name starts after.
    if (s.size() < 3) {
        return {};
    }
    PackageArchive* archive = FindZipFile(std::string_view(s).substr(0, 1));
    if (archive == nullptr) {
        return {};
    }
    return {archive, archive->Find(std::string_view(s).substr(2))};
}

bool PackageLoader::HasFile(std::string_view path) {
    Located found = Locate(path);
    return found.entry != nullptr && !found.entry->isFolder;
}

std::string PackageLoader::ResolvePackage(std::string_view path) {
    std::string s = PackageConfig::HashPath(path, true);
    return PackageConfig::HashPath(std::string_view(s).substr(0, std::min<size_t>(1, s.size())), false);
}

std::optional<std::vector<std::uint8_t>> PackageLoader::ReadAllBytes(std::string_view path) {
    Located found = Locate(path);
    if (found.entry == nullptr || found.entry->isFolder) {
        return std::nullopt;
    }
    return found.archive->Read(*found.entry);
}

std::optional<std::vector<std::string>> PackageLoader::ReadAllLines(std::string_view path) {
    auto bytes = ReadAllBytes(path);
    if (!bytes) {
        return std::nullopt;
    }
    return SplitLines(*bytes);
}

std::optional<std::string> PackageLoader::ReadAllText(std::string_view path) {
    return ReadAllText(path, TextEncoding::UTF8);
}

std::optional<std::string> PackageLoader::ReadAllText(std::string_view path, TextEncoding encoding) {
    auto bytes = ReadAllBytes(path);
    if (!bytes) {
        return std::nullopt;
    }
    return DecodeText(*bytes, encoding);
}

void PackageLoader::Reset() {
    zipFileDict_.clear();
}

void PackageLoader::Reset(std::string_view packageName) {
    if (auto it = zipFileDict_.find(packageName); it != zipFileDict_.end()) {
        zipFileDict_.erase(it);
    }
}

size_t PackageLoader::OpenPackageCount() {
    return zipFileDict_.size();
}

void PackageLoader::ResetForTests() {
    zipFileDict_.clear();
    packageRoot_.reset();
    PackageManifest.reset();
}

} // namespace Fenwix::Package
