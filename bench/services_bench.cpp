// The services client's own costs next to OpenSSL doing the bare work, in one run:
// - a signed request's body (members, signature, text) next to one MD5 of the same signature text,
//   and the members alone next to it;
// - decryption of a 64 KB answer's "data" (Base64, then DES-CBC) next to OpenSSL's Base64 decoder
//   and DES-CBC on the same bytes, and the DES step alone next to OpenSSL's DES-CBC alone.
// Ratios (ours / floor, of the medians of five repetitions) are printed at the end.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

#include "fenwix/mobile/ServicesCrypto.h"

#include "BenchReport.h"

namespace {

namespace Crypto = Fenwix::ServicesCrypto;
using Json = nlohmann::ordered_json;

const std::string kGameKey = "Sk7-q9Zr-secret";
const std::string kKey = Crypto::GameCipherKey(kGameKey);
const std::string kIv = Crypto::IvFromHex(Crypto::kDefaultIvHex);

// A login-base request with its own members, as the order request sends it.
Json OrderBody() {
    Json body;
    body["userid"] = "10001";
    body["token"] = "3f2a9c1e-77b0-4d2e-9a51-0c6e2f1b8d44";
    body["gameid"] = "fx-game-7";
    body["nonce"] = "55842899";
    body["timestamp"] = 1798126166;
    body["goodsid"] = "com.example.gems.100";
    body["activityid"] = "winter-2026";
    return body;
}

void BM_SignedBody(benchmark::State& state) {
    for (auto _ : state) {
        Json body = OrderBody();
        std::string text = Crypto::SignAndWrite(body, kGameKey);
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_SignedBody)->Repetitions(5)->ReportAggregatesOnly(false);

// The members alone, to show what of the signed body is JSON building.
void BM_BodyMembersOnly(benchmark::State& state) {
    for (auto _ : state) {
        Json body = OrderBody();
        benchmark::DoNotOptimize(body);
    }
}
BENCHMARK(BM_BodyMembersOnly)->Repetitions(5)->ReportAggregatesOnly(false);

void BM_OpenSslMd5(benchmark::State& state) {
    const std::string text = Crypto::SignatureText(OrderBody(), kGameKey);
    // Fetched once, as a careful caller would: EVP_md5() alone looks it up on every digest.
    EVP_MD* md5 = EVP_MD_fetch(nullptr, "MD5", nullptr);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    for (auto _ : state) {
        EVP_Digest(text.data(), text.size(), digest, &size, md5, nullptr);
        benchmark::DoNotOptimize(digest);
    }
    EVP_MD_free(md5);
}
BENCHMARK(BM_OpenSslMd5)->Repetitions(5)->ReportAggregatesOnly(false);

std::string Answer64K() {
    std::string plain;
    while (plain.size() < 64 * 1024) {
        plain += R"({"orderid":"FX)" + std::to_string(plain.size()) + R"(","goodsid":"gem.100","Orderstatus":2},)";
    }
    plain.resize(64 * 1024);
    return plain;
}

const std::string& Cipher64K() {
    static const std::string cipher = Crypto::DesCbcEncrypt(Answer64K(), kKey, kIv);
    return cipher;
}

const std::string& Base64Of64K() {
    static const std::string text = Crypto::Base64Encode(Cipher64K());
    return text;
}

// OpenSSL's DES-CBC without our wrapper: its own legacy provider context, as ours has.
const EVP_CIPHER* BareDes() {
    static const EVP_CIPHER* cipher = [] {
        OSSL_LIB_CTX* ctx = OSSL_LIB_CTX_new();
        if (!OSSL_PROVIDER_load(ctx, "legacy") || !OSSL_PROVIDER_load(ctx, "default")) {
            throw std::runtime_error("no legacy provider");
        }
        return EVP_CIPHER_fetch(ctx, "DES-CBC", nullptr);
    }();
    return cipher;
}

size_t BareDecrypt(const unsigned char* in, int size, unsigned char* out) {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int n = 0;
    int last = 0;
    EVP_DecryptInit_ex2(ctx, BareDes(), reinterpret_cast<const unsigned char*>(kKey.data()),
                        reinterpret_cast<const unsigned char*>(kIv.data()), nullptr);
    EVP_DecryptUpdate(ctx, out, &n, in, size);
    EVP_DecryptFinal_ex(ctx, out + n, &last);
    EVP_CIPHER_CTX_free(ctx);
    return static_cast<size_t>(n + last);
}

void BM_DecryptData64K(benchmark::State& state) {
    const std::string& text = Base64Of64K();
    for (auto _ : state) {
        std::string plain = Crypto::DecryptData(text, kKey, kIv);
        benchmark::DoNotOptimize(plain);
    }
    state.SetBytesProcessed(state.iterations() * 64 * 1024);
}
BENCHMARK(BM_DecryptData64K)->Repetitions(5)->ReportAggregatesOnly(false);

void BM_OpenSslBase64AndDes64K(benchmark::State& state) {
    const std::string& text = Base64Of64K();
    std::string cipher(text.size(), '\0');
    std::string plain(text.size(), '\0');
    for (auto _ : state) {
        int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(cipher.data()),
                                reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
        // EVP_DecodeBlock counts the padding as zero bytes.
        n -= (text.end()[-1] == '=') + (text.end()[-2] == '=');
        size_t size = BareDecrypt(reinterpret_cast<const unsigned char*>(cipher.data()), n,
                                  reinterpret_cast<unsigned char*>(plain.data()));
        benchmark::DoNotOptimize(size);
    }
    state.SetBytesProcessed(state.iterations() * 64 * 1024);
}
BENCHMARK(BM_OpenSslBase64AndDes64K)->Repetitions(5)->ReportAggregatesOnly(false);

void BM_DesCbcDecrypt64K(benchmark::State& state) {
    const std::string& cipher = Cipher64K();
    for (auto _ : state) {
        std::string plain = Crypto::DesCbcDecrypt(cipher, kKey, kIv);
        benchmark::DoNotOptimize(plain);
    }
    state.SetBytesProcessed(state.iterations() * 64 * 1024);
}
BENCHMARK(BM_DesCbcDecrypt64K)->Repetitions(5)->ReportAggregatesOnly(false);

void BM_OpenSslDes64K(benchmark::State& state) {
    const std::string& cipher = Cipher64K();
    std::string plain(cipher.size(), '\0');
    for (auto _ : state) {
        size_t size = BareDecrypt(reinterpret_cast<const unsigned char*>(cipher.data()), static_cast<int>(cipher.size()),
                                  reinterpret_cast<unsigned char*>(plain.data()));
        benchmark::DoNotOptimize(size);
    }
    state.SetBytesProcessed(state.iterations() * 64 * 1024);
}
BENCHMARK(BM_OpenSslDes64K)->Repetitions(5)->ReportAggregatesOnly(false);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    BenchReport::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    BenchReport::PrintRatio(reporter, "BM_SignedBody", "BM_OpenSslMd5");
    BenchReport::PrintRatio(reporter, "BM_BodyMembersOnly", "BM_OpenSslMd5");
    BenchReport::PrintRatio(reporter, "BM_DecryptData64K", "BM_OpenSslBase64AndDes64K");
    BenchReport::PrintRatio(reporter, "BM_DesCbcDecrypt64K", "BM_OpenSslDes64K");
    benchmark::Shutdown();
    return 0;
}
