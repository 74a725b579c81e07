// The application button's colour mixes.
#include "app/wizbutton.h"

#include <gtest/gtest.h>

namespace {

// Each term of a mix is rounded down by itself: 0xE7 * 159 / 255 = 144 and
// 0xFF * 96 / 255 = 96 make 0xF0, where rounding the sum once would too,
// but 0x01 * 128 / 255 + 0x01 * 127 / 255 is 0, not 1.
TEST(WizButton, FillsMixPerChannel)
{
    struct Case {
        u32 a, wa, b, wb, want;
    } cases[] = {
        {0xE7E7E7, 159, 0xFFFFFF, 96, 0xF0F0F0},  // hot and disabled
        {0xE7E7E7, 63, 0xFFFFFF, 192, 0xF9F9F9},  // pressed
        {0x010101, 128, 0x010101, 127, 0x000000}, // both terms round down
        {0xFF0000, 128, 0x0000FF, 127, 0x80007F}, // channels stay apart
        {0xE7E7E7, 128, 0x655654, 127, 0xA59D9C}, // disabled text
    };
    for (const Case& c : cases)
        EXPECT_EQ(MixColours(c.a, c.wa, c.b, c.wb), c.want) << std::hex << c.a << " " << c.b;
}

} // namespace
