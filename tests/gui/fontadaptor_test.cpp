// The GUI font adaptor: cell sizes to em sizes, whole-pixel measures,
// composition, drawing into pictures the right way up.
#include "gui/fonts/fontadaptor.h"
#include "gui/fonts/uifonts.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

const char* const kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

#define REQUIRE_DEJAVU() \
    do { \
        if (access(kDejaVuSans, R_OK) != 0) \
            GTEST_SKIP() << kDejaVuSans << " is not installed (fonts-dejavu-core)"; \
    } while (0)

const wchar16* W(const std::u16string& s)
{
    return (const wchar16*)s.c_str();
}

cCnvUXFontObject* Font(const char* family, bool bold = false)
{
    return dynamic_cast<cCnvUXFontObject*>(FindOrCreateFont(5, 13, family, bold, false, false));
}

// Pixels darker than mid-grey in rows [from, to).
int Ink(const cPicture& p, u32 from, u32 to)
{
    int n = 0;
    for (u32 y = from; y < to && y < p.GetHeight(); ++y)
        for (u32 x = 0; x < p.GetWidth(); ++x)
            n += (p.GetPixels()[y * p.GetWidth() + x] & 0xFF) < 0x80;
    return n;
}

} // namespace

TEST(FontAdaptor, SizeFactors)
{
    struct {
        const char* family;
        bool bold;
        float w, h;
    } cases[] = {
        {"DejaVu Sans", false, 5 * 0.9f * 2.35f, 13 * 0.9f},
        {"dejavu sans", true, 5 * 0.9f * 2.35f, 13 * 0.9f},
        {"COURIER NEW", false, 5 * 0.9f * 1.8f, 13 * 0.9f},
        {"DejaVu Sans Mono", false, 5 * 0.9f * 1.8f, 13 * 0.9f},
        {"Droid Sans Mono", false, 5 * 0.9f * 1.8f, 13 * 0.9f},
        {"Droid Sans Fallback", false, 5 * 0.9f * 2.6f * 1.07f, 13 * 0.9f * 1.07f},
        {"vrkcf::uni", false, 5 * 0.9f * 2.6f * 0.96f, 13 * 0.9f * 0.96f},
        {"vrkcf::uni", true, 5 * 0.9f * 2.6f * 0.915f, 13 * 0.9f * 0.915f},
        {"Other", false, 5 * 0.9f * 2.6f, 13 * 0.9f},
        {nullptr, false, 5 * 0.9f * 2.6f, 13 * 0.9f},
    };
    for (auto& c : cases) {
        float w = 5, h = 13;
        ApplySizeFactors(w, h, c.family, c.bold);
        EXPECT_FLOAT_EQ(w, c.w) << (c.family ? c.family : "(null)");
        EXPECT_FLOAT_EQ(h, c.h) << (c.family ? c.family : "(null)");
    }
}

TEST(FontAdaptor, CreateSizesTheEngineFont)
{
    REQUIRE_DEJAVU();
    // The registry is filled with the interface fonts' table.
    ASSERT_TRUE(GetDefaultFontFamily());
    cCnvUXFontObject f;
    ASSERT_TRUE(f.Create(5, 13, "DejaVu Sans", false, false, false));
    ASSERT_TRUE(f.GetEngineFont());
    EXPECT_NEAR(f.GetEngineFont()->a, 10.575f, 1e-4);
    EXPECT_NEAR(f.GetEngineFont()->d, 11.7f, 1e-4);
    // Bold narrows the cell by 0.9 before the factors; the height stays.
    cCnvUXFontObject b;
    ASSERT_TRUE(b.Create(5, 13, "DejaVu Sans", true, false, false));
    EXPECT_NEAR(b.GetEngineFont()->a, 5 * 0.9f * 0.9f * 2.35f, 1e-4);
    EXPECT_NEAR(b.GetEngineFont()->d, 11.7f, 1e-4);
    cCnvUXFontObject none;
    EXPECT_FALSE(none.Create(5, 13, "No Such Family", false, false, false));
    i32 size[2];
    EXPECT_FALSE(none.TextExtentW(nullptr, W(u"a"), -1, size));
    cPicture p;
    EXPECT_FALSE(none.DrawText(p, 0, 0xFFFFFF, W(u"a"), -1, true));
}

