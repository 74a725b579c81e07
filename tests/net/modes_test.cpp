// ECB, CBC and XTS over AES: the NIST SP 800-38A and IEEE 1619 vectors,
// the modes' buffer and ownership rules, and random data against openssl.
#include "nettest.h"

#include "net/crypto/aes.h"
#include "net/crypto/blockmodes.h"
#include "testsupport.h"

#include <gtest/gtest.h>

using namespace nettest;

namespace {

// 64 bytes, four AES blocks, which is the plaintext for all the ECB and CBC vectors below.
const char* kPlain = "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
                     "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710";
const char* kIv = "000102030405060708090a0b0c0d0e0f";

// A key and the ciphertexts of kPlain under it in both modes, all in hex.
struct Sp80038a {
    const char* key;
    const char* ecb;
    const char* cbc;
};

// Keys of 128, 192 and 256 bits, in that order. Other tests take kSp[0] and pass 128 as its size,
// so the first entry has to stay the 128-bit one.
const Sp80038a kSp[] = {
    {"2b7e151628aed2a6abf7158809cf4f3c",
     "3ad77bb40d7a3660a89ecaf32466ef97f5d3d58503b9699de785895a96fdbaaf43b1cd7f598ece23881b00e3ed0306887b0c785e27e8ad3f82"
     "23207104725dd4",
     "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b273bed6b8e3c1743b7116e69e222295163ff1caa1681fac0912"
     "0eca307586e1a7"},
    {"8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b",
     "bd334f1d6e45f25ff712a214571fa5cc974104846d0ad3ad7734ecb3ecee4eefef7afd2270e2e60adce0ba2face6444e9a4b41ba738d6c72fb"
     "16691603c18e0e",
     "4f021db243bc633d7178183a9fa071e8b4d9ada9ad7dedf4e5e738763f69145a571b242012fb7ae07fa9baac3df102e008b0e27988598881d9"
     "20a9e64f5615cd"},
    {"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
     "f3eed1bdb5d2a03c064b5a7e3db181f8591ccb10d410ed26dc5ba74a31362870b6ed21b99ca6f4f9f153e7b1beafed1d23304b7a39f9f3ff06"
     "7d8d8f9e24ecc7",
     "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda"
     "6c19078c6a9d1b"},
};

// Returns a cipher on the heap with its key set. The caller must hand it to a mode's SetCipher,
// which takes ownership and deletes it. SetKey counts in bits, so 16 bytes become 128.
cAESCipher* NewAES(const Bytes& key)
{
    cAESCipher* a = new cAESCipher();
    EXPECT_TRUE(a->SetKey(key.data(), (i64)key.size() * 8));
    return a;
}

// Counts its instances' destruction.
class cCountingCipher : public cAESCipher {
public:
    // Shared by all instances, so a test has to reset it before counting.
    static int deleted;
    ~cCountingCipher() override { ++deleted; }
    // A mode that makes a second cipher through Create gets a counting one as well, so its
    // destruction is seen too.
    cBlockCipher* Create() override { return new cCountingCipher(); }
};
int cCountingCipher::deleted = 0;

} // namespace

