// Repainting a form: a form of 50 labels of 20 characters painted whole
// through its window's X canvas, XSync after each frame, against Xft
// drawing the same strings in the same font and pixel size (with the same
// background fills) into a window of the same size. The counter "trips"
// is the server round trips of one frame (replies Xlib waited for,
// counted by interposing _XReply); fills and pens must cost none, so the
// form's frame is the XSync that ends it. Xft runs first: "x_xft" is the
// form's frame time over Xft's in the same run (peertime.h). Run under
// tools/with-xvfb.
#include "fonts/cnvfont.h"
#include "gui/fonts/fontadaptor.h"
#include "gui/fonts/uifonts.h"
#include "gui/theme/theme.h"
#include "gui/x/runapp.h"
#include "gui/x/xdisplay.h"
#include "gui/x/xtranslator.h"
#include "gui/x/xwnd.h"
#include "widgets/form.h"
#include "widgets/static.h"

#include "peertime.h"

#include <benchmark/benchmark.h>

#include <X11/Xft/Xft.h>
#include <X11/Xlib.h>
#include <dlfcn.h>

#include <atomic>
#include <functional>
#include <unistd.h>
#include <cstdio>
#include <string>
#include <vector>

namespace {

std::atomic<long> g_replies{0};

} // namespace

// Every reply Xlib waits for passes here (the program's definition comes
// before libX11's in the lookup order).
extern "C" int _XReply(Display* d, void* reply, int extra, int discard)
{
    typedef int (*tReply)(Display*, void*, int, int);
    static tReply real = (tReply)dlsym(RTLD_NEXT, "_XReply");
    ++g_replies;
    return real(d, reply, extra, discard);
}

