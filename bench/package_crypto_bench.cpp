// RC4 against OpenSSL's (legacy provider) on one buffer, and the salted path hash against
// OpenSSL's SHA-1 calls. Prints the ratios at the end.
#include "fenwix/core/RC4.h"
#include "fenwix/package/PackageConfig.h"

#include "BenchReport.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

// 16 MiB. The size must fit an int, because EVP_CipherUpdate takes its length as one.
constexpr size_t kBufferSize = 16 << 20;

const std::vector<std::uint8_t>& Buffer() {
    // Filled once, on first use, from a fixed seed, so both ciphers work on the same bytes in
    // every run.
    static std::vector<std::uint8_t> buffer = [] {
        std::vector<std::uint8_t> b(kBufferSize);
        std::mt19937 rng(1);
        for (auto& x : b) x = static_cast<std::uint8_t>(rng());
        return b;
    }();
    return buffer;
}

const std::string kKey = "a/bc/0123456789abcdef0123456789abcdef01"; // package keys are 42 bytes

void BM_FenwixRC4(benchmark::State& state) {
    std::vector<std::uint8_t> out(kBufferSize);
    // The cipher object is built with its key outside the loop, as the OpenSSL context is below.
    Fenwix::Crypto::RC4 rc4({reinterpret_cast<const std::uint8_t*>(kKey.data()), kKey.size()});
    for (auto _ : state) {
        rc4.XORKeyStream(Buffer(), out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBufferSize);
}
BENCHMARK(BM_FenwixRC4)->Unit(benchmark::kMillisecond);

void BM_OpenSSLRC4(benchmark::State& state) {
    // Loading a provider explicitly stops OpenSSL from loading the default one by itself, so both
    // are loaded here; without the second, the SHA-1 benchmarks that run later in this process
    // would find no digest. The statics load them once and keep them for the life of the process.
    static OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
    static OSSL_PROVIDER* deflt = OSSL_PROVIDER_load(nullptr, "default");
    (void)legacy;
    (void)deflt;
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "RC4", nullptr);
    if (cipher == nullptr) {
        state.SkipWithError("OpenSSL legacy provider not available");
        return;
    }
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    // The first call selects the cipher without a key, so that the key length can be changed from
    // RC4's default of 16 bytes before the second call supplies the key. With the key given first,
    // only 16 bytes of kKey would be used.
    EVP_CipherInit_ex2(ctx, cipher, nullptr, nullptr, 1, nullptr);
    EVP_CIPHER_CTX_set_key_length(ctx, static_cast<int>(kKey.size()));
    EVP_CipherInit_ex2(ctx, nullptr, reinterpret_cast<const unsigned char*>(kKey.data()), nullptr, 1, nullptr);
    std::vector<std::uint8_t> out(kBufferSize);
    for (auto _ : state) {
        int len = 0;
        EVP_CipherUpdate(ctx, out.data(), &len, Buffer().data(), static_cast<int>(kBufferSize));
        benchmark::DoNotOptimize(out.data());
    }
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(cipher);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBufferSize);
}
BENCHMARK(BM_OpenSSLRC4)->Unit(benchmark::kMillisecond);

// Makes 1024 entries, a power of two, so the benchmarks can wrap their index with & 1023; another
// count needs another mask. For i = 5 the path is Data/dir5/file185.bin.
std::vector<std::string> Paths() {
    std::vector<std::string> paths;
    for (int i = 0; i < 1024; ++i) {
        paths.push_back("Data/dir" + std::to_string(i % 100) + "/file" + std::to_string(i * 37) + ".bin");
    }
    return paths;
}

void BM_HashPath(benchmark::State& state) {
    // HashSalt is shared state of PackageConfig and is set before the hashing starts. The OpenSSL
    // variants make their salt from the same arguments.
    Fenwix::Package::PackageConfig::HashSalt = Fenwix::Package::PackageConfig::MakeHashSalt("fenwix.pk", "1.0.0");
    auto paths = Paths();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Fenwix::Package::PackageConfig::HashPath(paths[i++ & 1023], true));
    }
}
BENCHMARK(BM_HashPath);

