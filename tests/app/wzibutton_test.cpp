// The application button's colour mixes.
#include "app/wzibutton.h"

#include <gtest/gtest.h>

namespace {

// Each term of a mix is rounded down by itself: 0x01 * 128 / 255 +
// 0x01 * 127 / 255 is 0, not 1, and channels never carry into each other.
TEST(WZIButton, FillsMixPerChannel)
{
    struct Case {
        u32 background, highlight;
        bool hot, pressed;
        u32 want;
    } cases[] = {
        {0xE7E7E7, 0xFFFFFF, false, false, 0xE7E7E7}, // plain
        {0xE7E7E7, 0xFFFFFF, true, false, 0xF0F0F0},  // hot and disabled
        {0xE7E7E7, 0xFFFFFF, false, true, 0xF9F9F9},  // pressed
        {0xE7E7E7, 0xFFFFFF, true, true, 0xF9F9F9},   // pressed wins over hot
        {0xFF0000, 0x0000FF, true, false, 0x9F0060},  // channels stay apart
    };
    for (const Case& c : cases)
        EXPECT_EQ(cWZIButton::MixFill(c.background, c.highlight, c.hot, c.pressed), c.want)
            << std::hex << c.background << " " << c.highlight;
    EXPECT_EQ(cWZIButton::DisabledText(0xE7E7E7, 0x655654), 0xA59D9Cu);
    EXPECT_EQ(cWZIButton::DisabledText(0x010101, 0x010101), 0x000000u);
}

} // namespace
