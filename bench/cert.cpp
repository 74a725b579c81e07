// RSA signature verification (PKCS #1 v1.5 and PSS with SHA-256, 2048- and
// 4096-bit keys) against OpenSSL's EVP_DigestVerify, and loading the
// system's trust store bundle. The message is the size of a TLS 1.3
// CertificateVerify content. Keys and signatures are made with libcrypto
// when the program starts.
#include "net/cert/truststore.h"
#include "net/cert/x509.h"
#include "net/crypto/rsa.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <vector>

namespace {

// Times two RSA verifiers on the same keys, message and signatures. Keys makes a key pair and both
// signatures for a size on its first call and keeps them; LoadKey then reads the public half from
// its DER form with the program's own parser. VerifyKavrin and VerifyOpenSSL do the timed work,
// and the BM_ functions only fix size, padding and key setup. A signature that does not verify is
// reported as an error, so a quick refusal cannot pass for a good time. The trust store benchmark
// stands apart and uses none of this.
struct Fixture {
    EVP_PKEY* pkey = nullptr;
    std::vector<u8> spki;
    std::vector<u8> pkcs1, pss;
};

const std::vector<u8>& Message()
{
    // 64 spaces, a 33-byte context string, a zero byte and a 32-byte SHA-256 hash make 130. Only
    // the length matters here, so all bytes are spaces.
    static std::vector<u8> m(130, 0x20);
    return m;
}

std::vector<u8> Sign(EVP_PKEY* pkey, bool pss)
{
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_PKEY_CTX* pctx = nullptr;
    // pctx belongs to ctx and is released with it, so it is not freed separately. The padding can
    // be set only after this call has supplied it; without a setting, RSA keys use PKCS #1 v1.5.
    EVP_DigestSignInit(ctx, &pctx, EVP_sha256(), nullptr, pkey);
    if (pss) {
        EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PSS_PADDING);
        // A salt as long as the digest, 32 bytes for SHA-256. VerifyOpenSSL sets the same length.
        EVP_PKEY_CTX_set_rsa_pss_saltlen(pctx, RSA_PSS_SALTLEN_DIGEST);
    }
    size_t n = 0;
    // The call with a null buffer only asks for the largest size; the second one signs and sets n
    // to the bytes written, 256 for a 2048-bit key.
    EVP_DigestSign(ctx, nullptr, &n, Message().data(), Message().size());
    std::vector<u8> sig(n);
    EVP_DigestSign(ctx, sig.data(), &n, Message().data(), Message().size());
    sig.resize(n);
    EVP_MD_CTX_free(ctx);
    return sig;
}

const Fixture& Keys(int bits)
{
    static Fixture f2048, f4096;
    // Every size other than 2048 shares the second slot, so callers may pass only 2048 or 4096.
    Fixture& f = bits == 2048 ? f2048 : f4096;
    // A null pkey marks a slot not yet filled. Callers come here before their timed loop, so key
    // generation is not measured.
    if (!f.pkey) {
        EVP_PKEY_CTX* kctx = EVP_PKEY_CTX_new_id(EVP_PKEY_RSA, nullptr);
        EVP_PKEY_keygen_init(kctx);
        EVP_PKEY_CTX_set_rsa_keygen_bits(kctx, bits);
        EVP_PKEY_keygen(kctx, &f.pkey);
        EVP_PKEY_CTX_free(kctx);
        int n = i2d_PUBKEY(f.pkey, nullptr);
        f.spki.resize((size_t)n);
        // i2d_PUBKEY moves the pointer it is given past the bytes it writes, so it gets a copy.
        u8* p = f.spki.data();
        i2d_PUBKEY(f.pkey, &p);
        f.pkcs1 = Sign(f.pkey, false);
        f.pss = Sign(f.pkey, true);
    }
    return f;
}

bool LoadKey(const Fixture& f, sRSAPublicKey* key)
{
    cDerReader r(f.spki.data(), (u32)f.spki.size());
    sDerElement spki;
    sX509Bytes alg, n, e;
    bool rsa = false;
    // The steps run in order and stop at the first failure, so n and e are used only after the
    // parse has filled them and the key has proved to be RSA.
    return r.Next(&spki) && X509ParsePublicKeyInfo(spki, &alg, &rsa, &n, &e) && rsa &&
           RSAPublicKeySet(key, n.data, n.length, e.data, e.length);
}

