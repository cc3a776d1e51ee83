/*
 * Computes MD5 digests through OpenSSL and gives them as lowercase hex. The one-shot sums and the
 * file digest share Md5Of, which owns the context while the caller supplies the bytes; MD5Stream
 * keeps a context of its own between calls. Both ways end in HexEncode.
 */
#include "fenwix/package/Hash.h"

#include "fenwix/core/Errors.h"

#include <openssl/evp.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace Fenwix {

namespace {

struct MdCtxFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
// unique_ptr skips its deleter for a null pointer, so a failed fopen never reaches fclose.
struct FileClose {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// Hashes whatever `feed` hands to `update`; one context, freed on every path.
template <class Feed>
std::string Md5Of(Feed&& feed) {
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1) {
        throw InvalidOperationException("MD5 is not available");
    }
    // The feed may call this many times or not at all; no call gives the digest of empty input. An
    // exception from the feed still frees the context.
    feed([&](const void* data, size_t size) { EVP_DigestUpdate(ctx.get(), data, size); });
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx.get(), digest, &length);
    return Hash::HexEncode({digest, length});
}

} // namespace

std::string Hash::MD5Sum(std::span<const std::uint8_t> buffer) {
    return Md5Of([&](auto update) { update(buffer.data(), buffer.size()); });
}

std::string Hash::MD5Sum(std::string_view text) {
    return Md5Of([&](auto update) { update(text.data(), text.size()); });
}

std::string Hash::HexEncode(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out(bytes.size() * 2, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) {
        // High half first: 0xAF gives 10 and 15, so "af".
        out[2 * i] = kDigits[bytes[i] >> 4];
        out[2 * i + 1] = kDigits[bytes[i] & 15];
    }
    return out;
}

std::string Hash::FileMD5(const std::string& filePath) {
    std::unique_ptr<std::FILE, FileClose> file(std::fopen(filePath.c_str(), "rb"));
    if (!file) {
        throw IOException("cannot open " + filePath + ": " + std::strerror(errno));
    }
    return Md5Of([&](auto update) {
        std::vector<unsigned char> chunk(1 << 16);
        for (;;) {
            size_t got = std::fread(chunk.data(), 1, chunk.size(), file.get());
            if (got > 0) {
                update(chunk.data(), got);
            }
            // fread comes up short just at the end or on an error, and ferror tells which. A file
            // of exactly 65536 bytes takes a second read that returns 0.
            if (got < chunk.size()) {
                if (std::ferror(file.get())) {
                    throw IOException("cannot read " + filePath);
                }
                break;
            }
        }
    });
}

// Defined here so that the header needs no OpenSSL types.
struct Hash::MD5Stream::Context {
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx{EVP_MD_CTX_new()};
};

Hash::MD5Stream::MD5Stream() : context_(std::make_unique<Context>()) {
    if (!context_->ctx || EVP_DigestInit_ex(context_->ctx.get(), EVP_md5(), nullptr) != 1) {
        throw InvalidOperationException("MD5 is not available");
    }
}

// Defaulted here because unique_ptr needs the complete Context to delete it.
Hash::MD5Stream::~MD5Stream() = default;

void Hash::MD5Stream::Update(std::string_view bytes) {
    EVP_DigestUpdate(context_->ctx.get(), bytes.data(), bytes.size());
}

std::string Hash::MD5Stream::Finish() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context_->ctx.get(), digest, &length);
    // A finalised context takes no more data until it is initialised again, which lets the stream
    // be reused.
    EVP_DigestInit_ex(context_->ctx.get(), EVP_md5(), nullptr);
    return HexEncode({digest, length});
}

} // namespace Fenwix
