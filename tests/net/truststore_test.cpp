// The trust store: the system bundle (its RSA anchors, counted by python's
// cryptography), entries that are skipped, and the process-wide store that
// is named once and loaded at first use.
#include "certtest.h"

#include "net/cert/truststore.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

using namespace nettest;
using certtest::Kvtool;

TEST(TrustStore, SystemBundleLoadsItsRsaAnchors)
{
    if (access(KV_TRUST_STORE_DEFAULT, R_OK) != 0)
        GTEST_SKIP() << "no system bundle (ca-certificates) at " KV_TRUST_STORE_DEFAULT;
    cTrustStore store;
    ASSERT_TRUE(store.LoadFile(KV_TRUST_STORE_DEFAULT));
    std::string out = Python(R"(
from cryptography import x509
from cryptography.hazmat.primitives.asymmetric import rsa
text = open(")" KV_TRUST_STORE_DEFAULT R"(").read()
blocks = [b for b in text.split("-----END CERTIFICATE-----") if "-----BEGIN CERTIFICATE-----" in b]
n = sum(1 for b in blocks if isinstance(x509.load_pem_x509_certificate(
    (b[b.index("-----BEGIN"):] + "-----END CERTIFICATE-----\n").encode()).public_key(), rsa.RSAPublicKey))
print(n, len(blocks))
)");
    long long rsaCount = 0, all = 0;
    ASSERT_EQ(sscanf(out.c_str(), "%lld %lld", &rsaCount, &all), 2);
    EXPECT_GT(rsaCount, 50);
    EXPECT_EQ(store.Count(), rsaCount);
    EXPECT_EQ(store.Count() + store.Skipped(), all);
    for (i64 i = 0; i < store.Count(); ++i) {
        const sX509Certificate& a = store.Anchor(i);
        EXPECT_EQ(store.FindExact(a.der.data, a.der.length), i);
    }
}

TEST(TrustStore, SkipsWhatItCannotUse)
{
    std::string dir = certtest::Chains();
    ASSERT_FALSE(dir.empty());
    const std::string root = kvtest::ReadFile(dir + "/root.pem"), proot = kvtest::ReadFile(dir + "/proot.pem");
    const std::string ecLeaf = kvtest::ReadFile(dir + "/leaf_ec.pem"), bad = kvtest::ReadFile(dir + "/leaf_badlen.pem");
    std::string text = "junk before\n" + root + "-----BEGIN CERTIFICATE-----\nAB$D\n-----END CERTIFICATE-----\n" +
                       "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n" + ecLeaf + bad +
                       "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n" + proot +
                       "-----BEGIN CERTIFICATE-----\nQUJD\n";
    cTrustStore store;
    ASSERT_TRUE(store.LoadPem((const u8*)text.data(), text.size()));
    EXPECT_EQ(store.Count(), 2);
    // Damaged base64, an EC key, a cut certificate, three bytes of nothing;
    // the private key is not a certificate block and the last block has no end.
    EXPECT_EQ(store.Skipped(), 4);
    std::vector<Bytes> rootDer = certtest::ReadCertificates(dir + "/root.pem");
    EXPECT_EQ(store.FindExact(rootDer[0].data(), (u32)rootDer[0].size()), 0);
    rootDer[0].back() ^= 1;
    EXPECT_EQ(store.FindExact(rootDer[0].data(), (u32)rootDer[0].size()), -1);

    cTrustStore empty;
    EXPECT_FALSE(empty.LoadPem((const u8*)"", 0));
    EXPECT_FALSE(empty.LoadPem((const u8*)ecLeaf.data(), ecLeaf.size()));
    EXPECT_EQ(empty.Count(), 0);
    EXPECT_FALSE(empty.LoadFile((dir + "/missing.pem").c_str()));
    EXPECT_FALSE(empty.LoadFile(dir.c_str()));
    // Loading again replaces.
    ASSERT_TRUE(store.LoadPem((const u8*)proot.data(), proot.size()));
    EXPECT_EQ(store.Count(), 1);
    EXPECT_EQ(store.Skipped(), 0);
}

TEST(TrustStore, ProcessStoreIsNamedOnceBeforeFirstUse)
{
    std::string dir = certtest::Chains();
    ASSERT_FALSE(dir.empty());
    // The process-wide store is named once: each child starts afresh.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string bundle = dir + "/store.pem";
    EXPECT_EXIT(
        {
            bool ok = !SetTrustStoreFile(nullptr) && !SetTrustStoreFile("") && SetTrustStoreFile("/nonexistent") &&
                      SetTrustStoreFile(bundle.c_str());
            const cTrustStore* s = ProcessTrustStore();
            ok = ok && s && s->Count() == 2 && ProcessTrustStore() == s;
            ok = ok && !SetTrustStoreFile("/nonexistent") && ProcessTrustStore() == s;
            exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(
        {
            SetTrustStoreFile((dir + "/missing.pem").c_str());
            exit(ProcessTrustStore() == nullptr && ProcessTrustStore() == nullptr ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(TrustStore, KvtoolStoreChoices)
{
    std::vector<certtest::Case> cases;
    std::string dir = certtest::Chains(&cases);
    ASSERT_FALSE(dir.empty());
    kvtest::TempDir tmp;
    kvtest::WriteFile(tmp.file("empty.pem"), "");
    const std::string t = std::to_string(cases[0].time);
    std::string out;
    for (const std::string& ca : {tmp.file("empty.pem"), tmp.file("missing.pem"), dir + "/leaf_ec.pem"}) {
        EXPECT_EQ(
            Kvtool({"cert", "verify", "--ca", ca, "--time", t, "--host", "www.example.test", dir + "/chain_ok.pem"},
                   &out),
            1);
        EXPECT_EQ(out, "fail: no-store\n") << ca;
    }
    // Without --ca, the system bundle, which does not hold the test root.
    if (access(KV_TRUST_STORE_DEFAULT, R_OK) == 0) {
        EXPECT_EQ(Kvtool({"cert", "verify", "--time", t, "--host", "www.example.test", dir + "/chain_ok.pem"}, &out),
                  1);
        EXPECT_EQ(out, "fail: untrusted\n");
    }
    // Usage errors.
    EXPECT_EQ(Kvtool({"cert", "verify", dir + "/chain_ok.pem"}, &out), 1);
    EXPECT_EQ(out, "");
    EXPECT_EQ(Kvtool({"cert", "verify", "--host", "x", "--time", "soon", dir + "/chain_ok.pem"}, &out), 1);
    EXPECT_EQ(out, "");
}
