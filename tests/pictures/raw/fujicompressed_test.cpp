// Fuji's compressed sensor data against the test encoder: the decoder must
// give back every value the encoder coded, in 12 and 14 bits, one or
// several blocks, a short last block, adaptive codes and escapes; damaged
// streams end with a reason and never read outside the data.
#include "fujiencoder.h"

#include "base/byteorder.h"
#include "base/refusal.h"
#include "pictures/raw/fujicompressed.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

fujitest::Options Shape(int bits, int blocks, int roundedWidth, int height)
{
    fujitest::Options o;
    o.bits = bits;
    o.blocks = blocks;
    o.roundedWidth = roundedWidth;
    o.height = height;
    return o;
}

// Decodes into a buffer of exactly the picture's size, prefilled so that
// samples the decoder fails to write show.
bool Decode(const std::string& data, int roundedWidth, int height, std::vector<uint16_t>* out)
{
    out->assign((size_t)roundedWidth * height, 0xBEEF);
    ThreadRefusal().Clear();
    return FujiDecompress(out->data(), (i64)out->size(), (const u8*)data.data(), (i64)data.size());
}

TEST(FujiCompressed, GivesBackWhatWasCoded)
{
    struct Case {
        const char* name;
        int bits, blocks, roundedWidth, height;
        bool noise;
        int escapeEvery, extraZeros;
    };
    const Case cases[] = {
        {"14-bit one block noise", 14, 1, 768, 6, true, 0, 0},
        {"12-bit one block ramp", 12, 1, 768, 12, false, 0, 0},
        {"14-bit three blocks, last 744 wide", 14, 3, 3 * 768 - 24, 12, false, 0, 0},
        {"12-bit two blocks full width", 12, 2, 2 * 768, 18, true, 0, 0},
        {"14-bit escapes past the threshold", 14, 2, 2 * 768 - 48, 6, false, 7, 5},
        {"12-bit escapes at the threshold", 12, 1, 768, 12, true, 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fujitest::Options o = Shape(c.bits, c.blocks, c.roundedWidth, c.height);
        o.seed = std::random_device{}();
        SCOPED_TRACE("seed " + std::to_string(o.seed));
        o.target = c.noise ? fujitest::Noise(c.blocks * 768, c.height, c.bits, o.seed)
                           : fujitest::Ramp(c.blocks * 768, c.height, c.bits, o.seed);
        o.escapeEvery = c.escapeEvery;
        o.extraZeros = c.extraZeros;
        const fujitest::Result r = fujitest::Encode(o);
        if (c.escapeEvery) {
            EXPECT_GT(r.escapes, r.codedSamples / c.escapeEvery / 2);
        }
        std::vector<uint16_t> out;
        ASSERT_TRUE(Decode(r.data, c.roundedWidth, c.height, &out)) << ThreadRefusal().Text();
        size_t coded = 0, mismatches = 0;
        for (size_t i = 0; i < out.size(); ++i) {
            if (out[i] != r.plane[i] && ++mismatches < 5)
                ADD_FAILURE() << "sample " << i % c.roundedWidth << "," << i / c.roundedWidth << ": " << out[i]
                              << " != " << r.plane[i];
            if (r.coded[i]) {
                ++coded;
                const size_t x = i % c.roundedWidth, y = i / c.roundedWidth;
                EXPECT_EQ(out[i], o.target[y * (c.blocks * 768) + x]);
            }
        }
        EXPECT_EQ(mismatches, 0u);
        // Most pixels come straight from a coded sample.
        EXPECT_GT(coded, out.size() / 2);
    }
}

// The reason each damaged header field is refused with, checked in the
// format's order (block size 0 meets the block-size check, not a division).
TEST(FujiCompressed, RefusesBadHeaders)
{
    const fujitest::Result good = fujitest::Encode(Shape(14, 2, 2 * 768, 6));
    struct Case {
        const char* name;
        int offset, bytes;
        uint32_t value;
        i32 code;
    };
    const Case cases[] = {
        {"signature", 0, 2, 0x4954, kFujiBadSignature},
        {"version", 2, 1, 2, kFujiBadVersion},
        {"height 0", 5, 2, 0, kFujiBadHeight},
        {"height 7", 5, 2, 7, kFujiBadHeight},
        {"height 12294", 5, 2, 12294, kFujiBadHeight},
        {"rounded width 744", 9, 2, 744, kFujiBadRoundedWidth},
        {"rounded width 1530", 9, 2, 1530, kFujiBadRoundedWidth},
        {"rounded width 12312", 9, 2, 12312, kFujiBadRoundedWidth},
        {"raw width 12289", 7, 2, 12289, kFujiBadRawWidth},
        {"raw width below the block", 11, 2, 2000, kFujiBadRawWidth},
        {"block size 0", 11, 2, 0, kFujiBadBlockSize},
        {"block size 384", 11, 2, 384, kFujiBadBlockSize},
        {"raw width 1560", 7, 2, 1560, kFujiBadRawWidth},
        {"rounded width above raw", 9, 2, 2304, kFujiBadRoundedWidth},
        {"rounded width a block below", 9, 2, 768, kFujiBadRoundedWidth},
        {"blocks 0", 13, 1, 0, kFujiBadBlocks},
        {"blocks 3", 13, 1, 3, kFujiBadBlocks},
        {"line groups 2", 14, 2, 2, kFujiBadLineGroups},
        {"bits 13", 4, 1, 13, kFujiBadBits},
        {"bits 16", 4, 1, 16, kFujiBadBits},
        {"raw type 8", 3, 1, 8, kFujiBadRawType},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string d = good.data;
        for (int i = 0; i < c.bytes; ++i)
            d[c.offset + i] = (char)(c.value >> (8 * (c.bytes - 1 - i)));
        std::vector<uint16_t> out;
        EXPECT_FALSE(Decode(d, 2 * 768, 6, &out));
        EXPECT_EQ(ThreadRefusal().code, c.code) << ThreadRefusal().Text();
        // Nothing is written before the header passed.
        for (uint16_t v : out)
            ASSERT_EQ(v, 0xBEEF);
    }
    std::vector<uint16_t> small((size_t)2 * 768 * 6 - 1);
    EXPECT_FALSE(FujiDecompress(small.data(), (i64)small.size(), (const u8*)good.data.data(), (i64)good.data.size()));
    EXPECT_EQ(ThreadRefusal().code, kFujiSamplesTooSmall);
}

// Every cut of the stream fails (the header, the block table, inside a
// code), as do a block size of 0, a block past the end and a code equal to
// the count of values.
TEST(FujiCompressed, DamagedStreamsFail)
{
    for (int bits : {12, 14}) {
        SCOPED_TRACE(bits);
        fujitest::Options o = Shape(bits, 2, 2 * 768 - 24, 6);
        const fujitest::Result good = fujitest::Encode(o);
        std::vector<uint16_t> out;
        ASSERT_TRUE(Decode(good.data, o.roundedWidth, 6, &out));
        for (size_t cut = 0; cut < good.data.size(); cut += (cut < 64 ? 1 : 97)) {
            EXPECT_FALSE(Decode(good.data.substr(0, cut), o.roundedWidth, 6, &out)) << cut;
            EXPECT_TRUE(ThreadRefusal().Refused());
        }
        EXPECT_FALSE(Decode(good.data.substr(0, good.data.size() - 1), o.roundedWidth, 6, &out));
        EXPECT_EQ(ThreadRefusal().code, kFujiDataEnds);

        std::string zero = good.data;
        StoreBE32((u8*)&zero[16], 0);
        EXPECT_FALSE(Decode(zero, o.roundedWidth, 6, &out));
        std::string far = good.data;
        StoreBE32((u8*)&far[16], 0xFFFFFFFFu);
        EXPECT_FALSE(Decode(far, o.roundedWidth, 6, &out));
        EXPECT_EQ(ThreadRefusal().code, kFujiBlockPastEnd);
        EXPECT_FALSE(Decode(good.data.substr(0, 18), o.roundedWidth, 6, &out));
        EXPECT_EQ(ThreadRefusal().code, kFujiBlockTablePastEnd);

        o.badCodeAt = 3000;
        EXPECT_FALSE(Decode(fujitest::Encode(o).data, o.roundedWidth, 6, &out));
        EXPECT_EQ(ThreadRefusal().code, kFujiBadCode);
    }
}

// A block may read 16 bytes past its stated size, never more, and never
// past the data end.
TEST(FujiCompressed, BlockReadsAtMostSixteenBytesFurther)
{
    const fujitest::Result r = fujitest::Encode(Shape(14, 1, 768, 6));
    ASSERT_GT(r.blockSizes[0], 17u);
    std::vector<uint16_t> out;
    std::string d = r.data;
    StoreBE32((u8*)&d[16], r.blockSizes[0] - 16);
    EXPECT_TRUE(Decode(d, 768, 6, &out)) << ThreadRefusal().Text();
    EXPECT_EQ(out, r.plane);
    StoreBE32((u8*)&d[16], r.blockSizes[0] - 17);
    EXPECT_FALSE(Decode(d, 768, 6, &out));
    EXPECT_EQ(ThreadRefusal().code, kFujiDataEnds);
}

// Writes the fuzz seeds of raw_fujicompressed into $FUJI_SEED_DIR; run by
// fuzz/make_seeds.py.
TEST(FujiCompressed, DISABLED_WriteFuzzSeeds)
{
    const char* dir = std::getenv("FUJI_SEED_DIR");
    ASSERT_NE(dir, nullptr);
    struct Seed {
        const char* name;
        int bits, blocks, roundedWidth, height, escapeEvery;
    };
    for (const Seed& s : {Seed{"14-one-block.bin", 14, 1, 768, 6, 0}, Seed{"12-two-blocks.bin", 12, 2, 1512, 6, 0},
                          Seed{"14-escapes.bin", 14, 1, 744 + 24, 12, 5}}) {
        fujitest::Options o = Shape(s.bits, s.blocks, s.roundedWidth, s.height);
        o.target = fujitest::Ramp(s.blocks * 768, s.height, s.bits, 7);
        o.escapeEvery = s.escapeEvery;
        const std::string data = fujitest::Encode(o).data;
        FILE* f = std::fopen((std::string(dir) + "/" + s.name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(data.data(), 1, data.size(), f);
        std::fclose(f);
    }
}

} // namespace