TEST(FontAdaptor, Measures)
{
    REQUIRE_DEJAVU();
    cCnvUXFontObject* f = Font("DejaVu Sans");
    ASSERT_TRUE(f);
    i32 one[2], two[2], empty[2], utf8[2];
    ASSERT_TRUE(f->TextExtentW(nullptr, W(u"Hello"), -1, one));
    ASSERT_TRUE(f->TextExtentW(nullptr, W(u"HelloHello"), -1, two));
    EXPECT_GT(one[0], 10);
    EXPECT_NEAR(two[0], 2 * one[0], 2);
    EXPECT_EQ(two[1], one[1]);
    // An empty text has no width but the face's height.
    ASSERT_TRUE(f->TextExtentW(nullptr, W(u""), -1, empty));
    EXPECT_EQ(empty[0], 0);
    EXPECT_EQ(empty[1], one[1]);
    EXPECT_GT(empty[1], 2);
    ASSERT_TRUE(f->TextExtent(nullptr, "Hello", -1, utf8));
    EXPECT_EQ(utf8[0], one[0]);
    ASSERT_TRUE(f->TextExtent(nullptr, "Hello", 2, utf8));
    i32 he[2];
    ASSERT_TRUE(f->TextExtentW(nullptr, W(u"He"), 2, he));
    EXPECT_EQ(utf8[0], he[0]);
    // A decomposed accent measures as its precomposed letter.
    i32 composed[2], decomposed[2];
    ASSERT_TRUE(f->TextExtentW(nullptr, W(u"\u00e9t\u00e9"), -1, composed));
    ASSERT_TRUE(f->TextExtentW(nullptr, W(u"e\u0301te\u0301"), -1, decomposed));
    EXPECT_EQ(composed[0], decomposed[0]);

    i32 pos[2] = {0, 0};
    ASSERT_TRUE(f->GetCharPositions(W(u"ll"), -1, pos));
    EXPECT_GT(pos[0], 0);
    EXPECT_NEAR(pos[1], 2 * pos[0], 1);
    EXPECT_FALSE(f->GetCharPositions(W(u"ll"), 0, pos));
    EXPECT_FALSE(f->GetCharPositions(nullptr, 2, pos));
    EXPECT_FALSE(f->GetCharPositions(W(u"ll"), 2, nullptr));
}

TEST(FontAdaptor, DrawsTheRightWayUp)
{
    REQUIRE_DEJAVU();
    cCnvUXFontObject* f = dynamic_cast<cCnvUXFontObject*>(FindOrCreateFont(12, 30, "DejaVu Sans", false, false, false));
    ASSERT_TRUE(f);
    i32 size[2];
    ASSERT_TRUE(f->TextExtentW(nullptr, W(u"T"), -1, size));
    // Into an empty picture: sized to the text and filled with the
    // background; rows from the top with flip.
    cPicture top;
    ASSERT_TRUE(f->DrawText(top, 0x000000, 0xFFFFFF, W(u"T"), -1, true));
    i32 picture[2];
    ASSERT_TRUE(f->PictureSize(W(u"T"), -1, picture));
    EXPECT_EQ((i32)top.GetWidth(), picture[0]);
    EXPECT_GE(picture[0], size[0]);
    EXPECT_LE(picture[0], size[0] + 1);
    EXPECT_EQ((i32)top.GetHeight(), size[1]);
    EXPECT_EQ(top.GetPixels()[0], 0xFFFFFFFFu);
    const u32 h = top.GetHeight();
    // The bar of the T is at the top of a picture whose rows run from the top.
    EXPECT_GT(Ink(top, 0, h / 2), 2 * Ink(top, h / 2, h));
    // Without flip the rows count from the bottom: the bar lands in the
    // last rows of the buffer.
    cPicture bottom;
    ASSERT_TRUE(f->DrawText(bottom, 0x000000, 0xFFFFFF, W(u"T"), -1, false));
    EXPECT_GT(Ink(bottom, h / 2, h), 2 * Ink(bottom, 0, h / 2));
    cPicture flipped;
    flipped.SetPixels(bottom.GetPixels(), (i32)bottom.GetWidth(), (i32)bottom.GetHeight(), true);
    EXPECT_NEAR(Ink(flipped, 0, h / 2), Ink(top, 0, h / 2), 4);

    // An existing picture keeps its size; colours arrive as 0x00BBGGRR.
    cPicture wide;
    ASSERT_TRUE(wide.CreateFilled(0xFF000000u, 100, 40));
    ASSERT_TRUE(f->DrawText(wide, 0x000000FF, 0x000000, W(u"TT"), -1, true));
    EXPECT_EQ(wide.GetWidth(), 100u);
    u32 reddest = 0;
    for (i64 i = 0; i < wide.count; ++i)
        if ((wide.GetPixels()[i] >> 16 & 0xFF) > (reddest >> 16 & 0xFF))
            reddest = wide.GetPixels()[i];
    EXPECT_EQ(reddest & 0x00FFFFFF, 0x00FF0000u) << "red ink, not blue";
    EXPECT_FALSE(f->DrawText(wide, 0, 0, W(u"T"), 0, true));
    EXPECT_FALSE(f->DrawText(wide, 0, 0, nullptr, -1, true));
}

// The rightmost column with ink (any pixel off the white background),
// -1 for none.
i32 LastInkColumn(const cPicture& p)
{
    i32 last = -1;
    for (u32 y = 0; y < p.GetHeight(); ++y)
        for (u32 x = 0; x < p.GetWidth(); ++x)
            if ((p.GetPixels()[y * p.GetWidth() + x] & 0xFFFFFF) != 0xFFFFFF && (i32)x > last)
                last = (i32)x;
    return last;
}

