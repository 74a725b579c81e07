// The document viewer on an X window: a licence of 5,000 words from
// SetDocument to its first painted frame (layout, the page drawn, the
// copy, XSync), against Xft wrapping the same words at the same width by
// its own measures and drawing them into a pixmap copied to a window; and
// scroll steps of one line each until painted (the viewer's area
// repainted from its page), against a plain Xlib program copying the same
// area from a pixmap with XCopyArea per step (the floor); the steps once
// more with the scroll bar hidden, which shows the viewer's own part of a
// step. The peers run first: "x_xft" and "x_xcopyarea" are the viewer's
// times over theirs in the same run (peertime.h). Run under
// tools/with-xvfb.
#include "base/memiotarget.h"
#include "documents/doccompiler.h"
#include "documents/sidocloader.h"
#include "documents/viewer/sidocviewer.h"
#include "gui/x/runapp.h"
#include "gui/x/xdisplay.h"
#include "gui/x/xtranslator.h"
#include "gui/x/xwnd.h"
#include "gui/fonts/fontadaptor.h"
#include "gui/fonts/uifonts.h"
#include "widgets/form.h"

#include "peertime.h"

#include <benchmark/benchmark.h>

#include <X11/Xft/Xft.h>
#include <X11/Xlib.h>
#include <dlfcn.h>

#include <atomic>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::atomic<long> g_replies{0};

} // namespace

// Every reply Xlib waits for passes here (the program's definition comes
// before libX11's in the lookup order): the counter "trips" is the server
// round trips of one step.
extern "C" int _XReply(Display* d, void* reply, int extra, int discard)
{
    typedef int (*tReply)(Display*, void*, int, int);
    static tReply real = (tReply)dlsym(RTLD_NEXT, "_XReply");
    ++g_replies;
    return real(d, reply, extra, discard);
}

