/*
 * Exercises the clip stack and the mask map through the coverage they report, where 255 lets a
 * pixel through, 0 blocks it and values between are partial. Items pushed on a cClipControl
 * combine by multiplication, and a base item can be set beside the pushed ones. Several checks
 * reuse one stack, so it is emptied between them; a leftover item would multiply into the next
 * result. Rectangle lists and buffers that are taken over come back empty, which lets the tests
 * follow the handover.
 */
#include "raster/clipcontrol.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

sClipRect* Rect(int x0, int y0, int x1, int y1, u8 sign = 1)
{
    sClipRect* r = new sClipRect;
    r->x0 = x0;
    r->y0 = y0;
    r->x1 = x1;
    r->y1 = y1;
    r->sign = sign;
    return r;
}

TEST(ClipControl, StackOfNoPaintAndMasksMultiplies)
{
    cClipControl c;
    EXPECT_FALSE(c.HasItems());
    EXPECT_EQ(255u, c.CoverageAt(-100, 5));
    EXPECT_TRUE(c.PushNoPaint());
    EXPECT_EQ(0u, c.CoverageAt(0, 0));
    EXPECT_TRUE(c.Pop());
    EXPECT_EQ(255u, c.CoverageAt(0, 0));
    // An empty stack has nothing to remove, so Pop reports false; coverage stays at the full 255
    // that a stack without items gives everywhere.
    EXPECT_FALSE(c.Pop());

    u8 m = 128;
    EXPECT_TRUE(c.PushMask(3, 4, &m, 1, 1));
    EXPECT_TRUE(c.PushMask(3, 4, &m, 1, 1));
    EXPECT_EQ(64u, c.CoverageAt(3, 4)); // 128 x 128 / 255
    EXPECT_EQ(0u, c.CoverageAt(4, 4));  // outside the mask
    EXPECT_FALSE(c.PushMask(0, 0, &m, 0, 1));
    EXPECT_FALSE(c.PushMask(0, 0, &m, -1, 1));
    EXPECT_FALSE(c.PushMask(0, 0, nullptr, 1, 1));

    // The base item is consulted first and never deleted.
    cClipControl::cNpPoaintClipListItem block;
    // The two masks from above must go first: (0, 0) lies outside them, so coverage would be 0
    // with or without the base item and the check below would prove nothing.
    c.Clear();
    EXPECT_TRUE(c.SetBase(&block));
    EXPECT_TRUE(c.HasItems());
    EXPECT_EQ(0u, c.CoverageAt(0, 0));
    EXPECT_EQ((u32)kClipKindNoPaint, block.Kind());
    c.ClearBase();
    EXPECT_EQ(255u, c.CoverageAt(0, 0));
}

TEST(ClipControl, RectangleSetsInBothModes)
{
    cClipControl c;
    sClipRectList list;
    list.Append(Rect(0, 0, 9, 9));
    list.Append(Rect(5, 5, 14, 14));
    EXPECT_TRUE(c.PushRects(list, kClipFillEvenOdd));
    // The push empties the caller's list, so the same variable can be filled again for the winding
    // case.
    EXPECT_EQ(nullptr, list.first);
    EXPECT_EQ(255u, c.CoverageAt(2, 2));
    // (7, 7) lies in both rectangles; two is an even count, so the pixel is outside, while (2, 2)
    // and (12, 12) lie in one each.
    EXPECT_EQ(0u, c.CoverageAt(7, 7)); // overlap
    EXPECT_EQ(255u, c.CoverageAt(12, 12));
    EXPECT_EQ(0u, c.CoverageAt(20, 20));
    c.Clear();

    list.Append(Rect(0, 0, 9, 9, 1));
    // A sign of 0 counts as -1, so at (7, 7) the winding sum is 1 - 1 = 0 and the pixel is
    // outside.
    list.Append(Rect(5, 5, 14, 14, 0));
    EXPECT_TRUE(c.PushRects(list, kClipFillWinding));
    EXPECT_EQ(255u, c.CoverageAt(2, 2));
    EXPECT_EQ(0u, c.CoverageAt(7, 7));
    EXPECT_EQ(255u, c.CoverageAt(12, 12)); // -1 is not 0
    EXPECT_FALSE(c.PushRects(list, 0));    // empty list

    cClipControl::cRectsClipListItem none;
    // An item without rectangles covers nothing, unlike a stack without items, which gives 255.
    EXPECT_EQ(0, none.CoverageAt(0, 0));
}

