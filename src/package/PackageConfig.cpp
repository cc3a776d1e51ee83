/*
 * Feeds the configured salt into PackageCodec's stateless calls, reading it afresh each time, and
 * derives such a salt from a prefix and a version.
 */
#include "fenwix/package/PackageConfig.h"

#include "fenwix/package/Hash.h"
#include "fenwix/package/PackageCodec.h"

namespace Fenwix::Package {

std::string PackageConfig::HashPath(std::string_view path, bool split) {
    return PackageCodec::HashPath(path, Salt(), split);
}

std::string PackageConfig::PackagePassword(std::string_view packagePath) {
    // With a salt this is the 42-character split hash; without one the key is packagePath itself.
    return PackageCodec::CipherKey(packagePath, Salt());
}

std::string PackageConfig::FileHash(const std::string& fileName) {
    return Hash::FileMD5(fileName);
}

std::string PackageConfig::MakeHashSalt(std::string_view saltPrefix, std::string_view appVersion) {
    std::string text(saltPrefix);
    text += appVersion;
    return Hash::MD5Sum(text);
}

// PackageConfigBuilder keeps its own set-up flag, which this leaves alone.
void PackageConfig::ResetForTests() {
    PreBuildCommand.reset();
    Version = "0.0.0";
    AppStore.reset();
    ApiUrl.reset();
    UpdateUrl.reset();
    DownloadRetryCount = 0;
    EnablePackageMode = false;
    HashSalt.reset();
    SearchPathList.reset();
    RemoteLoadPath.reset();
}

} // namespace Fenwix::Package
