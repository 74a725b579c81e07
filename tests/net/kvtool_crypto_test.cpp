// kvtool hash, hmac, aes, x25519 and random against openssl dgst/enc and
// python3's cryptography, and their failures.
#include "nettest.h"

#include "testsupport.h"

#include <gtest/gtest.h>

using namespace nettest;

namespace {

// The tool is run from the build directory, so it has to be built before these tests start.
std::string Kvtool()
{
    return kvtest::BuildDir() + "/tools/kvtool";
}

// Feeds input to the tool's standard input and returns its exit status, with standard output in
// out. What the tool writes to standard error ends in a local string and is dropped, so the tests
// here judge status and output alone.
int Tool(const std::vector<std::string>& args, const std::string& input, std::string* out)
{
    std::vector<std::string> argv{Kvtool()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string err;
    return kvtest::Run(argv, input, out, &err);
}

// Cuts at the first space or newline. Without either, find_first_of gives npos and substr returns
// the whole string.
std::string FirstWord(const std::string& s)
{
    return s.substr(0, s.find_first_of(" \n"));
}

// The iterator pair keeps zero bytes, which a conversion through a C string would cut at.
std::string Str(const Bytes& b)
{
    return std::string(b.begin(), b.end());
}

} // namespace

TEST(KvtoolCrypto, HashAndHmacMatchOpensslDgst)
{
    KV_REQUIRE_PEER("openssl");
    std::mt19937 rng(8);
    kvtest::TempDir dir;
    // No data, less than a block, and 64 bytes, which is exactly one block for sha1 and sha256 but
    // half a block for sha384 and sha512; the last size spans many blocks.
    for (size_t size : {0, 3, 64, 100000}) {
        std::string path = dir.file("f" + std::to_string(size));
        kvtest::WriteFile(path, Str(RandomBytes(rng, size)));
        for (const char* alg : {"sha1", "sha256", "sha384", "sha512"}) {
            SCOPED_TRACE(std::string(alg) + " " + std::to_string(size));
            std::string got, want;
            ASSERT_EQ(Tool({"hash", alg, path}, "", &got), 0);
            // With -r openssl prints the digest before the file name, so FirstWord leaves the bare
            // hex digits.
            ASSERT_TRUE(OpenSSL({"dgst", std::string("-") + alg, "-r", path}, "", &want));
            EXPECT_EQ(got, FirstWord(want) + "\n");
            // The key has 1 to 150 bytes. Keys over the hash's block size (64 or 128 bytes) take
            // another route in HMAC, which hashes them first.
            std::string key = Hex(RandomBytes(rng, 1 + rng() % 150));
            ASSERT_EQ(Tool({"hmac", alg, key, path}, "", &got), 0);
            ASSERT_TRUE(OpenSSL(
                {"dgst", std::string("-") + alg, "-mac", "HMAC", "-macopt", "hexkey:" + key, "-r", path}, "", &want));
            EXPECT_EQ(got, FirstWord(want) + "\n");
        }
    }
    std::string out;
    // f3 was written by the loop above, so here the algorithm name is the cause of the failure.
    // The next two calls fail on a file that does not exist and on a key with an odd number of hex
    // digits.
    EXPECT_EQ(Tool({"hash", "md5", dir.file("f3")}, "", &out), 1);
    EXPECT_EQ(Tool({"hash", "sha256", dir.file("missing")}, "", &out), 1);
    EXPECT_EQ(Tool({"hmac", "sha256", "abc", dir.file("f3")}, "", &out), 1);
}

TEST(KvtoolCrypto, AesModesMatchOpensslAndPython)
{
    KV_REQUIRE_PEER("openssl");
    std::mt19937 rng(9);
    // One 32-byte key serves all modes: whole for AES-256 in ECB and CBC, as two 16-byte halves
    // for XTS, and its first half for GCM. The 160 bytes of data are ten whole blocks, so no mode
    // needs padding.
    Bytes key = RandomBytes(rng, 32), iv = RandomBytes(rng, 16), pt = RandomBytes(rng, 160);
    std::string in = Str(pt), got, want, back;
    for (const char* mode : {"ecb", "cbc"}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(Tool({"aes", mode, "enc", Hex(key), Hex(iv)}, in, &got), 0);
        // Without -nopad openssl would add a full padding block and return 176 bytes for these
        // 160.
        std::vector<std::string> args{"enc", std::string("-aes-256-") + mode, "-K", Hex(key), "-nopad"};
        // ECB has no IV. The tool gets one in both modes all the same, and its ECB result must not
        // depend on it.
        if (std::string(mode) == "cbc") {
            args.push_back("-iv");
            args.push_back(Hex(iv));
        }
        ASSERT_TRUE(OpenSSL(args, in, &want));
        EXPECT_EQ(Hex(Text(got)), Hex(Text(want)));
        ASSERT_EQ(Tool({"aes", mode, "dec", Hex(key), Hex(iv)}, got, &back), 0);
        EXPECT_EQ(back, in);
    }
    // XTS (a double key) and GCM against python's cryptography.
    Bytes aad = RandomBytes(rng, 13), nonce = RandomBytes(rng, 12);
    // The script reads five hex words and prints two lines: the XTS ciphertext, then the GCM
    // ciphertext with its tag appended. split() skips empty words, so each value passed in must
    // have at least one byte.
    std::string ref = Python("import sys\n"
                             "from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes\n"
                             "k, t, n, a, p = (bytes.fromhex(x) for x in sys.stdin.read().split())\n"
                             "e = Cipher(algorithms.AES(k), modes.XTS(t)).encryptor()\n"
                             "print((e.update(p) + e.finalize()).hex())\n"
                             "g = Cipher(algorithms.AES(k[:16]), modes.GCM(n)).encryptor()\n"
                             "g.authenticate_additional_data(a)\n"
                             "print((g.update(p) + g.finalize() + g.tag).hex())\n",
                             Hex(key) + " " + Hex(iv) + " " + Hex(nonce) + " " + Hex(aad) + " " + Hex(pt));
    ASSERT_EQ(Tool({"aes", "xts", "enc", Hex(key), Hex(iv)}, in, &got), 0);
    EXPECT_EQ(Hex(Text(got)), FirstWord(ref));
    ASSERT_EQ(Tool({"aes", "xts", "dec", Hex(key), Hex(iv)}, got, &back), 0);
    EXPECT_EQ(back, in);
    Bytes k16(key.begin(), key.begin() + 16);
    ASSERT_EQ(Tool({"aes", "gcm", "enc", Hex(k16), Hex(nonce), Hex(aad)}, in, &got), 0);
    // Skipping past the first newline makes FirstWord pick the script's second line, the GCM
    // result.
    EXPECT_EQ(Hex(Text(got)), FirstWord(ref.substr(ref.find('\n') + 1)));
    ASSERT_EQ(Tool({"aes", "gcm", "dec", Hex(k16), Hex(nonce), Hex(aad)}, got, &back), 0);
    EXPECT_EQ(back, in);

    // A bad tag, changed data or other additional data: exit 1, no output.
    std::string bad = got;
    // The output is 160 bytes of ciphertext and 16 of tag, so the last byte, at index 175, belongs
    // to the tag; index 5, changed further down, belongs to the ciphertext.
    bad[bad.size() - 1] ^= 1;
    EXPECT_EQ(Tool({"aes", "gcm", "dec", Hex(k16), Hex(nonce), Hex(aad)}, bad, &back), 1);
    EXPECT_EQ(back, "");
    bad = got;
    bad[5] ^= 1;
    EXPECT_EQ(Tool({"aes", "gcm", "dec", Hex(k16), Hex(nonce), Hex(aad)}, bad, &back), 1);
    EXPECT_EQ(back, "");
    EXPECT_EQ(Tool({"aes", "gcm", "dec", Hex(k16), Hex(nonce)}, got, &back), 1);
    EXPECT_EQ(back, "");
    // Five bytes cannot even hold the 16-byte tag.
    EXPECT_EQ(Tool({"aes", "gcm", "dec", Hex(k16), Hex(nonce)}, "short", &back), 1);
    // Empty messages still carry a tag.
    ASSERT_EQ(Tool({"aes", "gcm", "enc", Hex(k16), Hex(nonce)}, "", &got), 0);
    EXPECT_EQ(got.size(), 16u);
    // Refused in turn: a two-byte key, an unknown mode, additional data for a mode that takes
    // none, and an empty nonce.
    EXPECT_EQ(Tool({"aes", "cbc", "enc", "0011", Hex(iv)}, in, &got), 1);
    EXPECT_EQ(Tool({"aes", "ofb", "enc", Hex(k16), Hex(iv)}, in, &got), 1);
    EXPECT_EQ(Tool({"aes", "cbc", "enc", Hex(k16), Hex(iv), "00"}, in, &got), 1);
    EXPECT_EQ(Tool({"aes", "gcm", "enc", Hex(k16), ""}, in, &got), 1);
}

TEST(KvtoolCrypto, X25519AndRandom)
{
    std::string out;
    // A private key alone gives its public key; with a peer's public key as second argument the
    // tool prints the shared secret.
    ASSERT_EQ(Tool({"x25519", "77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a"}, "", &out), 0);
    EXPECT_EQ(out, "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a\n");
    ASSERT_EQ(Tool({"x25519", "77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a",
                    "de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f"},
                   "", &out),
              0);
    EXPECT_EQ(out, "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742\n");
    // The peer value 1, low byte first, is a point of small order. It makes the shared secret all
    // zero for any private key, and the tool must fail instead of printing that.
    EXPECT_EQ(Tool({"x25519", "77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a",
                    "0100000000000000000000000000000000000000000000000000000000000000"},
                   "", &out),
              1);
    EXPECT_EQ(Tool({"x25519", "7707"}, "", &out), 1);

    std::string a, b;
    ASSERT_EQ(Tool({"random", "5000"}, "", &a), 0);
    ASSERT_EQ(Tool({"random", "5000"}, "", &b), 0);
    EXPECT_EQ(a.size(), 5000u);
    // Two equal runs of 5000 random bytes are too unlikely to matter, so equality would mean a
    // repeating generator.
    EXPECT_NE(a, b);
    // Zero is a valid count with empty output, while a negative or non-numeric count fails.
    ASSERT_EQ(Tool({"random", "0"}, "", &a), 0);
    EXPECT_EQ(a, "");
    EXPECT_EQ(Tool({"random", "-3"}, "", &a), 1);
    EXPECT_EQ(Tool({"random", "x"}, "", &a), 1);
}
