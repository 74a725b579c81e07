// The TLS key schedule: the RFC 8448 simple 1-RTT trace (transcript,
// handshake and application secrets, keys, IVs and both Finished values),
// the running hash by suite, the HkdfLabel layout, and HKDF-Expand-Label and
// the TLS 1.2 PRF against openssl kdf (HKDF in EXPAND_ONLY mode, TLS1-PRF).
#include "net/crypto/x25519.h"
#include "net/tls/gcmstate.h"
#include "net/tls/hkdf.h"
#include "net/tls/keyschedule.h"
#include "net/tls/prf.h"
#include "nettest.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <sstream>

using namespace nettest;

namespace {

// NAME HEX lines of tests/data/net/rfc8448-1rtt.txt.
std::map<std::string, Bytes> Trace()
{
    std::map<std::string, Bytes> out;
    std::istringstream in(kvtest::ReadFile(kvtest::SourceDir() + "/tests/data/net/rfc8448-1rtt.txt"));
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        size_t sp = line.find(' ');
        out[line.substr(0, sp)] = Unhex(line.substr(sp + 1));
    }
    return out;
}

// The openssl kdf answer ("AB:CD:...") as lower-case hex.
std::string OpensslKdf(const std::vector<std::string>& args)
{
    std::string out;
    std::vector<std::string> all = {"kdf"};
    all.insert(all.end(), args.begin(), args.end());
    if (!OpenSSL(all, "", &out))
        return "openssl failed";
    std::string hex;
    for (char c : out)
        if (isxdigit((unsigned char)c))
            hex += (char)tolower((unsigned char)c);
    return hex;
}

// The HkdfLabel made here, by its definition, for openssl's info.
Bytes HkdfLabel(const std::string& label, const Bytes& context, u32 length)
{
    Bytes b = {(u8)(length >> 8), (u8)length, (u8)(6 + label.size())};
    for (char c : "tls13 " + label)
        b.push_back((u8)c);
    b.push_back((u8)context.size());
    b.insert(b.end(), context.begin(), context.end());
    return b;
}

} // namespace

TEST(TLSKeySchedule, Rfc8448SimpleHandshake)
{
    auto t = Trace();
    ASSERT_EQ(t["client_hello"].size(), 196u);
    u8 shared[32];
    ASSERT_TRUE(X25519Shared(shared, t["server_public"].data(), t["client_private"].data()));
    EXPECT_EQ(Hex(shared, 32), Hex(t["shared"]));

    sTLSHashCtx hash;
    ASSERT_TRUE(hash.Init(275));
    EXPECT_EQ(hash.DigestSize(), 32u);
    hash.Update(t["client_hello"].data(), (u32)t["client_hello"].size());
    hash.Update(t["server_hello"].data(), (u32)t["server_hello"].size());
    sTLS13HandshakeKeys keys;
    u8 secret[48] = {0};
    ASSERT_TRUE(TLS13DeriveHandshakeKeys(hash, &keys, shared, secret));
    EXPECT_EQ(Hex(secret, 32), Hex(t["handshake_secret"]));
    EXPECT_EQ(Hex(keys.clientSecret, 32), Hex(t["client_hs_traffic"]));
    EXPECT_EQ(Hex(keys.serverSecret, 32), Hex(t["server_hs_traffic"]));
    EXPECT_EQ(Hex(keys.clientKey, 16), Hex(t["client_hs_key"]));
    EXPECT_EQ(Hex(keys.clientIv, 12), Hex(t["client_hs_iv"]));
    EXPECT_EQ(Hex(keys.serverKey, 16), Hex(t["server_hs_key"]));
    EXPECT_EQ(Hex(keys.serverIv, 12), Hex(t["server_hs_iv"]));
    EXPECT_EQ(keys.keyBits, 128u);
    // 128-bit keys leave the rest of the key fields alone.
    EXPECT_EQ(Hex(keys.clientKey + 16, 16), std::string(32, '0'));

    // The server's Finished over the transcript through CertificateVerify.
    for (const char* m : {"encrypted_extensions", "certificate", "certificate_verify"})
        hash.Update(t[m].data(), (u32)t[m].size());
    u8 finishedKey[32], digest[32], verify[32];
    ASSERT_TRUE(TLS13ExpandLabel(hash, keys.serverSecret, nullptr, 0, "finished", finishedKey));
    EXPECT_EQ(Hex(finishedKey, 32), Hex(t["server_finished_key"]));
    hash.Finish(digest);
    ASSERT_TRUE(hash.Hmac(digest, 32, finishedKey, 32, verify));
    EXPECT_EQ(Hex(verify, 32), Hex(Bytes(t["server_finished"].begin() + 4, t["server_finished"].end())));
    hash.Update(t["server_finished"].data(), (u32)t["server_finished"].size());

    // The client's Finished and the application keys over the transcript
    // through the server's Finished.
    hash.Finish(digest);
    ASSERT_TRUE(TLS13ExpandLabel(hash, keys.clientSecret, nullptr, 0, "finished", finishedKey));
    EXPECT_EQ(Hex(finishedKey, 32), Hex(t["client_finished_key"]));
    ASSERT_TRUE(hash.Hmac(digest, 32, finishedKey, 32, verify));
    EXPECT_EQ(Hex(verify, 32), Hex(t["client_finished"]));
    sTLS13HandshakeKeys app;
    ASSERT_TRUE(TLS13DeriveApplicationKeys(hash, &app, secret));
    EXPECT_EQ(Hex(app.serverSecret, 32), Hex(t["server_ap_traffic"]));
    EXPECT_EQ(Hex(app.clientKey, 16), Hex(t["client_ap_key"]));
    EXPECT_EQ(Hex(app.clientIv, 12), Hex(t["client_ap_iv"]));
    EXPECT_EQ(Hex(app.serverKey, 16), Hex(t["server_ap_key"]));
    EXPECT_EQ(Hex(app.serverIv, 12), Hex(t["server_ap_iv"]));
    // The client's application secret is not kept.
    EXPECT_EQ(Hex(app.clientSecret, 48), std::string(96, '0'));

    app.Wipe();
    EXPECT_EQ(Hex(app.serverKey, 32) + Hex(app.serverSecret, 48), std::string(160, '0'));
    EXPECT_EQ(app.keyBits, 0u);
}

