// The JPEG decoder's SSE2 and AVX2 paths against its plain code, byte for
// byte: the inverse DCT on random blocks of every kind (photograph-like,
// sparse, at the edge of 16 bits, far outside it), alone and in pairs, and
// whole pictures (small ones and ones beyond the caches) of every
// sampling, size and scan form, including multipliers that make the
// dequantised coefficients overflow 16 bits.
#include "jpegtest.h"
#include "pictest.h"
#include "testsupport.h"

#include "pictures/jpeg/jpegrecon.h"
#include "pictures/jpeg/jpegsimd.h"
#include "pictures/jpeg/pictjpeg.h"
#include "pictures/pictsimd.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

using namespace jpegtest;

namespace {

#define REQUIRE_SSE2() \
    do { \
        if (!PictUseSse2()) \
            GTEST_SKIP() << "this processor has no SSE2: nothing to compare"; \
    } while (0)

// Switches the SSE2 paths off for its lifetime.
struct PlainOnly {
    PlainOnly() { PictAllowSse2(false); }
    ~PlainOnly() { PictAllowSse2(true); }
};

struct BlockKind {
    const char* name;
    // Fills natural-order coefficients and multipliers.
    void (*make)(std::mt19937& rng, i16* coef, i32* q);
    // The least share of blocks the SSE2 form must take itself.
    double taken;
};

int Uniform(std::mt19937& rng, int lo, int hi)
{
    return std::uniform_int_distribution<int>(lo, hi)(rng);
}

void PhotoBlock(std::mt19937& rng, i16* coef, i32* q)
{
    for (int k = 0; k < 64; ++k) {
        q[k] = Uniform(rng, 1, 12) + k / 4;
        const int spread = 1024 / (1 + (k % 8) + (k / 8)) / q[k];
        coef[k] = (i16)(Uniform(rng, 0, 2) ? 0 : Uniform(rng, -spread, spread));
    }
    coef[0] = (i16)(Uniform(rng, -1024, 1016) / q[0]);
}

void SparseBlock(std::mt19937& rng, i16* coef, i32* q)
{
    memset(coef, 0, 64 * sizeof(i16));
    for (int k = 0; k < 64; ++k)
        q[k] = Uniform(rng, 1, 255);
    const int n = Uniform(rng, 0, 4);
    for (int i = 0; i < n; ++i) {
        const int k = Uniform(rng, 0, 63);
        coef[k] = (i16)(Uniform(rng, -2047, 2047) / q[k]);
    }
}

// A few dequantised values up to 2^13: some blocks spill in the first
// pass; the rest reach outputs far outside 0..255, where the range limit
// wraps.
void Edge16Block(std::mt19937& rng, i16* coef, i32* q)
{
    memset(coef, 0, 64 * sizeof(i16));
    for (int k = 0; k < 64; ++k)
        q[k] = Uniform(rng, 1, 2);
    const int n = Uniform(rng, 1, 3);
    for (int i = 0; i < n; ++i)
        coef[Uniform(rng, 0, 63)] = (i16)Uniform(rng, -4096, 4095);
}

void WideBlock(std::mt19937& rng, i16* coef, i32* q)
{
    for (int k = 0; k < 64; ++k) {
        q[k] = Uniform(rng, 1, 32767);
        coef[k] = (i16)Uniform(rng, -32768, 32767);
    }
}

void DcOnlyBlock(std::mt19937& rng, i16* coef, i32* q)
{
    memset(coef, 0, 64 * sizeof(i16));
    for (int k = 0; k < 64; ++k)
        q[k] = Uniform(rng, 1, 255);
    coef[0] = (i16)(Uniform(rng, -8192, 8191) / q[0]);
}

// One row or one column of coefficients only.
void LineBlock(std::mt19937& rng, i16* coef, i32* q)
{
    memset(coef, 0, 64 * sizeof(i16));
    const bool row = Uniform(rng, 0, 1);
    const int at = Uniform(rng, 0, 7);
    for (int k = 0; k < 64; ++k)
        q[k] = Uniform(rng, 1, 64);
    for (int i = 0; i < 8; ++i)
        coef[row ? at * 8 + i : i * 8 + at] = (i16)(Uniform(rng, -1200, 1200) / q[row ? at * 8 + i : i * 8 + at]);
}

const BlockKind kKinds[] = {
    {"photograph-like", PhotoBlock, 0.999},  {"sparse", SparseBlock, 0.99},   {"edge of 16 bits", Edge16Block, 0.3},
    {"far outside 16 bits", WideBlock, 0.0}, {"DC only", DcOnlyBlock, 0.999}, {"one line", LineBlock, 0.99},
};

TEST(JpegSse2, InverseDctMatchesThePlainCodeOnRandomBlocks)
{
    REQUIRE_SSE2();
    const auto& kinds = kKinds;
    _typebuf<u16> table;
    const u16* range = nullptr;
    ASSERT_TRUE(JpegBuildRangeLimit(8, &table, &range));
    std::mt19937 rng(60);
    for (const BlockKind& kind : kinds) {
        const int n = 40000;
        int taken = 0, refused = 0;
        for (int i = 0; i < n; ++i) {
            sJPEGComponent c;
            sJPEGBlock b;
            memset(&b, 0, sizeof(b));
            kind.make(rng, b.coefficients, c.multipliers);
            c.fits16 = 1;
            for (int k = 0; k < 64; ++k)
                c.multipliers16[k] = (i16)c.multipliers[k];
            u8 plain[8 * 12], simd[8 * 12];
            memset(plain, 0xA5, sizeof(plain));
            memset(simd, 0xA5, sizeof(simd));
            // A stride wider than the block: the bytes between stay.
            JpegIdctInt(c, b, plain, 12, range);
            JpegIdctBlock(c, b, simd, 12, range, true);
            ASSERT_EQ(memcmp(plain, simd, sizeof(plain)), 0) << kind.name << " block " << i;
            u8 direct[64];
            if (JpegIdctSse2(b.coefficients, c.multipliers16, direct, 8))
                ++taken;
            else
                ++refused;
        }
        EXPECT_GE(taken, (int)(kind.taken * n)) << kind.name;
        if (kind.make == Edge16Block) {
            EXPECT_GT(refused, 0) << "some blocks spill in the first pass";
        }
    }
}

// Pairs of blocks of every two kinds through the AVX2 form: both come out
// as the plain code gives them, or neither is written.
TEST(JpegAvx2, PairedInverseDctMatchesThePlainCode)
{
    if (!PictUseAvx2())
        GTEST_SKIP() << "this processor has no AVX2: nothing to compare";
    _typebuf<u16> table;
    const u16* range = nullptr;
    ASSERT_TRUE(JpegBuildRangeLimit(8, &table, &range));
    std::mt19937 rng(61);
    for (const BlockKind& ka : kKinds)
        for (const BlockKind& kb : kKinds) {
            const int n = 6000;
            int taken = 0;
            for (int i = 0; i < n; ++i) {
                sJPEGComponent ca, cb;
                sJPEGBlock a, b;
                memset(&a, 0, sizeof(a));
                memset(&b, 0, sizeof(b));
                ka.make(rng, a.coefficients, ca.multipliers);
                kb.make(rng, b.coefficients, cb.multipliers);
                for (int k = 0; k < 64; ++k) {
                    ca.multipliers16[k] = (i16)ca.multipliers[k];
                    cb.multipliers16[k] = (i16)cb.multipliers[k];
                }
                u8 plainA[8 * 12], plainB[8 * 10], simdA[8 * 12], simdB[8 * 10];
                memset(plainA, 0xA5, sizeof(plainA));
                memset(plainB, 0x5A, sizeof(plainB));
                memcpy(simdA, plainA, sizeof(simdA));
                memcpy(simdB, plainB, sizeof(simdB));
                const bool done = JpegIdctPairAvx2(a.coefficients, ca.multipliers16, simdA, 12, b.coefficients,
                                                   cb.multipliers16, simdB, 10);
                if (done) {
                    ++taken;
                    JpegIdctInt(ca, a, plainA, 12, range);
                    JpegIdctInt(cb, b, plainB, 10, range);
                }
                ASSERT_EQ(memcmp(plainA, simdA, sizeof(plainA)), 0) << ka.name << " + " << kb.name << " pair " << i;
                ASSERT_EQ(memcmp(plainB, simdB, sizeof(plainB)), 0) << ka.name << " + " << kb.name << " pair " << i;
            }
            // Each form takes what the single-block form takes of both.
            EXPECT_GE(taken, (int)(ka.taken * kb.taken * n * 0.98)) << ka.name << " + " << kb.name;
        }
}

// Decodes with the SSE2 paths on and off; both must load or both fail.
void ExpectSameBothWays(const std::string& jpeg, int channels, const std::string& what)
{
    Samples fast, plain;
    {
        pictest::BytesTarget in(jpeg);
        cPictJPEG d;
        const bool ok = d.Load(&in);
        fast = FromPicture(&d, channels);
        PlainOnly off;
        pictest::BytesTarget in2(jpeg);
        cPictJPEG e;
        ASSERT_EQ(e.Load(&in2), ok) << what;
        plain = FromPicture(&e, channels);
    }
    ASSERT_FALSE(plain.v.empty()) << what;
    std::string where;
    EXPECT_EQ(MaxDifference(fast, plain, &where), 0) << what << ": " << where;
}

std::string Cjpeg(const std::vector<std::string>& args, const std::string& pnm)
{
    std::vector<std::string> argv = {"cjpeg"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string out;
    EXPECT_EQ(kvtest::Run(argv, pnm, &out), 0);
    return out;
}

// Noise of every amplitude: the coefficients of every zig-zag position.
std::string NoisePpm(int w, int h, unsigned seed)
{
    std::mt19937 rng(seed);
    std::string out = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    for (int i = 0; i < w * h * 3; ++i)
        out += (char)Uniform(rng, 0, 255);
    return out;
}

TEST(JpegSse2, PicturesDecodeAsThePlainCode)
{
    REQUIRE_SSE2();
    KV_REQUIRE_PEER("cjpeg");
    const std::vector<std::vector<std::string>> forms = {
        {"-sample", "1x1"},
        {"-sample", "2x1"},
        {"-sample", "2x2"},
        {"-sample", "1x2"},
        {"-sample", "4x1"},
        {"-sample", "4x2"},
        {"-sample", "3x1"},
        {"-grayscale"},
        {"-rgb"},
        {"-progressive"},
        {"-progressive", "-sample", "1x1"},
    };
    const int sizes[][2] = {{1, 1}, {7, 3}, {8, 8}, {9, 17}, {16, 16}, {17, 9}, {31, 33}, {100, 37}};
    const char* qualities[] = {"5", "75", "100"};
    for (const auto& form : forms)
        for (const auto& wh : sizes)
            for (const char* q : qualities)
                for (int noise = 0; noise < 2; ++noise) {
                    std::vector<std::string> args = form;
                    args.push_back("-quality");
                    args.push_back(q);
                    const std::string src = noise ? NoisePpm(wh[0], wh[1], wh[0] * 31 + wh[1]) : Photo(wh[0], wh[1], 3);
                    std::string what = std::to_string(wh[0]) + "x" + std::to_string(wh[1]) + " q" + q +
                                       (noise ? " noise" : " photo");
                    for (const std::string& a : form)
                        what += " " + a;
                    ExpectSameBothWays(Cjpeg(args, src), form[0] == "-grayscale" ? 1 : 3, what);
                }
}

// Pictures of more than 8 MiB, whose MCU rows go through a staging band
// into the picture: every sampling's last partial MCU row and column,
// sequential and progressive.
TEST(JpegSse2, LargePicturesDecodeAsThePlainCode)
{
    REQUIRE_SSE2();
    KV_REQUIRE_PEER("cjpeg");
    const std::string noise = NoisePpm(2100, 1100, 7);
    const std::vector<std::vector<std::string>> forms = {
        {"-sample", "2x2"}, {"-sample", "1x1"}, {"-grayscale"}, {"-progressive", "-sample", "2x2"}};
    for (const auto& form : forms) {
        std::string what = "2100x1100";
        for (const std::string& a : form)
            what += " " + a;
        ExpectSameBothWays(Cjpeg(form, noise), form[0] == "-grayscale" ? 1 : 3, what);
    }
}

// The coefficients of a file quantised with 1 everywhere, read with
// 16-bit multipliers of every size: the products overflow 16 bits in many
// blocks (the plain code takes those), and values above 32767 are
// unsigned.
TEST(JpegSse2, LargeMultipliersDecodeAsThePlainCode)
{
    REQUIRE_SSE2();
    KV_REQUIRE_PEER("cjpeg");
    kvtest::TempDir dir;
    const std::string ones = dir.file("ones.txt");
    std::string table;
    for (int k = 0; k < 64; ++k)
        table += "1 ";
    kvtest::WriteFile(ones, table + "\n");
    const int tops[] = {2, 40, 600, 32767, 65535};
    for (const char* sample : {"1x1", "2x2"}) {
        const std::string jpeg = Cjpeg({"-qtables", ones, "-sample", sample}, NoisePpm(64, 48, 5));
        for (int top : tops) {
            std::mt19937 rng(top);
            std::string dqt16;
            for (int id = 0; id < 2; ++id) {
                dqt16 += (char)(0x10 | id);
                for (int k = 0; k < 64; ++k) {
                    const int v = Uniform(rng, 1, top);
                    dqt16 += (char)(v >> 8);
                    dqt16 += (char)(v & 0xFF);
                }
            }
            // The file's DQT segments give way to 16-bit tables 0 and 1,
            // in an extended sequential frame.
            std::string patched;
            const std::vector<size_t> at = MarkerOffsets(jpeg);
            for (size_t i = 0; i < at.size(); ++i) {
                const size_t end = i + 1 < at.size() ? at[i + 1] : jpeg.size();
                const u8 m = (u8)jpeg[at[i] + 1];
                std::string part = jpeg.substr(at[i], end - at[i]);
                if (m == 0xC0) {
                    patched += Segment(0xDB, dqt16);
                    part[1] = (char)0xC1;
                }
                if (m != 0xDB)
                    patched += part;
            }
            ExpectSameBothWays(patched, 3, std::string(sample) + " multipliers up to " + std::to_string(top));
        }
    }
}

} // namespace
