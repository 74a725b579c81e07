// Typing into an edit box: 200 key presses into a 200-unit line, each
// timed from the XTest key event to the end of the repaint it causes (the
// edit repaints its whole box and measures every unit's edge for hit
// testing at each key). The peer: Xft drawing the same line, grown by the
// same key, into a pixmap copied to the window, timed from the same XTest
// event. Both run on their own connection's event loop and end with XSync.
// Xft runs first: "x_xft" is a key's time over Xft's in the same run
// (peertime.h). Run under tools/with-xvfb.
#include "gui/fonts/fontadaptor.h"
#include "gui/fonts/uifonts.h"
#include "gui/x/runapp.h"
#include "gui/x/xdisplay.h"
#include "gui/x/xtranslator.h"
#include "gui/x/xwnd.h"
#include "widgets/edit.h"
#include "widgets/form.h"

#include "peertime.h"

#include <benchmark/benchmark.h>

#include <X11/Xft/Xft.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <functional>
#include <string>
#include <unistd.h>

namespace {

const int kUnits = 200;
const int kKeys = 200;
const int kEditW = 600;
const int kEditH = 22;
const int kFormW = 640;
const int kFormH = 110;

class cCountingEdit : public cEditChild {
public:
    int paints = 0;
    void PaintContent(cCanvas* canvas) override
    {
        cEditChild::PaintContent(canvas);
        ++paints;
    }
};

void FillEdit(cEditChild& edit)
{
    edit.SetMaxLength(kUnits + kKeys * 4);
    edit.SetText(std::string(kUnits, 'x').c_str(), -1);
}

// The edit in a form with the theme's frame.
class cEditForm : public cCustomForm {
public:
    cCountingEdit edit;
    void OnCreate() override
    {
        cCustomForm::OnCreate();
        Init();
        GetClientPanel()->AddChild(&edit, 10, 10, kEditW, kEditH);
        FillEdit(edit);
    }
};

// The edit on a plain root that only fills its background: the edit's
// own repaint.
class cEditRoot : public cChildElement {
public:
    cCountingEdit edit;
    void OnCreate() override
    {
        AddChild(&edit, 10, 10, kEditW, kEditH);
        FillEdit(edit);
    }
    void PaintContent(cCanvas* canvas) override
    {
        i32 all[4] = {0, 0, rect[2], rect[3]};
        canvas->FillRect(all, 0xF3E5DF, 0xF3E5DF);
    }
};

// Dispatches events until done() or about two seconds pass.
void Pump(Display* d, const std::function<bool()>& done)
{
    for (int i = 0; i < 2000 && !done(); ++i) {
        while (XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
            DispatchXEvent(&e);
        }
        if (!done())
            usleep(50);
    }
}

void PressKey(Display* d, KeyCode code)
{
    XTestFakeKeyEvent(d, code, True, CurrentTime);
    XTestFakeKeyEvent(d, code, False, CurrentTime);
    XFlush(d);
}

void BM_XftTyping(benchmark::State& state)
{
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        state.SkipWithError("no X display (run under tools/with-xvfb)");
        return;
    }
    const int screen = DefaultScreen(d);
    Window w = XCreateSimpleWindow(d, RootWindow(d, screen), 0, 0, kEditW, kEditH, 0, 0, 0xFFFFFF);
    XSelectInput(d, w, KeyPressMask | ExposureMask);
    XMapWindow(d, w);
    XSync(d, False);
    for (XEvent e; !XCheckTypedWindowEvent(d, w, Expose, &e);)
        usleep(1000);
    XSetInputFocus(d, w, RevertToParent, CurrentTime);
    Pixmap pixmap = XCreatePixmap(d, w, kEditW, kEditH, DefaultDepth(d, screen));
    GC gc = XCreateGC(d, w, 0, nullptr);
    // The same face and pixel size as the edit's font.
    BuildUIFontTable();
    const char* family = GetDefaultFontFamily();
    float fw = 5, fh = 13;
    ApplySizeFactors(fw, fh, family, false);
    XftFont* font = XftFontOpen(d, screen, XFT_FAMILY, XftTypeString, family, XFT_PIXEL_SIZE, XftTypeDouble, (double)fh,
                                XFT_ANTIALIAS, XftTypeBool, True, nullptr);
    XftDraw* draw = XftDrawCreate(d, pixmap, DefaultVisual(d, screen), DefaultColormap(d, screen));
    if (!font || !draw) {
        state.SkipWithError("Xft cannot open the font");
        return;
    }
    XRenderColor ink = {0x4040, 0x4040, 0x4040, 0xFFFF};
    XRenderColor white = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
    XftColor inkColour, whiteColour;
    XftColorAllocValue(d, DefaultVisual(d, screen), DefaultColormap(d, screen), &ink, &inkColour);
    XftColorAllocValue(d, DefaultVisual(d, screen), DefaultColormap(d, screen), &white, &whiteColour);
    std::string text(kUnits, 'x');
    const KeyCode key = XKeysymToKeycode(d, XK_a);
    cWallTime time;
    time.Start();
    for (auto _ : state) {
        PressKey(d, key);
        XEvent e;
        do
            XNextEvent(d, &e);
        while (e.type != KeyPress);
        char typed[8];
        KeySym sym;
        const int n = XLookupString(&e.xkey, typed, sizeof typed, &sym, nullptr);
        text.append(typed, n > 0 ? n : 0);
        // The end of the line stays in view, as in the edit.
        XGlyphInfo extents;
        XftTextExtentsUtf8(d, font, (const FcChar8*)text.data(), (int)text.size(), &extents);
        const int x = extents.xOff > kEditW - 4 ? kEditW - 4 - extents.xOff : 2;
        XftDrawRect(draw, &whiteColour, 0, 0, kEditW, kEditH);
        XftDrawStringUtf8(draw, &inkColour, font, x, (kEditH - font->height) / 2 + font->ascent,
                          (const FcChar8*)text.data(), (int)text.size());
        XCopyArea(d, pixmap, w, gc, 0, 0, kEditW, kEditH, 0, 0);
        XSync(d, False);
    }
    time.Stop();
    NotePeerTime("xft", state, time);
    state.counters["units"] = (double)text.size();
    XftDrawDestroy(draw);
    XftFontClose(d, font);
    XFreeGC(d, gc);
    XFreePixmap(d, pixmap);
    XDestroyWindow(d, w);
    XCloseDisplay(d);
}
BENCHMARK(BM_XftTyping)->Unit(benchmark::kMillisecond)->Iterations(kKeys);

