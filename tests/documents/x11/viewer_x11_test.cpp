// The document viewer on a real X server, driven by XTest input: a
// document of 70,000 rows (past what X's 16-bit coordinates reach) shown
// at its top, after End, half way down and back after Home, each band of
// rows in its own shade where the document has it, and its last link
// opened by a click after End.
// GoogleTest before the X headers, whose macros clash with its names.
#include <gtest/gtest.h>
#include "xfixture.h"

#include "documents/viewer/sidocviewer.h"
#include "gui/x/xpixels.h"
#include "widgets/form.h"

#include <X11/keysym.h>

#include <string>
#include <vector>

using namespace kvx;

namespace {

const i32 kRows = 70000;
const i32 kBand = 1000;
// Grey shades read the same in any channel order.
const u32 kShades[] = {0x202020, 0x606060, 0xA0A0A0, 0xE0E0E0};
const u32 kLink = 0xC0C0C0;
const char kEndLink[] = "https://example.org/end";

u32 ShadeOf(i32 row)
{
    return kShades[(row / kBand) % 4];
}

// Bands of kBand rows in turning shades, and a link on its last 20 rows.
class cStripedDoc : public cSiDocBox {
public:
    bool Measure(cCanvas*, const sSiDocLayoutContext* c, i32 size[2]) override
    {
        size[0] = c->rightLimit;
        size[1] = kRows;
        return true;
    }
    bool Draw(cCanvas* canvas, const sSiDocLayoutContext* c, i32 size[2]) override
    {
        for (i32 y = 0; y < kRows; y += kBand) {
            const i32 r[4] = {0, y, c->rightLimit, kBand};
            canvas->FillRect(r, ShadeOf(y), ShadeOf(y));
        }
        const i32 link[4] = {10, kRows - 20, 80, 20};
        canvas->FillRect(link, kLink, kLink);
        c->activeTarget->AddLinkZone(kEndLink, link[0], link[1], link[2], link[3]);
        size[0] = c->rightLimit;
        size[1] = kRows;
        return true;
    }
};

class cOpeningViewer : public cSiDocViewer {
public:
    std::vector<std::string> opened;
    bool ActivateLink(const char* ref) override
    {
        opened.push_back(ref);
        return true;
    }
};

class cViewerForm : public cCustomForm {
public:
    cOpeningViewer viewer;
    cStripedDoc doc;
    int paints = 0;
    void OnCreate() override
    {
        cCustomForm::OnCreate();
        Init();
        GetClientPanel()->AddChild(&viewer, 0, 0, -1, -1);
        viewer.SetDocument(&doc, 0xFFFFFF);
    }
    void Paint(cCanvas* canvas) override
    {
        cCustomForm::Paint(canvas);
        ++paints;
    }
};

struct sViewerWindow {
    cXTranslator translator;
    cViewerForm* form;
    i32 x = 30, y = 40;
    i32 v[4] = {0, 0, 0, 0};
    sViewerWindow() : form(new cViewerForm)
    {
        Maker();
        translator.CreateTopLevel(nullptr, "viewer", 300, 240, form, false, x, y);
        PumpUntil([&] { return form->paints > 0; });
        Settle();
        form->GetDescendantRect(&form->viewer, v);
    }
    // The shade of a row of the viewer as shown (the left column, clear of
    // the bar), as 0x00RRGGBB.
    u32 Row(i32 row, i32 column = 2)
    {
        XImage* image = XGetImage(Gui(), translator.window, v[0] + column, v[1] + row, 1, 1, AllPlanes, ZPixmap);
        if (!image)
            return 0xDEADBEEF;
        cPicture p;
        bool ok = XImageToPixels(*GetScreenPixelFormat(), image, p);
        XDestroyImage(image);
        return ok ? p.GetPixels()[0] & 0xFFFFFF : 0xDEADBEEF;
    }
    // Every visible row shows the shade of the document row it stands for.
    void ExpectRowsAt(i32 scroll)
    {
        ASSERT_EQ(form->viewer.GetScrollY(), scroll);
        // Inside the focus mark, which the viewer wears on its edges.
        const i32 h = v[3] - 1;
        for (i32 row = 1; row < h; row += 7) {
            i32 docRow = scroll + row;
            EXPECT_EQ(Row(row), ShadeOf(docRow)) << "view row " << row << ", document row " << docRow;
            if (docRow >= kRows - 20) {
                EXPECT_EQ(Row(row, 30), kLink) << "view row " << row << ", document row " << docRow;
            }
        }
    }
    void Key(unsigned long keysym, i32 scroll)
    {
        TapKey(keysym);
        PumpUntil([&] { return form->viewer.GetScrollY() == scroll; });
        Settle();
        PumpFor(100);
    }
};

TEST(ViewerX, TallDocumentShownBandByBandToItsEnd)
{
    sViewerWindow w;
    cSiDocViewer& viewer = w.form->viewer;
    ASSERT_EQ(viewer.GetContentHeight(), kRows);
    ASSERT_NE(viewer.page, nullptr);
    EXPECT_LE(viewer.page->GetHeight(), kSiDocMaxPageHeight);
    w.ExpectRowsAt(0);
    // A click gives the viewer the keys.
    FakeMotion(w.x + w.v[0] + 100, w.y + w.v[1] + 50);
    FakeButton(1, true);
    FakeButton(1, false);
    Settle();
    PumpUntil([&] { return viewer.HasFocus(); });
    const i32 end = (i32)viewer.vScroll.GetRange();
    ASSERT_GT(end, 65536);
    w.Key(XK_End, end);
    w.ExpectRowsAt(end);
    // The last link, at the bottom, opens.
    FakeMotion(w.x + w.v[0] + 30, w.y + w.v[1] + (kRows - 10 - end));
    FakeButton(1, true);
    FakeButton(1, false);
    Settle();
    PumpUntil([&] { return !w.form->viewer.opened.empty(); });
    EXPECT_EQ(w.form->viewer.opened, (std::vector<std::string>{kEndLink}));
    // Half way by the bar, then Home.
    viewer.vScroll.SetPos(33333, true);
    PumpUntil([&] { return viewer.GetScrollY() == 33333; });
    PumpFor(100);
    w.ExpectRowsAt(33333);
    w.Key(XK_Home, 0);
    w.ExpectRowsAt(0);
}

} // namespace