namespace {

const int kFormW = 500;
const int kFormH = 400;
const int kWords = 5000;
const int kStep = 15;

// 5,000 words in paragraphs of 100.
std::vector<std::vector<std::string>> LicenceParagraphs()
{
    static const char* const vocabulary[] = {
        "the",     "software", "licence", "holder", "may",  "use",     "copy",    "modify",  "and",    "publish",
        "without", "warranty", "of",      "any",    "kind", "express", "implied", "damages", "claims", "provided",
        "notice",  "is",       "kept",    "in",     "all",  "copies",  "or",      "parts"};
    const int n = (int)(sizeof vocabulary / sizeof vocabulary[0]);
    std::vector<std::vector<std::string>> paragraphs;
    for (int w = 0; w < kWords;) {
        paragraphs.emplace_back();
        for (int i = 0; i < 100 && w < kWords; ++i, ++w)
            paragraphs.back().push_back(vocabulary[(w * 7 + i) % n]);
    }
    return paragraphs;
}

// The paragraphs justified, with a heading and a link.
std::string LicenceMarkup()
{
    std::string s = "<text f=std,15,6,b mb=8>Licence agreement</text>\n";
    for (const auto& words : LicenceParagraphs()) {
        s += "<text a=j mb=8>";
        for (size_t i = 0; i < words.size(); ++i) {
            s += words[i];
            s += (i % 12 == 11) ? "\n" : " ";
        }
        s += "</text>\n";
    }
    s += "<text>See <link ref=\"https://example.org/licence\">the full text</link>.</text>\n";
    return s;
}

struct sLicence {
    cSiDocLoader loader;
    cSiDocContainer* root = nullptr;
    bool Make()
    {
        char dir[] = "/tmp/kvbench-doc.XXXXXX";
        if (!mkdtemp(dir))
            return false;
        std::string d = dir;
        std::ofstream(d + "/en.sidoc") << LicenceMarkup();
        std::ofstream(d + "/index") << "ENG = \"./en.sidoc\"\n";
        cMemIOTarget out(cMemIOTarget::kDefaultPageSize);
        tDocLangCodeMap codes;
        sDocCompileError error;
        bool ok = CompileDocument(codes, (d + "/index").c_str(), &out, error);
        unlink((d + "/en.sidoc").c_str());
        unlink((d + "/index").c_str());
        rmdir(dir);
        _typebuf<unsigned char> bytes;
        if (!ok || !out.GetData(bytes) || !loader.Load(bytes.data, bytes.count))
            return false;
        root = loader.FindDocument(0);
        return root != nullptr;
    }
};

class cViewerForm : public cCustomForm {
public:
    cSiDocViewer viewer;
    int paints = 0;
    void OnCreate() override
    {
        cCustomForm::OnCreate();
        Init();
        GetClientPanel()->AddChild(&viewer, 0, 0, -1, -1);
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

// One form with a viewer for both measurements.
struct sViewerWindow {
    cXTranslator window;
    cViewerForm* form = nullptr;
    sLicence licence;
    GC gc = 0;
    i32 area[4] = {0, 0, 0, 0};
    bool ok = false;

    sViewerWindow()
    {
        if (!StartLibrary(0, nullptr, 0, nullptr) || !licence.Make())
            return;
        Display* d = GetXDisplay();
        form = new cViewerForm;
        window.CreateTopLevel(nullptr, "bench", kFormW, kFormH, form, false, 0, 0);
        Pump(d, [&] { return form->paints > 0; });
        gc = XCreateGC(d, window.window, 0, nullptr);
        ok = form->GetDescendantRect(&form->viewer, area);
    }
    // The viewer's area painted through the window's X canvas (which ends
    // with XSync).
    void PaintViewer()
    {
        Region region = XCreateRegion();
        XRectangle r = {(short)area[0], (short)area[1], (unsigned short)area[2], (unsigned short)area[3]};
        XUnionRectWithRegion(&r, region, region);
        window.Paint(region, gc, area[0], area[1], area[2], area[3]);
        // The frame ends when the server has drawn it.
        XSync(GetXDisplay(), False);
        XDestroyRegion(region);
    }
    static sViewerWindow& Get()
    {
        static sViewerWindow* w = new sViewerWindow;
        return *w;
    }
};

// The peer of the first frame: the heading and the paragraphs wrapped
// greedily at the viewer's text width by Xft's measures of each word, in
// the interface's face at the viewer's sizes, drawn into a white pixmap of
// the text's height; the view copied to a window of the viewer's size,
// then XSync.
void BM_XftFirstFrame(benchmark::State& state)
{
    sViewerWindow& viewer = sViewerWindow::Get();
    Display* d = XOpenDisplay(nullptr);
    if (!d || !viewer.ok) {
        state.SkipWithError("no X display (run under tools/with-xvfb) or no document");
        return;
    }
    const int screen = DefaultScreen(d);
    const int viewW = viewer.area[2], viewH = viewer.area[3];
    // The width the viewer lays the licence out to.
    viewer.form->viewer.SetDocument(viewer.licence.root, 0xFFFFFF);
    viewer.PaintViewer();
    const int textW = viewer.form->viewer.layoutWidth;
    Window win = XCreateSimpleWindow(d, RootWindow(d, screen), 0, 0, kFormW, kFormH, 0, 0, 0xFFFFFF);
    XMapWindow(d, win);
    GC gc = XCreateGC(d, win, 0, nullptr);
    BuildUIFontTable();
    const char* family = GetDefaultFontFamily();
    float bw = 5, bh = 13, hw = 6, hh = 15;
    ApplySizeFactors(bw, bh, family, false);
    ApplySizeFactors(hw, hh, family, true);
    XftFont* body = XftFontOpen(d, screen, XFT_FAMILY, XftTypeString, family, XFT_PIXEL_SIZE, XftTypeDouble, (double)bh,
                                XFT_ANTIALIAS, XftTypeBool, True, nullptr);
    XftFont* heading = XftFontOpen(d, screen, XFT_FAMILY, XftTypeString, family, XFT_PIXEL_SIZE, XftTypeDouble,
                                   (double)hh, XFT_WEIGHT, XftTypeInteger, XFT_WEIGHT_BOLD, XFT_ANTIALIAS, XftTypeBool,
                                   True, nullptr);
    if (!body || !heading) {
        state.SkipWithError("Xft cannot open the font");
        return;
    }
    XRenderColor ink = {0, 0, 0, 0xFFFF}, white = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
    XftColor inkColour, whiteColour;
    XftColorAllocValue(d, DefaultVisual(d, screen), DefaultColormap(d, screen), &ink, &inkColour);
    XftColorAllocValue(d, DefaultVisual(d, screen), DefaultColormap(d, screen), &white, &whiteColour);
    const std::vector<std::vector<std::string>> paragraphs = LicenceParagraphs();
    struct sPlaced {
        const std::string* word;
        XftFont* font;
        int x, y;
    };
    const std::string title = "Licence agreement";
    std::vector<sPlaced> placed;
    cWallTime time;
    for (auto _ : state) {
        time.Start();
        placed.clear();
        auto advance = [&](XftFont* f, const std::string& t) {
            XGlyphInfo g;
            XftTextExtentsUtf8(d, f, (const FcChar8*)t.data(), (int)t.size(), &g);
            return (int)g.xOff;
        };
        int y = heading->ascent;
        placed.push_back({&title, heading, 0, y});
        y += heading->descent + 8;
        const int space = advance(body, " ");
        for (const auto& words : paragraphs) {
            int x = 0;
            y += body->ascent;
            for (const std::string& word : words) {
                const int wide = advance(body, word);
                if (x > 0 && x + wide > textW) {
                    x = 0;
                    y += body->height;
                }
                placed.push_back({&word, body, x, y});
                x += wide + space;
            }
            y += body->descent + 8;
        }
        const int pageH = y < 32767 ? y : 32767;
        Pixmap page = XCreatePixmap(d, win, (unsigned)viewW, (unsigned)pageH, (unsigned)DefaultDepth(d, screen));
        XftDraw* draw = XftDrawCreate(d, page, DefaultVisual(d, screen), DefaultColormap(d, screen));
        XftDrawRect(draw, &whiteColour, 0, 0, (unsigned)viewW, (unsigned)pageH);
        for (const sPlaced& p : placed)
            XftDrawStringUtf8(draw, &inkColour, p.font, p.x, p.y, (const FcChar8*)p.word->data(), (int)p.word->size());
        XCopyArea(d, page, win, gc, 0, 0, (unsigned)viewW, (unsigned)viewH, viewer.area[0], viewer.area[1]);
        XSync(d, False);
        XftDrawDestroy(draw);
        XFreePixmap(d, page);
        time.Stop();
    }
    NotePeerTime("xft", state, time);
    state.counters["words"] = kWords;
    XftFontClose(d, body);
    XftFontClose(d, heading);
    XFreeGC(d, gc);
    XDestroyWindow(d, win);
    XCloseDisplay(d);
}
BENCHMARK(BM_XftFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_ViewerFirstFrame(benchmark::State& state)
{
    sViewerWindow& w = sViewerWindow::Get();
    if (!w.ok) {
        state.SkipWithError("no X display (run under tools/with-xvfb) or no document");
        return;
    }
    cSiDocViewer& v = w.form->viewer;
    cWallTime time;
    for (auto _ : state) {
        state.PauseTiming();
        v.SetDocument(nullptr, 0xFFFFFF);
        w.PaintViewer();
        state.ResumeTiming();
        time.Start();
        v.SetDocument(w.licence.root, 0xFFFFFF);
        w.PaintViewer();
        time.Stop();
    }
    ReportAgainstPeer("xft", state, time);
    state.counters["height"] = v.GetContentHeight();
    state.counters["words"] = kWords;
}
BENCHMARK(BM_ViewerFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(20);

// The floor: the same area copied from a pixmap of the document's height
// with XCopyArea per step, then XSync.
void BM_XCopyAreaScrollStep(benchmark::State& state)
{
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        state.SkipWithError("no X display (run under tools/with-xvfb)");
        return;
    }
    sViewerWindow& viewer = sViewerWindow::Get();
    const int w = viewer.ok ? viewer.area[2] : kFormW - 10, h = viewer.ok ? viewer.area[3] : kFormH - 40;
    const int pageH = viewer.ok ? viewer.form->viewer.GetContentHeight() : 7000;
    int screen = DefaultScreen(d);
    Window win = XCreateSimpleWindow(d, RootWindow(d, screen), 0, 0, kFormW, kFormH, 0, 0, 0xFFFFFF);
    XMapWindow(d, win);
    Pixmap page = XCreatePixmap(d, win, (unsigned)w, (unsigned)pageH, (unsigned)DefaultDepth(d, screen));
    GC gc = XCreateGC(d, win, 0, nullptr);
    XSetForeground(d, gc, WhitePixel(d, screen));
    XFillRectangle(d, page, gc, 0, 0, (unsigned)w, (unsigned)pageH);
    XSetForeground(d, gc, BlackPixel(d, screen));
    for (int y = 4; y + 12 < pageH; y += 17)
        XFillRectangle(d, page, gc, 4, y, (unsigned)(w - 8), 10);
    XSync(d, False);
    const int range = pageH - h;
    int pos = 0;
    long steps = 0;
    const long replies = g_replies;
    cWallTime time;
    time.Start();
    for (auto _ : state) {
        pos = pos + kStep > range ? 0 : pos + kStep;
        XCopyArea(d, page, win, gc, 0, pos, (unsigned)w, (unsigned)h, 5, 30);
        XSync(d, False);
        ++steps;
    }
    time.Stop();
    NotePeerTime("xcopyarea", state, time);
    state.counters["trips"] = steps ? (double)(g_replies - replies) / (double)steps : 0;
    XFreeGC(d, gc);
    XFreePixmap(d, page);
    XDestroyWindow(d, win);
    XCloseDisplay(d);
}
BENCHMARK(BM_XCopyAreaScrollStep)->Unit(benchmark::kMicrosecond)->Iterations(300);

// With bars false the scroll bar is hidden during the steps: what the
// viewer's own repaint (one copy, at most two fills) costs without the
// bar's.
void ScrollSteps(benchmark::State& state, bool bars)
{
    sViewerWindow& w = sViewerWindow::Get();
    if (!w.ok) {
        state.SkipWithError("no X display (run under tools/with-xvfb) or no document");
        return;
    }
    cSiDocViewer& v = w.form->viewer;
    v.SetDocument(w.licence.root, 0xFFFFFF);
    w.PaintViewer();
    const u64 range = v.vScroll.GetRange();
    if (!bars)
        v.vScroll.Hide(false);
    u64 pos = 0;
    long copies = 0;
    const long replies = g_replies;
    cWallTime time;
    time.Start();
    for (auto _ : state) {
        // One line down (back to the top at the end), as the Down key
        // does, until the viewer's area is painted.
        pos = pos + kStep > range ? 0 : pos + kStep;
        v.vScroll.SetPos(pos, false);
        v.scrollY = (i32)pos;
        w.PaintViewer();
        ++copies;
    }
    time.Stop();
    ReportAgainstPeer("xcopyarea", state, time);
    state.counters["steps"] = (double)copies;
    state.counters["trips"] = copies ? (double)(g_replies - replies) / (double)copies : 0;
    state.counters["height"] = v.GetContentHeight();
    v.vScroll.Show(false);
}

void BM_ViewerScrollStep(benchmark::State& state)
{
    ScrollSteps(state, true);
}
BENCHMARK(BM_ViewerScrollStep)->Unit(benchmark::kMicrosecond)->Iterations(300);

void BM_ViewerScrollStepWithoutBar(benchmark::State& state)
{
    ScrollSteps(state, false);
}
BENCHMARK(BM_ViewerScrollStepWithoutBar)->Unit(benchmark::kMicrosecond)->Iterations(300);


} // namespace

BENCHMARK_MAIN();