TEST(Modes, Sp80038aEcbAndCbcInOneCallOrBlockByBlock)
{
    Bytes pt = Unhex(kPlain), iv = Unhex(kIv);
    for (u32 path : Paths()) {
        // Lives until the end of this pass of the loop, so all three key sizes run under the same
        // path before the next one is chosen.
        PathScope scope(path);
        for (const Sp80038a& v : kSp) {
            SCOPED_TRACE(std::string(v.key) + " path " + std::to_string(path));
            Bytes key = Unhex(v.key), out(64), back(64);
            cBlockECB ecb;
            // The mode numbers are fixed values: 0 for ECB, 1 for CBC and 2 for XTS.
            EXPECT_EQ(ecb.ModeId(), 0u);
            ASSERT_TRUE(ecb.SetCipher(NewAES(key)));
            ASSERT_TRUE(ecb.Encrypt(pt.data(), out.data(), 64));
            EXPECT_EQ(Hex(out), v.ecb);
            ASSERT_TRUE(ecb.Decrypt(out.data(), back.data(), 64));
            EXPECT_EQ(Hex(back), kPlain);

            cBlockCBC cbc;
            EXPECT_EQ(cbc.ModeId(), 1u);
            ASSERT_TRUE(cbc.SetCipher(NewAES(key)));
            cbc.SetIV(iv.data(), 16);
            ASSERT_TRUE(cbc.Encrypt(pt.data(), out.data(), 64));
            EXPECT_EQ(Hex(out), v.cbc);
            // The call above moved the chain on to its last ciphertext block. Without a fresh IV
            // the next run would continue from there and give other bytes.
            cbc.SetIV(iv.data(), 16);
            // Clears the first result so that it cannot pass for the second.
            std::fill(out.begin(), out.end(), 0);
            // Four calls of 16 bytes must equal one of 64, which holds only if the object carries
            // the last ciphertext block from call to call.
            for (int b = 0; b < 4; ++b)
                ASSERT_TRUE(cbc.Encrypt(pt.data() + 16 * b, out.data() + 16 * b, 16));
            EXPECT_EQ(Hex(out), v.cbc);
            // Decrypting in place, in one call and block by block.
            cbc.SetIV(iv.data(), 16);
            // Works on a copy because out is decrypted again below. In place, each ciphertext
            // block is overwritten while it is still needed for the next block, so the mode has to
            // keep it.
            back = out;
            ASSERT_TRUE(cbc.Decrypt(back.data(), back.data(), 64));
            EXPECT_EQ(Hex(back), kPlain);
            cbc.SetIV(iv.data(), 16);
            for (int b = 0; b < 4; ++b)
                ASSERT_TRUE(cbc.Decrypt(out.data() + 16 * b, back.data() + 16 * b, 16));
            EXPECT_EQ(Hex(back), kPlain);
        }
    }
}

TEST(Modes, PartialTails)
{
    Bytes key = Unhex(kSp[0].key), pt = Unhex(kPlain), iv = Unhex(kIv);
    // A bare block cipher with the same key, used to work out the expected tail blocks by hand.
    cAESCipher ref;
    ref.SetKey(key.data(), 128);

    // CBC: 20 bytes write 32; the tail takes the chaining block's bytes
    // beyond its own and no IV bytes.
    cBlockCBC cbc;
    cbc.SetCipher(NewAES(key));
    cbc.SetIV(iv.data(), 16);
    // The 0xEE filler shows how far a call writes: 20 bytes of input must change 32 bytes and
    // leave the last 8 alone.
    Bytes out(40, 0xEE);
    ASSERT_TRUE(cbc.Encrypt(pt.data(), out.data(), 20));
    EXPECT_EQ(Hex(out.data(), 16), std::string(kSp[0].cbc, 32));
    u8 tail[16];
    // The expected tail starts as the first ciphertext block. The four remaining plaintext bytes
    // are XORed in and the other twelve stay as they are, which is the same as padding the
    // plaintext with zeros.
    memcpy(tail, out.data(), 16);
    for (int i = 0; i < 4; ++i)
        tail[i] ^= pt[16 + i];
    ref.EncryptBlock(tail, tail);
    EXPECT_EQ(Hex(out.data() + 16, 16), Hex(tail, 16));
    EXPECT_EQ(Hex(out.data() + 32, 8), std::string(16, 'e'));
    // The work buffer holds one block and must be zero after the call, so that no data stays in
    // the object.
    EXPECT_EQ(cbc.work.count, 16);
    for (i64 i = 0; i < 16; ++i)
        EXPECT_EQ(cbc.work.data[i], 0) << "work buffer left holding data";

    // ECB: 16 whole-block bytes, then 4 bytes of the encrypted zero-padded
    // tail; decrypting the 4 bytes does not recover them (only whole blocks
    // round-trip), but the whole blocks do.
    cBlockECB ecb;
    ecb.SetCipher(NewAES(key));
    // Room for 24 bytes: unlike CBC, ECB writes just the 20 that were asked for, so the last 4
    // keep the filler.
    Bytes e(24, 0xEE);
    ASSERT_TRUE(ecb.Encrypt(pt.data(), e.data(), 20));
    EXPECT_EQ(Hex(e.data(), 16), std::string(kSp[0].ecb, 32));
    // The zero-filled block supplies the padding; only the first 4 bytes of its encryption reach
    // the output.
    u8 padded[16] = {0};
    memcpy(padded, pt.data() + 16, 4);
    ref.EncryptBlock(padded, padded);
    EXPECT_EQ(Hex(e.data() + 16, 4), Hex(padded, 4));
    EXPECT_EQ(Hex(e.data() + 20, 4), "eeeeeeee");
    // ECB's work buffer is two blocks, where CBC's is one.
    EXPECT_EQ(ecb.work.count, 32);

    // A length of zero and a null source or destination are reported as failures, as is a mode
    // that was never given a cipher.
    EXPECT_FALSE(ecb.Encrypt(pt.data(), e.data(), 0));
    EXPECT_FALSE(ecb.Encrypt(nullptr, e.data(), 16));
    EXPECT_FALSE(cbc.Decrypt(pt.data(), nullptr, 16));
    cBlockCBC bare;
    EXPECT_FALSE(bare.Encrypt(pt.data(), e.data(), 16));
}

