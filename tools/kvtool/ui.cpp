// kvtool ui: the dispatcher of the ui commands, the probe form, and the
// probes whose workers post, send, ask for a repaint or run a popup.
#include "ui.h"

#include "command.h"
#include "gui/platform/application.h"
#include "gui/x/runapp.h"
#include "gui/x/xcanvas.h"
#include "gui/x/xwnd.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

// Runs the ui subcommands: RunUi picks a handler by the first argument, and the handlers here
// build a probe and give it to RunUiForm, which opens the display and blocks until the form ends.
// The probe logs the events that reach it and calls onReady after its first paint, where the
// handlers start a worker thread. A worker finishes by posting kUiActionDone, which HandleAction
// turns into the end of the form. Both threads log through one mutex.
int RunUiClip(const std::vector<std::string>& args);
int RunUiCanvas(const std::vector<std::string>& args);
int RunUiGallery(const std::vector<std::string>& args);
int RunUiDoc(const std::vector<std::string>& args);
int RunUiButtons(const std::vector<std::string>& args);
int RunUiEdit(const std::vector<std::string>& args);
int RunUiSplit(const std::vector<std::string>& args);
int RunUiRows(const std::vector<std::string>& args);
int RunUiGrid(const std::vector<std::string>& args);
int RunUiCombo(const std::vector<std::string>& args);
int RunUiBars(const std::vector<std::string>& args);
int RunUiList(const std::vector<std::string>& args);
int RunUiPropSheet(const std::vector<std::string>& args);
int RunUiChoose(const std::vector<std::string>& args);

namespace {

// Held over the text, the newline and the flush together, so lines from the worker and the form's
// thread cannot mix. It is not recursive: code that holds it must not log.
std::mutex g_logLock;

// A 16 x 16 icon: a blue square with a transparent corner.
const u32* ProbeIcon()
{
    // Static because the caller gets a pointer into it. The transparent corner is the 21 pixels
    // with x + y < 6: six in row 0, down to one in row 5.
    static u32 pixels[16 * 16];
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            pixels[y * 16 + x] = (x + y < 6) ? 0x00000000u : 0xFF2050C0u;
    return pixels;
}

} // namespace

static void UiLogV(const char* format, va_list ap)
{
    std::lock_guard<std::mutex> guard(g_logLock);
    vprintf(format, ap);
    putchar('\n');
    fflush(stdout);
}

void UiLog(const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    UiLogV(format, ap);
    va_end(ap);
}

// quiet silences only the lines that go through here; direct UiLog calls, such as "result" and
// "sent", still print.
void cUiProbe::Say(const char* format, ...)
{
    if (quiet)
        return;
    va_list ap;
    va_start(ap, format);
    UiLogV(format, ap);
    va_end(ap);
}

cUiProbe::~cUiProbe()
{
    // A worker still waiting for a sent action learns that it will not be
    // handled before it is waited for.
    sItemList pending;
    TakeActionsLocked(sent, pending);
    for (cListItem* a = pending.first; a; a = a->next)
        static_cast<cSentChildAction*>(a)->Abandon();
    ListDeleteAll(pending);
    // The worker holds a plain pointer to this probe, so it has to end before the members go.
    // Destroying a std::thread that is still joinable would also terminate the program. A probe
    // that never started a worker skips the join.
    if (worker.joinable())
        worker.join();
}

// Call at most once per probe: assigning over a std::thread that is still joinable terminates the
// program. The handlers keep to this by calling it from onReady, which runs once.
void cUiProbe::StartWorker(std::function<void()> fn)
{
    worker = std::thread(fn);
}

void cUiProbe::DispatchMouseButton(i32 x, i32 y, i32 button, bool down, bool, bool)
{
    Say("button %d %d %d %s", x, y, button, down ? "down" : "up");
}

void cUiProbe::DispatchMouseMove(i32 x, i32 y)
{
    Say("move %d %d", x, y);
}

bool cUiProbe::DispatchMouseWheel(i32 x, i32 y, bool up, bool, i32)
{
    Say("wheel %d %d %s", x, y, up ? "up" : "down");
    return true;
}

