// AES against the FIPS-197 examples and RFC 3394 key unwrapping, the
// cipher object's key handling, and agreement of every code path.
#include "nettest.h"

#include "net/crypto/aes.h"

#include <gtest/gtest.h>

using namespace nettest;

namespace {

// All three fields are hex text. The length of the key string selects the key size: 32 digits are
// 16 bytes, or 128 bits.
struct Fips197 {
    const char* key;
    const char* plain;
    const char* cipher;
};

const Fips197 kFips197[] = {
    // Appendix B and Appendix C.1 to C.3.
    {"2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e0370734", "3925841d02dc09fbdc118597196a0b32"},
    {"000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff", "69c4e0d86a7b0430d8cdb78070b4c55a"},
    {"000102030405060708090a0b0c0d0e0f1011121314151617", "00112233445566778899aabbccddeeff",
     "dda97ca4864cdfe06eaf70a0ec0d7191"},
    {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "00112233445566778899aabbccddeeff",
     "8ea2b7ca516745bfeafc49904b496089"},
};

} // namespace

TEST(Aes, Fips197ExamplesObjectAndRawLayer)
{
    // Every vector is run again under each path, so an implementation can't pass merely because
    // another one was picked.
    for (u32 path : Paths()) {
        PathScope scope(path);
        for (const Fips197& v : kFips197) {
            SCOPED_TRACE(std::string(v.key) + " path " + std::to_string(path));
            Bytes key = Unhex(v.key), pt = Unhex(v.plain);
            cAESCipher aes;
            ASSERT_TRUE(aes.SetKey(key.data(), (i64)key.size() * 8));
            EXPECT_EQ(aes.keyBits, key.size() * 8);
            ASSERT_EQ(aes.keyCopyLength, key.size());
            // The object keeps its own copy of the key, which must match the input byte for byte.
            EXPECT_EQ(Hex(aes.keyCopy, key.size()), v.key);
            u8 out[16], back[16];
            ASSERT_TRUE(aes.EncryptBlock(pt.data(), out));
            EXPECT_EQ(Hex(out, 16), v.cipher);
            ASSERT_TRUE(aes.DecryptBlock(out, back));
            EXPECT_EQ(Hex(back, 16), v.plain);
            // In and out the same buffer.
            memcpy(out, pt.data(), 16);
            ASSERT_TRUE(aes.EncryptBlock(out, out));
            EXPECT_EQ(Hex(out, 16), v.cipher);
            ASSERT_TRUE(aes.DecryptBlock(out, out));
            EXPECT_EQ(Hex(out, 16), v.plain);

            // The raw layer needs a schedule for each direction; the one expanded for encryption
            // isn't used to decrypt.
            sAESKeySchedule enc, dec;
            ASSERT_EQ(AESExpandEncryptKey(key.data(), (u32)key.size() * 8, &enc), 1);
            ASSERT_EQ(AESExpandDecryptKey(key.data(), (u32)key.size() * 8, &dec), 1);
            // Key length in 32-bit words plus 6: 16 bytes give 10 rounds, 24 give 12 and 32 give
            // 14.
            EXPECT_EQ(enc.rounds, key.size() / 4 + 6);
            AESEncryptRaw(pt.data(), out, &enc);
            EXPECT_EQ(Hex(out, 16), v.cipher);
            AESDecryptRaw(out, out, &dec);
            EXPECT_EQ(Hex(out, 16), v.plain);
        }
    }
}

