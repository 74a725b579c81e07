// The document viewer on the widget tests' recording canvas under a fake
// window: what a first and a later paint do, the link zones and their hit
// test, press and release, the keys, a new document, resizing, and a
// document taller than a page may be.
#include "documents/viewer/sidocviewer.h"

#include "../widgets/recordcanvas.h"
#include "../widgets/widgettest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const u32 kInk = 0x00AA00;
// The vertical bar's thickness in the built-in theme.
const i32 kBar = 14;
const u32 kLinkInk = 0xCC0000;

// A document of a fixed size: it fills itself in kInk with a stripe of the
// row number's tens every 10 rows, paints and reports its links, and
// counts its layout passes.
class cTestDoc : public cSiDocBox {
public:
    struct sLink {
        const char* ref;
        i32 x, y, w, h; // x below 0 counts from the right limit
    };
    i32 docW, docH;
    std::vector<sLink> links;
    int measures = 0, draws = 0;
    i32 lastRight = 0;
    bool failMeasure = false;

    cTestDoc(i32 w, i32 h) : docW(w), docH(h) {}
    bool Measure(cCanvas*, const sSiDocLayoutContext* c, i32 size[2]) override
    {
        ++measures;
        lastRight = c->rightLimit;
        size[0] = docW < c->rightLimit ? docW : c->rightLimit;
        size[1] = docH;
        return !failMeasure;
    }
    bool Draw(cCanvas* canvas, const sSiDocLayoutContext* c, i32 size[2]) override
    {
        ++draws;
        const i32 all[4] = {0, 0, docW, docH};
        canvas->FillRect(all, kInk, kInk);
        for (const sLink& l : links) {
            const i32 r[4] = {X(l, c), l.y, l.w, l.h};
            canvas->FillRect(r, kLinkInk, kLinkInk);
            c->activeTarget->AddLinkZone(l.ref, r[0], r[1], r[2], r[3]);
        }
        size[0] = docW;
        size[1] = docH;
        return true;
    }
    static i32 X(const sLink& l, const sSiDocLayoutContext* c) { return l.x < 0 ? c->rightLimit + l.x : l.x; }
};

class cLoggedViewer : public cSiDocViewer {
public:
    std::vector<std::string> opened;
    bool ActivateLink(const char* ref) override
    {
        opened.push_back(ref);
        return true;
    }
};

// Two link texts at addresses in a known order.
char gRefs[2][16] = {"https://a.test/", "https://b.test/"};

struct sViewer {
    sFakeRoot r;
    cLoggedViewer v;
    explicit sViewer(i32 w = 200, i32 h = 100) { r.root.AttachChild(&v, 0, 0, w, h, 0); }
    ~sViewer()
    {
        r.Pump();
        r.root.RemoveChild(&v);
    }
    // One paint of the content as the scrollable base calls it; the
    // canvas's own log lines (not those of copied pages).
    std::vector<std::string> Paint(cRecordCanvas& canvas)
    {
        canvas.Log().clear();
        v.PaintScrolled(&canvas);
        r.Pump();
        std::vector<std::string> out;
        for (const std::string& l : canvas.Log())
            if (l.compare(0, 2, "  ") != 0)
                out.push_back(l);
        return out;
    }
    void Key(u32 key)
    {
        v.OnKey(key, false, false, false);
        r.Pump();
    }
    size_t Repaints() const { return r.window.invalidated.size(); }
};

int Count(const std::vector<std::string>& log, const std::string& prefix)
{
    int n = 0;
    for (const std::string& l : log)
        n += l.compare(0, prefix.size(), prefix) == 0;
    return n;
}

