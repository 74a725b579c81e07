// The glyph bitmap cache: mask geometry, slot choice, pinning and the
// non-zero winding fill of outlines.
#include "fonttest.h"

#include "fonts/glyphcache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// A rectangle contour in em units, wound one way or the other.
void Rect(std::vector<PathPoint>& out, float x0, float y0, float x1, float y1, bool clockwise = false)
{
    out.push_back({x0, y0, kPathMoveTo});
    if (clockwise) {
        out.push_back({x0, y1, kPathLineTo});
        out.push_back({x1, y1, kPathLineTo});
        out.push_back({x1, y0, kPathLineTo});
    } else {
        out.push_back({x1, y0, kPathLineTo});
        out.push_back({x1, y1, kPathLineTo});
        out.push_back({x0, y1, kPathLineTo});
    }
    out.push_back({x0, y0, kPathLineTo});
}

GlyphBitmap* Get(cGlyphCache& c, u16 g, const std::vector<PathPoint>& p, float w, float xMin, float asc, float desc)
{
    return c.GetGlyphBitmap(g, p.data(), (i64)p.size(), 1, 1, w, xMin, asc, desc);
}

u8 At(const GlyphBitmap* b, int x, int y)
{
    return b->pixels[(size_t)y * b->width + x];
}

} // namespace

TEST(GlyphCache, Geometry)
{
    cGlyphCache c;
    ASSERT_TRUE(c.Resize(4));
    std::vector<PathPoint> tall;
    Rect(tall, 0.1f, 0, 0.6f, 1.0f);
    // Twice as tall as wide: 66 high, about 34 wide.
    GlyphBitmap* b = Get(c, 1, tall, 0.5f, 0.1f, 1.0f, 0.0f);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->height, 66);
    EXPECT_EQ(b->width, 34);
    EXPECT_FLOAT_EQ(b->scale, 64.0f);
    EXPECT_FLOAT_EQ(b->xOffset, -0.1f * 64 + 1);
    EXPECT_FLOAT_EQ(b->yOffset, 1.0f);
    EXPECT_EQ(b->owner, &c);
    EXPECT_EQ(b->inUse, 1);
    c.Release(b);
    EXPECT_EQ(b->inUse, 0);
    // A hit returns the first mask, whatever is passed now.
    EXPECT_EQ(Get(c, 1, tall, 9.0f, 0, 1, 1), b);
    c.Release(b);

    std::vector<PathPoint> wide;
    Rect(wide, 0, -0.25f, 1.0f, 0.25f);
    GlyphBitmap* w = Get(c, 2, wide, 1.0f, 0.0f, 0.25f, 0.25f);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->width, 66);
    EXPECT_EQ(w->height, 34);
    // Inside, and the one-pixel margin that only the fill's soft rim
    // reaches.
    EXPECT_EQ(At(w, 33, 17), 255);
    EXPECT_LT(At(w, 0, 0), 64);
    EXPECT_LT(At(w, 65, 33), 64);
    c.Release(w);

    // Refusals: no points, no ink width, no height, bad scale, no slots.
    EXPECT_EQ(c.GetGlyphBitmap(3, nullptr, 5, 1, 1, 1, 0, 1, 0), nullptr);
    EXPECT_EQ(Get(c, 3, wide, 0.0f, 0, 1, 0), nullptr);
    EXPECT_EQ(Get(c, 3, wide, 1.0f, 0, 0, 0), nullptr);
    EXPECT_EQ(Get(c, 3, wide, 1.0f, 0, -1, 2), nullptr);
    EXPECT_EQ(c.GetGlyphBitmap(3, wide.data(), (i64)wide.size(), 0, 1, 1, 0, 1, 0), nullptr);
    EXPECT_EQ(c.GetGlyphBitmap(3, wide.data(), 0, 1, 1, 1, 0, 1, 0), nullptr);
    cGlyphCache none;
    EXPECT_FALSE(none.Resize(0));
    EXPECT_EQ(Get(none, 1, wide, 1, 0, 1, 0), nullptr);
}

TEST(GlyphCache, NonZeroFillKeepsOverlapsSolid)
{
    cGlyphCache c;
    ASSERT_TRUE(c.Resize(2));
    // Two overlapping rectangles wound the same way: the overlap is inside.
    std::vector<PathPoint> p;
    Rect(p, 0, 0, 0.6f, 1.0f);
    Rect(p, 0.4f, 0, 1.0f, 1.0f);
    GlyphBitmap* b = Get(c, 7, p, 1.0f, 0, 1.0f, 0);
    ASSERT_TRUE(b);
    EXPECT_EQ(At(b, 33, 33), 255) << "the overlap is filled";
    c.Release(b);
    // A counter wound the other way stays a hole.
    std::vector<PathPoint> ring;
    Rect(ring, 0, 0, 1, 1);
    Rect(ring, 0.25f, 0.25f, 0.75f, 0.75f, true);
    GlyphBitmap* r = Get(c, 8, ring, 1, 0, 1, 0);
    ASSERT_TRUE(r);
    EXPECT_EQ(At(r, 33, 33), 0);
    EXPECT_EQ(At(r, 8, 33), 255);
    c.Release(r);
}