TEST(Aes, KeySizesAndNullArguments)
{
    cAESCipher aes;
    // 64 bytes long, so that even the 512-bit request below is backed by real memory and fails
    // because of its size alone.
    u8 key[64] = {1, 2, 3};
    // Covers zero, a negative value, sizes beside the valid ones, and 160, a multiple of 32 that
    // AES doesn't allow.
    for (i64 bits : {0, 64, 120, 160, 512, -128})
        EXPECT_FALSE(aes.SetKey(key, bits)) << bits;
    EXPECT_FALSE(aes.SetKey(nullptr, 128));
    for (i64 bits : {128, 192, 256})
        EXPECT_TRUE(aes.SetKey(key, bits)) << bits;
    EXPECT_TRUE(AESIsValidKeyBits(192));
    EXPECT_FALSE(AESIsValidKeyBits(193));
    // The raw expanders answer 1 or 0, and refuse a wrong size as well as a null key.
    sAESKeySchedule s;
    EXPECT_EQ(AESExpandEncryptKey(key, 100, &s), 0);
    EXPECT_EQ(AESExpandDecryptKey(nullptr, 128, &s), 0);
    u8 block[16] = {0};
    // A 256-bit key is in place from the loop above, so these calls fail because of the null
    // pointers and not for want of a key.
    EXPECT_FALSE(aes.EncryptBlock(nullptr, block));
    EXPECT_FALSE(aes.DecryptBlock(block, nullptr));
    EXPECT_EQ(aes.CipherId(), 2u);
    EXPECT_EQ(aes.BlockSize(), 16);
}

TEST(Aes, WipeClearsKeyMaterialAndCreateStartsEmpty)
{
    Bytes key = Unhex(kFips197[1].key), pt = Unhex(kFips197[1].plain);
    cAESCipher aes;
    ASSERT_TRUE(aes.SetKey(key.data(), 128));
    aes.Wipe();
    // Wipe zeroes the key bytes but keeps the buffer and both recorded sizes: the length is still
    // 16 and keyBits still 128. Only the schedules lose their round counts and words.
    EXPECT_EQ(aes.keyCopyLength, 16u);
    EXPECT_EQ(Hex(aes.keyCopy, 16), std::string(32, '0'));
    EXPECT_EQ(aes.keyBits, 128u);
    EXPECT_EQ(aes.encryptSchedule.rounds, 0u);
    EXPECT_EQ(aes.decryptSchedule.rounds, 0u);
    for (u32 w : aes.encryptSchedule.words)
        EXPECT_EQ(w, 0u);
    u8 out[16];
    // The call still answers true after Wipe, so its result doesn't tell whether a key is set.
    // What is checked is that the output no longer matches the vector.
    ASSERT_TRUE(aes.EncryptBlock(pt.data(), out));
    EXPECT_NE(Hex(out, 16), kFips197[1].cipher);

    // Create makes a new object of the same type and hands it to the caller, who deletes it. The
    // wiped object still records a length of 16 and 128 bits, so zeros in the new one show that
    // nothing was carried over.
    cBlockCipher* fresh = aes.Create();
    ASSERT_NE(fresh, nullptr);
    cAESCipher* a = dynamic_cast<cAESCipher*>(fresh);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->keyCopy, nullptr);
    EXPECT_EQ(a->keyCopyLength, 0u);
    EXPECT_EQ(a->keyBits, 0u);
    EXPECT_EQ(a->encryptSchedule.rounds, 0u);
    for (u32 w : a->decryptSchedule.words)
        EXPECT_EQ(w, 0u);
    delete fresh;
}

// Random keys and blocks give the same results on every path.
TEST(Aes, PathsAgree)
{
    // A fixed seed gives the same keys and blocks on each run, so a failure can be repeated.
    std::mt19937 rng(5);
    for (int i = 0; i < 200; ++i) {
        // Cycles through the key sizes: i % 3 of 0, 1 and 2 gives 128, 192 and 256 bits.
        u32 bits = 128 + 64 * (u32)(i % 3);
        Bytes key = RandomBytes(rng, bits / 8), in = RandomBytes(rng, 16);
        // Expanded once, outside the loop over the paths, so every path has to accept the same
        // schedule layout.
        sAESKeySchedule enc, dec;
        AESExpandEncryptKey(key.data(), bits, &enc);
        AESExpandDecryptKey(key.data(), bits, &dec);
        std::string first;
        for (u32 path : Paths()) {
            PathScope scope(path);
            u8 c[16], p[16];
            AESEncryptRaw(in.data(), c, &enc);
            AESDecryptRaw(c, p, &dec);
            EXPECT_EQ(Hex(p, 16), Hex(in));
            // The first path's ciphertext becomes the reference for the others. The round trip
            // above can't replace this check, since a path may undo its own wrong result.
            if (first.empty())
                first = Hex(c, 16);
            EXPECT_EQ(Hex(c, 16), first) << "path " << path;
        }
    }
}

