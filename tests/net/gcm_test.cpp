// AES-GCM against the published GCM test vectors (96-bit and other IV
// lengths), a bit-by-bit GHASH multiplication, python3's cryptography on
// random inputs, and agreement of every code path.
#include "nettest.h"

#include "net/crypto/gcm.h"

#include <gtest/gtest.h>

#include <memory>

using namespace nettest;

namespace {

// Every field is hex text, so the byte length is half the number of digits. The tests decode the
// inputs with Unhex but compare cipher and tag as strings against Hex output, so new rows must use
// the same lower-case digits.
struct Vector {
    const char* key;
    const char* iv;
    const char* aad;
    const char* plain;
    const char* cipher;
    const char* tag;
};

// Four whole AES blocks, 64 bytes. P60 is the same text without its last 4 bytes, so its final
// block holds 12 bytes and exercises the partial-block handling.
#define P64 \
    "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657" \
    "ba637b391aafd255"
#define P60 \
    "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657" \
    "ba637b39"
// These are macros rather than constants so that neighbouring string literals join: K128 followed
// by 16 more digits is a 24-byte key, and K128 K128 is a 32-byte one.
#define K128 "feffe9928665731c6d6a8f9467308308"
#define AAD "feedfacedeadbeeffeedfacedeadbeefabaddad2"
// A 60-byte IV. GCM uses a 12-byte IV directly in the first counter block but hashes an IV of
// another length with GHASH, so this row and the 8-byte one take the second route.
#define IV60 \
    "9313225df88406e555909c5aff5269aa6a7a9538534f7da1e4c303d2a318a728c3c0c95156809539fcf0e2429a6b525416aedbf5a0de6a57" \
    "a637b39b"

// Test cases 1 to 7, 9 and 13 to 18 of the GCM submission.
const Vector kVectors[] = {
    {"00000000000000000000000000000000", "000000000000000000000000", "", "", "", "58e2fccefa7e3061367f1d57a4e7455a"},
    {"00000000000000000000000000000000", "000000000000000000000000", "", "00000000000000000000000000000000",
     "0388dace60b6a392f328c2b971b2fe78", "ab6e47d42cec13bdf53a67b21257bddf"},
    {K128, "cafebabefacedbaddecaf888", "", P64,
     "42831ec2217774244b7221b784d0d49ce3aa212f2c02a4e035c17e2329aca12e21d514b25466931c7d8f6a5aac84aa051ba30b396a0aac973d"
     "58e091473f5985",
     "4d5c2af327cd64a62cf35abd2ba6fab4"},
    {K128, "cafebabefacedbaddecaf888", AAD, P60,
     "42831ec2217774244b7221b784d0d49ce3aa212f2c02a4e035c17e2329aca12e21d514b25466931c7d8f6a5aac84aa051ba30b396a0aac973d"
     "58e091",
     "5bc94fbc3221a5db94fae95ae7121a47"},
    {K128, "cafebabefacedbad", AAD, P60,
     "61353b4c2806934a777ff51fa22a4755699b2a714fcdc6f83766e5f97b6c742373806900e49f24b22b097544d4896b424989b5e1ebac0f07c2"
     "3f4598",
     "3612d2e79e3b0785561be14aaca2fccb"},
    {K128, IV60, AAD, P60,
     "8ce24998625615b603a033aca13fb894be9112a5c3a211a8ba262a3cca7e2ca701e4a9a4fba43c90ccdcb281d48c7c6fd62875d2aca417034c"
     "34aee5",
     "619cc5aefffe0bfa462af43c1699d050"},
    {"000000000000000000000000000000000000000000000000", "000000000000000000000000", "", "", "",
     "cd33b28ac773f74ba00ed1f312572435"},
    {K128 "feffe9928665731c", "cafebabefacedbaddecaf888", "", P64,
     "3980ca0b3c00e841eb06fac4872a2757859e1ceaa6efd984628593b40ca1e19c7d773d00c144c525ac619d18c84a3f4718e2448b2fe324d9cc"
     "da2710acade256",
     "9924a7c8587336bfb118024db8674a14"},
    {"0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000", "", "", "",
     "530f8afbc74536b9a963b4f1c4cb738b"},
    {"0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000", "",
     "00000000000000000000000000000000", "cea7403d4d606b6e074ec5d3baf39d18", "d0d1c8a799996bf0265b98b5d48ab919"},
    {K128 K128, "cafebabefacedbaddecaf888", "", P64,
     "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abc"
     "c9f662898015ad",
     "b094dac5d93471bdec1a502270e3cc6c"},
    {K128 K128, "cafebabefacedbaddecaf888", AAD, P60,
     "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abc"
     "c9f662",
     "76fc6ece0f4e1768cddf8853bb2d551b"},
    {K128 K128, "cafebabefacedbad", AAD, P60,
     "c3762df1ca787d32ae47c13bf19844cbaf1ae14d0b976afac52ff7d79bba9de0feb582d33934a4f0954cc2363bc73f7862ac430e64abe499f4"
     "7c9b1f",
     "3a337dbf46a792c45e454913fe2ea8f2"},
    {K128 K128, IV60, AAD, P60,
     "5a8def2f0c9e53f1f75d7853659e2a20eeb2b22aafde6419a058ab4f6f746bf40fc0c3b780f244452da3ebf1c5d82cdea2418997200ef82e44"
     "ae7e3f",
     "a44a8266ee1c8eb0c8b5d4cf5ae9f19a"},
};

// Builds a context for one key and hands its ownership to the caller. A refused key is reported
// but the context is still returned, because gtest's ASSERT macros cannot be used in a function
// that returns a value.
std::unique_ptr<sGCMContext> Keyed(const Bytes& key)
{
    std::unique_ptr<sGCMContext> ctx(new sGCMContext());
    // The key length is given in bits: 16 bytes become 128.
    EXPECT_EQ(GCMSetKey(ctx.get(), key.data(), (u32)key.size() * 8), 1);
    return ctx;
}

struct Sealed {
    Bytes cipher, tag;
};

// Encrypts into fresh buffers and expects success. tagLength sizes the tag buffer as well as going
// to GCMEncrypt, so it has to be a valid length here; tests of bad lengths call GCMEncrypt
// directly, since -1 would turn into an enormous allocation.
Sealed Seal(const sGCMContext* ctx, const Bytes& iv, const Bytes& aad, const Bytes& pt, i64 tagLength = 16)
{
    Sealed s{Bytes(pt.size()), Bytes((size_t)tagLength)};
    EXPECT_TRUE(GCMEncrypt(ctx, iv.data(), (i64)iv.size(), aad.data(), aad.size(), pt.data(), s.cipher.data(),
                           (i64)pt.size(), s.tag.data(), tagLength));
    return s;
}

// GF(2^128) product of SP 800-38D, one bit at a time.
void SlowMultiply(u8* x, const u8* y)
{
    // z collects the product while v holds y multiplied by x to the power i, moving up one power
    // per round.
    u8 z[16] = {0}, v[16];
    memcpy(v, y, 16);
    for (int i = 0; i < 128; ++i) {
        // GCM numbers bits from the top of byte 0, so bit 0 is mask 0x80 there, and i = 9 tests
        // mask 0x40 of byte 1.
        if (x[i / 8] & (0x80 >> (i % 8)))
            for (int k = 0; k < 16; ++k)
                z[k] ^= v[k];
        // The lowest bit of byte 15 is the coefficient of x^127. It must be saved before the shift
        // pushes it out, because it decides whether the result needs reducing.
        bool lsb = v[15] & 1;
        // Runs from the last byte down so that v[k - 1] still has its old value when its low bit
        // is carried into v[k].
        for (int k = 15; k > 0; --k)
            v[k] = (u8)((v[k] >> 1) | (v[k - 1] << 7));
        v[0] >>= 1;
        // The term shifted out is x^128, which equals x^7 + x^2 + x + 1 in this field. In GCM's
        // bit order those are bits 0, 1, 2 and 7 of byte 0, that is 0x80 + 0x40 + 0x20 + 0x01 =
        // 0xE1.
        if (lsb)
            v[0] ^= 0xE1;
    }
    // Written back only now, because the loop reads the bits of x up to its last round.
    memcpy(x, z, 16);
}

} // namespace