bool cUiProbe::DispatchKeyDown(u32 key, bool shift, bool ctrl, bool alt)
{
    // Logged before EndModal, so the key's line comes ahead of the "result" line it leads to.
    // Every key is reported as handled.
    Say("key 0x%X %d %d %d", key, shift ? 1 : 0, ctrl ? 1 : 0, alt ? 1 : 0);
    if (key == kKeyEscape)
        EndModal(escapeResult);
    else if (key == kKeyEnter)
        EndModal(1);
    return true;
}

bool cUiProbe::DispatchChar(u16 unit, bool, bool, bool)
{
    Say("char 0x%X", unit);
    return true;
}

bool cUiProbe::HandleAltKey()
{
    Say("alt");
    return true;
}

void cUiProbe::OnActivate()
{
    Say("focus in");
}

void cUiProbe::OnDeactivate()
{
    Say("focus out");
}

void cUiProbe::Resize(i32 w, i32 h, bool force)
{
    // Compared before the base class is given the new size, while rect can still tell whether it
    // changed. force logs the line even for an equal size.
    if (w != rect[2] || h != rect[3] || force)
        Say("size %d %d", w, h);
    cChildElement::Resize(w, h, force);
}

bool cUiProbe::OnCreated()
{
    // The base class goes first and its answer is what gets returned; the log line and the
    // onCreated hook run even when that answer is false.
    bool ok = cChildElement::OnCreated();
    if (cXWnd* w = GetRootWindow())
        Say("window 0x%lX", (unsigned long)w->window);
    if (onCreated)
        onCreated(this);
    return ok;
}

void cUiProbe::Paint(cCanvas* canvas)
{
    if (!canvas)
        return;
    if (cXCanvas* x = dynamic_cast<cXCanvas*>(canvas)) {
        // XClipBox gives the smallest rectangle around the region, so a repaint made of several
        // separate areas is logged as one box of x, y, width and height.
        if (x->paintRegion) {
            XRectangle box;
            XClipBox(x->paintRegion, &box);
            Say("paint %d %d %d %d", box.x, box.y, box.width, box.height);
        }
    }
    canvas->ApplyClip();
    i32 all[4] = {0, 0, canvas->GetWidth(), canvas->GetHeight()};
    canvas->FillRect(all, background, background);
    if (paintScript)
        paintScript(canvas);
    if (!painted) {
        // Set before onReady runs, so a paint that happens during the callback cannot call it a
        // second time and start another worker.
        painted = true;
        Say("ready");
        if (onReady)
            onReady(this);
    }
}

// Payload actions are logged and kUiActionDone ends the form with 0. Other codes, kUiActionSent
// among them, are logged and passed to the base class, whose answer is dropped: every action that
// is not null counts as handled. The cast relies on the code alone, so kUiActionPayload may only
// be used with a cUiPayloadAction.
bool cUiProbe::HandleAction(cChildElement* sender, cChildAction* action)
{
    if (!action)
        return false;
    if (action->code == kUiActionPayload) {
        Say("posted %d", static_cast<cUiPayloadAction*>(action)->value);
        return true;
    }
    if (action->code == kUiActionDone) {
        EndModal(0);
        return true;
    }
    Say("action %u", action->code);
    cChildElement::HandleAction(sender, action);
    return true;
}

// Answers true and keeps the caller's defaults when fewer than two arguments are left, so a lone
// number is ignored here and callers check the count themselves. Both numbers must lie in 1 to
// 16384, and w and h are written only once both have passed. An empty argument parses as 0 and
// fails the range test.
bool UiParseSize(const std::vector<std::string>& args, size_t at, int& w, int& h)
{
    if (args.size() < at + 2)
        return true;
    char* end = nullptr;
    long a = strtol(args[at].c_str(), &end, 10);
    if (*end)
        return false;
    long b = strtol(args[at + 1].c_str(), &end, 10);
    if (*end || a < 1 || b < 1 || a > 16384 || b > 16384)
        return false;
    w = (int)a;
    h = (int)b;
    return true;
}

