// The sfnt container, character maps and TrueType outlines, on fixtures
// made with fontTools (tests/data/fonts/make_fixtures.py) and on DejaVu.
#include "fonttest.h"

#include "fonts/sfnt/truetype.h"

#include <gtest/gtest.h>

using namespace kvtest;

// A TT keeps the file, the provider loaded from it and the load result together, so a test checks
// ok before it reads anything from font.
typedef Loaded<cTTFOpenTypeGlyphsProvider> TT;

// Maps one code unit through MapString, not MapChar, so the symbol offset stays out of the result.
// 0xFFFF stands for a refused call, while 0 is a normal answer: the code has no glyph.
static u16 Map1(cGlyphDataProvider& p, u16 unit)
{
    _typebuf<u16> out;
    return p.MapString(&unit, 1, out) ? out.data[0] : 0xFFFF;
}

// A wrong number that has a usable substitute still loads, such as 0 units per em. A table, glyph
// offset or cmap segment that points outside its data makes the whole font fail.
TEST(SfntLoad, DamagedAndUnusualTables)
{
    struct Case {
        const char* file;
        bool loads;
    } cases[] = {
        {"tt-basic.ttf", true},
        {"head-bad-magic.ttf", false},
        {"head-upem0.ttf", true},
        {"maxp-v05.ttf", true},
        {"maxp-no-glyphs.ttf", false},
        {"no-os2.ttf", true},
        {"table-outside-file.ttf", false},
        {"loca-decreasing.ttf", false},
        {"loca-past-glyf.ttf", false},
        {"name-windows-enc10.ttf", false},
        {"name-postscript-only.ttf", true},
        {"cmap-bad-segment.ttf", false},
        {"cmap-range-before-ids.ttf", false},
        {"cmap-offset-outside.ttf", false},
        {"cmap-fmt6-overflow.ttf", true},
        {"collection-v1-5.ttc", false},
    };
    for (const Case& c : cases) {
        TT t(FontFixture(c.file));
        // EXPECT, not ASSERT, so one wrong fixture does not hide the rest. IsLoaded has to agree
        // with Load's result, which means a failed load may not leave the provider marked as
        // loaded.
        EXPECT_EQ(t.ok, c.loads) << c.file;
        EXPECT_EQ(t.font.IsLoaded(), c.loads) << c.file;
    }
}