TEST(Aes, RawCbcWritesWholeBlocks)
{
    // NIST SP 800-38A F.2.1 and F.2.2.
    Bytes key = Unhex("2b7e151628aed2a6abf7158809cf4f3c");
    Bytes pt = Unhex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
                     "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
    const char* ct = "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
                     "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7";
    sAESKeySchedule enc, dec;
    AESExpandEncryptKey(key.data(), 128, &enc);
    AESExpandDecryptKey(key.data(), 128, &dec);
    Bytes iv0 = Unhex("000102030405060708090a0b0c0d0e0f");
    // The call changes the IV it is given, so it works on a copy and iv0 stays available for the
    // later runs.
    Bytes iv = iv0, out(64);
    ASSERT_TRUE(AESCBCRaw(pt.data(), out.data(), 64, &enc, iv.data(), true));
    EXPECT_EQ(Hex(out), ct);
    // After encrypting, the IV buffer holds the last ciphertext block, here bytes 48 to 63, which
    // is what a following call needs to continue the chain.
    EXPECT_EQ(Hex(iv), Hex(out.data() + 48, 16));
    // Put back to the start value, because the previous call left its last block there.
    iv = iv0;
    Bytes back(64);
    ASSERT_TRUE(AESCBCRaw(out.data(), back.data(), 64, &dec, iv.data(), false));
    EXPECT_EQ(Hex(back), Hex(pt));

    // 20 bytes: the partial block takes the remaining IV bytes and is
    // written whole, 32 bytes in all.
    Bytes sink(40, 0xEE);
    iv = iv0;
    ASSERT_TRUE(AESCBCRaw(pt.data(), sink.data(), 20, &enc, iv.data(), true));
    EXPECT_EQ(Hex(sink.data(), 16), Hex(out.data(), 16));
    // Rebuilds the second block by hand. The chaining value is the first ciphertext block; the 4
    // plaintext bytes left over (20 - 16) are XORed into its start and the other 12 stay as they
    // are. That equals padding the plaintext with zeros.
    u8 tail[16];
    memcpy(tail, out.data(), 16);
    for (int i = 0; i < 4; ++i)
        tail[i] ^= pt[16 + i];
    AESEncryptRaw(tail, tail, &enc);
    EXPECT_EQ(Hex(sink.data() + 16, 16), Hex(tail, 16));
    EXPECT_EQ(Hex(sink.data() + 32, 8), std::string(16, 'e'));
    // Decrypting 20 bytes reads the whole final block and writes 20.
    Bytes plain(24, 0xEE);
    iv = iv0;
    ASSERT_TRUE(AESCBCRaw(sink.data(), plain.data(), 20, &dec, iv.data(), false));
    EXPECT_EQ(Hex(plain.data(), 20), Hex(pt.data(), 20));
    EXPECT_EQ(Hex(plain.data() + 20, 4), "eeeeeeee");
}

