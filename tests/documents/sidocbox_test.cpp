// The box model on the cell-metric canvas (a space is 4 wide, "." and
// "i" 3, other characters 7, every text 12 high; the line height of a
// text is 12 * 1.2 + 0.5 truncated = 14).
#include "doctest.h"

#include <gtest/gtest.h>

#include <memory>

using doctest::cRecordingCanvas;
using doctest::cZones;

namespace {

cSiDocText* Word(const char* text)
{
    cSiDocText* t = new cSiDocText;
    t->SetText(text);
    return t;
}

std::unique_ptr<cSiDocContainer> Box(std::initializer_list<cSiDocBox*> children, u32 align = 0)
{
    std::unique_ptr<cSiDocContainer> c(new cSiDocContainer);
    for (cSiDocBox* b : children)
        c->AddChild(b);
    c->SetAlign(align);
    return c;
}

sSiDocLayoutContext Context(i32 right, i32 x = 0, i32 y = 0)
{
    sSiDocLayoutContext c;
    c.rightLimit = right;
    c.x = x;
    c.y = y;
    return c;
}

// "text x y w h" of each text box drawn, in order.
std::string Texts(const cRecordingCanvas& c)
{
    std::string o;
    for (auto& b : c.boxes)
        o += b.text + " " + std::to_string(b.x) + " " + std::to_string(b.y) + " " + std::to_string(b.w) + " " +
             std::to_string(b.h) + "\n";
    return o;
}

std::string Fills(const cRecordingCanvas& c)
{
    std::string o;
    for (auto& f : c.fills)
        o += std::to_string(f.x) + " " + std::to_string(f.y) + " " + std::to_string(f.w) + " " + std::to_string(f.h) +
             "\n";
    return o;
}

// Draws the box and measures it: both answers and sizes must agree.
std::string Lay(cSiDocBox* box, const sSiDocLayoutContext& ctx, cRecordingCanvas& canvas, i32 size[2])
{
    i32 measured[2] = {-5, -5};
    const bool m = box->Measure(&canvas, &ctx, measured);
    const bool d = box->Draw(&canvas, &ctx, size);
    EXPECT_EQ(m, d);
    EXPECT_EQ(measured[0], size[0]);
    EXPECT_EQ(measured[1], size[1]);
    return Texts(canvas);
}

TEST(SiDocBox, SettersKeepWhatTheyIgnore)
{
    cSiDocText t;
    EXPECT_EQ(t.width, -1);
    EXPECT_EQ(t.background, kSiDocNoColour);
    t.SetMargins(1, 2, 3, 4);
    t.SetMargins(-1, 5, -7, 0);
    EXPECT_EQ(t.leftMargin, 1);
    EXPECT_EQ(t.topMargin, 5);
    EXPECT_EQ(t.rightMargin, 3);
    EXPECT_EQ(t.bottomMargin, 0);
    t.SetWidth(0);
    t.SetWidth(-3);
    EXPECT_EQ(t.width, -1);
    t.SetWidth(9);
    t.SetWidth(-1);
    EXPECT_EQ(t.width, -1);
    t.SetHeight(1);
    EXPECT_EQ(t.height, 1);
    t.SetText("ab");
    t.SetText(0);
    EXPECT_FALSE(t.HasText());
    cSiDocContainer c;
    EXPECT_FALSE(c.AddChild(0));
}

TEST(SiDocBox, EmptyContainer)
{
    auto c = Box({});
    c->SetWidth(100);
    c->SetHeight(50);
    c->SetBackground(0x00332211);
    cRecordingCanvas canvas(200, 100);
    const sSiDocLayoutContext ctx = Context(-1, 5, 6);
    i32 size[2];
    EXPECT_FALSE(c->Draw(&canvas, &ctx, size));
    EXPECT_EQ(size[0], 100);
    EXPECT_EQ(size[1], 50);
    EXPECT_EQ(Fills(canvas), "5 6 100 50\n");
    EXPECT_EQ(canvas.Pixel(5, 6), 0xFF112233u);
    EXPECT_TRUE(c->Measure(&canvas, &ctx, size));
    EXPECT_EQ(size[0], 100);
    // Automatic size: nothing painted, (0, 0).
    auto a = Box({});
    a->SetBackground(1);
    cRecordingCanvas other(10, 10);
    EXPECT_FALSE(a->Draw(&other, &ctx, size));
    EXPECT_EQ(size[0], 0);
    EXPECT_EQ(size[1], 0);
    EXPECT_TRUE(other.fills.empty());
    // Without a canvas.
    EXPECT_FALSE(Box({Word("a")})->Draw(0, &ctx, size));
}

TEST(SiDocBox, WordsWrapAndAWordWiderThanTheLineStandsAlone)
{
    auto c = Box({Word("aaaa"), Word("bbbb"), Word("cccccc"), Word("wwwwwwwwwwww"), Word("z")});
    cRecordingCanvas canvas(200, 100);
    const sSiDocLayoutContext ctx = Context(70);
    i32 size[2];
    ASSERT_TRUE(c->Draw(&canvas, &ctx, size));
    EXPECT_EQ(Texts(canvas),
              "aaaa 0 0 28 14\nbbbb 32 0 28 14\ncccccc 0 14 42 14\nwwwwwwwwwwww 0 28 70 14\nz 0 42 7 14\n");
    EXPECT_EQ(size[0], 70);
    EXPECT_EQ(size[1], 56);
    // Measured, the lone word keeps its own width.
    ASSERT_TRUE(c->Measure(&canvas, &ctx, size));
    EXPECT_EQ(size[0], 84);
    EXPECT_EQ(size[1], 56);
    // The clamped word is shortened with "...".
    bool dots = false;
    for (auto& t : canvas.texts)
        dots |= t.text.size() > 3 && t.text.substr(t.text.size() - 3) == u"...";
    EXPECT_TRUE(dots);
}

TEST(SiDocBox, CjkPiecesJoinWithoutGapsAndBreakBetween)
{
    // The canvas measures UTF-8 bytes here: a CJK character is 21 wide.
    // Pieces after the first of a word have no word gap before them.
    auto piece = [](const char* text) {
        cSiDocText* t = Word(text);
        t->SetGapless(true);
        return t;
    };
    auto c = Box({Word("ab"), Word("中"), piece("文"), piece("中"), piece("文。"), Word("x")});
    cRecordingCanvas canvas(200, 100);
    const sSiDocLayoutContext ctx = Context(50);
    i32 size[2];
    EXPECT_EQ(Lay(c.get(), ctx, canvas, size),
              "ab 0 0 14 14\n中 18 0 21 14\n文 0 14 21 14\n中 21 14 21 14\n文。 0 28 42 14\nx 0 42 7 14\n");
    EXPECT_EQ(size[1], 56);
}

TEST(SiDocBox, JustifiedCjkLinesSpreadBetweenPiecesAndGaps)
{
    auto piece = [](const char* text) {
        cSiDocText* t = Word(text);
        t->SetGapless(true);
        return t;
    };
    // 70 wide, CJK characters 21: three pieces fit (63); the 7 left are
    // spread over the two places between them. A line of words and
    // pieces spreads over both; the last line is not spread.
    auto c = Box({Word("ab"), Word("中"), piece("文"), piece("中"), piece("文"), piece("字"), piece("中")},
                 kSiDocAlignJustify);
    cRecordingCanvas canvas(200, 100);
    i32 size[2];
    EXPECT_EQ(Lay(c.get(), Context(70), canvas, size), "ab 0 0 14 14\n中 23 0 21 14\n文 49 0 21 14\n"
                                                       "中 0 14 21 14\n文 24 14 21 14\n字 49 14 21 14\n"
                                                       "中 0 28 21 14\n");
    EXPECT_EQ(size[0], 70);
}

TEST(SiDocBox, LineBreakBoxStartsALine)
{
    cSiDocText* br = new cSiDocText;
    br->SetFlag(true);
    auto c = Box({Word("a"), br, Word("b"), Word("c")});
    cRecordingCanvas canvas(200, 100);
    i32 size[2];
    Lay(c.get(), Context(200), canvas, size);
    // The break box draws nothing (it has no text) but holds its line.
    EXPECT_EQ(Texts(canvas), "a 0 0 7 14\nb 0 14 7 14\nc 11 14 7 14\n");
    EXPECT_EQ(size[1], 28);
    i32 m[2];
    const sSiDocLayoutContext ctx = Context(200);
    EXPECT_TRUE(br->Measure(&canvas, &ctx, m));
    EXPECT_EQ(m[0], 0);
    EXPECT_EQ(m[1], 14);
}

cSiDocText* Joined(const char* text)
{
    cSiDocText* t = Word(text);
    t->SetJoined(true);
    return t;
}

TEST(SiDocBox, JoinedWordsHaveNoGapAndWrapTogether)
{
    // "aa bb," with the comma joined: no gap before it; justified, the
    // line's one gap takes all the free space and the comma stays on.
    auto c = Box({Word("aa"), Word("bb"), Joined(","), Word("cc")}, kSiDocAlignJustify);
    cRecordingCanvas canvas(200, 100);
    i32 size[2];
    EXPECT_EQ(Lay(c.get(), Context(40), canvas, size), "aa 0 0 14 14\nbb 19 0 14 14\n, 33 0 7 14\ncc 0 14 14 14\n");
    // A run of joined words that does not fit goes to the next line
    // whole, not split before its last word.
    auto d = Box({Word("aaaa"), Word("b"), Joined("c"), Joined("d")});
    cRecordingCanvas other(200, 100);
    EXPECT_EQ(Lay(d.get(), Context(45), other, size), "aaaa 0 0 28 14\nb 0 14 7 14\nc 7 14 7 14\nd 14 14 7 14\n");
    // A run wider than the line breaks where it must.
    auto e = Box({Word("aaaa"), Joined("bbbb"), Joined("cc")});
    cRecordingCanvas third(200, 100);
    EXPECT_EQ(Lay(e.get(), Context(60), third, size), "aaaa 0 0 28 14\nbbbb 28 0 28 14\ncc 0 14 14 14\n");
}

TEST(SiDocBox, JustifiedLinesSpreadOnlyWhenTheyWrapped)
{
    auto c = Box({Word("aaa"), Word("bb"), Word("c"), Word("dddddd"), Word("e")}, kSiDocAlignJustify);
    cRecordingCanvas canvas(200, 100);
    i32 size[2];
    // Free space 10 over two gaps: each 4 + 5.
    EXPECT_EQ(Lay(c.get(), Context(60), canvas, size),
              "aaa 0 0 21 14\nbb 30 0 14 14\nc 53 0 7 14\ndddddd 0 14 42 14\ne 46 14 7 14\n");
    EXPECT_EQ(size[0], 60);
    // A line ended by a break keeps the plain gap.
    cSiDocText* c3 = Word("c");
    c3->SetFlag(true);
    auto b = Box({Word("aaa"), Word("bb"), c3}, kSiDocAlignJustify);
    cRecordingCanvas other(200, 100);
    EXPECT_EQ(Lay(b.get(), Context(60), other, size), "aaa 0 0 21 14\nbb 25 0 14 14\nc 0 14 7 14\n");
}

TEST(SiDocBox, RightAndCentredLines)
{
    cRecordingCanvas right(200, 100), centre(200, 100);
    i32 size[2];
    auto r = Box({Word("aa"), Word("bb")}, kSiDocAlignRight);
    EXPECT_EQ(Lay(r.get(), Context(100), right, size), "aa 68 0 14 14\nbb 86 0 14 14\n");
    // The line's width counts its start offset.
    EXPECT_EQ(size[0], 100);
    auto c = Box({Word("aa"), Word("bb")}, kSiDocAlignCentre);
    EXPECT_EQ(Lay(c.get(), Context(100), centre, size), "aa 34 0 14 14\nbb 52 0 14 14\n");
    EXPECT_EQ(size[0], 66);
    // A word wider than the line starts at the line's start whatever the
    // alignment.
    for (u32 align : {kSiDocAlignRight, kSiDocAlignCentre}) {
        cRecordingCanvas wide(200, 100);
        auto w = Box({Word("wwwwwwwwwwwwwwww")}, align);
        const sSiDocLayoutContext ctx = Context(50);
        w->Draw(&wide, &ctx, size);
        ASSERT_EQ(wide.boxes.size(), 1u);
        EXPECT_EQ(wide.boxes[0].x, 0);
        EXPECT_EQ(wide.boxes[0].w, 50);
    }
}

TEST(SiDocBox, BottomMarginCountsOnlyBesideAnotherChild)
{
    i32 size[2];
    cSiDocText* alone = Word("a");
    alone->SetMargins(0, 0, 0, 10);
    auto one = Box({alone});
    cRecordingCanvas c1(100, 100);
    Lay(one.get(), Context(100), c1, size);
    EXPECT_EQ(size[1], 14);
    cSiDocText* beside = Word("a");
    beside->SetMargins(0, 0, 0, 10);
    auto two = Box({beside, Word("b")});
    cRecordingCanvas c2(100, 100);
    Lay(two.get(), Context(100), c2, size);
    EXPECT_EQ(size[1], 24);
}

TEST(SiDocBox, MarginsArePaintedWithTheContainersBackground)
{
    cSiDocText* a = Word("a");
    a->SetMargins(3, 2, 5, 1);
    auto c = Box({a, Word("b")});
    c->SetBackground(0x000000FF);
    cRecordingCanvas canvas(100, 100);
    i32 size[2];
    EXPECT_EQ(Lay(c.get(), Context(100), canvas, size), "a 3 2 7 14\nb 19 0 7 14\n");
    EXPECT_EQ(size[0], 26);
    EXPECT_EQ(size[1], 17);
    // The word's own fills (its line height is taller than its text), then
    // the four margins around it.
    const std::string f = Fills(canvas);
    EXPECT_NE(f.find("0 0 3 17\n3 0 7 2\n10 0 5 17\n3 16 7 1\n"), std::string::npos) << f;
    EXPECT_EQ(canvas.Pixel(0, 0), 0xFFFF0000u);
}

TEST(SiDocBox, UnknownAlignmentFailsBeforeDrawing)
{
    auto c = Box({Word("a"), Word("b")}, 7);
    cRecordingCanvas canvas(100, 100);
    const sSiDocLayoutContext ctx = Context(100);
    i32 size[2];
    EXPECT_FALSE(c->Measure(&canvas, &ctx, size));
    EXPECT_EQ(size[0], 0);
    EXPECT_EQ(size[1], 0);
    EXPECT_FALSE(c->Draw(&canvas, &ctx, size));
    EXPECT_TRUE(canvas.boxes.empty());
    // Both sizes fixed: measured without looking at the children.
    c->SetWidth(10);
    c->SetHeight(10);
    EXPECT_TRUE(c->Measure(&canvas, &ctx, size));
}

TEST(SiDocBox, TextOutsideItsExtentIsFilledAroundTheText)
{
    cSiDocText t;
    t.SetText("ab");
    t.SetBackground(0x00123456);
    t.SetWidth(40);
    cRecordingCanvas canvas(100, 100);
    sSiDocLayoutContext ctx = Context(100, 2, 3);
    ctx.bottomLimit = 100;
    i32 size[2];
    ASSERT_TRUE(t.Draw(&canvas, &ctx, size));
    EXPECT_EQ(size[0], 40);
    EXPECT_EQ(size[1], 14);
    ASSERT_EQ(canvas.clips.size(), 4u);
    EXPECT_EQ(canvas.clips[0], "exclude 2 3 14 12");
    EXPECT_EQ(canvas.clips[2], "include 2 3 14 12");
    EXPECT_EQ(Fills(canvas).substr(0, 10), "2 3 40 14\n");
    EXPECT_EQ(canvas.bkColour, 0x00123456u);
    // A limit of exactly 0, or no text: nothing drawn, the line height of
    // a space.
    ctx.rightLimit = 0;
    EXPECT_FALSE(t.Draw(&canvas, &ctx, size));
    EXPECT_EQ(size[0], 0);
    EXPECT_EQ(size[1], 14);
    cSiDocText empty;
    ctx.rightLimit = 100;
    EXPECT_FALSE(empty.Draw(&canvas, &ctx, size));
    EXPECT_TRUE(empty.Measure(&canvas, &ctx, size));
    EXPECT_EQ(size[1], 14);
}

TEST(SiDocBox, PictureInALargerBoxIsPaddedWithTheBackground)
{
    cPicture p;
    p.CreateFilled(0xFF00FF00u, 40, 30);
    cSiDocImage img;
    img.SetPicture(&p);
    img.SetWidth(100);
    img.SetHeight(50);
    cRecordingCanvas canvas(200, 100);
    sSiDocLayoutContext ctx = Context(200, 5, 7);
    ctx.background = 0x000000FF;
    i32 size[2];
    ASSERT_TRUE(img.Draw(&canvas, &ctx, size));
    EXPECT_EQ(size[0], 100);
    EXPECT_EQ(size[1], 50);
    EXPECT_EQ(Fills(canvas), "45 7 60 50\n5 37 100 20\n");
    EXPECT_EQ(canvas.Pixel(5, 7), 0xFF00FF00u);
    EXPECT_EQ(canvas.Pixel(44, 36), 0xFF00FF00u);
    EXPECT_EQ(canvas.Pixel(45, 7), 0xFFFF0000u);
    EXPECT_TRUE(canvas.clips.empty());
    // Only the width fixed: measured at the natural size, drawn 60 wide.
    cSiDocImage half;
    half.SetPicture(&p);
    half.SetWidth(60);
    EXPECT_TRUE(half.Measure(&canvas, &ctx, size));
    EXPECT_EQ(size[0], 40);
    EXPECT_EQ(size[1], 30);
    cRecordingCanvas other(200, 100);
    ASSERT_TRUE(half.Draw(&other, &ctx, size));
    EXPECT_EQ(size[0], 60);
    EXPECT_EQ(size[1], 30);
    EXPECT_EQ(Fills(other), "45 7 20 30\n");
    // A picture larger than its box is clipped to the box.
    cSiDocImage small;
    small.SetPicture(&p);
    small.SetWidth(20);
    cRecordingCanvas clipped(200, 100);
    ASSERT_TRUE(small.Draw(&clipped, &ctx, size));
    EXPECT_EQ(size[0], 20);
    ASSERT_EQ(clipped.clips.size(), 5u);
    EXPECT_EQ(clipped.clips[0], "exclude 5 7 40 30");
    EXPECT_EQ(clipped.clips[1], "include 5 7 20 30");
    EXPECT_EQ(clipped.clips[3], "include 5 7 40 30");
    // No picture, an unknown mode, a limit of 0.
    cSiDocImage none;
    EXPECT_FALSE(none.Measure(&canvas, &ctx, size));
    EXPECT_FALSE(none.Draw(&canvas, &ctx, size));
    small.SetMode(2);
    EXPECT_FALSE(small.Draw(&canvas, &ctx, size));
    small.SetMode(kSiDocImageNatural);
    ctx.bottomLimit = 0;
    EXPECT_FALSE(small.Draw(&canvas, &ctx, size));
}

TEST(SiDocBox, SeeThroughPicturesLieOverTheBackground)
{
    // Pixels transparent, half and fully opaque, over the context's and
    // over the box's own background, natural size and stretched.
    const u32 px[4] = {0x00000000u, 0x80FF0000u, 0xFF00FF00u, 0x000000FFu};
    cPicture p;
    p.SetPixels(px, 2, 2, false);
    struct {
        u32 own; // the box's background, kSiDocNoColour: the context's
        u32 mode;
        u32 under; // 0xAARRGGBB of the background shown
    } cases[] = {{kSiDocNoColour, kSiDocImageNatural, 0xFF123456u},
                 {0x00FFFFFF, kSiDocImageNatural, 0xFFFFFFFFu},
                 {kSiDocNoColour, kSiDocImageStretch, 0xFF123456u}};
    for (auto& c : cases) {
        cSiDocImage img;
        img.SetPicture(&p);
        img.SetBackground(c.own);
        img.SetMode(c.mode);
        if (c.mode == kSiDocImageStretch) {
            img.SetWidth(2);
            img.SetHeight(2);
        }
        cRecordingCanvas canvas(20, 20);
        sSiDocLayoutContext ctx = Context(20, 3, 4);
        ctx.background = 0x00563412;
        i32 size[2];
        ASSERT_TRUE(img.Draw(&canvas, &ctx, size));
        EXPECT_EQ(canvas.Pixel(3, 4), c.under) << c.own;
        EXPECT_EQ(canvas.Pixel(4, 5), c.under) << c.own;
        EXPECT_EQ(canvas.Pixel(3, 5), 0xFF00FF00u) << c.own;
        // Half red over the background, channel by channel.
        const u32 half = canvas.Pixel(4, 4);
        const u32 bgRed = c.under >> 16 & 0xFF, bgBlue = c.under & 0xFF;
        EXPECT_NEAR((double)(half >> 16 & 0xFF), (0xFF * 128 + bgRed * 127) / 255.0, 1.0) << c.own;
        EXPECT_NEAR((double)(half & 0xFF), bgBlue * 127 / 255.0, 1.0) << c.own;
    }
    // The picture itself keeps its alpha.
    EXPECT_EQ(p.GetPixels()[0], 0x00000000u);
}

TEST(SiDocBox, StretchedPicture)
{
    cPicture p;
    p.CreateFilled(0xFF0000FFu, 4, 4);
    cSiDocImage img;
    img.SetPicture(&p);
    img.SetMode(kSiDocImageStretch);
    img.SetWidth(10);
    img.SetHeight(6);
    cRecordingCanvas canvas(20, 20);
    const sSiDocLayoutContext ctx = Context(20);
    i32 size[2];
    ASSERT_TRUE(img.Draw(&canvas, &ctx, size));
    EXPECT_EQ(canvas.Pixel(9, 5), 0xFF0000FFu);
    EXPECT_EQ(canvas.Pixel(10, 5), 0xFF000000u);
    EXPECT_TRUE(canvas.fills.empty());
}

TEST(SiDocBox, LinksReportWhatTheyDrew)
{
    cSiDocLink* link = new cSiDocLink;
    link->SetText("go");
    link->SetReference("page2");
    auto c = Box({link});
    cZones zones;
    sSiDocLayoutContext ctx = Context(10, 1, 2);
    ctx.activeTarget = &zones;
    cRecordingCanvas canvas(100, 100);
    i32 size[2];
    ASSERT_TRUE(c->Draw(&canvas, &ctx, size));
    ASSERT_EQ(zones.zones.size(), 1u);
    EXPECT_EQ(zones.zones[0], "page2 1 2 9 14");
    // Without a target, or without a reference, nothing is reported.
    ctx.activeTarget = 0;
    c->Draw(&canvas, &ctx, size);
    ctx.activeTarget = &zones;
    link->SetReference(0);
    c->Draw(&canvas, &ctx, size);
    EXPECT_EQ(zones.zones.size(), 1u);
    // A picture link too.
    cPicture p;
    p.CreateFilled(0xFF000000u, 8, 8);
    cSiDocImageLink il;
    il.SetPicture(&p);
    il.SetReference("pic");
    ASSERT_TRUE(il.Draw(&canvas, &ctx, size));
    EXPECT_EQ(zones.zones.back(), "pic 1 2 8 8");
}

TEST(SiDocBox, NoWordGapBesideAPicture)
{
    cPicture p;
    p.CreateFilled(0xFF000000u, 10, 10);
    cSiDocImage* img = new cSiDocImage;
    img->SetPicture(&p);
    auto c = Box({Word("a"), img, Word("b"), Word("c")});
    cRecordingCanvas canvas(100, 100);
    i32 size[2];
    EXPECT_EQ(Lay(c.get(), Context(100), canvas, size), "a 0 0 7 14\nb 17 0 7 14\nc 28 0 7 14\n");
    EXPECT_EQ(size[0], 35);
}

// Fonts come from the provider; an index it does not know, or no
// provider, falls back to the inherited font.
class cFonts : public cSiDocFontProvider {
public:
    cFontObject* font;
    cFontObject* GetFont(i32 index) override { return index == 1 ? font : 0; }
};

class cFontCanvas : public cRecordingCanvas {
public:
    std::vector<cFontObject*> selected;
    cFontCanvas() : cRecordingCanvas(100, 100) {}
    bool SetFont(cFontObject* f) override
    {
        selected.push_back(f);
        return f != 0;
    }
};

TEST(SiDocBox, FontsComeFromTheProviderOrTheContext)
{
    cFontObject* a = FindOrCreateFont(5, 13, GetDefaultFontFamily(), false, false, false);
    cFontObject* b = FindOrCreateFont(6, 15, GetDefaultFontFamily(), true, false, false);
    ASSERT_TRUE(a && b && a != b);
    cFonts fonts;
    fonts.font = b;
    cSiDocText* own = Word("x");
    own->SetFont(&fonts, 1);
    cSiDocText* unknown = Word("y");
    unknown->SetFont(&fonts, 9);
    auto inner = Box({own, unknown});
    auto outer = Box({});
    cSiDocContainer* innerRaw = inner.release();
    outer->AddChild(innerRaw);
    cFontCanvas canvas;
    sSiDocLayoutContext ctx = Context(100);
    ctx.font = a;
    i32 size[2];
    ASSERT_TRUE(outer->Draw(&canvas, &ctx, size));
    // The text boxes' fonts while they are drawn (the last two selections
    // of each pair of measure and draw): x in b, y in the inherited a.
    ASSERT_GE(canvas.selected.size(), 2u);
    EXPECT_EQ(canvas.selected[canvas.selected.size() - 2], b);
    EXPECT_EQ(canvas.selected.back(), a);
    innerRaw->SetFont(&fonts, 1);
    canvas.selected.clear();
    ASSERT_TRUE(outer->Draw(&canvas, &ctx, size));
    EXPECT_EQ(canvas.selected.back(), b);
}

TEST(SiDocBox, NestedContainersMeasureAsTheyDraw)
{
    cSiDocContainer* inner = new cSiDocContainer;
    inner->SetMargins(4, 2, 0, 3);
    inner->SetAlign(kSiDocAlignJustify);
    for (const char* w : {"one", "two", "three", "four", "five", "six", "seven"})
        inner->AddChild(Word(w));
    cSiDocContainer* fixed = new cSiDocContainer;
    fixed->SetWidth(50);
    fixed->AddChild(Word("inside"));
    fixed->AddChild(Word("a"));
    fixed->AddChild(Word("fixed"));
    auto outer = Box({Word("head"), inner, fixed, Word("tail")}, kSiDocAlignCentre);
    for (i32 width : {90, 150, 400}) {
        cRecordingCanvas canvas(500, 500);
        i32 size[2];
        Lay(outer.get(), Context(width, 3, 4), canvas, size);
        for (auto& t : canvas.boxes)
            EXPECT_LE(t.x + t.w, width) << t.text << " at width " << width;
    }
}

} // namespace