TEST(Modes, SetIvReplacesOverwritesOrClears)
{
    cBlockCBC cbc;
    Bytes a = Unhex("00112233445566778899aabbccddeeff"), b = Unhex("ffeeddccbbaa99887766554433221100");
    cbc.SetIV(a.data(), 16);
    ASSERT_EQ(cbc.iv.count, 16);
    // Remembers the buffer's address: an IV of the same length must be written over the old one
    // without a new allocation.
    u8* first = cbc.iv.data;
    cbc.SetIV(b.data(), 16);
    EXPECT_EQ(cbc.iv.data, first);
    EXPECT_EQ(Hex(cbc.iv.data, 16), Hex(b));
    // A shorter IV changes the count as well, so no bytes of the longer one still count.
    cbc.SetIV(a.data(), 8);
    EXPECT_EQ(cbc.iv.count, 8);
    EXPECT_EQ(Hex(cbc.iv.data, 8), Hex(a).substr(0, 16));
    // Set by hand to a value other than zero, so that the check below proves that clearing the IV
    // also resets the position in it.
    cbc.encryptIvPosition = 5;
    cbc.SetIV(a.data(), 0);
    EXPECT_EQ(cbc.iv.count, 0);
    EXPECT_EQ(cbc.iv.data, nullptr);
    EXPECT_EQ(cbc.encryptIvPosition, 0);
    // A null pointer is treated as no IV even with a length of 16.
    cbc.SetIV(nullptr, 16);
    EXPECT_EQ(cbc.iv.count, 0);
}

TEST(Modes, CipherOwnership)
{
    // The counter outlives a test, so it starts again from zero here.
    cCountingCipher::deleted = 0;
    // Declared outside both blocks so that it outlives the modes that borrow it; they must never
    // delete it.
    cCountingCipher borrowed;
    {
        cBlockCBC cbc;
        cCountingCipher* a = new cCountingCipher();
        EXPECT_TRUE(cbc.SetCipher(a));
        EXPECT_EQ(cbc.ownedCipher, a);
        // Setting a cipher also sizes the work buffer to one block.
        EXPECT_EQ(cbc.work.count, 16);
        // Handing back the owned cipher keeps it.
        EXPECT_TRUE(cbc.SetCipher(a));
        EXPECT_EQ(cCountingCipher::deleted, 0);
        // A different cipher replaces the owned one, which is deleted at once: the count goes to
        // 1.
        EXPECT_TRUE(cbc.SetCipher(new cCountingCipher()));
        EXPECT_EQ(cCountingCipher::deleted, 1);
        // Borrowing deletes the second owned cipher, count 2, and leaves the mode owning none.
        EXPECT_TRUE(cbc.SetCipherRef(&borrowed));
        EXPECT_EQ(cCountingCipher::deleted, 2);
        EXPECT_EQ(cbc.ownedCipher, nullptr);
        EXPECT_EQ(cbc.cipher, &borrowed);
        EXPECT_FALSE(cbc.SetCipher(nullptr));
    }
    // Still 2 after the mode is gone, since it held nothing but the borrowed cipher.
    EXPECT_EQ(cCountingCipher::deleted, 2);
    {
        // XTS makes its tweak cipher from the data cipher and deletes it.
        cBlockXTS xts;
        EXPECT_FALSE(xts.SetCipher(nullptr));
        EXPECT_TRUE(xts.SetCipherRef(&borrowed));
        ASSERT_NE(xts.tweakCipher, nullptr);
        // The cast succeeds only if the tweak cipher came from the data cipher's own Create.
        EXPECT_TRUE(dynamic_cast<cCountingCipher*>(xts.tweakCipher) != nullptr);
        // Setting the same data cipher again still replaces the tweak cipher, so the count goes
        // from 2 to 3. The end of the block deletes the new one and makes it 4.
        EXPECT_TRUE(xts.SetCipherRef(&borrowed));
        EXPECT_EQ(cCountingCipher::deleted, 3);
    }
    EXPECT_EQ(cCountingCipher::deleted, 4);
}