namespace {

const int kLabels = 50;
const int kColumns = 2;
const int kLabelW = 170;
const int kLabelH = 18;
const int kFormW = 30 + kColumns * (kLabelW + 10);
const int kFormH = 30 + 40 + 20 + (kLabels / kColumns) * (kLabelH + 2);

std::string LabelText(int i)
{
    char t[32];
    snprintf(t, sizeof t, "Label number %02d of 50", i);
    return std::string(t).substr(0, 20);
}

void LabelPlace(int i, i32* x, i32* y)
{
    *x = 10 + (i % kColumns) * (kLabelW + 10);
    *y = 10 + (i / kColumns) * (kLabelH + 2);
}

class cLabelsForm : public cCustomForm {
public:
    cStaticElement labels[kLabels];
    int paints = 0;
    void OnCreate() override
    {
        cCustomForm::OnCreate();
        Init();
        for (int i = 0; i < kLabels; ++i) {
            i32 x, y;
            LabelPlace(i, &x, &y);
            GetClientPanel()->AddChild(&labels[i], x, y, kLabelW, kLabelH);
            labels[i].SetText(LabelText(i).c_str(), kLabelAlignLeft, false);
        }
    }
    void Paint(cCanvas* canvas) override
    {
        cCustomForm::Paint(canvas);
        ++paints;
    }
};

void Pump(Display* d, const std::function<bool()>& done)
{
    for (int i = 0; i < 2000 && !done(); ++i) {
        while (XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
            DispatchXEvent(&e);
        }
        if (!done())
            usleep(1000);
    }
}

void BM_Xft50Strings(benchmark::State& state)
{
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        state.SkipWithError("no X display (run under tools/with-xvfb)");
        return;
    }
    int screen = DefaultScreen(d);
    Window w = XCreateSimpleWindow(d, RootWindow(d, screen), 0, 0, kFormW, kFormH, 0, 0, 0xFFFFFF);
    XMapWindow(d, w);
    XSync(d, False);
    // The same face and pixel size as the interface's default font.
    BuildUIFontTable();
    const char* family = GetDefaultFontFamily();
    float fw = 5, fh = 13;
    ApplySizeFactors(fw, fh, family, false);
    XftFont* font = XftFontOpen(d, screen, XFT_FAMILY, XftTypeString, family, XFT_PIXEL_SIZE, XftTypeDouble, (double)fh,
                                XFT_ANTIALIAS, XftTypeBool, True, nullptr);
    XftDraw* draw = XftDrawCreate(d, w, DefaultVisual(d, screen), DefaultColormap(d, screen));
    if (!font || !draw) {
        state.SkipWithError("Xft cannot open the font");
        return;
    }
    XRenderColor ink = {0x4040, 0x4040, 0x4040, 0xFFFF};
    XRenderColor face = {0xDFDF, 0xE5E5, 0xF3F3, 0xFFFF};
    XRenderColor white = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
    XftColor inkColour, faceColour, whiteColour;
    XftColorAllocValue(d, DefaultVisual(d, screen), DefaultColormap(d, screen), &ink, &inkColour);
    XftColorAllocValue(d, DefaultVisual(d, screen), DefaultColormap(d, screen), &face, &faceColour);
    XftColorAllocValue(d, DefaultVisual(d, screen), DefaultColormap(d, screen), &white, &whiteColour);
    std::vector<std::string> texts;
    for (int i = 0; i < kLabels; ++i)
        texts.push_back(LabelText(i));
    long trips = 0, frames = 0;
    cWallTime time;
    time.Start();
    for (auto _ : state) {
        long before = g_replies;
        XftDrawRect(draw, &faceColour, 0, 0, kFormW, kFormH);
        for (int i = 0; i < kLabels; ++i) {
            i32 x, y;
            LabelPlace(i, &x, &y);
            x += 5;
            y += 30;
            XftDrawRect(draw, &whiteColour, x, y, kLabelW, kLabelH);
            XftDrawStringUtf8(draw, &inkColour, font, x + 3, y + 2 + font->ascent, (const FcChar8*)texts[i].data(),
                              (int)texts[i].size());
        }
        XSync(d, False);
        trips += g_replies - before;
        ++frames;
    }
    time.Stop();
    NotePeerTime("xft", state, time);
    state.counters["trips"] = frames ? (double)trips / frames : 0;
    XftDrawDestroy(draw);
    XftFontClose(d, font);
    XDestroyWindow(d, w);
    XCloseDisplay(d);
}
BENCHMARK(BM_Xft50Strings)->Unit(benchmark::kMillisecond)->Iterations(100);

void BM_FormOf50Labels(benchmark::State& state)
{
    static cWindowMaker* maker = StartLibrary(0, nullptr, 0, nullptr);
    if (!maker) {
        state.SkipWithError("no X display (run under tools/with-xvfb)");
        return;
    }
    Display* d = GetXDisplay();
    cXTranslator window;
    cLabelsForm* form = new cLabelsForm;
    window.CreateTopLevel(nullptr, "bench", kFormW, kFormH, form, false, 0, 0);
    Pump(d, [&] { return form->paints > 0; });
    XSync(d, False);
    GC gc = XCreateGC(d, window.window, 0, nullptr);
    XRectangle all = {0, 0, (unsigned short)kFormW, (unsigned short)kFormH};
    Region region = XCreateRegion();
    XUnionRectWithRegion(&all, region, region);
    long trips = 0, frames = 0;
    cWallTime time;
    time.Start();
    for (auto _ : state) {
        long before = g_replies;
        // The window's own paint: the form through an X canvas of the
        // exposed region, then XSync.
        window.Paint(region, gc, 0, 0, kFormW, kFormH);
        XSync(d, False);
        trips += g_replies - before;
        ++frames;
    }
    time.Stop();
    ReportAgainstPeer("xft", state, time);
    state.counters["trips"] = frames ? (double)trips / frames : 0;
    state.counters["labels"] = kLabels;
    XDestroyRegion(region);
    XFreeGC(d, gc);
}
BENCHMARK(BM_FormOf50Labels)->Unit(benchmark::kMillisecond)->Iterations(100);


} // namespace

BENCHMARK_MAIN();