TEST(SfntLoad, HeadMaxpHheaHmtxName)
{
    TT upem0(FontFixture("head-upem0.ttf"));
    ASSERT_TRUE(upem0.ok);
    // With 0 units per em a division would have no result, so the scale falls back to 1/1000: 500
    // font units then measure 0.5 em.
    EXPECT_FLOAT_EQ(upem0.font.unitScale, 0.001f);

    TT basic(FontFixture("tt-basic.ttf"));
    ASSERT_TRUE(basic.ok);
    EXPECT_STREQ(basic.font.GetName(), "Kvtest");
    EXPECT_STREQ(basic.font.GetPostScriptName(), "Kvtest-Regular");
    EXPECT_FLOAT_EQ(basic.font.GetAscent(), 0.8f);
    // The descent is a positive distance below the baseline, so 0.2 reaches down to y = -0.2.
    EXPECT_FLOAT_EQ(basic.font.GetDescent(), 0.2f);
    EXPECT_EQ(basic.font.GetFormatType(), (u32)kFontFormatTrueType);
    EXPECT_TRUE(basic.font.AllowsOutlines());
    EXPECT_FALSE(basic.font.Load(&basic.file, false, 1)) << "a single font has face 0 only";

    // The descent is the deeper of OS/2's and hhea's descenders.
    TT deeper(FontFixture("hhea-descender-deeper.ttf"));
    ASSERT_TRUE(deeper.ok);
    EXPECT_FLOAT_EQ(deeper.font.GetDescent(), 0.3f);
    EXPECT_FLOAT_EQ(deeper.font.GetAscent(), 0.8f);

    // An advanceWidth above hhea advanceWidthMax is cut to it.
    TT cut(FontFixture("hhea-advance-max.ttf"));
    ASSERT_TRUE(cut.ok);
    // Metrics are in em and already scaled, so the limit shows up as 0.55, not as font units.
    EXPECT_FLOAT_EQ(cut.font.GetGlyph(1)->advance, 0.55f);

    // 3 hmtx entries for 10 glyphs: the rest take entry 2's advance.
    TT three(FontFixture("hmtx-three-entries.ttf"));
    ASSERT_TRUE(three.ok);
    EXPECT_EQ(three.font.GetGlyphCount(), 10);
    // Glyph 1 still has an entry of its own. The loop below starts at 2 because entry 2 belongs to
    // glyph 2 and is repeated for glyphs 3 to 9.
    EXPECT_FLOAT_EQ(three.font.GetGlyph(1)->advance, 0.401f);
    for (u16 g = 2; g < 10; ++g)
        EXPECT_FLOAT_EQ(three.font.GetGlyph(g)->advance, 0.3f) << g;
    // ... also when that advance is 0: a zero advance is the font's metric.
    TT zero(FontFixture("hmtx-zero-tail.ttf"));
    ASSERT_TRUE(zero.ok);
    // A 0 from the table must not be taken for a missing advance and replaced by a default.
    for (u16 g = 2; g < 10; ++g)
        EXPECT_FLOAT_EQ(zero.font.GetGlyph(g)->advance, 0.0f) << g;

    TT ps(FontFixture("name-postscript-only.ttf"));
    ASSERT_TRUE(ps.ok);
    // With no other usable name record, the PostScript name also serves as the font's name.
    EXPECT_STREQ(ps.font.GetName(), "Kvtest-Regular");

    TT noOs2(FontFixture("no-os2.ttf"));
    ASSERT_TRUE(noOs2.ok);
    // Loading succeeds although both line metrics are 0, so code that computes a line height from
    // them gets 0 for such a font.
    EXPECT_EQ(noOs2.font.GetAscent(), 0.0f);
    EXPECT_EQ(noOs2.font.GetDescent(), 0.0f);
    // Without OS/2 there is no average width: a glyph without outline or
    // advance gets none.
    EXPECT_EQ(noOs2.font.GetGlyph(3)->pointCount, 0);
}

TEST(SfntSniff, FaceListsAndCollections)
{
    cFileIO f;
    ASSERT_TRUE(f.Open(FontFixture("collection-two.ttc").c_str(), kFileRead));
    tFontFaceList faces;
    cGlyphDataProvider* p = SniffFontFormat(&f, &faces);
    ASSERT_TRUE(p);
    ASSERT_EQ(faces.count, 2);
    // The returned provider is the one in the first entry, not an extra object.
    EXPECT_EQ(p, faces.data[0].provider);
    EXPECT_STREQ(faces.data[0].name.text, "Kvtest A");
    EXPECT_STREQ(faces.data[1].name.text, "Kvtest B");
    EXPECT_FALSE(faces.data[0].provider->Load(&f, false, 2)) << "face 2 of 2";
    // The face index given to Load is the entry's position in the list, and the same open file
    // serves both faces.
    ASSERT_TRUE(faces.data[1].provider->Load(&f, false, 1));
    EXPECT_STREQ(faces.data[1].provider->GetName(), "Kvtest B");

    cFileIO n;
    ASSERT_TRUE(n.Open(FontFixture("no-os2.ttf").c_str(), kFileRead));
    ASSERT_TRUE(SniffFontFormat(&n, &faces));
    // The list still held two faces from the collection. A count of 1 shows that sniffing starts
    // it afresh instead of appending.
    ASSERT_EQ(faces.count, 1);
    // Coverage and style come out empty when there is no OS/2 table, and the font is still
    // recognised.
    EXPECT_TRUE(faces.data[0].mask.IsEmpty());
    EXPECT_EQ(faces.data[0].bold, 0);
    EXPECT_EQ(faces.data[0].italic, 0);

    cFileIO v;
    ASSERT_TRUE(v.Open(FontFixture("collection-v1-5.ttc").c_str(), kFileRead));
    EXPECT_FALSE(SniffFontFormat(&v, &faces));
    // The face list is optional: a caller that only wants to know the format passes null.
    EXPECT_FALSE(SniffFontFormat(&v, nullptr));
}