TEST(SiDocViewer, FirstPaintLaysOutOnceLaterPaintsCopy)
{
    sViewer f;
    cTestDoc doc(200, 400);
    EXPECT_EQ(f.v.SetDocument(&doc, 0xFFFFFF), 1);
    cRecordCanvas canvas(200, 100);
    std::vector<std::string> first = f.Paint(canvas);
    EXPECT_EQ(doc.measures, 1);
    EXPECT_EQ(doc.draws, 1);
    // Taller than the view: laid out left of the vertical bar.
    EXPECT_EQ(doc.lastRight, 200 - kBar);
    EXPECT_EQ(first, (std::vector<std::string>{"offscreen 200 400", "copy 0 0 200 400"}));
    EXPECT_EQ(f.v.GetContentHeight(), 400);
    EXPECT_EQ(f.v.vScroll.GetLineStep(), 15u);
    EXPECT_EQ(f.v.hScroll.GetLineStep(), 10u);
    EXPECT_EQ(canvas.Pixel(5, 5), kInk);

    for (u32 key : {kKeyDown, kKeyPageDown, kKeyEnd, kKeyHome}) {
        f.Key(key);
        std::vector<std::string> later = f.Paint(canvas);
        EXPECT_EQ(Count(later, "copy"), 1) << key;
        EXPECT_LE(Count(later, "fill"), 2) << key;
        EXPECT_EQ((int)later.size(), Count(later, "copy") + Count(later, "fill")) << key;
    }
    EXPECT_EQ(doc.measures, 1);
    EXPECT_EQ(doc.draws, 1);
}

TEST(SiDocViewer, BackgroundAroundTheCopiedPage)
{
    sViewer f;
    cTestDoc doc(200, 60);
    f.v.SetDocument(&doc, 0x123456);
    // A canvas taller and wider than the page: the background below it
    // and to its right.
    cRecordCanvas canvas(260, 100);
    f.Paint(canvas);
    std::vector<std::string> later = f.Paint(canvas);
    EXPECT_EQ(later, (std::vector<std::string>{"copy 0 0 200 60", "fill 0 60 260 40 123456 123456",
                                               "fill 200 0 60 60 123456 123456"}));
    EXPECT_EQ(canvas.Pixel(199, 59), kInk);
    EXPECT_EQ(canvas.Pixel(199, 60), 0x123456u);
    EXPECT_EQ(canvas.Pixel(200, 0), 0x123456u);

    // Without a document the whole canvas is the background.
    sViewer empty;
    cRecordCanvas blank(50, 40);
    EXPECT_EQ(empty.Paint(blank), (std::vector<std::string>{"fill 0 0 50 40 FFFFFF FFFFFF"}));
}

TEST(SiDocViewer, SameDocumentKeepsThePageNewColourOutsideIt)
{
    sViewer f;
    cTestDoc doc(200, 60);
    f.v.SetDocument(&doc, 0xFFFFFF);
    cRecordCanvas canvas(200, 100);
    f.Paint(canvas);
    const int measures = doc.measures;
    EXPECT_EQ(f.v.SetDocument(&doc, 0x00FF00), 0);
    f.Paint(canvas);
    EXPECT_EQ(doc.measures, measures);
    EXPECT_EQ(canvas.Pixel(10, 80), 0x00FF00u); // below the page: the new colour
    EXPECT_EQ(canvas.Pixel(10, 10), kInk);      // the page as drawn
}

TEST(SiDocViewer, NewDocumentDropsZonesAndPressedLinkAtOnce)
{
    sViewer f;
    cTestDoc a(200, 300), b(200, 300);
    a.links = {{gRefs[0], 10, 10, 50, 14}};
    b.links = {{gRefs[1], 100, 50, 50, 14}};
    f.v.SetDocument(&a, 0xFFFFFF);
    cRecordCanvas canvas(200, 100);
    f.Paint(canvas);
    ASSERT_EQ(f.v.HitTestLink(20, 15), gRefs[0]);
    f.r.root.DispatchMouseButton(20, 15, 1, true, false, false);
    EXPECT_EQ(f.v.SetDocument(&b, 0xFFFFFF), 1);
    // Before any paint nothing of the old document is hit or opened.
    EXPECT_EQ(f.v.HitTestLink(20, 15), nullptr);
    f.r.root.DispatchMouseButton(20, 15, 1, false, false, false);
    EXPECT_TRUE(f.v.opened.empty());
    f.Paint(canvas);
    EXPECT_EQ(b.measures, 1);
    EXPECT_EQ(f.v.HitTestLink(120, 55), gRefs[1]);
    EXPECT_EQ(f.v.HitTestLink(20, 15), nullptr);
}

