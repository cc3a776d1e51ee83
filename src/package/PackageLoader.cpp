/*
 * Turns a logical path into the bytes, lines or text stored for it. The reads go through Locate,
 * which asks PackageCodec for a package digit and an entry name, then through FindZipFile, which
 * answers from the map of open archives or loads the package from PackageRoot. The map is keyed by
 * package file name without a folder, and it owns the archives that the private helpers point
 * into. PackageConfig's salt goes into both the package and the entry names, so it has to be set
 * before the first lookup.
 */
#include "fenwix/package/PackageLoader.h"

#include "fenwix/base/File.h"
#include "fenwix/core/Errors.h"
#include "fenwix/core/Log.h"
#include "fenwix/package/Hash.h"
#include "fenwix/package/PackageCodec.h"
#include "fenwix/package/PackageConfig.h"
#include "fenwix/package/PackageHost.h"

#include <array>
#include <filesystem>

namespace Fenwix::Package {

namespace {

// The whole stored file; the errors name it as a package, which the callers' logs rely on.
Base::PageBuffer ReadPackageFile(const std::string& path) {
    std::string why;
    std::optional<Base::PageBuffer> bytes = Base::ReadWholeFilePageAligned(path, &why);
    if (!bytes) {
        // The reader's own prefix is swapped for one that says "package" and the reason after it
        // is kept: "cannot open P: denied" becomes "cannot open package P: denied". Other failures
        // carry only the path.
        const std::string opening = "cannot open " + path + ": ";
        if (why.starts_with(opening)) {
            throw IOException("cannot open package " + path + ": " + why.substr(opening.size()));
        }
        throw IOException("cannot read package " + path);
    }
    return std::move(*bytes);
}

} // namespace

const std::string& PackageLoader::PackageRoot() {
    // Once stored, the directory no longer follows EnablePackageMode or the installed host, so
    // both must be settled before the first call.
    if (!packageRoot_) {
        const PackageHost& host = PackageHost::Current();
        std::string base = PackageConfig::EnablePackageMode ? host.PersistentDataPath() : host.StreamingAssetsPath();
        packageRoot_ = (std::filesystem::path(base) / PackageConfig::PackagePath).string();
    }
    return *packageRoot_;
}

void PackageLoader::SetPackageRoot(std::string directory) {
    // Keys carry no folder, so an archive left open from the old directory would answer for the
    // same name in the new one.
    zipFileDict_.clear();
    packageRoot_ = std::move(directory);
}

namespace {

// Every lookup names its package by one hex digit, and hashing that digit again each time
// would double the cost of a lookup; the 16 names are kept for the salt they were made with.
const std::string& CachedPackageFileName(char digit) {
    static std::string salt;
    static std::array<std::optional<std::string>, 256> names;
    const std::string_view current = PackageConfig::Salt();
    if (current != salt) {
        salt = current;
        names.fill(std::nullopt);
    }
    // The cast keeps the index within 0 to 255 where char is signed; a negative char would index
    // outside the array.
    auto& slot = names[static_cast<unsigned char>(digit)];
    if (!slot) {
        slot = PackageCodec::PackageFileName(digit, salt);
    }
    return *slot;
}

} // namespace

// A one-character name is taken as a package digit; any other length is hashed into a file name.
// The result belongs to the map and lives until a Reset or SetPackageRoot drops it. Null means no
// such file, while a file that fails to read or decode throws.
PackageArchive* PackageLoader::FindZipFile(std::string_view name) {
    std::string computed;
    if (name.size() != 1) {
        computed = PackageCodec::HashPath(name, PackageConfig::Salt(), false);
    }
    const std::string& key = name.size() == 1 ? CachedPackageFileName(name[0]) : computed;
    if (auto it = zipFileDict_.find(key); it != zipFileDict_.end()) {
        return it->second.get();
    }
    std::string file;
    std::error_code ec;
    // A refused key leaves the path empty and so ends in the same logged failure as an absent
    // file. Passing ec makes a file system error count as absent instead of throwing.
    if (PackageCodec::StaysInPackageFolder(key)) {
        file = (std::filesystem::path(PackageRoot()) / key).string();
    }
    if (file.empty() || !std::filesystem::is_regular_file(file, ec)) {
        Log::Error("PackageLoader find " + key + " failed");
        return nullptr;
    }

    Base::PageBuffer bytes = ReadPackageFile(file);
    if (PackageManifest) {
        // Hashing the bytes already read is the file's MD5 without a second pass over the disk.
        const std::string* expected = PackageManifest->PackageHash ? PackageManifest->PackageHash->Find(key) : nullptr;
        // Without a PackageHash the lookup gives null, so every package opened under such a
        // manifest logs a failure. The hash must be taken here, before the decoder is given the
        // buffer.
        if (expected == nullptr || *expected != Hash::MD5Sum(bytes)) {
            Log::Error("PackageLoader verify " + key + " failed");
        }
    }
    std::unique_ptr<PackageArchive> archive;
    try {
        // A throw leaves the map untouched, so the next lookup reads the file from disk again.
        archive = PackageCodec::DecodePackage(key, PackageConfig::Salt(), std::move(bytes));
    } catch (const IOException& e) {
        throw IOException("PackageLoader open " + key + " failed: " + e.what());
    }
    // Taken before the move below, which leaves the unique_ptr null.
    PackageArchive* raw = archive.get();
    zipFileDict_.emplace(key, std::move(archive));
    return raw;
}

// Callers test only the entry: it is null when the path has no place, when the package is absent,
// and when the archive does not list the name.
PackageLoader::Located PackageLoader::Locate(std::string_view path) {
    const PackageCodec::EntryPlace place = PackageCodec::PlaceOf(path, PackageConfig::Salt());
    if (!place.Exists()) {
        return {};
    }
    // A named local gives the one-character view below storage that outlives the call.
    const char digit = place.PackageDigit();
    PackageArchive* archive = FindZipFile(std::string_view(&digit, 1));
    if (archive == nullptr) {
        return {};
    }
    return {archive, archive->Find(place.EntryName())};
}

// Opens the package if needed, so a first check costs as much as a read and can throw the same
// IOException.
bool PackageLoader::HasFile(std::string_view path) {
    Located found = Locate(path);
    return found.entry != nullptr && !found.entry->isFolder;
}

// Works from the path and the salt alone; the package need not exist and is not opened.
std::string PackageLoader::ResolvePackage(std::string_view path) {
    return PackageCodec::PackageFileNameOf(path, PackageConfig::Salt());
}

std::optional<std::vector<std::uint8_t>> PackageLoader::ReadAllBytes(std::string_view path) {
    Located found = Locate(path);
    if (found.entry == nullptr || found.entry->isFolder) {
        return std::nullopt;
    }
    return found.archive->Read(*found.entry);
}

std::optional<std::vector<std::string>> PackageLoader::ReadAllLines(std::string_view path) {
    // None means the entry was not found; an entry with no bytes still goes on to SplitLines.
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
    // The map's transparent comparison lets find take the view without building a string. A name
    // that is not open is ignored.
    if (auto it = zipFileDict_.find(packageName); it != zipFileDict_.end()) {
        zipFileDict_.erase(it);
    }
}

size_t PackageLoader::OpenPackageCount() {
    return zipFileDict_.size();
}

// The cached file names can stay, because CachedPackageFileName compares the salt on each call.
void PackageLoader::ResetForTests() {
    zipFileDict_.clear();
    packageRoot_.reset();
    PackageManifest.reset();
}

} // namespace Fenwix::Package
