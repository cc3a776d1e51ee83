#include "package/PackageConfig.h"

#include "package/Hash.h"

// The one-shot EVP call fetches the algorithm on every use, which costs more than hashing a
// path; the direct SHA-1 functions are deprecated in OpenSSL 3 but remain its fastest form.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>

namespace Fenwix::Package {

std::string PackageConfig::HashPath(std::string_view path, bool split) {
    if (!HashSalt || HashSalt->empty()) {
        return std::string(path);
    }
    const std::string& salt = *HashSalt;
    SHA_CTX ctx;
    SHA1_Init(&ctx);
    // Normalise backslashes in slices so the path is never copied.
    size_t start = 0;
    for (size_t i = 0; i < path.size(); ++i) {
        if (path[i] == '\\') {
            if (i > start) SHA1_Update(&ctx, path.data() + start, i - start);
            SHA1_Update(&ctx, "/", 1);
            start = i + 1;
        }
    }
    if (path.size() > start) SHA1_Update(&ctx, path.data() + start, path.size() - start);
    SHA1_Update(&ctx, salt.data(), salt.size());
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1_Final(digest, &ctx);

    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out(split ? 42 : 40, '\0');
    char* o = out.data();
    for (int i = 0; i < SHA_DIGEST_LENGTH; ++i) {
        *o++ = kDigits[digest[i] >> 4];
        if (split && i < 2) *o++ = '/';
        *o++ = kDigits[digest[i] & 15];
    }
    return out;
}

std::string PackageConfig::PackagePassword(std::string_view packagePath) {
    return HashPath(packagePath, true);
}

std::string PackageConfig::FileHash(const std::string& fileName) {
    return Hash::FileMD5(fileName);
}

std::string PackageConfig::MakeHashSalt(std::string_view saltPrefix, std::string_view appVersion) {
    std::string text(saltPrefix);
    text += appVersion;
    return Hash::MD5Sum(text);
}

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