// Takes over root: it is deleted here when no display opens and handed to the modal form
// otherwise, so callers must not touch it afterwards. The form's result is only printed; the exit
// code is 0 whatever it was.
int RunUiForm(cChildElement* root, const char* caption, int w, int h, bool resizable)
{
    cWindowMaker* maker = StartLibrary(0, ProbeIcon(), 16, nullptr);
    if (!maker) {
        delete root;
        return kvFail("cannot open the X display");
    }
    int result = maker->RunModalForm(caption, w, h, root, nullptr, resizable);
    UiLog("result %d", result);
    maker->ReleaseWindow(nullptr);
    delete maker;
    return 0;
}

namespace {

// Base 0 takes the base from the prefix: 0x10 is 16 and 010 is 8. Unlike UiParseSize, it writes
// out even when it fails, so the value counts only after a true answer.
bool ParseInt(const std::string& s, long& out)
{
    char* end = nullptr;
    out = strtol(s.c_str(), &end, 0);
    return !s.empty() && !*end;
}

int RunProbe(const std::vector<std::string>& args)
{
    int w = 320, h = 200;
    if (args.size() != 1 && args.size() != 3)
        return kvUsage("ui");
    if (!UiParseSize(args, 1, w, h))
        return kvUsage("ui");
    return RunUiForm(new cUiProbe, "kvtool probe", w, h, false);
}

int RunPost(const std::vector<std::string>& args)
{
    long n = 0;
    // The upper limit also keeps each value within i32 for the cast below. With n of 0 the worker
    // posts only the closing action.
    if (args.size() != 2 || !ParseInt(args[1], n) || n < 0 || n > 10000000)
        return kvUsage("ui");
    cUiProbe* probe = new cUiProbe;
    probe->onReady = [n](cUiProbe* p) {
        // p and n are captured by value because the worker goes on after onReady has returned.
        p->StartWorker([p, n]() {
            for (long i = 0; i < n; ++i)
                p->PostAction(new cUiPayloadAction(kUiActionPayload, (i32)i));
            p->PostCode(kUiActionDone);
        });
    };
    return RunUiForm(probe, "kvtool post", 320, 200, false);
}

int RunSend(const std::vector<std::string>& args)
{
    if (args.size() != 1)
        return kvUsage("ui");
    cUiProbe* probe = new cUiProbe;
    probe->onReady = [](cUiProbe* p) {
        p->StartWorker([p]() {
            // SendAction reports back to the worker, which logs the answer before posting the
            // closing action. If the form goes first, the probe's destructor abandons the waiting
            // action, so that its join does not block on this thread.
            bool ok = p->SendAction(new cChildElement::cSentChildAction(kUiActionSent));
            UiLog("sent %d", ok ? 1 : 0);
            p->PostCode(kUiActionDone);
        });
    };
    return RunUiForm(probe, "kvtool send", 320, 200, false);
}

int RunInvalidate(const std::vector<std::string>& args)
{
    long c[4];
    if (args.size() != 5)
        return kvUsage("ui");
    for (int i = 0; i < 4; ++i)
        if (!ParseInt(args[i + 1], c[i]))
            return kvUsage("ui");
    cUiProbe* probe = new cUiProbe;
    probe->onReady = [c](cUiProbe* p) {
        p->StartWorker([p, c]() {
            i32 corners[4] = {(i32)c[0], (i32)c[1], (i32)c[2], (i32)c[3]};
            // Without a window target the request is skipped, but the closing action is still
            // posted, so the form ends either way.
            if (cWindowRequestTarget* t = p->GetWindowTarget())
                t->Invalidate(corners);
            p->PostCode(kUiActionDone);
        });
    };
    return RunUiForm(probe, "kvtool invalidate", 320, 200, false);
}

int RunPopup(const std::vector<std::string>& args)
{
    long r[4];
    if (args.size() != 5)
        return kvUsage("ui");
    for (int i = 0; i < 4; ++i)
        if (!ParseInt(args[i + 1], r[i]))
            return kvUsage("ui");
    cUiProbe* probe = new cUiProbe;
    probe->onReady = [r](cUiProbe* p) {
        p->StartWorker([p, r]() {
            cUiProbe* popup = new cUiProbe;
            // Tells the popup's endings apart: Escape logs "popup -1" and Enter "popup 1". The
            // popup is a probe too, so its own window, ready and event lines go into the same
            // output.
            popup->escapeResult = -1;
            popup->background = 0xC0FFC0;
            int result = p->RunPopup((i32)r[0], (i32)r[1], (i32)r[2], (i32)r[3], popup);
            UiLog("popup %d", result);
            p->PostCode(kUiActionDone);
        });
    };
    return RunUiForm(probe, "kvtool popup", 320, 200, false);
}

// args goes on whole, with the subcommand still at index 0, so the handlers' counts include it:
// "ui invalidate L T R B" arrives as 5. Where several names share a handler, args[0] is what tells
// them apart.
int RunUi(const std::vector<std::string>& args)
{
    if (args.empty())
        return kvUsage("ui");
    const std::string& sub = args[0];
    if (sub == "probe")
        return RunProbe(args);
    if (sub == "post")
        return RunPost(args);
    if (sub == "send")
        return RunSend(args);
    if (sub == "invalidate")
        return RunInvalidate(args);
    if (sub == "popup")
        return RunPopup(args);
    if (sub == "clip")
        return RunUiClip(args);
    if (sub == "canvas")
        return RunUiCanvas(args);
    if (sub == "gallery")
        return RunUiGallery(args);
    if (sub == "buttons")
        return RunUiButtons(args);
    if (sub == "edit")
        return RunUiEdit(args);
    if (sub == "split" || sub == "vsplit" || sub == "header")
        return RunUiSplit(args);
    if (sub == "rows")
        return RunUiRows(args);
    if (sub == "list")
        return RunUiList(args);
    if (sub == "propsheet")
        return RunUiPropSheet(args);
    if (sub == "doc")
        return RunUiDoc(args);
    if (sub == "grid")
        return RunUiGrid(args);
    if (sub == "combo")
        return RunUiCombo(args);
    if (sub == "msgbox" || sub == "progress" || sub == "scroll" || sub == "menu" || sub == "toolbar")
        return RunUiBars(args);
    if (sub == "newfolder" || sub == "choose")
        return RunUiChoose(args);
    return kvUsage("ui");
}

// This text and the chain in RunUi are kept in step by hand: a name listed here but not tested
// there only brings up the usage.
kvCommand uiCommand("ui",
                    "ui probe [W H] | ui post N | ui send | ui invalidate L T R B | ui popup X Y W H | "
                    "ui clip set TEXT | ui clip get | ui canvas SCRIPT [W H] [--offscreen] | ui gallery | ui buttons | "
                    "ui edit [--password] [--readonly] [--max N] [--cue TEXT] [TEXT] | ui split [--fixed] W... | "
                    "ui vsplit H... | ui header TITLE:W... | ui rows N | "
                    "ui list [--rows N | --from FILE] [--check] [--multi] [--icons] [--no-header] "
                    "[--placeholder TEXT] [--worker] | ui propsheet [--ex] | "
                    "ui doc FILE LANG [W H] [--bg 0xBBGGRR] [--no-open] | ui grid N CELLW CELLH GAP | "
                    "ui combo [--editable] ITEM... | "
                    "ui msgbox info|warn|error|yesno|warnyesno TEXT [--parent W H] | "
                    "ui progress \"P1 P2 ...\" [--ms N] [--unknown] [--stage NAME] | ui scroll CW CH | "
                    "ui menu ITEM... | ui toolbar N MODE WIDTH | ui newfolder [TEXT] | "
                    "ui choose folder INITIAL [CAPTION] [--hidden] [--no-new] [--log] | "
                    "ui choose save NAME EXT START [--filter TEXT:PATTERNS[:EXT]]... [--log] | "
                    "ui choose open START [--multi] [--hidden] [--filter TEXT:PATTERNS]... [--log]   "
                    "(see tools/kvtool/ui.md)",
                    RunUi);

} // namespace