TEST(GlyphCache, SlotChoice)
{
    std::vector<PathPoint> p;
    Rect(p, 0, 0, 1, 1);
    // One slot: the first glyph goes straight to eviction and takes slot 0.
    cGlyphCache one;
    ASSERT_TRUE(one.Resize(1));
    GlyphBitmap* a = Get(one, 5, p, 1, 0, 1, 0);
    ASSERT_EQ(a, &one.slots.data[0]);
    one.Release(a);
    GlyphBitmap* b = Get(one, 6, p, 1, 0, 1, 0);
    EXPECT_EQ(b, &one.slots.data[0]);
    EXPECT_EQ(b->glyph, 6);
    EXPECT_EQ(one.glyphMap.Find(5), nullptr) << "the evicted glyph is rendered again on its next use";
    one.Release(b);

    cGlyphCache c;
    ASSERT_TRUE(c.Resize(3));
    GlyphBitmap* s0 = Get(c, 10, p, 1, 0, 1, 0);
    GlyphBitmap* s1 = Get(c, 11, p, 1, 0, 1, 0);
    EXPECT_EQ(s0, &c.slots.data[0]);
    EXPECT_EQ(s1, &c.slots.data[1]);
    // The initial fill stops at the last but one slot; the last is taken
    // by the first eviction.
    GlyphBitmap* s2 = Get(c, 12, p, 1, 0, 1, 0);
    EXPECT_EQ(s2, &c.slots.data[2]);
    c.Release(s2);
    // Full: the lowest-numbered slot that is not pinned.
    GlyphBitmap* s = Get(c, 13, p, 1, 0, 1, 0);
    EXPECT_EQ(s, &c.slots.data[2]);
    c.Release(s);
    c.Release(s0);
    s = Get(c, 14, p, 1, 0, 1, 0);
    EXPECT_EQ(s, &c.slots.data[0]);
    c.Release(s);
    c.Release(s1);

    // Every slot pinned: a lookup waits until one is released.
    GlyphBitmap* p0 = Get(one, 20, p, 1, 0, 1, 0);
    ASSERT_TRUE(p0);
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        one.Release(p0);
    });
    GlyphBitmap* late = Get(one, 21, p, 1, 0, 1, 0);
    release.join();
    EXPECT_EQ(late, &one.slots.data[0]);
    EXPECT_EQ(late->glyph, 21);
    one.Release(late);
}

// Several threads look up more glyphs than there are slots, each holding
// its mask while it reads it whole: a mask is never evicted, redrawn or
// freed while any holder has it (also when two threads hold the same one),
// and every lookup returns the glyph's own mask. Run under the address and
// thread sanitizers too.
TEST(GlyphCache, ManyThreadsShareTheSlots)
{
    const int kGlyphs = 24;
    std::vector<std::vector<PathPoint>> outlines(kGlyphs);
    std::vector<float> widths(kGlyphs);
    std::vector<i32> maskWidth(kGlyphs);
    std::vector<u64> sums(kGlyphs);
    auto sum = [](const GlyphBitmap* b) {
        u64 t = 0;
        for (i64 i = 0; i < b->size; ++i)
            t = t * 31 + b->pixels[i];
        return t;
    };
    {
        cGlyphCache reference;
        ASSERT_TRUE(reference.Resize(kGlyphs + 1));
        for (int g = 0; g < kGlyphs; ++g) {
            widths[g] = 0.2f + 0.03f * (float)g;
            Rect(outlines[g], 0, 0, widths[g], 1.0f);
            GlyphBitmap* b = Get(reference, (u16)g, outlines[g], widths[g], 0, 1.0f, 0);
            ASSERT_TRUE(b);
            maskWidth[g] = b->width;
            sums[g] = sum(b);
            reference.Release(b);
        }
    }
    cGlyphCache c;
    ASSERT_TRUE(c.Resize(8));
    std::atomic<int> wrong{0}, missing{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 1500; ++i) {
                const int g = (i * 7 + t * 5) % kGlyphs;
                GlyphBitmap* b = Get(c, (u16)g, outlines[g], widths[g], 0, 1.0f, 0);
                if (!b) {
                    ++missing;
                    continue;
                }
                // A second pin of the same mask, dropped before the first.
                GlyphBitmap* again = i % 3 == 0 ? Get(c, (u16)g, outlines[g], widths[g], 0, 1.0f, 0) : nullptr;
                if (again && again != b)
                    ++wrong;
                if (again)
                    c.Release(again);
                if (b->glyph != g || b->width != maskWidth[g] || sum(b) != sums[g])
                    ++wrong;
                c.Release(b);
            }
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(missing.load(), 0);
    for (i64 i = 0; i < c.slots.count; ++i)
        EXPECT_EQ(c.slots.data[i].inUse, 0) << "slot " << i;
    // Every mapped glyph points at a slot that holds it.
    for (int g = 0; g < kGlyphs; ++g) {
        if (i64* at = c.glyphMap.Find((u16)g)) {
            EXPECT_EQ(c.slots.data[*at].glyph, g);
        }
    }
}
