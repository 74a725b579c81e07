// The MQ decoder's byte intake: groups of four, 0x00 past the end, the
// 0xFF rules inside a group and across groups, and where it fails.
#include "jbig2test.h"

#include "pictures/jbig2/mqdecoder.h"

#include <gtest/gtest.h>

using namespace jbig2test;

namespace {

// One BYTEIN: what it adds to the code register and the bit count after
// it, or a failure.
struct Step {
    // The difference in the code register, not its value, so a step does not depend on what
    // earlier ones left there.
    u32 add;
    u32 ct;
    // When set, the other two fields are not checked.
    bool fails = false;
};

// The steps follow one another on the same decoder, so each one starts at the byte where the last
// one stopped.
struct ByteInCase {
    const char* what;
    std::string data;
    u32 c, ct; // after INITDEC
    std::vector<Step> steps;
};

} // namespace

TEST(MQDecoder, ByteIntake)
{
    // INITDEC puts the first byte at bit 16, takes in one more and shifts left by 7. For 0x12 0x34
    // that gives (0x120000 + 0x3400) << 7, and the count falls from 8 to 1. A follower of 0xFF
    // that is no marker brings only 7 bits, shifted by 9 instead of 8, so the count after INITDEC
    // is 0. Bytes missing from a started group read as 0x00, but a 0xFF that ends its group needs
    // another group to look into, and fails when there is none.
    const ByteInCase cases[] = {
        {"plain bytes, then 0x00 past the end",
         std::string("\x12\x34\x56\x78\x9A", 5),
         (0x120000 + 0x3400) << 7,
         1,
         {{0x5600, 8}, {0x7800, 8}, {0x9A00, 8}, {0, 8}, {0, 8}, {0, 8}, {0, 8}}},
        {"a marker stays and feeds ones",
         std::string("\xFF\x90\x00\x00", 4),
         (0xFF0000 + 0xFF00) << 7,
         1,
         {{0xFF00, 8}, {0xFF00, 8}, {0xFF00, 8}}},
        {"0xFF with a follower of 0x8F or less",
         std::string("\xFF\x7F\x12\x34", 4),
         (0xFF0000 + (0x7F << 9)) << 7,
         0,
         {{0x1200, 8}, {0x3400, 8}, {0, 8}}},
        {"0xFF ending its group, its follower in the next",
         std::string("\x01\x02\x03\xFF\x22\x33\x44\x55", 8),
         (0x010000 + 0x0200) << 7,
         1,
         {{0x0300, 8}, {0xFF00, 8}, {0x22 << 9, 7}, {0x3300, 8}, {0x4400, 8}}},
        {"0xFF ending its group, a marker in the next",
         std::string("\x01\x02\x03\xFF\xAC", 5),
         (0x010000 + 0x0200) << 7,
         1,
         {{0x0300, 8}, {0xFF00, 8}, {0xFF00, 8}, {0xFF00, 8}}},
        {"0xFF ending its group and the data",
         std::string("\x01\x02\x03\xFF", 4),
         (0x010000 + 0x0200) << 7,
         1,
         {{0x0300, 8}, {0xFF00, 8}, {0, 0, true}}},
        {"0xFF ending its group, a short group after it",
         std::string("\x01\x02\x03\xFF\x22", 5),
         (0x010000 + 0x0200) << 7,
         1,
         {{0x0300, 8}, {0xFF00, 8}, {0x22 << 9, 7}, {0, 8}, {0, 8}}},
        {"0xFF inside a short last group",
         std::string("\x01\x02\xFF", 3),
         (0x010000 + 0x0200) << 7,
         1,
         {{0xFF00, 8}, {0, 7}, {0, 8}}},
        {"one byte", std::string("\x12", 1), 0x120000 << 7, 1, {{0, 8}, {0, 8}}},
    };
    for (const ByteInCase& k : cases) {
        Bytes stream(k.data);
        MQDecoder d = {};
        ASSERT_TRUE(MQDecoderInit(&d, &stream)) << k.what;
        EXPECT_EQ(d.c, k.c) << k.what;
        EXPECT_EQ(d.ct, k.ct) << k.what;
        EXPECT_EQ(d.a, 0x8000u) << k.what;
        for (size_t i = 0; i < k.steps.size(); ++i) {
            // No decision is decoded between the steps, so nothing shifts the register and the
            // unsigned difference is exactly what this call added.
            const u32 before = d.c;
            const int rc = MQDecoderByteIn(&d);
            if (k.steps[i].fails) {
                EXPECT_EQ(rc, -1) << k.what << ", step " << i;
                break;
            }
            ASSERT_EQ(rc, 0) << k.what << ", step " << i;
            EXPECT_EQ(d.c - before, k.steps[i].add) << k.what << ", step " << i;
            EXPECT_EQ(d.ct, k.steps[i].ct) << k.what << ", step " << i;
        }
    }
    // INITDEC needs a first byte, so an empty stream is refused at once, not read as zeros.
    Bytes empty("");
    MQDecoder d = {};
    EXPECT_FALSE(MQDecoderInit(&d, &empty));
    EXPECT_FALSE(MQDecoderInit(&d, nullptr));
}

// A context whose state index is above 46 fails the decision and is left
// as it was; the 47 states themselves decide.
TEST(MQDecoder, StateIndexChecked)
{
    Bytes stream(std::string("\x12\x34\x56\x78", 4));
    MQDecoder d = {};
    ASSERT_TRUE(MQDecoderInit(&d, &stream));
    // The index is the low seven bits of the context byte; the top bit is separate. 0x80 | 47 must
    // therefore fail just as 47 does, and 0xFF counts as index 127.
    for (u8 bad : {47, 100, 127, 0x80 | 47, 0xFF}) {
        u8 cx = bad;
        EXPECT_EQ(MQDecode(&d, &cx), -1) << (int)bad;
        EXPECT_EQ(cx, bad);
    }
    // The same decoder goes on after the refused contexts. Which bit comes out does not matter
    // here, only that each state decides and moves on to an index still inside the table.
    for (u32 i = 0; i < kMQStateCount; ++i) {
        u8 cx = (u8)i;
        const int bit = MQDecode(&d, &cx);
        EXPECT_TRUE(bit == 0 || bit == 1) << i;
        EXPECT_LT(cx & 0x7F, (int)kMQStateCount) << i;
    }
}
