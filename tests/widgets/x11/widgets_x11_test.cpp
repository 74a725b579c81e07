// The widgets on a real X server, driven by XTest input: a form with a
// push button, a check box, a disabled button and a picture element. A
// click reaches the button, a click on the disabled one its container,
// Tab cycles the stops, Space clicks, a double click counts only within
// 500 ms, and the frame and label colours show as the screen's visual
// gives them (the test also runs on a 16-bit screen).
// GoogleTest before the X headers, whose macros clash with its names.
#include <gtest/gtest.h>
#include "xfixture.h"

#include "gui/theme/theme.h"
#include "gui/x/xpixels.h"
#include "widgets/button.h"
#include "widgets/checkbox.h"
#include "widgets/form.h"
#include "widgets/pictureelement.h"
#include "widgets/static.h"

#include <X11/keysym.h>

#include <chrono>
#include <thread>

using namespace kvx;

namespace {

class cTestForm : public cCustomForm {
public:
    cLog* log;
    cButtonChild push, off;
    cCheckBoxChild check;
    cStaticElement label;
    cPictureElement pict;
    int paints = 0;

    explicit cTestForm(cLog* l) : log(l) {}
    void OnCreate() override
    {
        cCustomForm::OnCreate();
        Init();
        cPanelChild* p = GetClientPanel();
        p->AddChild(&push, 10, 10, 80, 26);
        push.SetCaption("Push");
        p->AddChild(&check, 100, 13, 90, 20);
        check.SetText("Check", 0, false);
        p->AddChild(&off, 10, 50, 80, 26);
        off.SetCaption("Off");
        off.Disable(false);
        p->AddChild(&label, 100, 50, 90, 20);
        label.SetText("Label", 0, false);
        label.SetTextColour(0x0000C0);
        p->AddChild(&pict, 200, 10, 40, 40);
        pict.CreatePicture(40, 40);
        pict.EnableDoubleClickActions(true);
    }
    void Paint(cCanvas* canvas) override
    {
        cCustomForm::Paint(canvas);
        ++paints;
    }
    bool HandleAction(cChildElement* sender, cChildAction* a) override
    {
        if (a->code == kActionMain && sender == &push)
            log->Add("click push");
        else if (a->code == kActionMain && sender == &check)
            log->Add(std::string("check ") + (check.IsChecked() ? "1" : "0"));
        else if (a->code == kActionPictureDoubleClick && sender == &pict)
            log->Add("double");
        else if (a->code == kActionFocus)
            log->Add(sender == &push ? "focus push" : sender == &check ? "focus check" : "focus other");
        else
            return cCustomForm::HandleAction(sender, a);
        return true;
    }
};

struct sFormWindow {
    cLog log;
    cXTranslator translator;
    cTestForm* form;
    i32 x = 40, y = 60;
    sFormWindow() : form(new cTestForm(&log))
    {
        Maker();
        translator.CreateTopLevel(nullptr, "widgets", 260, 150, form, false, x, y);
        PumpUntil([&] { return form->paints > 0; });
        Settle();
    }
    // A point of an element in root coordinates.
    void Move(cChildElement* e, i32 dx, i32 dy)
    {
        i32 r[4];
        form->GetDescendantRect(e, r);
        FakeMotion(x + r[0] + dx, y + r[1] + dy);
        Settle();
    }
    void Click()
    {
        FakeButton(1, true);
        FakeButton(1, false);
        Settle();
    }
    // The window's pixel as 0x00RRGGBB.
    u32 Pixel(i32 px, i32 py)
    {
        XImage* image = XGetImage(Gui(), translator.window, px, py, 1, 1, AllPlanes, ZPixmap);
        if (!image)
            return 0xDEADBEEF;
        cPicture p;
        bool ok = XImageToPixels(*GetScreenPixelFormat(), image, p);
        XDestroyImage(image);
        return ok ? p.GetPixels()[0] & 0xFFFFFF : 0xDEADBEEF;
    }
};

// A toolkit colour (0x00BBGGRR) as the screen shows it (0x00RRGGBB).
u32 Shown(u32 colour)
{
    const sXPixelFormat& f = *GetScreenPixelFormat();
    unsigned long pixel = ColourToPixel(f, colour);
    if (!f.trueColour)
        return f.palette[pixel & 0xFF];
    u32 r = f.decode[0][(pixel & f.mask[0]) >> f.shift[0]];
    u32 g = f.decode[1][(pixel & f.mask[1]) >> f.shift[1]];
    u32 b = f.decode[2][(pixel & f.mask[2]) >> f.shift[2]];
    return r << 16 | g << 8 | b;
}

} // namespace