TEST(SiDocViewer, ZoneEdgesAreInclusiveAndScrolled)
{
    sViewer f;
    cTestDoc doc(200, 400);
    // The second link has two rectangles (a wrapped run); the first one
    // overlaps its second rectangle, where the lower key wins.
    doc.links = {{gRefs[1], 10, 20, 30, 10}, {gRefs[1], 0, 40, 100, 10}, {gRefs[0], 50, 45, 100, 10}};
    f.v.SetDocument(&doc, 0xFFFFFF);
    cRecordCanvas canvas(200, 100);
    f.Paint(canvas);
    const struct {
        i32 x, y;
        const char* hit;
    } cases[] = {
        {10, 20, gRefs[1]},  {39, 29, gRefs[1]}, {40, 29, nullptr},  {39, 30, nullptr},
        {9, 20, nullptr},    {10, 19, nullptr},  {0, 49, gRefs[1]},  {60, 47, gRefs[0]},
        {149, 54, gRefs[0]}, {150, 54, nullptr}, {149, 55, nullptr},
    };
    for (const auto& c : cases)
        EXPECT_EQ(f.v.HitTestLink(c.x, c.y), c.hit) << c.x << "," << c.y;
    // Scrolled by 15: client point + 15 is the page point.
    f.Key(kKeyDown);
    ASSERT_EQ(f.v.GetScrollY(), 15);
    EXPECT_EQ(f.v.HitTestLink(39, 14), gRefs[1]);
    EXPECT_EQ(f.v.HitTestLink(39, 15), nullptr);
}

TEST(SiDocViewer, PressAndReleaseOnTheSameLink)
{
    sViewer f;
    cTestDoc doc(200, 100);
    doc.links = {{gRefs[0], 10, 10, 40, 10}, {gRefs[1], 100, 10, 40, 10}};
    f.v.SetDocument(&doc, 0xFFFFFF);
    cRecordCanvas canvas(200, 100);
    f.Paint(canvas);
    cChildElement& root = f.r.root;
    // Press, move away, release elsewhere: nothing.
    root.DispatchMouseButton(20, 15, 1, true, false, false);
    f.r.Pump();
    EXPECT_TRUE(f.v.HasFocus()); // a click gives the keys to the viewer
    root.DispatchMouseMove(70, 50);
    root.DispatchMouseButton(70, 50, 1, false, false, false);
    // Pressed on one link, released on the other: nothing.
    root.DispatchMouseButton(20, 15, 1, true, false, false);
    root.DispatchMouseButton(110, 15, 1, false, false, false);
    // Pressed outside, released on a link: nothing; the right button: nothing.
    root.DispatchMouseButton(70, 50, 1, true, false, false);
    root.DispatchMouseButton(20, 15, 1, false, false, false);
    root.DispatchMouseButton(20, 15, 3, true, false, false);
    root.DispatchMouseButton(20, 15, 3, false, false, false);
    EXPECT_TRUE(f.v.opened.empty());
    // Press, leave, come back, release: it opens.
    root.DispatchMouseButton(20, 15, 1, true, false, false);
    root.DispatchMouseMove(90, 60);
    root.DispatchMouseMove(49, 19);
    root.DispatchMouseButton(49, 19, 1, false, false, false);
    EXPECT_EQ(f.v.opened, (std::vector<std::string>{gRefs[0]}));
    f.r.Pump();
}