// Runs each vector on each code path three ways: into separate buffers, decrypting in place and
// encrypting in place. The key is set up inside the PathScope, so key setup is covered per path
// too, whereas the random test below shares one context between the paths.
TEST(Gcm, PublishedVectors)
{
    for (u32 path : Paths()) {
        PathScope scope(path);
        for (const Vector& v : kVectors) {
            // The vectors have no names; their tags all differ, so the tag identifies the failing
            // row.
            SCOPED_TRACE(std::string(v.tag) + " path " + std::to_string(path));
            auto ctx = Keyed(Unhex(v.key));
            Bytes iv = Unhex(v.iv), aad = Unhex(v.aad), pt = Unhex(v.plain);
            Sealed s = Seal(ctx.get(), iv, aad, pt);
            EXPECT_EQ(Hex(s.cipher), v.cipher);
            EXPECT_EQ(Hex(s.tag), v.tag);
            // Decrypting in place.
            Bytes buf = s.cipher;
            // Input and output are the same pointer, so an implementation that hashes the
            // ciphertext after overwriting it would fail here.
            EXPECT_TRUE(GCMDecrypt(ctx.get(), iv.data(), (i64)iv.size(), aad.data(), aad.size(), buf.data(), buf.data(),
                                   (i64)buf.size(), s.tag.data(), 16));
            EXPECT_EQ(Hex(buf), v.plain);
            // Encrypting in place.
            buf = pt;
            u8 tag[16];
            EXPECT_TRUE(GCMEncrypt(ctx.get(), iv.data(), (i64)iv.size(), aad.data(), aad.size(), buf.data(), buf.data(),
                                   (i64)buf.size(), tag, 16));
            EXPECT_EQ(Hex(buf), v.cipher);
        }
    }
}

