#include "fenwix/package/PackageCodec.h"

#include "fenwix/core/Errors.h"
#include "fenwix/core/RC4.h"
#include "fenwix/package/PackageArchive.h"

#include <zip.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

// The one-shot EVP call fetches the algorithm on every use, which costs more than hashing a
// path; the direct SHA-1 context functions are deprecated in OpenSSL 3 but remain its fastest
// form (SHA1() itself goes through the fetch again).
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>

namespace Fenwix::Package {

namespace {

constexpr std::uint8_t kDosFolderAttribute = 0x10;

// libzip 1.7 fills in two static masks (what a source must support to be read, and to be
// written) on the first zip_open_from_source of the process, one after the other and without
// a lock. A writer that opens between the two stores finds the write mask still unset, takes
// our writable buffer for a read-only source and fails with "Read-only archive". So the first
// writing open is made here, once, while other writers wait. It is repeated while it meets
// that error, which then only means that a reader's first open is between the two stores.
void SettleZipOpen() {
    static const bool settled = [] {
        for (int attempt = 0; attempt < 2000; ++attempt) {
            zip_error_t error;
            zip_error_init(&error);
            zip_source_t* probe = zip_source_buffer_create(nullptr, 0, 0, &error);
            zip_t* za = probe ? zip_open_from_source(probe, ZIP_TRUNCATE, &error) : nullptr;
            const int code = zip_error_code_zip(&error);
            zip_error_fini(&error);
            if (za != nullptr) {
                zip_discard(za); // frees the probe
                return true;
            }
            zip_source_free(probe);
            if (code != ZIP_ER_RDONLY) {
                return false; // out of memory: the real open reports it
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }();
    (void)settled;
}

[[noreturn]] void ThrowZipError(const std::string& step, zip_error_t* error) {
    std::string text = "zip: " + step + ": " + zip_error_strerror(error);
    zip_error_fini(error);
    throw IOException(text);
}

} // namespace

std::string PackageCodec::HashPath(std::string_view path, std::string_view salt, bool split) {
    if (salt.empty()) {
        return std::string(path);
    }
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

PackageCodec::EntryPlace PackageCodec::PlaceOf(std::string_view logicalPath, std::string_view salt) {
    EntryPlace place;
    place.split_ = HashPath(logicalPath, salt, true);
    return place;
}

std::string PackageCodec::PackageFileName(char digit, std::string_view salt) {
    return HashPath(std::string_view(&digit, 1), salt, false);
}

std::string PackageCodec::PackageFileNameOf(std::string_view logicalPath, std::string_view salt) {
    const std::string split = HashPath(logicalPath, salt, true);
    return split.empty() ? std::string() : PackageFileName(split[0], salt);
}

bool PackageCodec::IsPackageFileName(std::string_view name) {
    return name.size() == 40 &&
           std::all_of(name.begin(), name.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool PackageCodec::StaysInPackageFolder(std::string_view name) {
    if (name.empty() || name == "." || name == "..") {
        return false;
    }
    return std::none_of(name.begin(), name.end(), [](char c) { return c == '/' || c == '\\' || c == '\0' || c == ':'; });
}

std::string PackageCodec::CipherKey(std::string_view packageFileName, std::string_view salt) {
    return HashPath(packageFileName, salt, true);
}

void PackageCodec::ApplyCipher(std::string_view packageFileName, std::string_view salt, std::span<std::uint8_t> bytes) {
    const std::string key = CipherKey(packageFileName, salt);
    Crypto::RC4 rc4({reinterpret_cast<const std::uint8_t*>(key.data()), key.size()});
    rc4.XORKeyStream(bytes, bytes);
}

std::vector<std::uint8_t> PackageCodec::BuildArchive(const std::vector<ArchiveEntry>& entries) {
    SettleZipOpen();
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* sink = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (sink == nullptr) {
        ThrowZipError("cannot create the archive buffer", &error);
    }
    zip_t* za = zip_open_from_source(sink, ZIP_TRUNCATE, &error);
    if (za == nullptr) {
        zip_source_free(sink);
        ThrowZipError("cannot open the archive buffer for writing", &error);
    }
    zip_error_fini(&error);
    zip_source_keep(sink); // survives zip_close, which writes into it
    const int level = DeflateLevel();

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
        const bool store = entry.bytes.size() < kStoreBelow;
        if (zip_set_file_compression(za, idx, store ? ZIP_CM_STORE : ZIP_CM_DEFLATE,
                                     store ? 0 : static_cast<zip_uint32_t>(level)) != 0 ||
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

bool PackageCodec::IsReadableMethod(std::uint16_t method, bool encrypted) {
    return (method == ZIP_CM_STORE || method == ZIP_CM_DEFLATE) && !encrypted;
}

bool PackageCodec::IsFolderName(std::string_view entryName) {
    return !entryName.empty() && (entryName.back() == '/' || entryName.back() == '\\');
}

bool PackageCodec::HasFolderAttribute(std::uint8_t madeBy, std::uint32_t externalAttributes) {
    return (madeBy == ZIP_OPSYS_DOS || madeBy == ZIP_OPSYS_WINDOWS_NTFS) && (externalAttributes & kDosFolderAttribute) != 0;
}

std::vector<std::uint8_t> PackageCodec::EncodePackage(std::string_view packageFileName, std::string_view salt,
                                                      const std::vector<ArchiveEntry>& entries) {
    std::vector<std::uint8_t> bytes = BuildArchive(entries);
    ApplyCipher(packageFileName, salt, bytes);
    return bytes;
}

std::unique_ptr<PackageArchive> PackageCodec::DecodePackage(std::string_view packageFileName, std::string_view salt,
                                                            Base::PageBuffer stored) {
    ApplyCipher(packageFileName, salt, stored);
    return PackageArchive::Open(std::move(stored));
}

std::unique_ptr<PackageArchive> PackageCodec::DecodePackage(std::string_view packageFileName, std::string_view salt,
                                                            const std::vector<std::uint8_t>& stored) {
    return DecodePackage(packageFileName, salt, Base::PageBuffer(stored.data(), stored.size()));
}

} // namespace Fenwix::Package
