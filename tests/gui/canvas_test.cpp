// The canvas base: one line fitted into a box, wrapped paragraphs and
// stretched pictures, through a memory canvas with a cell metric (a space
// is 4 wide, "." and "i" 3, CJK 14, everything else 7; lines 12 high).
#include "cellcanvas.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::u16string U(const char16_t* s)
{
    return s;
}

const wchar16* W(const std::u16string& s)
{
    return (const wchar16*)s.c_str();
}

// The texts drawn, as "x,y:text".
std::vector<std::string> Drawn(const cCellCanvas& c)
{
    std::vector<std::string> out;
    for (auto& t : c.texts) {
        std::string s;
        for (char16_t u : t.text)
            s += u < 0x80 ? (char)u : '#';
        out.push_back(std::to_string(t.x) + "," + std::to_string(t.y) + ":" + s);
    }
    return out;
}

} // namespace

TEST(CanvasInRect, FitsShortensOrRefuses)
{
    const std::u16string hello = u"Hello"; // 35 wide: ends at 7, 14, 21, 28, 35
    cCellCanvas c(200, 50);
    int drawn = -5;
    // Fits: left, centre, right (one pixel short of the edge).
    EXPECT_EQ(c.DrawTextInRect(10, 0, 60, 20, kCanvasAlignLeft, true, 2, 3, W(hello), -1, &drawn, false), 12);
    EXPECT_EQ(drawn, 35);
    EXPECT_EQ(c.DrawTextInRect(10, 0, 60, 20, kCanvasAlignCentre, true, 2, 3, W(hello), -1, nullptr, false),
              12 + (55 - 35) / 2);
    EXPECT_EQ(c.DrawTextInRect(10, 0, 60, 20, kCanvasAlignRight, true, 2, 3, W(hello), -1, nullptr, false),
              12 + 55 - 35 - 1);
    EXPECT_EQ(c.texts[0].y, (20 - 12) / 2);

    // Too long: the first units that leave room for "..." (9 wide).
    c.texts.clear();
    EXPECT_EQ(c.DrawTextInRect(0, 0, 30, 12, kCanvasAlignRight, true, 0, 0, W(hello), -1, &drawn, false), -1 + 0);
    EXPECT_EQ(Drawn(c), (std::vector<std::string>{"-1,0:Hel..."}));
    EXPECT_EQ(drawn, 30);
    // Room for "..." alone.
    c.texts.clear();
    EXPECT_EQ(c.DrawTextInRect(0, 0, 9, 12, kCanvasAlignLeft, true, 0, 0, W(hello), -1, &drawn, false), 0);
    EXPECT_EQ(Drawn(c), (std::vector<std::string>{"0,0:..."}));
    EXPECT_EQ(drawn, 9);
    // Narrower than "...": nothing.
    c.texts.clear();
    EXPECT_EQ(c.DrawTextInRect(0, 0, 8, 12, kCanvasAlignLeft, true, 0, 0, W(hello), -1, &drawn, false), -1);
    EXPECT_TRUE(c.texts.empty());
    // A given length counts units, not the whole string.
    EXPECT_EQ(c.DrawTextInRect(0, 0, 100, 12, kCanvasAlignLeft, true, 0, 0, W(hello), 2, &drawn, false), 0);
    EXPECT_EQ(drawn, 14);

    // An extent wider than the positions: every unit fits before "...".
    c.texts.clear();
    c.extentExtra = 20;
    EXPECT_EQ(c.DrawTextInRect(0, 0, 30, 12, kCanvasAlignLeft, true, 0, 0, W(u"ab"), -1, &drawn, false), 0);
    EXPECT_EQ(Drawn(c), (std::vector<std::string>{"0,0:ab..."}));
    EXPECT_EQ(drawn, 9 + 14);
}