// Checks the accepted ranges first, then that changing a single bit of ciphertext, additional data
// or tag makes decryption fail.
TEST(Gcm, ParameterErrorsAndTampering)
{
    auto ctx = Keyed(Unhex(K128));
    Bytes iv = Unhex("cafebabefacedbaddecaf888"), aad = Unhex(AAD), pt = Unhex(P60);
    Bytes out(pt.size());
    // One byte more than the longest tag, so the buffer would still be large enough if a length of
    // 17 were wrongly accepted.
    u8 tag[17];
    // Zero and 3 lie below the minimum of 4, 17 above the maximum of 16, and -1 checks that the
    // signed length is not taken as a huge unsigned one.
    for (i64 t : {0, 3, 17, -1})
        EXPECT_FALSE(
            GCMEncrypt(ctx.get(), iv.data(), 12, aad.data(), aad.size(), pt.data(), out.data(), (i64)pt.size(), tag, t))
            << t;
    EXPECT_FALSE(
        GCMEncrypt(ctx.get(), iv.data(), 0, aad.data(), aad.size(), pt.data(), out.data(), (i64)pt.size(), tag, 16));
    EXPECT_FALSE(GCMEncrypt(ctx.get(), nullptr, 12, nullptr, 0, pt.data(), out.data(), (i64)pt.size(), tag, 16));
    // A null pointer with a nonzero length is an error, for the additional data as for the IV
    // above.
    EXPECT_FALSE(GCMEncrypt(ctx.get(), iv.data(), 12, nullptr, 5, pt.data(), out.data(), (i64)pt.size(), tag, 16));
    // The plaintext serves merely as key material here; its 60 bytes are more than the 20 that a
    // 160-bit key would need.
    EXPECT_EQ(GCMSetKey(ctx.get(), pt.data(), 0), 0);
    EXPECT_EQ(GCMSetKey(ctx.get(), nullptr, 128), 0);
    EXPECT_EQ(GCMSetKey(ctx.get(), pt.data(), 160), 0);
    // Starts again with a fresh context, so that nothing below depends on what the refused
    // GCMSetKey calls left in the old one.
    ctx = Keyed(Unhex(K128));

    Sealed s = Seal(ctx.get(), iv, aad, pt);
    EXPECT_EQ(Hex(s.tag), "5bc94fbc3221a5db94fae95ae7121a47");
    // Shorter tags are the prefix of the full tag; 4 and 16 are the bounds.
    for (i64 t : {4, 12, 15}) {
        Sealed shortTag = Seal(ctx.get(), iv, aad, pt, t);
        EXPECT_EQ(Hex(shortTag.tag), Hex(s.tag).substr(0, 2 * (size_t)t));
        // The ciphertext does not depend on the tag length, so the one sealed with the full tag
        // also opens with each shorter tag when the matching length is passed.
        EXPECT_TRUE(GCMDecrypt(ctx.get(), iv.data(), 12, aad.data(), aad.size(), s.cipher.data(), out.data(),
                               (i64)out.size(), shortTag.tag.data(), t));
    }
    // Tries to open with the fixed key, IV and a 16-byte tag, using a new output buffer each time
    // so that no attempt can affect the next.
    auto opens = [&](const Bytes& c, const Bytes& a, const Bytes& t) {
        Bytes o(c.size());
        return GCMDecrypt(ctx.get(), iv.data(), 12, a.data(), a.size(), c.data(), o.data(), (i64)o.size(), t.data(),
                          16);
    };
    // The unchanged message must open first; otherwise the refusals below could come from a wrong
    // call rather than from the altered byte.
    EXPECT_TRUE(opens(s.cipher, aad, s.tag));
    // Steps of 13 through 60 bytes hit 0, 13, 26, 39 and 52, which touches all four blocks,
    // including the short last one.
    for (size_t i = 0; i < s.cipher.size(); i += 13) {
        Bytes c = s.cipher;
        c[i] ^= 0x20;
        EXPECT_FALSE(opens(c, aad, s.tag)) << "ciphertext byte " << i;
    }
    for (size_t i = 0; i < aad.size(); i += 7) {
        Bytes a = aad;
        a[i] ^= 1;
        EXPECT_FALSE(opens(s.cipher, a, s.tag)) << "aad byte " << i;
    }
    // Goes through all 16 positions, so a comparison that skipped part of the tag would be
    // noticed.
    for (size_t i = 0; i < 16; ++i) {
        Bytes t = s.tag;
        t[i] ^= 0x80;
        EXPECT_FALSE(opens(s.cipher, aad, t)) << "tag byte " << i;
    }
    // Dropping the last byte leaves the other bytes correct, but the tag also covers the
    // ciphertext and its length.
    EXPECT_FALSE(opens(Bytes(s.cipher.begin(), s.cipher.end() - 1), aad, s.tag));
}

