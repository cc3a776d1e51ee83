// Produces package sets: the packages (encoded by PackageCodec, which the loader decodes
// with), the manifest and its digest. The `fenwix pack` command is a thin front end to
// PackFolder. Uses PackageConfig::HashSalt, so the caller sets the salt of the target
// application version first.
//
// Output is deterministic: entries sorted by name, fixed timestamps and attributes, so the
// same input gives byte-identical packages and an unchanged package keeps its digest.
#pragma once

#include "fenwix/Export.h"
#include "fenwix/package/PackageCodec.h"
#include "fenwix/package/PackageManifest.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Fenwix::Package {

class FENWIX_API PackageWriter {
public:
    using ArchiveEntry = PackageCodec::ArchiveEntry;

    // PackageCodec::BuildArchive: a plain zip of the entries, in the order given.
    static std::vector<std::uint8_t> BuildArchive(const std::vector<ArchiveEntry>& entries);

    // Enciphers (or deciphers) a package file's bytes in place with its package key, under
    // the configured salt.
    static void Encipher(std::string_view packageFileName, std::vector<std::uint8_t>& bytes);

    struct PackResult {
        PackageManifest manifest;
        size_t fileCount = 0;
        std::uint64_t inputBytes = 0;
        std::uint64_t packageBytes = 0;
    };
    // Called after each package is written: files done, files in total. Called from one
    // thread at a time, not necessarily the caller's.
    using Progress = std::function<void(size_t done, size_t total)>;

    // Packs every regular file below `sourceDir` (logical path = its path relative to
    // sourceDir, "/" separators) into `root`/Packages, then writes `root`/Packages.manifest
    // and `root`/Packages.manifest.hash. Each file is written under a temporary name and
    // renamed. Package files of an earlier set that the new one no longer has are removed.
    // Up to `threads` packages are built at once (a build-time tool's choice; the shell
    // itself never calls this); the output is the same for any count.
    // ArgumentException for bad versions or a root inside the source; IOException on I/O.
    static PackResult PackFolder(const std::string& sourceDir, const std::string& root,
                                 const std::string& appVersion, const std::string& packageVersion,
                                 const Progress& progress = {}, unsigned threads = 1);

    // Writes bytes to `path` through a temporary file and a rename (Base::WriteFileAtomically);
    // IOException with its reason.
    static void WriteFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes);

    // PackageCodec::IsPackageFileName: exactly 40 lowercase hex digits, the only package names
    // used as file names when they come from a manifest.
    static bool IsPackageFileName(std::string_view name);
};

} // namespace Fenwix::Package