TEST(CanvasInRect, Refusals)
{
    cCellCanvas c(100, 20);
    const std::u16string t = u"x";
    EXPECT_EQ(c.DrawTextInRect(0, 0, 50, 12, 0, true, 0, 0, nullptr, -1, nullptr, false), -1);
    EXPECT_EQ(c.DrawTextInRect(0, 0, 50, 12, 0, true, -1, 0, W(t), -1, nullptr, false), -1);
    EXPECT_EQ(c.DrawTextInRect(0, 0, 50, 12, 0, true, 0, -1, W(t), -1, nullptr, false), -1);
    EXPECT_EQ(c.DrawTextInRect(0, 0, 0, 12, 0, true, 0, 0, W(t), -1, nullptr, false), -1);
    EXPECT_EQ(c.DrawTextInRect(0, 0, 10, 12, 0, true, 5, 5, W(t), -1, nullptr, false), -1);
    EXPECT_EQ(c.DrawTextInRectUtf8(0, 0, 50, 12, 0, true, 0, 0, "", -1, nullptr, false), -1);
    EXPECT_EQ(c.DrawTextInRectUtf8(0, 0, 50, 12, 0, true, 0, 0, nullptr, -1, nullptr, false), -1);
    EXPECT_TRUE(c.texts.empty());
    // UTF-8 is converted: "ÿ" is one unit.
    EXPECT_EQ(c.DrawTextInRectUtf8(0, 0, 50, 12, 0, true, 0, 0,
                                   "\xc3\xbf"
                                   "ab",
                                   3, nullptr, false),
              0);
    ASSERT_EQ(c.texts.size(), 1u);
    EXPECT_EQ(c.texts[0].text, U(u"\u00ffa"));
    cCanvas base;
    EXPECT_EQ(base.DrawTextInRect(0, 0, 50, 12, 0, true, 0, 0, W(t), -1, nullptr, false), -1) << "nothing measures";
}

TEST(CanvasInRect, FillsTheRestOfTheBox)
{
    cCellCanvas c(100, 40);
    c.SetTextColours(0, 0x00332211);
    // Box {10, 5, 60, 20} with margins 2 and 3; "Hello" centred at 12 + 10.
    ASSERT_EQ(c.DrawTextInRect(10, 5, 60, 20, kCanvasAlignCentre, false, 2, 3, W(u"Hello"), -1, nullptr, true), 22);
    ASSERT_EQ(c.fills.size(), 4u);
    auto r = [&](int i) {
        return std::to_string(c.fills[i].x) + " " + std::to_string(c.fills[i].y) + " " + std::to_string(c.fills[i].w) +
               " " + std::to_string(c.fills[i].h);
    };
    EXPECT_EQ(r(0), "12 5 10 20"); // left of the text
    EXPECT_EQ(r(1), "22 5 35 4");  // above it
    EXPECT_EQ(r(2), "22 21 35 4"); // below it
    EXPECT_EQ(r(3), "57 5 10 20"); // right of it, to the right margin
    EXPECT_EQ(c.fills[0].colour, 0x00332211u);
    EXPECT_EQ(c.Pixel(12, 5), 0xFF112233u);
    // Left aligned, same height: no empty pieces; transparent: no fill.
    c.fills.clear();
    c.DrawTextInRect(0, 0, 40, 12, kCanvasAlignLeft, false, 0, 0, W(u"Hello"), -1, nullptr, true);
    ASSERT_EQ(c.fills.size(), 1u);
    EXPECT_EQ(c.fills[0].x, 35);
    c.fills.clear();
    c.DrawTextInRect(0, 0, 40, 12, kCanvasAlignCentre, true, 0, 0, W(u"Hello"), -1, nullptr, true);
    EXPECT_TRUE(c.fills.empty());
}