TEST(SiDocViewer, HandOnlyInsideALink)
{
    sViewer f;
    cTestDoc doc(200, 100);
    doc.links = {{gRefs[0], 10, 10, 40, 10}};
    f.v.SetDocument(&doc, 0xFFFFFF);
    cRecordCanvas canvas(200, 100);
    f.Paint(canvas);
    const struct {
        i32 x, y;
        u32 cursor;
    } moves[] = {{5, 5, 0}, {10, 10, 3}, {49, 19, 3}, {50, 19, 0}, {30, 15, 3}, {30, 20, 0}};
    for (const auto& m : moves) {
        f.r.root.DispatchMouseMove(m.x, m.y);
        EXPECT_EQ(f.r.window.cursor, m.cursor) << m.x << "," << m.y;
    }
}

TEST(SiDocViewer, KeysScrollTheVerticalBar)
{
    sViewer f;
    cTestDoc doc(200, 400);
    f.v.SetDocument(&doc, 0xFFFFFF);
    cRecordCanvas canvas(200, 100);
    f.Paint(canvas);
    const u64 range = f.v.vScroll.GetRange();
    ASSERT_GT(range, 100u);
    const u64 page = f.v.vScroll.GetPageStep();
    const struct {
        u32 key;
        u64 pos;
        bool repaint;
    } steps[] = {
        {kKeyHome, 0, false}, // already at the top: not even a repaint
        {kKeyUp, 0, true},
        {kKeyDown, 15, true},
        {kKeyRight, 30, true},
        {kKeyLeft, 15, true},
        {kKeyPageDown, 15 + page, true},
        {kKeyPageUp, 15, true},
        {kKeyEnd, range, true},
        {kKeyEnd, range, false}, // already at the end
        {kKeyDown, range, true},
        {kKeyHome, 0, true},
        {'A', 0, false},
        {kKeyTab, 0, false},
    };
    for (const auto& s : steps) {
        size_t before = f.Repaints();
        f.Key(s.key);
        EXPECT_EQ(f.v.vScroll.GetPos(), s.pos) << s.key;
        EXPECT_EQ((u64)f.v.GetScrollY(), s.pos) << s.key;
        EXPECT_EQ(f.Repaints() > before, s.repaint) << s.key;
    }
    EXPECT_TRUE(f.v.WantsArrowKeys());
    // Tab reaches the viewer, so that a document can be read by the keys.
    EXPECT_TRUE(f.v.IsTabStop());

    // A document that fits has nothing to scroll.
    cTestDoc small(200, 60);
    f.v.SetDocument(&small, 0xFFFFFF);
    f.Paint(canvas);
    for (u32 key : {kKeyEnd, kKeyDown, kKeyPageDown}) {
        f.Key(key);
        EXPECT_EQ(f.v.GetScrollY(), 0) << key;
    }
}

TEST(SiDocViewer, ResizingByHeightKeepsThePageByWidthLaysOutAgain)
{
    sViewer f;
    cTestDoc doc(400, 300);
    doc.links = {{gRefs[0], -30, 100, 20, 10}}; // 30 from the right limit
    f.v.SetDocument(&doc, 0xFFFFFF);
    cRecordCanvas canvas(200, 100);
    f.Paint(canvas);
    EXPECT_EQ(f.v.HitTestLink(175, 105), gRefs[0]);
    f.v.Resize(200, 150, true);
    cRecordCanvas taller(200, 150);
    std::vector<std::string> log = f.Paint(taller);
    EXPECT_EQ(doc.measures, 1);
    EXPECT_EQ(Count(log, "offscreen"), 0);
    EXPECT_EQ(f.v.HitTestLink(175, 105), gRefs[0]);
    f.v.Resize(300, 150, true);
    cRecordCanvas wider(300, 150);
    log = f.Paint(wider);
    EXPECT_EQ(doc.measures, 2);
    EXPECT_EQ(doc.lastRight, 300 - kBar);
    EXPECT_EQ(Count(log, "offscreen 300 300"), 1);
    EXPECT_EQ(f.v.HitTestLink(175, 105), nullptr);
    EXPECT_EQ(f.v.HitTestLink(275, 105), gRefs[0]);
}

