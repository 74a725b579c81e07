// X25519 against RFC 7748 and, on random keys, against openssl pkeyutl.
#include "nettest.h"

#include "net/crypto/x25519.h"
#include "testsupport.h"

#include <gtest/gtest.h>

using namespace nettest;

namespace {

std::string Mult(const std::string& scalar, const std::string& u)
{
    Bytes k = Unhex(scalar), p = Unhex(u);
    u8 out[32];
    X25519ScalarMult(out, k.data(), p.data());
    return Hex(out, 32);
}

const char* kBase = "0900000000000000000000000000000000000000000000000000000000000000";

} // namespace

TEST(X25519, Rfc7748Vectors)
{
    EXPECT_EQ(Mult("a546e36bf0527c9d3b16154b82465edd62144c0ac1fc5a18506a2244ba449ac4",
                   "e6db6867583030db3594c1a424b15f7c726624ec26b3353b10a903a6d0ab1c4c"),
              "c3da55379de9c6908e94ea4df28d084f32eccf03491c71f754b4075577a28552");
    EXPECT_EQ(Mult("4b66e9d4d1b4673c5ad22691957d6af5c11b6421e0ea01d42ca4169e7918ba0d",
                   "e5210f12786811d3f4b7959d0538ae2c31dbe7106fc03c3efc4cd549c715a493"),
              "95cbde9476e8907d7aade45cb4b873f88b595a68799fa152e6f8f7647aac7957");
    // Section 5.2, iterated: k and u start at 9; k becomes the result and u
    // the old k.
    Bytes k = Unhex(kBase), u = Unhex(kBase);
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer tree is unoptimised; a thousand ladders add nothing
    // there that the first one does not check.
    const int rounds = 1;
#else
    const int rounds = 1000;
#endif
    for (int i = 1; i <= rounds; ++i) {
        u8 out[32];
        X25519ScalarMult(out, k.data(), u.data());
        u = k;
        k.assign(out, out + 32);
        if (i == 1) {
            EXPECT_EQ(Hex(k), "422c8e7a6227d7bca1350b3e2bb7279f7897b87bb6854b783c60e80311ae3079");
        }
    }
    if (rounds == 1000) {
        EXPECT_EQ(Hex(k), "684cf59ba83309552800ef566f2f4d3c1c3887c49360e3875f2eb94d99532c51");
    }
}

TEST(X25519, Rfc7748DiffieHellman)
{
    Bytes alice = Unhex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
    Bytes bob = Unhex("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb");
    EXPECT_EQ(Mult(Hex(alice), kBase), "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
    EXPECT_EQ(Mult(Hex(bob), kBase), "de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");
    u8 s1[32], s2[32];
    Bytes alicePub = Unhex("8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
    Bytes bobPub = Unhex("de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");
    EXPECT_TRUE(X25519Shared(s1, bobPub.data(), alice.data()));
    EXPECT_TRUE(X25519Shared(s2, alicePub.data(), bob.data()));
    EXPECT_EQ(Hex(s1, 32), "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742");
    EXPECT_EQ(Hex(s2, 32), Hex(s1, 32));
}

TEST(X25519, TopBitClampingAndSmallOrderPoints)
{
    const std::string scalar = "a546e36bf0527c9d3b16154b82465edd62144c0ac1fc5a18506a2244ba449ac4";
    Bytes u = Unhex("e6db6867583030db3594c1a424b15f7c726624ec26b3353b10a903a6d0ab1c4c");
    std::string plain = Mult(scalar, Hex(u));
    u[31] |= 0x80;
    EXPECT_EQ(Mult(scalar, Hex(u)), plain);
    // Low three bits and the top bit of the scalar do not matter, bit 254
    // is always set.
    Bytes k = Unhex(scalar);
    Bytes k2 = k;
    k2[0] |= 7;
    k2[31] |= 0x80;
    k2[31] &= (u8)~0x40;
    EXPECT_EQ(Mult(Hex(k2), kBase), Mult(Hex(k), kBase));

    // Points of small order (0, 1, and the order-8 point) give an all-zero
    // secret, which X25519Shared refuses.
    const char* weak[] = {"0000000000000000000000000000000000000000000000000000000000000000",
                          "0100000000000000000000000000000000000000000000000000000000000000",
                          "e0eb7a7c3b41b8ae1656e3faf19fc46ada098deb9c32b1fd866205165f49b800",
                          "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"};
    for (const char* w : weak) {
        Bytes p = Unhex(w);
        u8 s[32];
        memset(s, 0x55, sizeof s);
        EXPECT_FALSE(X25519Shared(s, p.data(), k.data())) << w;
        EXPECT_EQ(Hex(s, 32), std::string(64, '0'));
    }
}

TEST(X25519, KeyPairsAreFreshAndAgree)
{
    u8 pubA[32], privA[32], pubB[32], privB[32];
    X25519KeyPair(pubA, privA);
    X25519KeyPair(pubB, privB);
    EXPECT_NE(Hex(privA, 32), Hex(privB, 32));
    EXPECT_EQ(Mult(Hex(privA, 32), kBase), Hex(pubA, 32));
    u8 s1[32], s2[32];
    EXPECT_TRUE(X25519Shared(s1, pubB, privA));
    EXPECT_TRUE(X25519Shared(s2, pubA, privB));
    EXPECT_EQ(Hex(s1, 32), Hex(s2, 32));
}

// Random key pairs: openssl derives the same secret from DER-wrapped keys.
TEST(X25519, RandomKeysMatchOpensslPkeyutl)
{
    KV_REQUIRE_PEER("openssl");
    std::mt19937 rng(2025);
    kvtest::TempDir dir;
    for (int i = 0; i < 6; ++i) {
        Bytes priv = RandomBytes(rng, 32), peerPriv = RandomBytes(rng, 32);
        u8 peerPub[32], shared[32];
        X25519ScalarMult(peerPub, peerPriv.data(), Unhex(kBase).data());
        ASSERT_TRUE(X25519Shared(shared, peerPub, priv.data()));
        Bytes privDer = Unhex("302e020100300506032b656e04220420"), pubDer = Unhex("302a300506032b656e032100");
        privDer.insert(privDer.end(), priv.begin(), priv.end());
        pubDer.insert(pubDer.end(), peerPub, peerPub + 32);
        kvtest::WriteFile(dir.file("priv.der"), std::string(privDer.begin(), privDer.end()));
        kvtest::WriteFile(dir.file("pub.der"), std::string(pubDer.begin(), pubDer.end()));
        std::string out;
        ASSERT_TRUE(OpenSSL({"pkeyutl", "-derive", "-keyform", "DER", "-inkey", dir.file("priv.der"), "-peerform",
                             "DER", "-peerkey", dir.file("pub.der")},
                            "", &out));
        EXPECT_EQ(Hex(Text(out)), Hex(shared, 32));
    }
}