TEST(SfntSniff, DejaVuFaceEntry)
{
    // The font belongs to the system, not to the fixtures, so this check has to come before the
    // file is opened.
    KV_REQUIRE_FILE(kDejaVuSansBold);
    cFileIO f;
    ASSERT_TRUE(f.Open(kDejaVuSansBold, kFileRead));
    tFontFaceList faces;
    ASSERT_TRUE(SniffFontFormat(&f, &faces));
    ASSERT_EQ(faces.count, 1);
    // The family name leaves out "Bold"; the weight is found only in the bold flag.
    EXPECT_STREQ(faces.data[0].name.text, "DejaVu Sans");
    EXPECT_EQ(faces.data[0].bold, 1);
    EXPECT_EQ(faces.data[0].italic, 0);
    EXPECT_TRUE(faces.data[0].mask.words[0] & 3) << "Basic Latin and Latin-1";
}

TEST(Cmap, SubtableChoice)
{
    // Glyph 0 in a row means the code is unmapped. Format 4 adds its delta in 16 bits, so the last
    // row gives 0xFFFF + 1 = 0x10000, which wraps to 0. The 0xFFF0 row comes back unchanged, as a
    // delta of 0 gives.
    struct Case {
        const char* file;
        u16 code;
        u16 glyph;
    } cases[] = {
        {"cmap-fmt4-fmt12.ttf", 0x41, 1}, // format 12 is not read
        {"cmap-fmt4-fmt12.ttf", 0x42, 0},
        {"cmap-unicode-only.ttf", 0x41, 0}, // platform 0 is never read
        {"cmap-mac-and-windows.ttf", 0x41, 1},
        {"cmap-mac-and-windows.ttf", 0x5A, 0},
        {"cmap-two-windows.ttf", 0x41, 2}, // the later record wins
        {"cmap-fmt6.ttf", 0x30, 1},
        {"cmap-fmt6.ttf", 0x31, 0},
        {"cmap-fmt6.ttf", 0x32, 2},
        {"cmap-fmt6-overflow.ttf", 0xFFDC, 0},
        {"cmap-range-ids.ttf", 0x41, 2}, // through idRangeOffset
        {"cmap-range-ids.ttf", 0x42, 0},
        {"cmap-range-ids.ttf", 0x43, 1},
        {"cmap-range-ids.ttf", 0xFFF0, 0xFFF0}, // a segment that ends at 0xFFFF ends
        {"cmap-range-ids.ttf", 0xFFFF, 0xFFFF},
        {"tt-basic.ttf", 0xFFFF, 0}, // 0xFFFF..0xFFFF with delta 1
    };
    for (const Case& c : cases) {
        TT t(FontFixture(c.file));
        // Mapping needs a loaded font, so a failed load ends the test here instead of reporting a
        // misleading glyph.
        ASSERT_TRUE(t.ok) << c.file;
        EXPECT_EQ(Map1(t.font, c.code), c.glyph) << c.file << " U+" << std::hex << c.code;
    }
}