TEST(TLSKeySchedule, HashContextBySuite)
{
    sTLSHashCtx h;
    EXPECT_EQ(h.suite, 0u);
    // 0x13 0x01 read most significant byte first is not the id.
    EXPECT_FALSE(h.Init(4865));
    EXPECT_FALSE(h.Init(0x13C0));
    EXPECT_EQ(h.DigestSize(), 0u);
    u8 out[48];
    EXPECT_FALSE(h.Hmac("x", 1, "k", 1, out));
    sTLS13HandshakeKeys keys;
    u8 shared[32] = {1}, secret[48];
    EXPECT_FALSE(TLS13DeriveHandshakeKeys(h, &keys, shared, secret));
    EXPECT_FALSE(TLS13DeriveApplicationKeys(h, &keys, secret));
    EXPECT_FALSE(TLS13ExpandLabel(h, secret, nullptr, 0, "finished", out));

    struct Case {
        u32 suite;
        const char* sha;
        u32 size;
    } cases[] = {{275, "sha256", 32}, {531, "sha384", 48}};
    for (const Case& c : cases) {
        ASSERT_TRUE(h.Init(c.suite));
        EXPECT_EQ(h.DigestSize(), c.size);
        h.Update("abc", 3);
        u8 a[48], b[48];
        h.Finish(a);
        h.Finish(b);
        EXPECT_EQ(Hex(a, c.size), Hex(b, c.size));
        h.Update("def", 3);
        h.Finish(b);
        EXPECT_EQ(Hex(b, c.size),
                  Python("import hashlib;print(hashlib." + std::string(c.sha) + "(b'abcdef').hexdigest(),end='')"));
        h.FinalAndWipe(a);
        EXPECT_EQ(Hex(a, c.size), Hex(b, c.size));
        const u8* state = c.suite == 275 ? (const u8*)&h.sha256 : (const u8*)&h.sha384;
        size_t n = c.suite == 275 ? sizeof h.sha256 : sizeof h.sha384;
        EXPECT_EQ(Hex(state, n), std::string(2 * n, '0'));
        // 531 gives 256-bit keys and 48-byte secrets.
        ASSERT_TRUE(h.Init(c.suite));
        sTLS13HandshakeKeys k;
        ASSERT_TRUE(TLS13DeriveHandshakeKeys(h, &k, shared, secret));
        EXPECT_EQ(k.keyBits, c.suite == 275 ? 128u : 256u);
    }
}

