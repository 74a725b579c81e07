// Cross-thread messages: a worker posts 10,000 actions to an element of a
// form and the GUI thread's event loop delivers them, against a plain Xlib
// program whose sender thread sends as many ClientMessages over one
// connection to a window whose loop counts them. Both time the whole run,
// from the first send to the last delivery. Run under tools/with-xvfb.
#include "gui/x/runapp.h"
#include "gui/x/xdisplay.h"
#include "gui/x/xtranslator.h"
#include "gui/x/xwnd.h"
#include "widgets/element.h"

#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <atomic>
#include <cstring>
#include <thread>

namespace {

const int kMessages = 10000;

class cCounter : public cChildElement {
public:
    std::atomic<int> handled{0};
    bool HandleAction(cChildElement*, cChildAction*) override
    {
        ++handled;
        return true;
    }
};

void PumpUntil(Display* d, const std::atomic<int>& count, int target)
{
    while (count.load() < target) {
        XEvent e;
        if (WaitForXEvent(d, &e))
            DispatchXEvent(&e);
    }
}

void BM_PostAction(benchmark::State& state)
{
    static cWindowMaker* maker = StartLibrary(0, nullptr, 0, nullptr);
    if (!maker) {
        state.SkipWithError("no X display (run under tools/with-xvfb)");
        return;
    }
    cXTranslator form;
    cCounter* root = new cCounter;
    form.CreateTopLevel(nullptr, "bench", 100, 50, root, false, 0, 0);
    Display* d = GetXDisplay();
    XSync(d, False);
    for (auto _ : state) {
        root->handled = 0;
        std::thread worker([root] {
            for (int i = 0; i < kMessages; ++i)
                root->PostAction(new cChildElement::cChildAction(7));
        });
        PumpUntil(d, root->handled, kMessages);
        worker.join();
    }
    state.SetItemsProcessed(state.iterations() * kMessages);
}
BENCHMARK(BM_PostAction)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainClientMessages(benchmark::State& state)
{
    Display* receiver = XOpenDisplay(nullptr);
    if (!receiver) {
        state.SkipWithError("no X display (run under tools/with-xvfb)");
        return;
    }
    Window w = XCreateSimpleWindow(receiver, DefaultRootWindow(receiver), 0, 0, 100, 50, 0, 0, 0);
    XMapWindow(receiver, w);
    XSync(receiver, False);
    Display* sender = XOpenDisplay(nullptr);
    for (auto _ : state) {
        std::thread worker([sender, w] {
            for (int i = 0; i < kMessages; ++i) {
                XEvent e;
                memset(&e, 0, sizeof e);
                e.xclient.type = ClientMessage;
                e.xclient.window = w;
                e.xclient.format = 32;
                e.xclient.data.l[0] = 0xAC1104;
                e.xclient.data.l[1] = i;
                XSendEvent(sender, w, False, 0, &e);
                XFlush(sender);
            }
        });
        int received = 0;
        while (received < kMessages) {
            XEvent e;
            XNextEvent(receiver, &e);
            if (e.type == ClientMessage)
                ++received;
        }
        worker.join();
    }
    state.SetItemsProcessed(state.iterations() * kMessages);
    XCloseDisplay(sender);
    XDestroyWindow(receiver, w);
    XCloseDisplay(receiver);
}
BENCHMARK(BM_PlainClientMessages)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