TEST(Cmap, SymbolOffsetAndMapString)
{
    TT t(FontFixture("cmap-symbol.ttf"));
    ASSERT_TRUE(t.ok);
    // 32 is 0x20, so the sum is 0xF041, the code that the last check of this font passes directly.
    EXPECT_EQ(t.font.MapChar(0x41), 1) << "0x41 + 0xF020 - 32";
    EXPECT_EQ(Map1(t.font, 0x41), 0) << "MapString applies no offset";
    EXPECT_EQ(Map1(t.font, 0xF041), 1);

    TT b(FontFixture("tt-basic.ttf"));
    ASSERT_TRUE(b.ok);
    // The zero in the middle separates the two ways to give a length. A count of 3 maps it like
    // any other code, while -1 stops in front of it and yields one glyph.
    const u16 text[] = {0x41, 0, 0x42, 0};
    _typebuf<u16> out;
    ASSERT_TRUE(b.font.MapString(text, 3, out));
    ASSERT_EQ(out.count, 3);
    EXPECT_EQ(out.data[0], 1);
    EXPECT_EQ(out.data[1], 0);
    EXPECT_EQ(out.data[2], 2);
    ASSERT_TRUE(b.font.MapString(text, -1, out));
    EXPECT_EQ(out.count, 1);
    EXPECT_FALSE(b.font.MapString(text, 0, out));
    EXPECT_FALSE(b.font.MapString(nullptr, 3, out));
}

TEST(TrueType, SimpleGlyphPaths)
{
    TT t(FontFixture("tt-basic.ttf"));
    ASSERT_TRUE(t.ok);
    // Four on-curve points: move, three lines and the closing line.
    GlyphEntry* sq = t.font.GetGlyph(1);
    // Types gives one digit per point: 1 for a move, 2 for a line, 3 for a point of a quadratic
    // curve. The fifth point repeats the first, so the contour is closed explicitly.
    EXPECT_EQ(Types(sq), "12222");
    EXPECT_FLOAT_EQ(sq->points[4].x, sq->points[0].x);
    EXPECT_FLOAT_EQ(sq->points[4].y, sq->points[0].y);
    EXPECT_FLOAT_EQ(sq->xMin, 0.1f);
    EXPECT_FLOAT_EQ(sq->xMax, 0.5f);
    EXPECT_FLOAT_EQ(sq->ascent, 0.7f);
    // The square stands on the baseline, so nothing lies below it.
    EXPECT_FLOAT_EQ(sq->descent, 0.0f);
    EXPECT_FLOAT_EQ(sq->advance, 0.6f);
    // Two off-curve points in a row: the implied midpoint between them.
    GlyphEntry* q = t.font.GetGlyph(2);
    // After the move come two curves of two points each, control then end, and a closing line.
    // points[2] is therefore the end of the first curve, the midpoint that the font does not
    // store.
    EXPECT_EQ(Types(q), "133332");
    EXPECT_FLOAT_EQ(q->points[2].x, 0.2f);
    EXPECT_FLOAT_EQ(q->points[2].y, 0.4f);
    // No outline: the hmtx advance.
    GlyphEntry* sp = t.font.GetGlyph(3);
    EXPECT_EQ(sp->pointCount, 0);
    // The advance does not depend on an outline, so a space still moves the pen.
    EXPECT_FLOAT_EQ(sp->advance, 0.6f);
    // Beyond the glyph count: the empty glyph.
    EXPECT_EQ(t.font.GetGlyph((u16)t.font.GetGlyphCount()), &t.font.emptyGlyph);
}