TEST(CanvasWrapped, LinesAndBreaks)
{
    cCellCanvas c(300, 300);
    int size[2];
    // "aa bb cc dd": words 14, spaces 4; a 40-wide column takes two words.
    ASSERT_TRUE(c.DrawTextWrapped(5, 7, 40, 100, kCanvasAlignLeft, W(u"aa bb cc dd"), size, true, 1.0));
    EXPECT_EQ(Drawn(c), (std::vector<std::string>{"5,7:aa", "23,7:bb", "5,19:cc", "23,19:dd"}));
    EXPECT_EQ(size[0], 32);
    EXPECT_EQ(size[1], 24);

    // A line feed breaks even where the line would fit; two leave an empty
    // line; spaces after a break start the next line.
    c.texts.clear();
    ASSERT_TRUE(c.DrawTextWrapped(0, 0, 200, 100, kCanvasAlignLeft, W(u"aa\nbb\n\ncc\n dd"), size, true, 1.0));
    EXPECT_EQ(Drawn(c), (std::vector<std::string>{"0,0:aa", "0,12:bb", "0,36:cc", "4,48:dd"}));
    EXPECT_EQ(size[1], 60);

    // A tab counts four positions; CR before LF is dropped with the run.
    c.texts.clear();
    ASSERT_TRUE(c.DrawTextWrapped(0, 0, 200, 100, kCanvasAlignLeft, W(u"a\tb  c\r\nd"), size, true, 1.0));
    EXPECT_EQ(Drawn(c), (std::vector<std::string>{"0,0:a", "23,0:b", "38,0:c", "0,12:d"}));

    // Line spacing 0 takes the user-interface scale (1.2 at start: 12 x 1.2
    // = 14; 0.9 once a CJK family was chosen).
    c.texts.clear();
    ASSERT_TRUE(c.DrawTextWrapped(0, 0, 20, 100, kCanvasAlignLeft, W(u"aa bb"), size, true, 0));
    const int advance = (int)(12 * GetUIFontScale());
    EXPECT_EQ(Drawn(c), (std::vector<std::string>{"0,0:aa", "0," + std::to_string(advance) + ":bb"}));
    EXPECT_EQ(size[1], 2 * advance);
    // 12 x 2.55 = 30.6: the advance is truncated to whole pixels.
    c.texts.clear();
    ASSERT_TRUE(c.DrawTextWrapped(0, 0, 20, 100, kCanvasAlignLeft, W(u"aa bb"), size, true, 2.55));
    EXPECT_EQ(c.texts[1].y, 30);
}

// The lines of a wrapped paragraph, each the texts drawn on it.
std::vector<std::u16string> Lines(const cCellCanvas& c)
{
    std::vector<std::u16string> lines;
    int y = -1;
    for (auto& t : c.texts) {
        if (t.y != y)
            lines.emplace_back();
        y = t.y;
        lines.back() += t.text;
    }
    return lines;
}

TEST(CanvasWrapped, CJKBreaksBetweenCharacters)
{
    // CJK cells are 14 wide: 42 holds three.
    struct Case {
        const char* what;
        std::u16string text;
        int width;
        std::vector<std::u16string> lines;
    } cases[] = {
        {"ideographs without spaces", u"中文中文中文中文", 42, {u"中文中", u"文中文", u"中文"}},
        {"Hangul syllables", u"한국어설치", 42, {u"한국어", u"설치"}},
        {"kana; the prolonged sound mark stays", u"インストールします。", 56, {u"インス", u"トールし", u"ます。"}},
        {"no line starts with closing punctuation", u"中文中」中文", 42, {u"中文", u"中」中", u"文"}},
        {"no line ends with opening punctuation", u"中「文中", 28, {u"中", u"「文", u"中"}},
        {"after an ideographic comma, even before Latin", u"中、ab", 35, {u"中、", u"ab"}},
        {"Latin next to an ideograph stays with it", u"ab中 x", 35, {u"ab中", u"x"}},
    };
    for (const Case& k : cases) {
        cCellCanvas c(300, 300);
        int size[2];
        ASSERT_TRUE(c.DrawTextWrapped(0, 0, k.width, 100, kCanvasAlignLeft, W(k.text), size, true, 1.0)) << k.what;
        EXPECT_EQ(Lines(c), k.lines) << k.what;
    }
    // The pieces of a line follow each other without gaps.
    cCellCanvas c(300, 300);
    int size[2];
    ASSERT_TRUE(c.DrawTextWrapped(0, 0, 90, 100, kCanvasAlignLeft, W(u"中文、中文。中文"), size, true, 1.0));
    EXPECT_EQ(Lines(c), (std::vector<std::u16string>{u"中文、中文。", u"中文"}));
    for (size_t i = 1; i < c.texts.size(); ++i) {
        if (c.texts[i].y == c.texts[i - 1].y) {
            EXPECT_EQ(c.texts[i].x, c.texts[i - 1].x + 14 * (int)c.texts[i - 1].text.size());
        }
    }
    EXPECT_EQ(size[0], 84);
    // A mark alone is a word of its own.
    c.texts.clear();
    ASSERT_TRUE(c.DrawTextWrapped(0, 0, 90, 100, kCanvasAlignLeft, W(u"a 。b"), size, true, 1.0));
    EXPECT_EQ(Drawn(c), (std::vector<std::string>{"0,0:a", "11,0:#", "25,0:b"}));
}

