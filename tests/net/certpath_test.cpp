// Path validation: kvtool cert verify against openssl verify on the chains
// of tests/data/net/certchains.py (every acceptance and refusal reason),
// and the library's own promises: the leaf key only for an accepted path,
// the store's absence refusing, limits on what the server sends.
#include "certtest.h"

#include "net/cert/certpath.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

using namespace certtest;

namespace {

// Loads a store and a chain from the case folder.
struct Loaded {
    cTrustStore store;
    std::vector<nettest::Bytes> ders;
    sCertChain chain;

    Loaded(const std::string& dir, const std::string& ca, const std::string& chainFile)
    {
        EXPECT_TRUE(store.LoadFile((dir + "/" + ca).c_str()));
        ders = ReadCertificates(dir + "/" + chainFile);
        for (auto& d : ders) {
            chain.certs[chain.count].data = d.data();
            chain.certs[chain.count].length = (u32)d.size();
            ++chain.count;
        }
    }
};

} // namespace

TEST(CertPath, VerdictsMatchOpensslVerify)
{
    KV_REQUIRE_PEER("openssl");
    std::vector<Case> cases;
    std::string dir = Chains(&cases);
    ASSERT_FALSE(dir.empty());
    std::set<std::string> reasons;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out;
        int rc = Kvtool({"cert", "verify", "--ca", dir + "/" + c.ca, "--time", std::to_string(c.time), "--host", c.host,
                         dir + "/" + c.chain},
                        &out);
        std::string first = out.substr(0, out.find('\n'));
        if (c.want == "ok") {
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(first, "ok");
            // One "path:" line per certificate, leaf to anchor.
            int lines = 0;
            for (size_t at = 0; (at = out.find("\npath: ", at)) != std::string::npos; ++at)
                ++lines;
            EXPECT_EQ(lines, c.pathLength) << out;
        } else {
            EXPECT_EQ(rc, 1);
            EXPECT_EQ(out, "fail: " + c.want + "\n");
        }
        reasons.insert(c.want);

        if (c.openssl == "skip")
            continue;
        std::string peer = OpenSSLVerdict(dir, c);
        const bool same = peer == c.want || ("|" + peer + "|").find("|" + c.want + "|") != std::string::npos;
        if (c.openssl == "agree")
            EXPECT_TRUE(same) << "openssl: " << peer << ", kvtool: " << c.want;
        else if (c.openssl == "fails")
            EXPECT_TRUE(peer != "ok" && !same) << "openssl: " << peer;
        else
            EXPECT_FALSE(same) << "openssl now agrees (" << peer << "): " << c.openssl;
    }
    // Every verdict kvtool can give is shown by some case.
    for (i32 code = kCertOk; code <= kCertNoStore; ++code)
        EXPECT_TRUE(reasons.count(CertReasonWord(code))) << CertReasonWord(code);
}

TEST(CertPath, AcceptedPathGivesLeafKeyAndAnchorFromStore)
{
    std::vector<Case> cases;
    std::string dir = Chains(&cases);
    ASSERT_FALSE(dir.empty());
    for (const Case& c : cases) {
        if (c.name != "ok" && c.name != "expired_leaf")
            continue;
        SCOPED_TRACE(c.name);
        Loaded l(dir, c.ca, c.chain);
        sCertPath path;
        sRSAPublicKey key;
        memset(&key, 0xAB, sizeof key);
        sRefusal why;
        bool ok = CertPathVerify(l.chain, &l.store, c.host.c_str(), c.time, &path, &key, &why);
        EXPECT_EQ(ok, c.want == "ok");
        if (ok) {
            ASSERT_EQ(path.count, 3u);
            EXPECT_EQ(path.certs[0].der.data, l.ders[0].data());
            // The anchor's record is the store's, not a copy the server sent.
            EXPECT_EQ(l.store.FindExact(path.certs[2].der.data, path.certs[2].der.length) >= 0, true);
            EXPECT_EQ(key.modulus.bits, 2048);
            EXPECT_EQ(why.code, 0);
        } else {
            EXPECT_EQ(why.code, kCertExpired);
            EXPECT_STRNE(why.Text(), "");
            // Untouched on refusal.
            EXPECT_EQ(((u8*)&key)[0], 0xAB);
        }
    }
}

TEST(CertPath, RefusesWithoutStoreCertificatesOrHost)
{
    std::vector<Case> cases;
    std::string dir = Chains(&cases);
    ASSERT_FALSE(dir.empty());
    Loaded l(dir, "store.pem", "chain_ok.pem");
    const long long t = cases[0].time;
    sRefusal why;
    cTrustStore empty;
    EXPECT_FALSE(CertPathVerify(l.chain, nullptr, "www.example.test", t, nullptr, nullptr, &why));
    EXPECT_EQ(why.code, kCertNoStore);
    EXPECT_FALSE(CertPathVerify(l.chain, &empty, "www.example.test", t, nullptr, nullptr, &why));
    EXPECT_EQ(why.code, kCertNoStore);
    EXPECT_FALSE(CertPathVerify(l.chain, &l.store, nullptr, t, nullptr, nullptr, &why));
    EXPECT_EQ(why.code, kCertNameMismatch);
    EXPECT_TRUE(CertPathVerify(l.chain, &l.store, "www.example.test", t, nullptr, nullptr, &why));

    sCertChain none;
    EXPECT_FALSE(CertPathVerify(none, &l.store, "www.example.test", t, nullptr, nullptr, &why));
    EXPECT_EQ(why.code, kCertMalformed);
    sCertChain many = l.chain;
    many.count = kCertChainMaxPresented + 1;
    EXPECT_FALSE(CertPathVerify(many, &l.store, "www.example.test", t, nullptr, nullptr, &why));
    EXPECT_EQ(why.code, kCertTooDeep);

    // The same certificate sent again and again leads nowhere new.
    sCertChain loop;
    for (u32 i = 0; i < kCertChainMaxPresented; ++i)
        loop.certs[loop.count++] = l.chain.certs[i % 2];
    EXPECT_TRUE(CertPathVerify(loop, &l.store, "www.example.test", t, nullptr, nullptr, &why));

    // A cut certificate anywhere in the chain refuses as malformed.
    sCertChain cut = l.chain;
    cut.certs[1].length -= 1;
    EXPECT_FALSE(CertPathVerify(cut, &l.store, "www.example.test", t, nullptr, nullptr, &why));
    EXPECT_EQ(why.code, kCertMalformed);
}