TEST(Modes, XtsIeee1619Vectors)
{
    struct Case {
        const char* key1;
        const char* key2;
        const char* tweak;
        const char* plain;
        const char* cipher;
    };
    // The tweaks have one or five bytes. To match the vectors they must act as 16-byte values
    // whose remaining bytes are zero.
    const Case cases[] = {
        {"00000000000000000000000000000000", "00000000000000000000000000000000", "00",
         "0000000000000000000000000000000000000000000000000000000000000000",
         "917cf69ebd68b2ec9b9fe9a3eadda692cd43d2f59598ed858c02c2652fbf922e"},
        {"11111111111111111111111111111111", "22222222222222222222222222222222", "3333333333",
         "4444444444444444444444444444444444444444444444444444444444444444",
         "c454185e6a16936e39334038acef838bfb186fff7480adc4289382ecd6d394f0"},
        {"fffefdfcfbfaf9f8f7f6f5f4f3f2f1f0", "22222222222222222222222222222222", "3333333333",
         "4444444444444444444444444444444444444444444444444444444444444444",
         "af85336b597afc1a900b2eb21ec949d292df4c047e0b21532186a5971a227a89"},
    };
    for (u32 path : Paths()) {
        PathScope scope(path);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.cipher) + " path " + std::to_string(path));
            cBlockXTS xts;
            EXPECT_EQ(xts.ModeId(), 2u);
            ASSERT_TRUE(xts.SetCipher(NewAES(Unhex(c.key1))));
            Bytes k2 = Unhex(c.key2), tweak = Unhex(c.tweak), pt = Unhex(c.plain), out(pt.size());
            // Comes after SetCipher, because that call creates the tweak cipher.
            ASSERT_TRUE(xts.SetTweakKey(k2.data(), 128));
            xts.SetIV(tweak.data(), (i64)tweak.size());
            ASSERT_TRUE(xts.Encrypt(pt.data(), out.data(), (i64)pt.size()));
            EXPECT_EQ(Hex(out), c.cipher);
            // The decryption tweak is separate: the same object decrypts.
            ASSERT_TRUE(xts.Decrypt(out.data(), out.data(), (i64)out.size()));
            EXPECT_EQ(Hex(out), c.plain);
        }
    }
}

TEST(Modes, XtsTweakMultiplicationAndTail)
{
    u8 t[16] = {0};
    // The tweak is a number with its lowest byte first, so this is the top bit. Doubling pushes it
    // out, and 0x87 is XORed into byte 0 in its place: 0x01 becomes 0x02, and 0x02 ^ 0x87 is 0x85.
    t[15] = 0x80;
    t[0] = 0x01;
    cBlockXTS::MultiplyTweak(t, 16);
    EXPECT_EQ(Hex(t, 16), "85000000000000000000000000000000");
    // Here the top bit is clear and nothing is folded back. The high bit of byte 0 moves into byte
    // 1 as 01, and 0x40 in the last byte becomes 0x80.
    u8 u[16] = {0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x40};
    cBlockXTS::MultiplyTweak(u, 16);
    EXPECT_EQ(Hex(u, 16), "00010000000000000000000000000080");

    // A 20-byte message encrypts to two whole blocks; decrypting 20 bytes
    // writes only 20.
    Bytes key = Unhex(kSp[0].key), pt = Unhex(kPlain);
    cBlockXTS xts;
    xts.SetCipher(NewAES(key));
    xts.SetTweakKey(key.data(), 128);
    // No IV at all: encryption and decryption still start from the same tweak, so the round trip
    // below works.
    xts.SetIV(nullptr, 0);
    Bytes out(40, 0xEE);
    ASSERT_TRUE(xts.Encrypt(pt.data(), out.data(), 20));
    // The 20 bytes were rounded up to 32 and nothing beyond was touched.
    EXPECT_EQ(Hex(out.data() + 32, 8), std::string(16, 'e'));
    Bytes back(24, 0xEE);
    // Decrypts the first block alone; the 8 bytes behind it must keep the filler.
    ASSERT_TRUE(xts.Decrypt(out.data(), back.data(), 16));
    EXPECT_EQ(Hex(back.data(), 16), Hex(pt.data(), 16));
    EXPECT_EQ(Hex(back.data() + 16, 8), std::string(16, 'e'));
    cBlockXTS unset;
    EXPECT_FALSE(unset.Encrypt(pt.data(), out.data(), 16));
}

