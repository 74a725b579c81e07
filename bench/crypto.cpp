// SHA-256 and AES-128-GCM throughput on 64 MB: the program's code (with the
// processor's instructions where it has them, and the portable code)
// against OpenSSL's libcrypto. Run once as is and once with
// OPENSSL_ia32cap=0 to compare with OpenSSL's portable code.
#include "net/crypto/gcm.h"
#include "net/crypto/hwaccel.h"
#include "net/crypto/sha2.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstring>
#include <vector>

namespace {

// Each benchmark runs over the same generated 64 MiB once per iteration and reports bytes per
// second; results are kept from being optimised away but not compared between libraries. The two
// variants of the program's own code share one body per algorithm and differ just in the mask
// given to CryptoLimitHardware. That body sets the mask before it prepares its context and puts
// ~0u back after the loop, so the benchmarks do not depend on the order they run in.
const size_t kSize = 64u << 20;

const std::vector<u8>& Data()
{
    static std::vector<u8> data = [] {
        std::vector<u8> d(kSize);
        u32 x = 12345;
        for (auto& b : d) {
            x = x * 1103515245u + 12345u;
            // The top byte is taken because the low bits of a generator modulo 2^32 repeat after
            // very short periods.
            b = (u8)(x >> 24);
        }
        return d;
    }();
    return data;
}

const u8 kKey[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
const u8 kIv[12] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2};

void Sha256Kavrin(benchmark::State& state, u32 hardware)
{
    CryptoLimitHardware(hardware);
    const auto& d = Data();
    u8 out[32];
    for (auto _ : state) {
        sSHA256Ctx ctx;
        SHA256Init(&ctx);
        // 64 updates of 1 MiB per iteration. The length is fixed, so kSize must stay a multiple of
        // 1 << 20, or the last update would read past the buffer.
        for (size_t at = 0; at < d.size(); at += 1u << 20)
            SHA256Update(&ctx, d.data() + at, 1u << 20);
        SHA256Final(&ctx, out);
        benchmark::DoNotOptimize(out);
    }
    CryptoLimitHardware(~0u);
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)d.size());
}

void BM_SHA256_Kavrin(benchmark::State& state)
{
    Sha256Kavrin(state, ~0u);
}

void BM_SHA256_KavrinPortable(benchmark::State& state)
{
    Sha256Kavrin(state, 0);
}

void BM_SHA256_OpenSSL(benchmark::State& state)
{
    const auto& d = Data();
    u8 out[32];
    unsigned len = 0;
    for (auto _ : state) {
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
        for (size_t at = 0; at < d.size(); at += 1u << 20)
            EVP_DigestUpdate(ctx, d.data() + at, 1u << 20);
        EVP_DigestFinal_ex(ctx, out, &len);
        EVP_MD_CTX_free(ctx);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)d.size());
}

void GcmKavrin(benchmark::State& state, u32 hardware)
{
    CryptoLimitHardware(hardware);
    const auto& d = Data();
    // The library may call this function several times while it settles the iteration count; a
    // static buffer is allocated and zero-filled once, outside the timed loop.
    static std::vector<u8> out(kSize);
    sGCMContext* ctx = new sGCMContext();
    GCMSetKey(ctx, kKey, 128);
    u8 tag[16];
    for (auto _ : state) {
        GCMEncrypt(ctx, kIv, 12, nullptr, 0, d.data(), out.data(), (i64)d.size(), tag, 16);
        benchmark::DoNotOptimize(tag);
    }
    delete ctx;
    CryptoLimitHardware(~0u);
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)d.size());
}

void BM_AESGCM_Kavrin(benchmark::State& state)
{
    GcmKavrin(state, ~0u);
}

void BM_AESGCM_KavrinPortable(benchmark::State& state)
{
    GcmKavrin(state, 0);
}

void BM_AESGCM_OpenSSL(benchmark::State& state)
{
    const auto& d = Data();
    static std::vector<u8> out(kSize + 16);
    u8 tag[16];
    for (auto _ : state) {
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        int n = 0;
        // Context, key and IV are set up in every iteration here, while GcmKavrin sets its key
        // once before the loop; spread over 64 MiB the difference is small.
        EVP_EncryptInit_ex(ctx, EVP_aes_128_gcm(), nullptr, kKey, kIv);
        // EVP lengths are int, so kSize has to stay below 2 GiB for this single call.
        EVP_EncryptUpdate(ctx, out.data(), &n, d.data(), (int)d.size());
        // For GCM this adds no ciphertext but completes the tag, so it must come before the tag is
        // fetched.
        EVP_EncryptFinal_ex(ctx, out.data() + n, &n);
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, tag);
        EVP_CIPHER_CTX_free(ctx);
        benchmark::DoNotOptimize(tag);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)d.size());
}

} // namespace

BENCHMARK(BM_SHA256_Kavrin)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SHA256_KavrinPortable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SHA256_OpenSSL)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AESGCM_Kavrin)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AESGCM_KavrinPortable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AESGCM_OpenSSL)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