void VerifyKavrin(benchmark::State& state, int bits, bool pss, bool withKeySetup)
{
    const Fixture& f = Keys(bits);
    // Shared by all the benchmarks of this function, so it must be loaded on each call; otherwise
    // a 4096-bit run could start with the 2048-bit key left by the one before.
    static sRSAPublicKey key;
    if (!LoadKey(f, &key)) {
        state.SkipWithError("the key does not load");
        return;
    }
    sRSAScheme s;
    s.padding = pss ? kRSAPadPSS : kRSAPadPKCS1;
    // OpenSSL also takes the message hash for the mask generation function unless told otherwise,
    // so both sides check the same PSS scheme.
    s.hash = s.mgfHash = kRSAHashSHA256;
    const std::vector<u8>& sig = pss ? f.pss : f.pkcs1;
    for (auto _ : state) {
        // Repeats the parsing and setup of the key inside the timed part. The difference from the
        // run without it is the cost of a key seen for the first time.
        if (withKeySetup)
            LoadKey(f, &key);
        bool ok = RSAVerify(&key, s, Message().data(), Message().size(), sig.data(), (u32)sig.size());
        if (!ok)
            state.SkipWithError("the signature does not verify");
        benchmark::DoNotOptimize(ok);
    }
}

void VerifyOpenSSL(benchmark::State& state, int bits, bool pss)
{
    const Fixture& f = Keys(bits);
    const std::vector<u8>& sig = pss ? f.pss : f.pkcs1;
    for (auto _ : state) {
        // A fresh context for each verification, as one can't be assumed to serve twice; the
        // parsed key is reused, as in VerifyKavrin without key setup.
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        EVP_PKEY_CTX* pctx = nullptr;
        EVP_DigestVerifyInit(ctx, &pctx, EVP_sha256(), nullptr, f.pkey);
        if (pss) {
            EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PSS_PADDING);
            EVP_PKEY_CTX_set_rsa_pss_saltlen(pctx, RSA_PSS_SALTLEN_DIGEST);
        }
        int ok = EVP_DigestVerify(ctx, sig.data(), sig.size(), Message().data(), Message().size());
        EVP_MD_CTX_free(ctx);
        // The result is 1 for a good signature, 0 for a bad one and may be negative for other
        // errors, so it is compared with 1 and not tested for truth.
        if (ok != 1)
            state.SkipWithError("the signature does not verify");
        benchmark::DoNotOptimize(ok);
    }
}

void BM_Verify2048Pkcs1_Kavrin(benchmark::State& s)
{
    VerifyKavrin(s, 2048, false, false);
}
// LoadKey takes no notice of the padding, so its cost is measured with PKCS #1 only.
void BM_Verify2048Pkcs1_KavrinWithKeySetup(benchmark::State& s)
{
    VerifyKavrin(s, 2048, false, true);
}
void BM_Verify2048Pkcs1_OpenSSL(benchmark::State& s)
{
    VerifyOpenSSL(s, 2048, false);
}
void BM_Verify2048Pss_Kavrin(benchmark::State& s)
{
    VerifyKavrin(s, 2048, true, false);
}
void BM_Verify2048Pss_OpenSSL(benchmark::State& s)
{
    VerifyOpenSSL(s, 2048, true);
}
void BM_Verify4096Pkcs1_Kavrin(benchmark::State& s)
{
    VerifyKavrin(s, 4096, false, false);
}
void BM_Verify4096Pkcs1_KavrinWithKeySetup(benchmark::State& s)
{
    VerifyKavrin(s, 4096, false, true);
}
void BM_Verify4096Pkcs1_OpenSSL(benchmark::State& s)
{
    VerifyOpenSSL(s, 4096, false);
}
void BM_Verify4096Pss_Kavrin(benchmark::State& s)
{
    VerifyKavrin(s, 4096, true, false);
}
void BM_Verify4096Pss_OpenSSL(benchmark::State& s)
{
    VerifyOpenSSL(s, 4096, true);
}

// The whole of what a process does once before its first https request.
void BM_TrustStoreLoad(benchmark::State& state)
{
    if (access(KV_TRUST_STORE_DEFAULT, R_OK) != 0) {
        state.SkipWithError("no system bundle at " KV_TRUST_STORE_DEFAULT);
        return;
    }
    // One store for all iterations: from the second on, LoadFile runs on a store that has been
    // loaded before.
    static cTrustStore store;
    for (auto _ : state) {
        bool ok = store.LoadFile(KV_TRUST_STORE_DEFAULT);
        benchmark::DoNotOptimize(ok);
    }
    // Bundles differ between systems, so the number of anchors is reported beside the time to make
    // results comparable.
    state.counters["anchors"] = (double)store.Count();
}

} // namespace

BENCHMARK(BM_Verify2048Pkcs1_Kavrin)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Verify2048Pkcs1_KavrinWithKeySetup)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Verify2048Pkcs1_OpenSSL)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Verify2048Pss_Kavrin)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Verify2048Pss_OpenSSL)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Verify4096Pkcs1_Kavrin)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Verify4096Pkcs1_KavrinWithKeySetup)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Verify4096Pkcs1_OpenSSL)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Verify4096Pss_Kavrin)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Verify4096Pss_OpenSSL)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TrustStoreLoad)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
