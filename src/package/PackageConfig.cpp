#include "fenwix/package/PackageConfig.h"

#include "fenwix/package/Hash.h"

#include <array>
#include <cstring>

// The one-shot EVP call fetches the algorithm on every use, which costs more than hashing a
// path; the direct SHA-1 context functions are deprecated in OpenSSL 3 but remain its fastest
// form (SHA1() itself goes through the fetch again).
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

    // Two hex digits per table lookup; the two slashes of the split form go in afterwards.
    static constexpr auto kPairs = [] {
        std::array<char, 512> t{};
        constexpr char digits[] = "0123456789abcdef";
        for (int b = 0; b < 256; ++b) {
            t[2 * b] = digits[b >> 4];
            t[2 * b + 1] = digits[b & 15];
        }
        return t;
    }();
    char text[42];
    char* o = text + (split ? 2 : 0);
    for (int i = 0; i < 20; ++i) {
        std::memcpy(o + 2 * i, &kPairs[2 * digest[i]], 2);
    }
    if (split) {
        // "ab cd ..." becomes "a/b" + "c/d" + "...".
        text[0] = text[2];
        text[1] = '/';
        text[2] = text[3];
        text[3] = text[4];
        text[4] = '/';
    }
    return std::string(text, split ? 42 : 40);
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
