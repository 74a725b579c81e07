// The pixel arithmetic of the X layer that needs no server: the server's
// true-colour mapping, the 3-3-2 reduction and the palette's nearest entry.
#include <gtest/gtest.h>
// Xlib's macros (None, Bool) come after the test framework.
#include "gui/x/xpixels.h"


TEST(XPixelMath, TrueColourChannelsFollowTheServersRule)
{
    // 8-bit channels with 8 significant bits: the component's high byte.
    for (u32 c = 0; c < 256; ++c)
        EXPECT_EQ(XChannelForComponent(c << 8, 8, 8), c);
    // 5 and 6 bits: the nearest of the server's entries, not truncation
    // (values taken from XAllocColor on a 16-bit server).
    struct Case {
        u32 component, bits, channel;
    } cases[] = {{3, 6, 1}, {2, 6, 0}, {5, 5, 1}, {4, 5, 0}, {252, 6, 62}, {255, 5, 31}, {0, 5, 0}};
    for (const Case& k : cases)
        EXPECT_EQ(XChannelForComponent(k.component << 8, 8, k.bits), k.channel) << k.component << " " << k.bits;
    // Reading a channel back gives an 8-bit value that maps to it again.
    for (u32 bits : {4u, 5u, 6u, 8u})
        for (u32 v = 0; v < (1u << bits); ++v)
            EXPECT_EQ(XChannelForComponent((XChannelIntensity(v, 8, bits) >> 8) << 8, 8, bits), v) << bits << " " << v;
}

TEST(XPixelMath, Reduction332AndTheNearestEntry)
{
    EXPECT_EQ(ReduceColour332(0x000000), 0x00);
    EXPECT_EQ(ReduceColour332(0xFFFFFF), 0xFF);
    EXPECT_EQ(ReduceColour332(0x0000FF), 0x07);
    EXPECT_EQ(ReduceColour332(0x00FF00), 0x38);
    EXPECT_EQ(ReduceColour332(0xFF0000), 0xC0);
    u16 table[4][3] = {{0, 0, 0}, {0xFFFF, 0xFFFF, 0xFFFF}, {0xFFFF, 0, 0}, {0xFFFF, 0xFFFF, 0xFFFF}};
    EXPECT_EQ(NearestPaletteEntry(table, 4, 0xFF), 1u);
    EXPECT_EQ(NearestPaletteEntry(table, 4, 0x07), 2u);
    EXPECT_EQ(NearestPaletteEntry(table, 4, 0x00), 0u);
    // Green weighs four times, red twice, blue once: a colour half-way in
    // green and red goes to the entry that matches green.
    u16 pair[2][3] = {{0xFFFF, 0, 0}, {0, 0xFFFF, 0}};
    EXPECT_EQ(NearestPaletteEntry(pair, 2, 0x3F), 1u);
    // Ties go to the earlier entry.
    u16 same[2][3] = {{0x8000, 0x8000, 0x8000}, {0x8000, 0x8000, 0x8000}};
    EXPECT_EQ(NearestPaletteEntry(same, 2, 0x12), 0u);
}