TEST(CanvasWrapped, Alignment)
{
    cCellCanvas c(300, 300);
    int size[2];
    // Justified: the spaces of a broken line are widened, the last line's not.
    ASSERT_TRUE(c.DrawTextWrapped(0, 0, 55, 100, kCanvasAlignJustify, W(u"aa bb cc dd ee"), size, true, 1.0));
    EXPECT_EQ(Drawn(c), (std::vector<std::string>{"0,0:aa", "20,0:bb", "41,0:cc", "0,12:dd", "18,12:ee"}));
    EXPECT_EQ(size[0], 55);
    // A line ended by a line feed is not widened.
    c.texts.clear();
    ASSERT_TRUE(c.DrawTextWrapped(0, 0, 55, 100, kCanvasAlignJustify, W(u"aa bb\ncc"), size, true, 1.0));
    EXPECT_EQ(Drawn(c), (std::vector<std::string>{"0,0:aa", "18,0:bb", "0,12:cc"}));

    // Centred: each line by itself; the size includes the offset.
    c.texts.clear();
    ASSERT_TRUE(c.DrawTextWrapped(10, 0, 40, 100, kCanvasAlignCentre, W(u"aaa b"), size, true, 1.0));
    // "aaa b" = 21 + 4 + 7 = 32 fits: offset (40 - 32) / 2 = 4.
    EXPECT_EQ(Drawn(c), (std::vector<std::string>{"14,0:aaa", "39,0:b"}));
    EXPECT_EQ(size[0], 36);
    // Right: flush with the column's right edge.
    c.texts.clear();
    ASSERT_TRUE(c.DrawTextWrapped(0, 0, 40, 100, kCanvasAlignRight, W(u"aa bb cc"), size, true, 1.0));
    EXPECT_EQ(Drawn(c), (std::vector<std::string>{"8,0:aa", "26,0:bb", "26,12:cc"}));
    EXPECT_EQ(size[0], 40);
    // The last word that does not fit goes alone on its own line.
    c.texts.clear();
    ASSERT_TRUE(c.DrawTextWrapped(0, 0, 30, 100, kCanvasAlignCentre, W(u"aa bb"), size, true, 1.0));
    EXPECT_EQ(Drawn(c), (std::vector<std::string>{"8,0:aa", "8,12:bb"}));
    EXPECT_EQ(size[1], 24);
}

TEST(CanvasWrapped, EdgesAndRefusals)
{
    cCellCanvas c(300, 300);
    int size[2] = {-1, -1};
    const std::u16string t = u"aa";
    EXPECT_FALSE(c.DrawTextWrapped(0, 0, 0, 100, 0, W(t), size, true, 1.0));
    EXPECT_FALSE(c.DrawTextWrapped(0, 0, 100, 0, 0, W(t), size, true, 1.0));
    EXPECT_FALSE(c.DrawTextWrapped(0, 0, 100, 100, 0, nullptr, size, true, 1.0));
    EXPECT_FALSE(c.DrawTextWrapped(0, 0, 100, 11, 0, W(t), size, true, 1.0)) << "lower than one line";
    EXPECT_FALSE(c.DrawTextWrapped(0, 0, 3, 100, 0, W(t), size, true, 1.0)) << "narrower than a space";
    EXPECT_FALSE(c.DrawTextWrappedUtf8(0, 0, 100, 100, 0, "", size, true, 1.0));
    EXPECT_TRUE(c.texts.empty());
    // Lines are not cut at h.
    ASSERT_TRUE(c.DrawTextWrapped(0, 0, 20, 12, 0, W(u"aa bb cc"), size, true, 1.0));
    EXPECT_EQ(size[1], 36);
    // A space run wider than the column ends the layout; the line in
    // progress is not drawn.
    c.texts.clear();
    ASSERT_TRUE(c.DrawTextWrapped(0, 0, 30, 100, 0, W(u"a b\nc          d"), size, true, 1.0));
    EXPECT_EQ(Drawn(c), (std::vector<std::string>{"0,0:a", "11,0:b"}));
    EXPECT_EQ(size[1], 12);
    // A word wider than the column stands alone and the layout goes on (a
    // line without space positions hands its breaking space run on).
    c.texts.clear();
    ASSERT_TRUE(c.DrawTextWrapped(0, 0, 20, 100, 0, W(u"abcdefgh ab cd"), size, true, 1.0));
    EXPECT_EQ(Drawn(c), (std::vector<std::string>{"0,0:abcdefgh", "4,12:ab", "0,24:cd"}));
    EXPECT_EQ(size[0], 56);
    // UTF-8 form.
    c.texts.clear();
    ASSERT_TRUE(c.DrawTextWrappedUtf8(0, 0, 100, 100, 0, "\xd0\x96 b", size, true, 1.0));
    EXPECT_EQ(c.texts[0].text, U(u"\u0416"));
}