std::string HexOf(const unsigned char* d, unsigned n) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out(n * 2, '\0');
    for (unsigned k = 0; k < n; ++k) {
        // High four bits first: 0xAF becomes af.
        out[2 * k] = kDigits[d[k] >> 4];
        out[2 * k + 1] = kDigits[d[k] & 15];
    }
    return out;
}

// The obvious form: concatenate, one-shot EVP_Digest (fetches the algorithm each call), hex.
void BM_OpenSSLOneShotSha1(benchmark::State& state) {
    const std::string salt = Fenwix::Package::PackageConfig::MakeHashSalt("fenwix.pk", "1.0.0");
    auto paths = Paths();
    size_t i = 0;
    for (auto _ : state) {
        // The path comes before the salt, as in the two updates of the pre-fetched variant.
        // Building this string is timed too.
        std::string input = paths[i++ & 1023] + salt;
        unsigned char d[EVP_MAX_MD_SIZE];
        unsigned n = 0;
        EVP_Digest(input.data(), input.size(), d, &n, EVP_sha1(), nullptr);
        benchmark::DoNotOptimize(HexOf(d, n));
    }
}
BENCHMARK(BM_OpenSSLOneShotSha1);

// Pre-fetched algorithm and a reused context.
void BM_OpenSSLPrefetchedSha1(benchmark::State& state) {
    const std::string salt = Fenwix::Package::PackageConfig::MakeHashSalt("fenwix.pk", "1.0.0");
    auto paths = Paths();
    EVP_MD* md = EVP_MD_fetch(nullptr, "SHA1", nullptr);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    size_t i = 0;
    for (auto _ : state) {
        const std::string& p = paths[i++ & 1023];
        unsigned char d[EVP_MAX_MD_SIZE];
        unsigned n = 0;
        // Starts a new digest in the same context, dropping the state left by the previous path.
        EVP_DigestInit_ex2(ctx, md, nullptr);
        // Two updates give the same digest as hashing path and salt joined, without building a
        // string. SHA-1 sets n to 20, so HexOf returns 40 characters.
        EVP_DigestUpdate(ctx, p.data(), p.size());
        EVP_DigestUpdate(ctx, salt.data(), salt.size());
        EVP_DigestFinal_ex(ctx, d, &n);
        benchmark::DoNotOptimize(HexOf(d, n));
    }
    EVP_MD_CTX_free(ctx);
    EVP_MD_free(md);
}
BENCHMARK(BM_OpenSSLPrefetchedSha1);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    BenchReport::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto& r = reporter.results;
    std::printf("\n-- ratios from this run\n");
    // A command-line filter can leave benchmarks out, so each figure is printed only when the
    // results it needs are there.
    if (r.count("BM_FenwixRC4") && r.count("BM_OpenSSLRC4")) {
        double ours = r["BM_FenwixRC4"].bytesPerSecond, theirs = r["BM_OpenSSLRC4"].bytesPerSecond;
        std::printf("RC4: ours %.0f MB/s, OpenSSL %.0f MB/s, ratio %.2fx (goal >= 0.6x)\n", ours / 1e6, theirs / 1e6,
                    ours / theirs);
    }
    if (r.count("BM_HashPath")) {
        double ours = r["BM_HashPath"].time; // ns
        std::printf("path hash: %.0f ns per path (goal <= 150 ns)", ours);
        // The ratio is their time over ours, so 2.00x means ours takes half as long. The RC4 ratio
        // divides throughputs instead, ours over theirs; in both, above 1 favours ours.
        if (r.count("BM_OpenSSLOneShotSha1")) std::printf("; OpenSSL one-shot %.0f ns (%.2fx ours)", r["BM_OpenSSLOneShotSha1"].time, r["BM_OpenSSLOneShotSha1"].time / ours);
        if (r.count("BM_OpenSSLPrefetchedSha1")) std::printf("; pre-fetched EVP %.0f ns", r["BM_OpenSSLPrefetchedSha1"].time);
        std::printf("\n");
    }
    benchmark::Shutdown();
    return 0;
}