TEST(ClipControl, PushRectRoundsOutwards)
{
    struct Case {
        float x, w;
        int in0, in1; // first and last column inside
    } cases[] = {{0, 10, 0, 10}, {0, 9.1f, 0, 10}, {-0.5f, 1.0f, -1, 1}, {2.5f, 0.2f, 2, 3}, {-3, 1, -3, -2}};
    for (const Case& k : cases) {
        cClipControl c;
        ASSERT_TRUE(c.PushRect(k.x, 0, k.w, 1));
        EXPECT_EQ(0u, c.CoverageAt(k.in0 - 1, 0)) << k.x << " " << k.w;
        EXPECT_EQ(255u, c.CoverageAt(k.in0, 0)) << k.x << " " << k.w;
        EXPECT_EQ(255u, c.CoverageAt(k.in1, 0)) << k.x << " " << k.w;
        EXPECT_EQ(0u, c.CoverageAt(k.in1 + 1, 0)) << k.x << " " << k.w;
    }
    cClipControl c;
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    EXPECT_FALSE(c.PushRect(nan, 0, 1, 1));
    EXPECT_FALSE(c.PushRect(0, 0, inf, 1));
    EXPECT_FALSE(c.HasItems());
    // Huge but finite rectangles saturate instead of overflowing.
    EXPECT_TRUE(c.PushRect(-1e30f, -1e30f, 2e30f, 2e30f));
    EXPECT_EQ(255u, c.CoverageAt(2147483647, -2147483647));
}

TEST(ClipControl, PopToAndOwnedMasks)
{
    cClipControl c;
    c.PushNoPaint();
    cClipControl::cClipStackListItem* marker = c.GetTop();
    c.PushNoPaint();
    c.PushNoPaint();
    EXPECT_TRUE(c.PopTo(marker));
    EXPECT_EQ(marker, c.GetTop());
    EXPECT_TRUE(c.PopTo(marker));
    cClipControl::cNpPoaintClipListItem stranger;
    // The search pops as it goes, so a marker that is not on the stack yields false and leaves the
    // stack empty; a null marker empties it too but counts as success.
    EXPECT_FALSE(c.PopTo(&stranger));
    EXPECT_EQ(nullptr, c.GetTop());
    c.PushNoPaint();
    EXPECT_TRUE(c.PopTo(nullptr));
    EXPECT_FALSE(c.HasItems());

    _typebuf<u8> buf;
    ASSERT_TRUE(buf.ResizeByteBuffer(5));
    EXPECT_FALSE(c.PushMaskOwned(0, 0, buf, 2, 3)); // one byte short
    // A refused buffer stays with the caller at its old size.
    EXPECT_EQ(5, buf.count);
    ASSERT_TRUE(buf.ResizeByteBuffer(6));
    buf.data[5] = 77;
    EXPECT_TRUE(c.PushMaskOwned(10, 20, buf, 2, 3));
    EXPECT_EQ(0, buf.count);
    EXPECT_EQ(nullptr, buf.data);
    // Column 11 - 10 = 1 and row 22 - 20 = 2 in a mask 2 wide give index 2 * 2 + 1 = 5, the last
    // byte, set to 77 above.
    EXPECT_EQ(77u, c.CoverageAt(11, 22));
    EXPECT_EQ((u32)kClipKindRaster, c.GetTop()->Kind());
}

TEST(ClipMaskMap, IdsFindAndRemove)
{
    cClipMaskMap map;
    u32 id = 0;
    for (u32 want = 1; want <= 3; ++want) {
        _typebuf<u8> buf;
        ASSERT_TRUE(buf.ResizeByteBuffer(4));
        buf.data[0] = (u8)want;
        // Ids start at 1 and rise by one with each Add; removing one leaves the others findable.
        cClipControl::cRasterClipListItem* item = map.Add(1, 2, buf, 2, 2, id);
        ASSERT_NE(nullptr, item);
        EXPECT_EQ(want, id);
        EXPECT_EQ(0, buf.count); // exchanged with the new item's empty buffer
        EXPECT_EQ(want, item->CoverageAt(1, 2));
        EXPECT_EQ(2, item->width);
    }
    EXPECT_NE(nullptr, map.Find(2));
    map.Remove(2);
    EXPECT_EQ(nullptr, map.Find(2));
    EXPECT_NE(nullptr, map.Find(3));
    map.Remove(42);

    // An item whose buffer is shorter than its size answers 0 beyond it.
    _typebuf<u8> shortBuf;
    ASSERT_TRUE(shortBuf.ResizeByteBuffer(1));
    shortBuf.data[0] = 9;
    // Unlike PushMaskOwned, Add accepts a buffer too short for its size, so the lookup has to
    // check the index: (99, 99) would be byte 9999 of a one-byte buffer.
    cClipControl::cRasterClipListItem* item = map.Add(0, 0, shortBuf, 100, 100, id);
    ASSERT_NE(nullptr, item);
    EXPECT_EQ(9, item->CoverageAt(0, 0));
    EXPECT_EQ(0, item->CoverageAt(99, 99));
}

} // namespace