TEST(SiDocViewer, TextStaysLeftOfTheVerticalBar)
{
    // A document that fits the view is laid out at the whole width; one
    // that does not, at the width the bar leaves.
    struct {
        i32 docH, viewH, right;
    } cases[] = {{60, 100, 200}, {100, 100, 200}, {101, 100, 200 - kBar}, {400, 100, 200 - kBar}};
    for (auto& c : cases) {
        sViewer f(200, c.viewH);
        cTestDoc doc(200, c.docH);
        f.v.SetDocument(&doc, 0xFFFFFF);
        cRecordCanvas canvas(200, c.viewH);
        f.Paint(canvas);
        EXPECT_EQ(doc.lastRight, c.right) << c.docH;
        EXPECT_EQ(f.v.vScroll.IsVisible(), c.right < 200) << c.docH;
    }
    // A view made shorter than a document laid out at the whole width lays
    // it out again beside the bar; one made taller keeps the page.
    sViewer f(200, 100);
    cTestDoc doc(200, 90);
    f.v.SetDocument(&doc, 0xFFFFFF);
    cRecordCanvas canvas(200, 100);
    f.Paint(canvas);
    EXPECT_EQ(doc.lastRight, 200);
    f.v.Resize(200, 80, true);
    cRecordCanvas shorter(200, 80);
    EXPECT_EQ(Count(f.Paint(shorter), "offscreen"), 1);
    EXPECT_EQ(doc.lastRight, 200 - kBar);
    const int draws = doc.draws;
    f.v.Resize(200, 120, true);
    cRecordCanvas taller(200, 120);
    EXPECT_EQ(Count(f.Paint(taller), "offscreen"), 0);
    EXPECT_EQ(doc.draws, draws);
}

TEST(SiDocViewer, FailedLayoutOrPagePaintsNothingAndTriesAgain)
{
    sViewer f;
    cTestDoc doc(200, 300);
    doc.failMeasure = true;
    f.v.SetDocument(&doc, 0xFFFFFF);
    cRecordCanvas canvas(200, 100);
    EXPECT_TRUE(f.Paint(canvas).empty());
    cTestDoc empty(200, 0);
    f.v.SetDocument(&empty, 0xFFFFFF);
    EXPECT_TRUE(f.Paint(canvas).empty());
    EXPECT_EQ(empty.draws, 0);
    f.v.SetDocument(&doc, 0xFFFFFF);
    doc.failMeasure = false;
    canvas.failOffscreen = true;
    EXPECT_TRUE(f.Paint(canvas).empty());
    EXPECT_EQ(doc.draws, 0);
    canvas.failOffscreen = false;
    EXPECT_EQ(Count(f.Paint(canvas), "copy"), 1);
    EXPECT_EQ(doc.draws, 1);
    EXPECT_EQ(f.v.GetContentHeight(), 300);
}

// The box model's own boxes: the layout gets the element's font and width,
// and the two words of one link wrapped onto two lines are two rectangles
// of the same link.
TEST(SiDocViewer, WrappedLinkOfRealBoxes)
{
    sViewer f(100, 60);
    cSiDocContainer doc;
    const char* words[] = {"see", "the", "long", "page"};
    for (int i = 0; i < 4; ++i) {
        cSiDocText* t = i < 2 ? new cSiDocText : new cSiDocLink;
        t->SetText(words[i]);
        if (i >= 2)
            static_cast<cSiDocLink*>(t)->SetReference(gRefs[0]);
        doc.AddChild(t);
    }
    f.v.SetDocument(&doc, 0xFFFFFF);
    cRecordCanvas canvas(100, 60);
    f.Paint(canvas);
    ASSERT_EQ(f.v.linkZones.First(), f.v.linkZones.Last());
    const sSiDocLinkZone* a = f.v.linkZones.First()->value.head;
    ASSERT_NE(a, nullptr);
    const sSiDocLinkZone* b = a->next;
    ASSERT_NE(b, nullptr);
    EXPECT_GT(b->top, a->bottom); // on the next line
    EXPECT_EQ(f.v.HitTestLink(a->left, a->top), gRefs[0]);
    EXPECT_EQ(f.v.HitTestLink(b->right, b->bottom), gRefs[0]);
    EXPECT_EQ(f.v.HitTestLink(0, 0), nullptr);
    EXPECT_EQ(canvas.Pixel(1, 5), 0u); // "see" in the default text colour
}