TEST(TrueType, CompositesAndRefusals)
{
    TT t(FontFixture("tt-basic.ttf"));
    ASSERT_TRUE(t.ok);
    // Scales are 2.14 fixed point: 0x2000 / 0x4000 = 0.5. The square's x range of 0.1 to 0.5
    // becomes 0.05 to 0.25 and its top of 0.7 becomes 0.35.
    Box half = PointBox(t.font.GetGlyph(4)); // square scaled by 0x2000
    EXPECT_FLOAT_EQ(half.x0, 0.05f);
    EXPECT_FLOAT_EQ(half.x1, 0.25f);
    EXPECT_FLOAT_EQ(half.y1, 0.35f);
    // Read as signed, 0xC000 is -16384, and divided by 16384 that is -1.0. The mirrored square has
    // its minimum where the maximum was: 0.5 turns into -0.5 and 0.7 into -0.7.
    Box neg = PointBox(t.font.GetGlyph(5)); // 0xC000 reads as -1.0
    EXPECT_FLOAT_EQ(neg.x0, -0.5f);
    EXPECT_FLOAT_EQ(neg.y0, -0.7f);
    // A composite that names itself is refused: no outline, no recursion.
    EXPECT_EQ(t.font.GetGlyph(6)->pointCount, 0);

    TT deep(FontFixture("glyf-deep-composite.ttf"));
    ASSERT_TRUE(deep.ok);
    // Five points are the plain square, carried unchanged through every level of nesting.
    EXPECT_EQ(deep.font.GetGlyph(deep.font.MapChar(0x46))->pointCount, 5) << "9 levels decode";
    // A second provider, so nothing decoded for the first chain can shorten this one.
    TT deeper(FontFixture("glyf-deep-composite.ttf"));
    ASSERT_TRUE(deeper.ok);
    EXPECT_EQ(deeper.font.GetGlyph(deeper.font.MapChar(0x47))->pointCount, 0) << "24 levels are refused";

    TT ends(FontFixture("glyf-endpoints-fall.ttf"));
    ASSERT_TRUE(ends.ok);
    GlyphEntry* bad = ends.font.GetGlyph(1);
    EXPECT_EQ(bad->pointCount, 0) << "contour end points that fall are refused";
    // Refusing the outline costs the glyph only its points; the width from hmtx stays and text
    // keeps its spacing.
    EXPECT_FLOAT_EQ(bad->advance, 0.6f);
}

TEST(TrueType, Advances)
{
    TT t(FontFixture("tt-basic.ttf"));
    ASSERT_TRUE(t.ok);
    // Glyph 0 is refused here but accepted by SetAdvanceScaled, which scales its argument: 500
    // becomes 0.5.
    EXPECT_FALSE(t.font.SetAdvance(0, 1.0f));
    EXPECT_TRUE(t.font.SetAdvanceScaled(0, 500));
    EXPECT_FLOAT_EQ(t.font.GetGlyph(0)->setAdvance, 0.5f);
    EXPECT_TRUE(t.font.SetAdvanceByChar(0x41, 0.75f));
    EXPECT_FLOAT_EQ(t.font.GetAdvanceByChar(0x41), 0.75f);
    // An unmapped character answers -1, because 0 is a legitimate advance.
    EXPECT_FLOAT_EQ(t.font.GetAdvanceByChar(0x5A), -1.0f);
    // The glyph count is the first index past the end, so this is the nearest value that has to
    // fail.
    EXPECT_FALSE(t.font.SetAdvanceScaled((u16)t.font.GetGlyphCount(), 1));
}

TEST(TrueType, DejaVuSansAgainstFontMetrics)
{
    KV_REQUIRE_FILE(kDejaVuSans);
    TT t(kDejaVuSans);
    ASSERT_TRUE(t.ok);
    EXPECT_EQ(t.font.GetGlyphCount(), 6253);
    u16 a = Map1(t.font, 'A');
    GlyphEntry* e = t.font.GetGlyph(a);
    // This font has 2048 units per em, so expected values are written as font units over 2048:
    // 1401 / 2048 is about 0.684.
    EXPECT_NEAR(e->advance, 1401.0f / 2048, 1e-6);
    Box b = PointBox(e);
    EXPECT_NEAR(b.x0, 16.0f / 2048, 1e-6);
    EXPECT_NEAR(b.y1, 1493.0f / 2048, 1e-6);
    // A combining mark keeps the advance of 0 the font gives it.
    EXPECT_EQ(t.font.GetGlyph(Map1(t.font, 0x0301))->advance, 0.0f);
    // Unlike the descent, the underline position is signed, and negative means below the baseline.
    EXPECT_NEAR(t.font.GetUnderlinePosition(), -40.0f / 2048, 1e-6);
}