TEST(TLSKeySchedule, HkdfLabelAndNonce)
{
    u8 label[64];
    ASSERT_EQ(TLS13BuildHkdfLabel("key", nullptr, 0, 16, label, sizeof label), 13u);
    EXPECT_EQ(Hex(label, 13), "001009746c733133206b657900");
    EXPECT_EQ(TLS13BuildHkdfLabel("key", nullptr, 0, 16, label, 12), 0u);
    EXPECT_EQ(TLS13BuildHkdfLabel(nullptr, nullptr, 0, 16, label, sizeof label), 0u);
    EXPECT_EQ(TLS13BuildHkdfLabel("key", nullptr, 1, 16, label, sizeof label), 0u);
    u8 out[32];
    EXPECT_FALSE(HkdfExpandLabelSha256(out, 32, nullptr, 1, "key", out, 16));
    EXPECT_FALSE(HkdfExpandLabelSha256(out, 32, nullptr, 0, nullptr, out, 16));
    EXPECT_FALSE(HkdfExpandSha256(out, 32, nullptr, 0, nullptr, 16));
    EXPECT_FALSE(HkdfExpandSha256(out, 32, nullptr, 0, out, 0));
    EXPECT_FALSE(HkdfExpandSha256(nullptr, 1, nullptr, 0, out, 16));
    EXPECT_FALSE(HkdfExpandSha256(out, 32, nullptr, 2, out, 16));
    // 255 blocks at most.
    std::vector<u8> big(255 * 32 + 1);
    EXPECT_TRUE(HkdfExpandSha256(out, 32, nullptr, 0, big.data(), 255 * 32));
    EXPECT_FALSE(HkdfExpandSha256(out, 32, nullptr, 0, big.data(), 255 * 32 + 1));

    sTLSGcmState s;
    for (int i = 0; i < 12; ++i)
        s.iv[i] = (u8)(0xA0 + i);
    u8 nonce[12];
    TLSGcmNonce(&s, 1, nonce);
    EXPECT_EQ(Hex(nonce, 12), "a0a1a2a3a4a5a6a7a8a9aaaa");
    TLSGcmNonce(&s, 0x0102030405060708ull, nonce);
    EXPECT_EQ(Hex(nonce, 12), "a0a1a2a3a5a7a5a3adafada3");
}

TEST(TLSKeySchedule, ExpandLabelAndPrfAgainstOpensslKdf)
{
    KV_REQUIRE_PEER("openssl");
    std::mt19937 rng(8448);
    struct Label {
        const char* hash;
        size_t secret;
        const char* label;
        size_t context;
        u32 length;
    } labels[] = {
        {"sha256", 32, "key", 0, 16},
        {"sha256", 32, "iv", 0, 12},
        {"sha256", 32, "c hs traffic", 32, 32},
        {"sha256", 32, "finished", 0, 32},
        {"sha384", 48, "key", 0, 32},
        {"sha384", 48, "s ap traffic", 48, 48},
        {"sha384", 48, "derived", 48, 48},
        {"sha256", 17, "a longer label than usual", 255, 100},
        {"sha384", 1, "x", 1, 97},
    };
    for (const Label& c : labels) {
        Bytes secret = RandomBytes(rng, c.secret), context = RandomBytes(rng, c.context);
        Bytes ours(c.length);
        bool ok = (std::string(c.hash) == "sha256" ? HkdfExpandLabelSha256 : HkdfExpandLabelSha384)(
            secret.data(), (u32)secret.size(), context.data(), (u32)context.size(), c.label, ours.data(), c.length);
        ASSERT_TRUE(ok) << c.label;
        std::vector<std::string> args = {"-keylen", std::to_string(c.length),
                                         "-kdfopt", std::string("digest:") + c.hash,
                                         "-kdfopt", "mode:EXPAND_ONLY"};
        args.insert(args.end(), {"-kdfopt", "hexkey:" + Hex(secret)});
        args.insert(args.end(), {"-kdfopt", "hexinfo:" + Hex(HkdfLabel(c.label, context, c.length)), "HKDF"});
        EXPECT_EQ(Hex(ours), OpensslKdf(args)) << c.hash << " " << c.label;
    }

    struct Prf {
        size_t secret;
        const char* label;
        size_t seed;
        u32 length;
    } prfs[] = {{32, "master secret", 64, 48},
                {48, "key expansion", 64, 128},
                {48, "client finished", 32, 12},
                {48, "server finished", 32, 12},
                {5, "x", 0, 1},
                {100, "label", 200, 333}};
    for (const Prf& c : prfs) {
        Bytes secret = RandomBytes(rng, c.secret), seed = RandomBytes(rng, c.seed);
        Bytes ours(c.length);
        ASSERT_TRUE(
            TLS12PRF(secret.data(), (u32)secret.size(), c.label, seed.data(), (u32)seed.size(), ours.data(), c.length));
        Bytes labelSeed(c.label, c.label + strlen(c.label));
        labelSeed.insert(labelSeed.end(), seed.begin(), seed.end());
        EXPECT_EQ(Hex(ours),
                  OpensslKdf({"-keylen", std::to_string(c.length), "-kdfopt", "digest:SHA256", "-kdfopt",
                              "hexsecret:" + Hex(secret), "-kdfopt", "hexseed:" + Hex(labelSeed), "TLS1-PRF"}))
            << c.label;
    }
    u8 out[12];
    EXPECT_FALSE(TLS12PRF(out, 12, nullptr, out, 12, out, 12));
    EXPECT_FALSE(TLS12PRF(nullptr, 12, "x", out, 12, out, 12));
    EXPECT_FALSE(TLS12PRF(out, 12, "x", nullptr, 12, out, 12));
    std::vector<u8> long_(1100);
    EXPECT_FALSE(TLS12PRF(out, 12, "x", long_.data(), 1100, out, 12));
}