// Random keys, IVs and whole-block data against openssl enc (ECB, CBC)
// and python3's cryptography (XTS).
TEST(Modes, RandomDataMatchesOpenssl)
{
    KV_REQUIRE_PEER("openssl");
    std::mt19937 rng(99);
    for (int i = 0; i < 12; ++i) {
        // Cycles through 128, 192 and 256 bits, so twelve rounds give each size four times.
        u32 bits = 128 + 64 * (u32)(i % 3);
        Bytes key = RandomBytes(rng, bits / 8), iv = RandomBytes(rng, 16);
        // One to 40 whole blocks, 16 to 640 bytes. Whole blocks are required because openssl runs
        // with -nopad.
        Bytes pt = RandomBytes(rng, 16 * (1 + rng() % 40));
        std::string in(pt.begin(), pt.end()), want;
        std::string name = "-aes-" + std::to_string(bits);
        ASSERT_TRUE(OpenSSL({"enc", name + "-ecb", "-K", Hex(key), "-nopad"}, in, &want));
        std::string wantCbc;
        ASSERT_TRUE(OpenSSL({"enc", name + "-cbc", "-K", Hex(key), "-iv", Hex(iv), "-nopad"}, in, &wantCbc));
        // openssl enc has no XTS; python's cryptography (the same library
        // underneath) takes the data key and the tweak key together.
        Bytes key2 = RandomBytes(rng, key.size());
        // XTS is defined for AES-128 and AES-256 only, so rounds with a 192-bit key skip it.
        bool xts = bits != 192;
        std::string wantXts;
        if (xts)
            wantXts = Python("import sys\n"
                             "from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes\n"
                             "k, t, p = (bytes.fromhex(x) for x in sys.stdin.read().split())\n"
                             "e = Cipher(algorithms.AES(k), modes.XTS(t)).encryptor()\n"
                             "print((e.update(p) + e.finalize()).hex())\n",
                             Hex(key) + Hex(key2) + " " + Hex(iv) + " " + Hex(pt));
        // The reference results are computed once per round, and each path has to reproduce the
        // same bytes.
        for (u32 path : Paths()) {
            PathScope scope(path);
            SCOPED_TRACE("case " + std::to_string(i) + " path " + std::to_string(path));
            Bytes out(pt.size());
            cBlockECB ecb;
            ecb.SetCipher(NewAES(key));
            ASSERT_TRUE(ecb.Encrypt(pt.data(), out.data(), (i64)pt.size()));
            EXPECT_EQ(Hex(out), Hex(Text(want)));
            cBlockCBC cbc;
            cbc.SetCipher(NewAES(key));
            cbc.SetIV(iv.data(), 16);
            ASSERT_TRUE(cbc.Encrypt(pt.data(), out.data(), (i64)pt.size()));
            EXPECT_EQ(Hex(out), Hex(Text(wantCbc)));
            // Goes back to the start of the chain before the result is decrypted in place.
            cbc.SetIV(iv.data(), 16);
            ASSERT_TRUE(cbc.Decrypt(out.data(), out.data(), (i64)out.size()));
            EXPECT_EQ(Hex(out), Hex(pt));
            if (xts) {
                cBlockXTS x;
                x.SetCipher(NewAES(key));
                x.SetTweakKey(key2.data(), bits);
                x.SetIV(iv.data(), 16);
                ASSERT_TRUE(x.Encrypt(pt.data(), out.data(), (i64)pt.size()));
                // Python's print ends the hex text with a newline, so one is added here.
                EXPECT_EQ(Hex(out) + "\n", wantXts);
            }
        }
    }
}
