// Serves the game's data files out of the packages by logical path.
//
// Packages open lazily, one whole file at a time: read, deciphered and indexed in memory on the
// first read that needs them, then every later read of any file in them is served from memory
// until Reset. Main thread only: the open packages are not guarded.
//
// Errors: a missing package is logged ("PackageLoader find <name> failed") and reads from it
// give none. A package that cannot be read, or does not decipher to a zip archive, or an
// entry whose data is damaged, raises IOException to the caller of that read; nothing of it is
// kept, and every other package keeps being served.
#pragma once

#include "fenwix/Export.h"

#include "fenwix/package/PackageArchive.h"
#include "fenwix/package/PackageManifest.h"
#include "fenwix/package/TextEncoding.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Fenwix::Package {

class FENWIX_API PackageLoader {
public:
    // When set, each package is checked against it as it opens; a mismatch or an unlisted
    // package is logged ("PackageLoader verify <name> failed") and the package is used anyway.
    static inline std::optional<Package::PackageManifest> PackageManifest;

    // True when the path's entry exists and is not a folder.
    static bool HasFile(std::string_view path);

    // The package file name (no folder) that holds the path.
    static std::string ResolvePackage(std::string_view path);

    static std::optional<std::vector<std::uint8_t>> ReadAllBytes(std::string_view path);
    // Lines as a text reader gives them (see SplitLines).
    static std::optional<std::vector<std::string>> ReadAllLines(std::string_view path);
    // The content decoded as UTF-8, a byte-order mark kept as a character.
    static std::optional<std::string> ReadAllText(std::string_view path);
    static std::optional<std::string> ReadAllText(std::string_view path, TextEncoding encoding);

    // Closes every open package.
    static void Reset();
    // Closes one open package, named by its file name as it stands (not hashed).
    static void Reset(std::string_view packageName);

    // The package directory. Fixed at first use to the persistent data path (package mode)
    // or the streaming data path, joined with "Packages", unless SetPackageRoot came first.
    static const std::string& PackageRoot();
    // Points the loader at another package directory (tools, tests) and closes what is open.
    static void SetPackageRoot(std::string directory);

    // Number of packages open now.
    static size_t OpenPackageCount();

    // Forgets the directory, the manifest and every open package (tests).
    static void ResetForTests();

private:
    struct Located {
        PackageArchive* archive = nullptr;
        const PackageArchive::Entry* entry = nullptr;
    };
    static Located Locate(std::string_view path);
    static PackageArchive* FindZipFile(std::string_view name);

    static inline std::optional<std::string> packageRoot_;
    static inline std::map<std::string, std::unique_ptr<PackageArchive>, std::less<>> zipFileDict_;
};

} // namespace Fenwix::Package
