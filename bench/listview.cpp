// The list view: 2,000 and 20,000 rows of 4 columns filled inside an
// update bracket and laid out by the forced EndUpdate; one paint of a
// window 40 rows high through its X canvas (XSync after it), against Xft
// filling and drawing the same 40 rows' cells at the same places (run
// first: "x_xft" is the paint's time over Xft's in the same run,
// peertime.h); sorting by the name column and by a 64-bit key column
// against std::stable_sort of the same keys with their row indexes. Run
// under tools/with-xvfb.
#include "gui/x/runapp.h"
#include "gui/x/xdisplay.h"
#include "gui/x/xtranslator.h"
#include "gui/x/xwnd.h"
#include "widgets/form.h"
#include "gui/fonts/fontadaptor.h"
#include "gui/fonts/uifonts.h"
#include "widgets/views/listview.h"

#include "peertime.h"

#include <benchmark/benchmark.h>

#include <X11/Xft/Xft.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

const int kRowsShown = 40;
const int kRowHeight = 17;
const int kFormW = 620;

u64 KeyOfCell(sListCell* cell)
{
    return cell->userData;
}

// Names and keys in a fixed pseudo-random order of row ids.
struct sData {
    std::vector<std::string> names;
    std::vector<u64> keys;
    explicit sData(int n)
    {
        u64 s = 0x9E3779B97F4A7C15ULL;
        for (int i = 0; i < n; ++i) {
            s ^= s << 13;
            s ^= s >> 7;
            s ^= s << 17;
            char t[32];
            snprintf(t, sizeof t, "file-%08llx.dat", (unsigned long long)(s & 0xFFFFFFFF));
            names.push_back(t);
            keys.push_back(s >> 20);
        }
    }
};