TEST(WidgetsX, ClicksReachTheButtonAndPassOverTheDisabledOne)
{
    if (!Gui())
        GTEST_SKIP() << "no X display";
    sFormWindow w;
    w.Move(&w.form->push, 20, 10);
    w.Click();
    ASSERT_TRUE(PumpUntil([&] { return w.log.Has("click push"); })) << [&] {
        std::string all;
        for (auto& l : w.log.Lines())
            all += l + "|";
        return all;
    }();
    EXPECT_TRUE(w.log.Has("focus push"));
    // The press on the disabled button goes to its container, the client
    // panel, which takes the focus; the button neither clicks nor focuses.
    w.log.Clear();
    w.Move(&w.form->off, 20, 10);
    w.Click();
    ASSERT_TRUE(PumpUntil([&] { return w.form->GetFocusedElement() == w.form->GetClientPanel(); }));
    PumpFor(100);
    EXPECT_FALSE(w.form->off.HasFocus());
    EXPECT_FALSE(w.log.Has("click push"));
    EXPECT_TRUE(w.log.Has("focus other"));
}

TEST(WidgetsX, TabCyclesTheStopsAndSpaceClicks)
{
    if (!Gui())
        GTEST_SKIP() << "no X display";
    sFormWindow w;
    w.Move(&w.form->label, 5, 5);
    FocusWindow(w.translator.window);
    Settle();
    TapKey(XK_Tab);
    ASSERT_TRUE(PumpUntil([&] { return w.form->push.HasFocus(); }));
    TapKey(XK_Tab);
    ASSERT_TRUE(PumpUntil([&] { return w.form->check.HasFocus(); }));
    TapKey(XK_space);
    ASSERT_TRUE(PumpUntil([&] { return w.log.Has("check 1"); }));
    // The disabled button is passed over: the next stop is the push button
    // again, and Shift+Tab goes back.
    TapKey(XK_Tab);
    ASSERT_TRUE(PumpUntil([&] { return w.form->push.HasFocus(); }));
    TapKey(XK_Tab, {XK_Shift_L});
    ASSERT_TRUE(PumpUntil([&] { return w.form->check.HasFocus(); }));
    TapKey(XK_Tab, {XK_Shift_L});
    ASSERT_TRUE(PumpUntil([&] { return w.form->push.HasFocus(); }));
    TapKey(XK_space);
    ASSERT_TRUE(PumpUntil([&] { return w.log.Has("click push"); }));
}

TEST(WidgetsX, DoubleClickOnlyWithin500Ms)
{
    if (!Gui())
        GTEST_SKIP() << "no X display";
    sFormWindow w;
    w.Move(&w.form->pict, 10, 10);
    w.Click();
    w.Click();
    ASSERT_TRUE(PumpUntil([&] { return w.log.Has("double"); }));
    w.log.Clear();
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    w.Click();
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    w.Click();
    PumpFor(100);
    EXPECT_FALSE(w.log.Has("double"));
}

TEST(WidgetsX, FrameAndLabelColoursOnTheScreen)
{
    if (!Gui())
        GTEST_SKIP() << "no X display";
    sFormWindow w;
    cUXTheme* t = cUXTheme::Current();
    // The top band's middle: theme image 1 stretched, row 10.
    cPicture* top = t->GetImage(1);
    ASSERT_NE(top, nullptr);
    u32 argb = top->GetPixels()[10 * top->GetWidth()];
    u32 bgr = ((argb >> 16) & 0xFF) | (argb & 0xFF00) | ((argb & 0xFF) << 16);
    EXPECT_EQ(w.Pixel(130, 10), Shown(bgr));
    // The client panel in the form colour, the label's box in its own.
    i32 r[4];
    w.form->GetDescendantRect(&w.form->label, r);
    EXPECT_EQ(w.Pixel(r[0] - 3, r[1] + 5), Shown(t->GetColour(0)));
    EXPECT_EQ(w.Pixel(r[0] + r[2] - 2, r[1] + 10), Shown(t->GetColour(14)));
    // The label's text: some pixel of its glyphs is near the text colour.
    int dark = 0;
    for (i32 x = r[0] + 3; x < r[0] + 40; ++x)
        for (i32 y = r[1] + 3; y < r[1] + 17; ++y) {
            u32 p = w.Pixel(x, y);
            if (((p >> 16) & 0xFF) > 0x80 && (p & 0xFF) < 0x60)
                ++dark;
        }
    EXPECT_GT(dark, 5);
}