TEST(CanvasPicture, ScaledShowsOnlyTheVisiblePart)
{
    cPicture pict;
    std::vector<u32> px(16);
    for (int i = 0; i < 16; ++i)
        px[i] = 0xFF000000u | (u32)i;
    ASSERT_TRUE(pict.SetPixels(px.data(), 4, 4, false));
    cCellCanvas c(6, 6);
    // Stretched to 8 x 8 at (-4, -4): the visible 4 x 4 comes from the
    // source's bottom-right quarter.
    ASSERT_TRUE(c.DrawPictureScaled(&pict, 8, 8, -4, -4, kPictureScaleAreaAverage));
    EXPECT_EQ(c.Pixel(0, 0), 0xFF00000Au);
    EXPECT_EQ(c.Pixel(1, 1), 0xFF00000Au);
    EXPECT_EQ(c.Pixel(3, 0), 0xFF00000Bu);
    EXPECT_EQ(c.Pixel(3, 3), 0xFF00000Fu);
    EXPECT_EQ(c.Pixel(4, 4), 0xFF000000u) << "outside the rectangle nothing is drawn";
    // Clipped at the right and bottom edges too; separable mode.
    cCellCanvas d(6, 6);
    ASSERT_TRUE(d.DrawPictureScaled(&pict, 4, 4, 4, 4, kPictureScaleSeparable));
    EXPECT_EQ(d.Pixel(4, 4), 0xFF000000u);
    EXPECT_EQ(d.Pixel(5, 5), 0xFF000005u);
    // Nothing visible, no picture.
    EXPECT_FALSE(d.DrawPictureScaled(&pict, 4, 4, 6, 0, 0));
    EXPECT_FALSE(d.DrawPictureScaled(&pict, 4, 4, -4, 0, 0));
    EXPECT_FALSE(d.DrawPictureScaled(nullptr, 4, 4, 0, 0, 0));
    EXPECT_FALSE(d.DrawPictureScaled(&pict, 0, 4, 0, 0, 0));
    cPicture empty;
    EXPECT_FALSE(d.DrawPictureScaled(&empty, 4, 4, 0, 0, 0));
}

TEST(CanvasPicture, RectOverlaps)
{
    cCellCanvas c(20, 10);
    const i32 touching[4] = {-10, 0, 10, 5};
    const i32 apart[4] = {-11, 0, 10, 5};
    const i32 atEdge[4] = {20, 10, 3, 3};
    const i32 past[4] = {21, 0, 3, 3};
    const i32 above[4] = {0, -6, 3, 5};
    EXPECT_TRUE(c.RectOverlaps(touching));
    EXPECT_FALSE(c.RectOverlaps(apart));
    EXPECT_TRUE(c.RectOverlaps(atEdge));
    EXPECT_FALSE(c.RectOverlaps(past));
    EXPECT_FALSE(c.RectOverlaps(above));
    EXPECT_FALSE(c.RectOverlaps(nullptr));
    cCanvas base;
    EXPECT_TRUE(base.ApplyClip());
    EXPECT_FALSE(base.FillRect(touching, 0, 0));
    EXPECT_EQ(base.CreateSubCanvas(touching), nullptr);
}