TEST(FontAdaptor, PictureHoldsInkPastTheAdvance)
{
    REQUIRE_DEJAVU();
    // Bold and slanted last glyphs reach past their advance: the picture
    // made for the text holds every column that a wide picture shows ink in.
    struct {
        const char16_t* text;
        bool bold, italic;
    } cases[] = {{u"Next", true, false},        {u"Weiter", true, false}, {u"Visit publisher web site", true, true},
                 {u"Information", false, true}, {u"lf", false, true},     {u"T", false, false}};
    const std::string families[] = {"DejaVu Sans", GetDefaultFontFamily()};
    for (const std::string& family : families)
        for (auto& c : cases) {
            cCnvUXFontObject* f = dynamic_cast<cCnvUXFontObject*>(
                FindOrCreateFont(6, 14, family.c_str(), c.bold, false, c.italic));
            ASSERT_TRUE(f) << family;
            i32 extent[2], size[2];
            ASSERT_TRUE(f->TextExtentW(nullptr, W(c.text), -1, extent));
            ASSERT_TRUE(f->PictureSize(W(c.text), -1, size));
            cPicture wide, own;
            ASSERT_TRUE(wide.CreateFilled(0xFFFFFFFFu, extent[0] + 20, extent[1]));
            ASSERT_TRUE(f->DrawText(wide, 0, 0xFFFFFF, W(c.text), -1, true));
            ASSERT_TRUE(f->DrawText(own, 0, 0xFFFFFF, W(c.text), -1, true));
            const i32 ink = LastInkColumn(wide);
            EXPECT_GT(ink, 0);
            EXPECT_EQ((i32)own.GetWidth(), size[0]);
            EXPECT_LT(ink, size[0]) << family << " " << c.bold << c.italic;
            EXPECT_EQ(LastInkColumn(own), ink);
        }
}

TEST(FontAdaptor, WrappersAndNames)
{
    REQUIRE_DEJAVU();
    cCnvUXFontObject* w = CreateUXFontObject(5, 13, "DejaVu Sans", false, true, false);
    ASSERT_TRUE(w);
    EXPECT_EQ(CreateUXFontObject(5, 13, "DejaVu Sans", false, true, false), w);
    auto* engine = dynamic_cast<cCnvFontObject*>(w->GetEngineFont());
    ASSERT_TRUE(engine);
    EXPECT_EQ(engine->adaptor, static_cast<cCnvFontObjectAdaptor*>(w));
    EXPECT_EQ(CreateUXFontObject(5, 13, "No Such Family", false, false, false), nullptr);

    EXPECT_STREQ(GetUIFontName(), "tahoma");
    SetUIFontName("DejaVu Sans");
    EXPECT_STREQ(GetUIFontName(), "DejaVu Sans");
    SetUIFontName(nullptr);
    EXPECT_STREQ(GetUIFontName(), "tahoma");
}

// Short texts measured again are answered from the font object's memo:
// the same sizes as measuring them anew, for texts short and long,
// composed or not; after the engine font changes size, or another engine
// font takes its place, the answers follow the font.
TEST(FontAdaptor, MeasuresAgainAsMeasuredAnew)
{
    REQUIRE_DEJAVU();
    cCnvUXFontObject* shared = Font("DejaVu Sans");
    ASSERT_TRUE(shared);
    cCnvFontObject* face = dynamic_cast<cCnvFontObject*>(shared->GetEngineFont());
    ASSERT_TRUE(face);
    cCnvFontObject mine(face->provider), other(face->provider);
    ASSERT_TRUE(mine.SetSize(11, 12));
    ASSERT_TRUE(other.SetSize(16, 17));
    const std::u16string texts[] = {u"Hello", u"e\u0301te\u0301",       u"\u00e9t\u00e9",        u"W",
                                    u"  ",    std::u16string(60, u'm'), u"Label number 07 of 50"};
    auto measures = [&](cCnvFont* engine, cCnvUXFontObject& ux, std::vector<int>& out) {
        ux.engineFont = engine;
        for (const auto& t : texts) {
            i32 e[2] = {0, 0}, p[2] = {0, 0};
            ASSERT_TRUE(ux.TextExtentW(nullptr, W(t), -1, e));
            ASSERT_TRUE(ux.PictureSize(W(t), -1, p));
            out.insert(out.end(), {e[0], e[1], p[0], p[1]});
        }
    };
    cCnvUXFontObject kept;
    std::vector<int> first, again, fresh, grown, grownFresh, switched, switchedFresh;
    measures(&mine, kept, first);
    measures(&mine, kept, again);
    {
        cCnvUXFontObject anew;
        measures(&mine, anew, fresh);
    }
    EXPECT_EQ(again, first);
    EXPECT_EQ(again, fresh);
    ASSERT_TRUE(mine.SetSize(14, 15));
    measures(&mine, kept, grown);
    {
        cCnvUXFontObject anew;
        measures(&mine, anew, grownFresh);
    }
    EXPECT_EQ(grown, grownFresh);
    EXPECT_NE(grown, first);
    measures(&other, kept, switched);
    {
        cCnvUXFontObject anew;
        measures(&other, anew, switchedFresh);
    }
    EXPECT_EQ(switched, switchedFresh);
    kept.engineFont = nullptr;
}
