// The static package configuration, and the package format's names and keys.
//
// A logical path (e.g. "Locales/en.json") is hashed with the salt: SHA-1 over the path (with
// "/" for "\") followed by the salt, as 40 lowercase hex digits. Its first digit d picks the
// package file, named HashPath(d); the rest, split as "h1h2/h3..h39", is the entry name in
// that zip. Each package file is enciphered as a whole with RC4 keyed by PackagePassword(name).
#pragma once

#include "fenwix/Export.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Fenwix::Package {

class FENWIX_API PackageConfig {
public:
    static constexpr const char* PackagePath = "Packages";
    static constexpr const char* PackageLock = "Packages.lock";
    static constexpr const char* PackageManifest = "Packages.manifest";

    // Settings; PackageConfigBuilder fills them on its first use.
    static inline std::optional<std::string> PreBuildCommand;
    static inline std::string Version = "0.0.0";
    static inline std::optional<std::string> AppStore;
    static inline std::optional<std::string> ApiUrl;
    static inline std::optional<std::vector<std::string>> UpdateUrl;
    static inline std::int32_t DownloadRetryCount = 0;
    static inline bool EnablePackageMode = false;
    static inline std::optional<std::string> HashSalt;
    static inline std::optional<std::vector<std::string>> SearchPathList;
    static inline std::optional<std::string> RemoteLoadPath;

    // The salted path hash: 40 lowercase hex digits, or 42 with split (a slash after the first
    // digit of each of the first two bytes: "a/bc/def..."). Without a salt the path comes
    // back unchanged, backslashes included.
    static std::string HashPath(std::string_view path, bool split);

    // The RC4 key text of a package file: HashPath(packagePath, true).
    static std::string PackagePassword(std::string_view packagePath);

    // Hash::FileMD5 of the file; IOException when it cannot be read.
    static std::string FileHash(const std::string& fileName);

    // The hash salt of an application version: lowercase hex MD5 of prefix + version.
    static std::string MakeHashSalt(std::string_view saltPrefix, std::string_view appVersion);

    // Back to the defaults (tests).
    static void ResetForTests();
};

} // namespace Fenwix::Package