TEST(Gcm, MultiplyHEqualsTheFieldProduct)
{
    std::mt19937 rng(3);
    for (int i = 0; i < 50; ++i) {
        Bytes key = RandomBytes(rng, 16);
        auto ctx = Keyed(key);
        u8 h[16], zero[16] = {0};
        // The hash key H of GCM is the encryption of a zero block. Computing it here from the
        // schedule gives SlowMultiply an operand that does not come from whatever form
        // GCMMultiplyH keeps it in.
        AESEncryptRaw(zero, h, &ctx->schedule);
        Bytes x = RandomBytes(rng, 16);
        // With all bits of x set, the first round adds every shifted copy of H; the other rounds
        // use random operands.
        if (i == 0)
            std::fill(x.begin(), x.end(), 0xFF);
        u8 a[16], b[16];
        memcpy(a, x.data(), 16);
        memcpy(b, x.data(), 16);
        GCMMultiplyH(ctx.get(), a);
        SlowMultiply(b, h);
        EXPECT_EQ(Hex(a, 16), Hex(b, 16));
    }
}

// Random keys, IV lengths, additional data and lengths: every path gives
// the same result, and python3's cryptography agrees (it takes IVs of 8
// bytes and more).
TEST(Gcm, RandomInputsMatchPythonAndPathsAgree)
{
    std::mt19937 rng(11);
    struct Case {
        Bytes key, iv, aad, pt;
    };
    std::vector<Case> cases;
    for (int i = 0; i < 40; ++i) {
        // Every third case has the usual 12-byte IV, the others 8 to 64 bytes, since rng() % 57
        // gives 0 to 56.
        size_t ivLength = i % 3 == 0 ? 12 : 8 + rng() % 57;
        // The first twenty lengths are 0, 7, 14 up to 133. As 7 and 16 share no factor, they reach
        // every remainder modulo the block size; the later ones are random, up to 999.
        size_t length = i < 20 ? (size_t)i * 7 : rng() % 1000;
        // Braced initialisers are evaluated from left to right, so the draws from rng happen in a
        // fixed order. Key lengths cycle through 16, 24 and 32 bytes.
        cases.push_back({RandomBytes(rng, 16 + 8 * (i % 3)), RandomBytes(rng, ivLength), RandomBytes(rng, rng() % 40),
                         RandomBytes(rng, length)});
    }
    std::string input;
    // An empty field is written as "-", because python's split() would drop it and leave fewer
    // than four values on the line.
    auto h = [](const Bytes& b) { return b.empty() ? std::string("-") : Hex(b); };
    for (const Case& c : cases)
        input += h(c.key) + " " + h(c.iv) + " " + h(c.aad) + " " + h(c.pt) + "\n";
    std::string out = Python("import sys\n"
                             "from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes\n"
                             "b = lambda s: bytes.fromhex('' if s == '-' else s)\n"
                             "for line in sys.stdin:\n"
                             "    k, iv, a, p = (b(x) for x in line.split())\n"
                             "    e = Cipher(algorithms.AES(k), modes.GCM(iv)).encryptor()\n"
                             "    e.authenticate_additional_data(a)\n"
                             "    c = e.update(p) + e.finalize()\n"
                             "    print(c.hex(), e.tag.hex())\n",
                             input);
    std::vector<std::string> want;
    for (size_t at = 0, nl; (nl = out.find('\n', at)) != std::string::npos; at = nl + 1)
        want.push_back(out.substr(at, nl - at));
    // Must stop the test, since want[i] below would read past the end if python printed fewer
    // lines.
    ASSERT_EQ(want.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        auto ctx = Keyed(c.key);
        for (u32 path : Paths()) {
            PathScope scope(path);
            SCOPED_TRACE("case " + std::to_string(i) + " path " + std::to_string(path));
            Sealed s = Seal(ctx.get(), c.iv, c.aad, c.pt);
            EXPECT_EQ(Hex(s.cipher) + " " + Hex(s.tag), want[i]);
        }
    }
    // Short IVs, which python refuses: the paths agree and round-trip.
    for (size_t ivLength = 1; ivLength < 8; ++ivLength) {
        auto ctx = Keyed(RandomBytes(rng, 32));
        Bytes iv = RandomBytes(rng, ivLength), aad = RandomBytes(rng, 17), pt = RandomBytes(rng, 100);
        // Holds the result of the first path, which the others are compared with. The text always
        // contains a tag, so empty can only mean that no path has run yet.
        std::string first;
        for (u32 path : Paths()) {
            PathScope scope(path);
            Sealed s = Seal(ctx.get(), iv, aad, pt);
            std::string got = Hex(s.cipher) + Hex(s.tag);
            if (first.empty())
                first = got;
            EXPECT_EQ(got, first) << "iv length " << ivLength << " path " << path;
            Bytes back(pt.size());
            EXPECT_TRUE(GCMDecrypt(ctx.get(), iv.data(), (i64)ivLength, aad.data(), aad.size(), s.cipher.data(),
                                   back.data(), (i64)back.size(), s.tag.data(), 16));
            EXPECT_EQ(back, pt);
        }
    }
}
