// The static package configuration. The format's names and keys are PackageCodec's; the two
// calls here apply them with the configured salt.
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

    // HashSalt as the codec takes it: "" when there is none. Valid until HashSalt changes.
    static std::string_view Salt() { return HashSalt ? std::string_view(*HashSalt) : std::string_view(); }

    // PackageCodec::HashPath with the configured salt.
    static std::string HashPath(std::string_view path, bool split);

    // The RC4 key text of a package file (PackageCodec::CipherKey): HashPath(packagePath, true).
    static std::string PackagePassword(std::string_view packagePath);

    // Hash::FileMD5 of the file; IOException when it cannot be read.
    static std::string FileHash(const std::string& fileName);

    // The hash salt of an application version: lowercase hex MD5 of prefix + version.
    static std::string MakeHashSalt(std::string_view saltPrefix, std::string_view appVersion);

    // Back to the defaults (tests).
    static void ResetForTests();
};

} // namespace Fenwix::Package
