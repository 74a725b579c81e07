// Scrolling and the progress bar's frames. BM_WheelThroughPictures turns the
// wheel one step at a time through a scrollable element that shows a
// 600 x 400 area of 100 x 100 pictures, each step timed until the window
// is painted and XSync returned; BM_XPutImageFloor puts the same 600 x 400
// area with XPutImage and XSync, the floor no toolkit can beat. The
// counter "steps" is the wheel steps of one pass (300). The floor runs
// first: "x_xputimage" is a pass's wall time over the floor's in the same
// run (peertime.h).
// BM_ProgressFrame is the GUI thread's work for one animation frame of a
// moving progress bar: the posted position handled (the bar image
// rebuilt) and the bar painted through its window. Run under
// tools/with-xvfb.
#include "gui/x/runapp.h"
#include "gui/x/xdisplay.h"
#include "gui/x/xtranslator.h"
#include "gui/x/xwnd.h"
#include "widgets/form.h"
#include "widgets/progressbar.h"
#include "widgets/scrollable.h"

#include "peertime.h"

#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <functional>
#include <unistd.h>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

const int kAreaW = 600;
const int kAreaH = 400;
const int kTile = 100;
const int kRows = 40;
const int kSteps = 300;
const int kLineStep = 10;

void Pump(Display* d, const std::function<bool()>& done)
{
    for (int i = 0; i < 5000 && !done(); ++i) {
        while (XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
            DispatchXEvent(&e);
        }
        if (!done())
            usleep(100);
    }
}

void FillTile(cPicture& p, int n)
{
    p.Resize(kTile, kTile);
    for (int y = 0; y < kTile; ++y)
        for (int x = 0; x < kTile; ++x)
            p.GetPixels()[y * kTile + x] = 0xFF000000u | (u32)((x * 2 + n * 40) & 0xFF) << 16 |
                                           (u32)((y * 2 + n * 15) & 0xFF) << 8 | (u32)((n * 70) & 0xFF);
}

class cPictureArea : public cScrollableElement {
public:
    cPicture tiles[8];
    void PaintScrolled(cCanvas* canvas) override
    {
        i32 v[4];
        GetLocalRect(v);
        const i32 sx = GetScrollX(), sy = GetScrollY();
        for (i32 y = sy / kTile * kTile; y < sy + v[3]; y += kTile)
            for (i32 x = sx / kTile * kTile; x < sx + v[2]; x += kTile)
                canvas->DrawPicture(x - sx, y - sy, &tiles[(x / kTile + y / kTile) % 8], kTile, kTile);
    }
};

class cScrollForm : public cCustomForm {
public:
    cPictureArea area;
    int paints = 0;
    void OnCreate() override
    {
        cCustomForm::OnCreate();
        Init();
        for (int i = 0; i < 8; ++i)
            FillTile(area.tiles[i], i);
        GetClientPanel()->AddChild(&area, 0, 0, kAreaW + 14, kAreaH);
        area.SetContentWidth(kAreaW);
        area.SetContentHeight(kRows * kTile);
        area.SetScrollSteps(kLineStep, kLineStep);
    }
    void Paint(cCanvas* canvas) override
    {
        cCustomForm::Paint(canvas);
        ++paints;
    }
};

struct sWindow {
    cXTranslator window;
    GC gc = nullptr;
    Region region = nullptr;
    int w = 0, h = 0;
    void Open(Display* d, cChildElement* root, int fw, int fh, const std::function<bool()>& shown)
    {
        w = fw;
        h = fh;
        window.CreateTopLevel(nullptr, "bench", fw, fh, root, false, 0, 0);
        Pump(d, shown);
        XSync(d, False);
        gc = XCreateGC(d, window.window, 0, nullptr);
        XRectangle all = {0, 0, (unsigned short)fw, (unsigned short)fh};
        region = XCreateRegion();
        XUnionRectWithRegion(&all, region, region);
    }
    void Close(Display* d)
    {
        if (region)
            XDestroyRegion(region);
        if (gc)
            XFreeGC(d, gc);
    }
};