template <class Root>
void TypeInto(benchmark::State& state)
{
    static cWindowMaker* maker = StartLibrary(0, nullptr, 0, nullptr);
    if (!maker) {
        state.SkipWithError("no X display (run under tools/with-xvfb)");
        return;
    }
    Display* d = GetXDisplay();
    cXTranslator window;
    Root* form = new Root;
    window.CreateTopLevel(nullptr, "bench", kFormW, kFormH, form, false, 0, 0);
    Pump(d, [&] { return form->edit.paints > 0; });
    // The window's activation comes first: it settles the element focus.
    XSetInputFocus(d, window.window, RevertToParent, CurrentTime);
    XSync(d, False);
    Pump(d, [] { return false; });
    form->SetFocus(&form->edit);
    form->edit.ClearSelection();
    form->edit.SetCaret(kUnits);
    Pump(d, [] { return false; });
    const KeyCode key = XKeysymToKeycode(d, XK_a);
    cWallTime time;
    time.Start();
    for (auto _ : state) {
        const int before = form->edit.paints;
        PressKey(d, key);
        // Events are taken as they arrive until the repaint is done.
        while (form->edit.paints == before) {
            XEvent e;
            XNextEvent(d, &e);
            DispatchXEvent(&e);
        }
        XSync(d, False);
    }
    time.Stop();
    ReportAgainstPeer("xft", state, time);
    state.counters["units"] = (double)form->edit.GetLength();
    if (form->edit.GetLength() != kUnits + kKeys) {
        state.SkipWithError("not every key reached the edit");
    }
}

void BM_EditTyping(benchmark::State& state)
{
    TypeInto<cEditRoot>(state);
}
BENCHMARK(BM_EditTyping)->Unit(benchmark::kMillisecond)->Iterations(kKeys);

// The same in a framed form (the form's frame takes part in the repaint).
void BM_EditTypingInForm(benchmark::State& state)
{
    TypeInto<cEditForm>(state);
}
BENCHMARK(BM_EditTypingInForm)->Unit(benchmark::kMillisecond)->Iterations(kKeys);


} // namespace

BENCHMARK_MAIN();