// A document taller than a page may be: the page holds a band around the
// visible rows and is drawn again when scrolling leaves it; zones and the
// content height are the whole document's.
TEST(SiDocViewer, TallDocumentIsShownBandByBand)
{
    sViewer f;
    const i32 tall = 50000;
    cTestDoc doc(200, tall);
    doc.links = {{gRefs[0], 10, 45000, 40, 12}, {gRefs[1], 10, tall - 12, 40, 12}};
    f.v.SetDocument(&doc, 0xFFFFFF);
    cRecordCanvas canvas(200, 100);
    std::vector<std::string> log = f.Paint(canvas);
    const i32 band = 100 + 2 * kSiDocBandMargin;
    EXPECT_EQ(Count(log, "offscreen 200 " + std::to_string(band)), 1);
    EXPECT_EQ(f.v.GetContentHeight(), tall);
    EXPECT_EQ(canvas.Pixel(5, 5), kInk);
    f.v.vScroll.SetPos(44990, true);
    f.r.Pump();
    ASSERT_EQ(f.v.GetScrollY(), 44990);
    // The link is where the document has it, before and after the band
    // moves there.
    EXPECT_EQ(f.v.HitTestLink(20, 15), gRefs[0]);
    log = f.Paint(canvas);
    EXPECT_EQ(doc.draws, 2);
    EXPECT_EQ(Count(log, "offscreen"), 0);
    EXPECT_EQ(f.v.HitTestLink(20, 15), gRefs[0]);
    EXPECT_EQ(f.v.HitTestLink(20, 9), nullptr);
    EXPECT_EQ(canvas.Pixel(20, 15), kLinkInk);
    EXPECT_EQ(canvas.Pixel(20, 9), kInk);
    // Scrolling inside the band only copies.
    f.Key(kKeyDown);
    log = f.Paint(canvas);
    EXPECT_EQ(doc.draws, 2);
    EXPECT_EQ(Count(log, "copy"), 1);
    // The end: the last rows with the last link.
    f.Key(kKeyEnd);
    ASSERT_EQ(f.v.GetScrollY(), tall - 100);
    f.Paint(canvas);
    EXPECT_EQ(doc.draws, 3);
    EXPECT_EQ(canvas.Pixel(20, 99), kLinkInk);
    EXPECT_EQ(canvas.Pixel(20, 87), kInk);
    EXPECT_EQ(f.v.HitTestLink(20, 95), gRefs[1]);
    // A view grown taller than the band: a taller band, still to the end.
    const i32 taller = band + 500;
    f.v.Resize(200, taller, true);
    f.r.Pump();
    cRecordCanvas big(200, taller);
    log = f.Paint(big);
    EXPECT_EQ(Count(log, "offscreen 200 " + std::to_string(taller + 2 * kSiDocBandMargin)), 1);
    ASSERT_EQ(f.v.GetScrollY(), tall - taller);
    EXPECT_EQ(big.Pixel(20, taller - 1), kLinkInk);
    EXPECT_EQ(big.Pixel(20, 0), kInk);
    EXPECT_EQ(Count(f.Paint(big), "copy"), 1);
}

} // namespace