TEST(Aes, KeyUnwrapRfc3394Examples)
{
    // Holds the key-encryption key, the expected plain key data and its wrapped form, as hex. The
    // wrapped form is 8 bytes longer than the data because of the check block in front.
    struct Case {
        const char* kek;
        const char* data;
        const char* wrapped;
    };
    const Case cases[] = {
        {"000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
         "1fa68b0a8112b447aef34bd8fb5a7b829d3e862371d2cfe5"},
        {"000102030405060708090a0b0c0d0e0f1011121314151617", "00112233445566778899aabbccddeeff",
         "96778b25ae6ca435f92b5b97c050aed2468ab8a17ad84e5d"},
        {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "00112233445566778899aabbccddeeff",
         "64e8c3f9ce0f5ba263e9777905818a2a93c8191e7d6e8ae7"},
        {"000102030405060708090a0b0c0d0e0f1011121314151617", "00112233445566778899aabbccddeeff0001020304050607",
         "031d33264e15d33268f24ec260743edce1c6c7ddee725a936ba814915c6762d2"},
        {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
         "00112233445566778899aabbccddeeff0001020304050607",
         "a8f9bc1612c68b3ff6e6f4fbe30e71e4769c8b80a32cb8958cd5d17d6b254da1"},
        {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
         "00112233445566778899aabbccddeeff000102030405060708090a0b0c0d0e0f",
         "28c9f404c4b810f4cbccb35cfb87f8263f5786e2d80ed326cbc7f0e71a99f43bfb988b9b7a02dd21"},
    };
    for (u32 path : Paths()) {
        PathScope scope(path);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.wrapped);
            Bytes kek = Unhex(c.kek), wrapped = Unhex(c.wrapped);
            // AESKeyUnwrap takes the length of the data without the check block: 24 wrapped bytes
            // give n = 16. The tagged form below takes the full wrapped length.
            i32 n = (i32)wrapped.size() - 8;
            Bytes out(n);
            EXPECT_TRUE(AESKeyUnwrap(kek.data(), (u32)kek.size() * 8, wrapped.data(), n, out.data()));
            EXPECT_EQ(Hex(out), c.data);
            // The tagged form checks the first four bytes of the check block
            // (0xA6 four times).
            std::fill(out.begin(), out.end(), 0);
            EXPECT_TRUE(AESKeyUnwrapTagged(kek.data(), (u32)kek.size() * 8, wrapped.data(), (i32)wrapped.size(),
                                           out.data(), 0xA6A6A6A6u));
            EXPECT_EQ(Hex(out), c.data);
            // Differs from the right tag in its last bit only, which is enough to be refused.
            EXPECT_FALSE(AESKeyUnwrapTagged(kek.data(), (u32)kek.size() * 8, wrapped.data(), (i32)wrapped.size(),
                                            out.data(), 0xA6A6A6A7u));
            // Steps of 7 touch the check block as well as the data: in 24 wrapped bytes the
            // positions are 0, 7, 14 and 21. A flipped bit anywhere spoils the recovered check
            // value, so no change may go unnoticed.
            for (size_t i = 0; i < wrapped.size(); i += 7) {
                Bytes bad = wrapped;
                bad[i] ^= 0x01;
                EXPECT_FALSE(AESKeyUnwrap(kek.data(), (u32)kek.size() * 8, bad.data(), n, out.data())) << i;
            }
        }
    }
    // Large enough for each length below, so the refusals come from the arguments and not from the
    // buffers.
    Bytes kek(16), wrapped(40), out(40);
    // 100 is not an AES key size.
    EXPECT_FALSE(AESKeyUnwrap(kek.data(), 100, wrapped.data(), 16, out.data()));
    EXPECT_FALSE(AESKeyUnwrap(kek.data(), 128, wrapped.data(), -8, out.data()));
    // Of 16 wrapped bytes only 8 remain after the check block, while the wrap needs at least two
    // blocks of 8. The 28 in the next call isn't a multiple of 8.
    EXPECT_FALSE(AESKeyUnwrapTagged(kek.data(), 128, wrapped.data(), 16, out.data(), 0));
    EXPECT_FALSE(AESKeyUnwrapTagged(kek.data(), 128, wrapped.data(), 28, out.data(), 0));
}