void BM_XPutImageFloor(benchmark::State& state)
{
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        state.SkipWithError("no X display (run under tools/with-xvfb)");
        return;
    }
    int screen = DefaultScreen(d);
    Window w = XCreateSimpleWindow(d, RootWindow(d, screen), 0, 0, kAreaW, kAreaH, 0, 0, 0xFFFFFF);
    XMapWindow(d, w);
    XSync(d, False);
    GC gc = XCreateGC(d, w, 0, nullptr);
    const int depth = DefaultDepth(d, screen);
    XImage* img = XCreateImage(d, DefaultVisual(d, screen), (unsigned)depth, ZPixmap, 0, nullptr, kAreaW, kAreaH, 32,
                               0);
    img->data = (char*)malloc((size_t)img->bytes_per_line * kAreaH);
    memset(img->data, 0x80, (size_t)img->bytes_per_line * kAreaH);
    long steps = 0;
    cWallTime time;
    time.Start();
    for (auto _ : state) {
        for (int i = 0; i < kSteps; ++i) {
            // A different row band each step, as a scroll would show.
            img->data[(i * img->bytes_per_line) % (img->bytes_per_line * kAreaH)] ^= 0x55;
            XPutImage(d, w, gc, img, 0, 0, 0, 0, kAreaW, kAreaH);
            XSync(d, False);
            ++steps;
        }
    }
    time.Stop();
    NotePeerTime("xputimage", state, time);
    state.counters["steps"] = kSteps;
    state.counters["us_per_step"] = benchmark::Counter((double)steps,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    XDestroyImage(img);
    XFreeGC(d, gc);
    XDestroyWindow(d, w);
    XCloseDisplay(d);
}
BENCHMARK(BM_XPutImageFloor)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_WheelThroughPictures(benchmark::State& state)
{
    static cWindowMaker* maker = StartLibrary(0, nullptr, 0, nullptr);
    if (!maker) {
        state.SkipWithError("no X display (run under tools/with-xvfb)");
        return;
    }
    Display* d = GetXDisplay();
    cScrollForm* form = new cScrollForm;
    sWindow win;
    win.Open(d, form, kAreaW + 60, kAreaH + 90, [&] { return form->paints > 0; });
    i32 origin[4];
    form->GetDescendantRect(&form->area, origin);
    long steps = 0;
    cWallTime time;
    time.Start();
    for (auto _ : state) {
        for (int i = 0; i < kSteps; ++i) {
            // Down to the end, then up again.
            const bool up = (i / 100) % 2 == 1;
            const i32 before = form->area.GetScrollY();
            const int painted = form->paints;
            form->DispatchMouseWheel(origin[0] + 50, origin[1] + 50, up, false, 1);
            // The window paints what the step invalidated on its own
            // expose; the step ends when that paint is on the server.
            Pump(d, [&] { return form->area.GetScrollY() != before && form->paints > painted; });
            XSync(d, False);
            ++steps;
        }
    }
    time.Stop();
    ReportAgainstPeer("xputimage", state, time);
    state.counters["steps"] = kSteps;
    state.counters["us_per_step"] = benchmark::Counter((double)steps,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    win.Close(d);
}
BENCHMARK(BM_WheelThroughPictures)->Unit(benchmark::kMillisecond)->Iterations(3);


class cBarForm : public cCustomForm {
public:
    cProgressChild bar;
    int paints = 0;
    void OnCreate() override
    {
        cCustomForm::OnCreate();
        Init();
        GetClientPanel()->AddChild(&bar, 5, 0, 590, 18);
        bar.SetRange(1000);
        bar.Begin();
    }
    void Paint(cCanvas* canvas) override
    {
        cCustomForm::Paint(canvas);
        ++paints;
    }
};

void BM_ProgressFrame(benchmark::State& state)
{
    static cWindowMaker* maker = StartLibrary(0, nullptr, 0, nullptr);
    if (!maker) {
        state.SkipWithError("no X display (run under tools/with-xvfb)");
        return;
    }
    Display* d = GetXDisplay();
    cBarForm* form = new cBarForm;
    sWindow win;
    win.Open(d, form, 600, 106, [&] { return form->paints > 0; });
    i32 r[4];
    form->GetDescendantRect(&form->bar, r);
    XRectangle box = {(short)r[0], (short)r[1], (unsigned short)r[2], (unsigned short)r[3]};
    Region barRegion = XCreateRegion();
    XUnionRectWithRegion(&box, barRegion, barRegion);
    u32 pos = 0;
    for (auto _ : state) {
        // One frame of a move: the position action the animation thread
        // posts, handled on this (the GUI) thread, and the bar repainted.
        pos = (pos + 7) % 1000;
        cProgressChild::cSetProgressRequestAction a(pos);
        form->bar.HandleAction(&form->bar, &a);
        win.window.Paint(barRegion, win.gc, r[0], r[1], r[2], r[3]);
        // The frame ends when the server has drawn it.
        XSync(d, False);
    }
    XDestroyRegion(barRegion);
    win.Close(d);
}
BENCHMARK(BM_ProgressFrame)->Unit(benchmark::kMicrosecond)->Iterations(500);

} // namespace

BENCHMARK_MAIN();