class cListForm : public cCustomForm {
public:
    cListViewChild list;
    int paints = 0;
    void OnCreate() override
    {
        cCustomForm::OnCreate();
        Init();
        GetClientPanel()->AddChild(&list, 0, 0, kFormW - 20, 24 + kRowsShown * kRowHeight);
        list.AddColumn(1, "Name", 250, 0);
        list.AddColumn(2, "Size", 100, 2);
        list.AddColumn(3, "Type", 100, 0);
        list.AddColumn(4, "Date", 100, 0);
        list.SetColumnSortProvider(1, new cListViewNameSortProvider());
        auto* p = new cListViewU64PramSortProvider();
        p->SetKeyFunction(KeyOfCell);
        list.SetColumnSortProvider(2, p);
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

struct sWindow {
    cXTranslator window;
    cListForm* form = nullptr;
    int h = 0;
};

// One window with the list for every benchmark.
sWindow* Window()
{
    static sWindow* w = nullptr;
    if (w)
        return w;
    static cWindowMaker* maker = StartLibrary(0, nullptr, 0, nullptr);
    if (!maker)
        return nullptr;
    w = new sWindow;
    w->form = new cListForm;
    w->h = 120 + kRowsShown * kRowHeight;
    w->window.CreateTopLevel(nullptr, "bench", kFormW, w->h, w->form, false, 0, 0);
    Pump(GetXDisplay(), [&] { return w->form->paints > 0; });
    return w;
}

void Fill(cListViewChild& list, const sData& data)
{
    list.BeginUpdate();
    list.DeleteAllItems();
    char t[32];
    for (size_t i = 0; i < data.names.size(); ++i) {
        const i32 id = (i32)i;
        list.SetCell(id, 1, data.names[i].c_str(), -1, 0);
        snprintf(t, sizeof t, "%llu", (unsigned long long)data.keys[i]);
        list.SetCell(id, 2, t, -1, data.keys[i]);
        list.SetCell(id, 3, "Data file", -1, 0);
        list.SetCell(id, 4, "2026-12-27 06:00", -1, 0);
    }
    list.EndUpdate(true);
}

void BM_FillAndRelayout(benchmark::State& state)
{
    sWindow* w = Window();
    if (!w) {
        state.SkipWithError("no X display (run under tools/with-xvfb)");
        return;
    }
    sData data((int)state.range(0));
    for (auto _ : state)
        Fill(w->form->list, data);
    state.counters["rows"] = (double)state.range(0);
}
BENCHMARK(BM_FillAndRelayout)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(10);

// The peer of a paint: 40 rows of the same cells (a name, a size on the
// right, a type, a date) at the list's column places and row height, each
// cell filled and its text drawn with Xft in the interface's face and
// size, into the rows' area of a window of the list's form's size, then
// XSync.
void BM_XftPaint40Rows(benchmark::State& state)
{
    sWindow* list = Window();
    Display* d = XOpenDisplay(nullptr);
    if (!d || !list) {
        state.SkipWithError("no X display (run under tools/with-xvfb)");
        return;
    }
    const int screen = DefaultScreen(d);
    i32 r[4] = {0, 0, 0, 0};
    list->form->GetDescendantRect(&list->form->list, r);
    const int top = r[1] + 1 + list->form->list.HeaderHeight();
    ::Window win = XCreateSimpleWindow(d, RootWindow(d, screen), 0, 0, kFormW, list->h, 0, 0, 0xFFFFFF);
    XMapWindow(d, win);
    XSync(d, False);
    BuildUIFontTable();
    const char* family = GetDefaultFontFamily();
    float fw = 5, fh = 13;
    ApplySizeFactors(fw, fh, family, false);
    XftFont* font = XftFontOpen(d, screen, XFT_FAMILY, XftTypeString, family, XFT_PIXEL_SIZE, XftTypeDouble, (double)fh,
                                XFT_ANTIALIAS, XftTypeBool, True, nullptr);
    XftDraw* draw = XftDrawCreate(d, win, DefaultVisual(d, screen), DefaultColormap(d, screen));
    if (!font || !draw) {
        state.SkipWithError("Xft cannot open the font");
        return;
    }
    XRenderColor ink = {0, 0, 0, 0xFFFF}, white = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
    XftColor inkColour, whiteColour;
    XftColorAllocValue(d, DefaultVisual(d, screen), DefaultColormap(d, screen), &ink, &inkColour);
    XftColorAllocValue(d, DefaultVisual(d, screen), DefaultColormap(d, screen), &white, &whiteColour);
    sData data(2000);
    std::vector<std::string> cells;
    for (int i = 0; i < kRowsShown; ++i) {
        const int row = 1000 - kRowsShown / 2 + i;
        char t[32];
        snprintf(t, sizeof t, "%llu", (unsigned long long)data.keys[row]);
        cells.insert(cells.end(), {data.names[row], t, "Data file", "2026-12-27 06:00"});
    }
    const int widths[4] = {250, 100, 100, 100};
    cWallTime time;
    time.Start();
    for (auto _ : state) {
        for (int i = 0; i < kRowsShown; ++i) {
            int x = r[0] + 1;
            const int y = top + i * kRowHeight;
            for (int c = 0; c < 4; ++c) {
                const std::string& t = cells[(size_t)(i * 4 + c)];
                XftDrawRect(draw, &whiteColour, x, y, (unsigned)widths[c], kRowHeight);
                int at = x + 4;
                if (c == 1) {
                    XGlyphInfo g;
                    XftTextExtentsUtf8(d, font, (const FcChar8*)t.data(), (int)t.size(), &g);
                    at = x + widths[c] - 4 - g.xOff;
                }
                XftDrawStringUtf8(draw, &inkColour, font, at, y + (kRowHeight - font->height) / 2 + font->ascent,
                                  (const FcChar8*)t.data(), (int)t.size());
                x += widths[c];
            }
        }
        XSync(d, False);
    }
    time.Stop();
    NotePeerTime("xft", state, time);
    XftDrawDestroy(draw);
    XftFontClose(d, font);
    XDestroyWindow(d, win);
    XCloseDisplay(d);
}
BENCHMARK(BM_XftPaint40Rows)->Unit(benchmark::kMillisecond)->Iterations(50);

void BM_Paint40Rows(benchmark::State& state)
{
    sWindow* w = Window();
    if (!w) {
        state.SkipWithError("no X display (run under tools/with-xvfb)");
        return;
    }
    sData data((int)state.range(0));
    Fill(w->form->list, data);
    // Half way down, so that the visible rows lie in the middle.
    w->form->list.SelectItem((i32)state.range(0) / 2);
    Display* d = GetXDisplay();
    Pump(d, [] { return false; });
    GC gc = XCreateGC(d, w->window.window, 0, nullptr);
    // The rows' area of the list, as a scroll or a selection change
    // exposes it (the form's frame around it is not the list's cost).
    i32 r[4] = {0, 0, 0, 0};
    w->form->GetDescendantRect(&w->form->list, r);
    const i32 top = r[1] + 1 + w->form->list.HeaderHeight();
    XRectangle rows = {(short)r[0], (short)top, (unsigned short)r[2], (unsigned short)(r[1] + r[3] - top)};
    Region region = XCreateRegion();
    XUnionRectWithRegion(&rows, region, region);
    cWallTime time;
    time.Start();
    for (auto _ : state) {
        w->window.Paint(region, gc, rows.x, rows.y, rows.width, rows.height);
        // The frame ends when the server has drawn it.
        XSync(d, False);
    }
    time.Stop();
    ReportAgainstPeer("xft", state, time);
    XDestroyRegion(region);
    XFreeGC(d, gc);
    state.counters["rows"] = (double)state.range(0);
}
BENCHMARK(BM_Paint40Rows)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(50);

void BM_SortList(benchmark::State& state)
{
    sWindow* w = Window();
    if (!w) {
        state.SkipWithError("no X display (run under tools/with-xvfb)");
        return;
    }
    sData data(20000);
    cListViewChild& list = w->form->list;
    Fill(list, data);
    const i32 column = (i32)state.range(0);
    // Inside a bracket the sort's relayout waits: the sort alone is timed.
    list.BeginUpdate();
    for (auto _ : state) {
        state.PauseTiming();
        list.ResetOrder();
        state.ResumeTiming();
        list.Sort(column);
    }
    list.EndUpdate(false);
    state.SetLabel(column == 1 ? "name" : "u64 key");
}
BENCHMARK(BM_SortList)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_StableSortPeer(benchmark::State& state)
{
    sData data(20000);
    const bool byName = state.range(0) == 1;
    for (auto _ : state) {
        if (byName) {
            std::vector<std::pair<std::string, int>> v;
            v.reserve(data.names.size());
            for (size_t i = 0; i < data.names.size(); ++i)
                v.emplace_back(data.names[i], (int)i);
            std::stable_sort(v.begin(), v.end(),
                             [](const std::pair<std::string, int>& a, const std::pair<std::string, int>& b) {
                                 return a.first < b.first;
                             });
            benchmark::DoNotOptimize(v.data());
        } else {
            std::vector<std::pair<u64, int>> v;
            v.reserve(data.keys.size());
            for (size_t i = 0; i < data.keys.size(); ++i)
                v.emplace_back(data.keys[i], (int)i);
            std::stable_sort(v.begin(), v.end(), [](const std::pair<u64, int>& a, const std::pair<u64, int>& b) {
                return a.first < b.first;
            });
            benchmark::DoNotOptimize(v.data());
        }
    }
    state.SetLabel(byName ? "name" : "u64 key");
}
BENCHMARK(BM_StableSortPeer)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

BENCHMARK_MAIN();
