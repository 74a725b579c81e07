/*
 * Drives toolkit windows over two X connections and records what reaches their root element. Gui()
 * is the toolkit's own connection, whose events are pumped by hand here; Peer() injects input,
 * forges messages and moves the focus like another client. What the peer sends reaches a cLog only
 * once the GUI side has dispatched it, so a test calls Settle() or PumpUntil() between acting and
 * checking. RunProgram keeps the same pump going while a child process runs, so the child can talk
 * to these windows.
 */
#include "xfixture.h"

#include "gui/x/xcanvas.h"

#include <X11/Xatom.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/select.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <thread>

namespace kvx {

namespace {

// Milliseconds from the monotonic clock, so a change of the system time can't stretch or cut a
// deadline.
u64 Now()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (u64)ts.tv_sec * 1000 + (u64)ts.tv_nsec / 1000000;
}

std::string Format(const char* f, ...)
{
    // Longer text is cut to 255 characters and still terminated.
    char buf[256];
    va_list ap;
    va_start(ap, f);
    vsnprintf(buf, sizeof buf, f, ap);
    va_end(ap);
    return buf;
}

} // namespace

cWindowMaker* Maker()
{
    // The static runs StartLibrary on the first call only; a null result is kept too and not tried
    // again.
    static cWindowMaker* maker = StartLibrary(0, nullptr, 0, nullptr);
    return maker;
}

Display* Gui()
{
    // Starting the library comes first, so that there is a display to ask for.
    Maker();
    return GetXDisplay();
}

Display* Peer()
{
    static Display* peer = XOpenDisplay(nullptr);
    return peer;
}

bool PumpUntil(const std::function<bool()>& done, int ms)
{
    Display* d = Gui();
    u64 deadline = Now() + (u64)ms;
    // The condition is tested after each event, so the pump stops at the event that fulfils it and
    // leaves later ones queued. The deadline is looked at only when the queue is empty.
    while (!done()) {
        if (!d)
            return false;
        // XPending also flushes requests and reads what the socket holds. The queue must be empty
        // before select() below, which can't see events that Xlib has already read.
        while (XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
            DispatchXEvent(&e);
            if (done())
                return true;
        }
        u64 now = Now();
        if (now >= deadline)
            return done();
        int fd = ConnectionNumber(d);
        fd_set r;
        FD_ZERO(&r);
        FD_SET(fd, &r);
        // Waits in slices of 5 ms, because a condition changed by another thread puts nothing on
        // the socket to wake select(). The set and the timeout are rebuilt each round since
        // select() may alter both.
        timeval tv = {0, 5000};
        select(fd + 1, &r, nullptr, nullptr, &tv);
    }
    return true;
}

void PumpFor(int ms)
{
    PumpUntil([] { return false; }, ms);
}

void Settle()
{
    // The order matters: the peer's input is processed by the server first, and the second sync
    // then brings the resulting events into the GUI connection's queue. Passing False keeps queued
    // events.
    if (Peer())
        XSync(Peer(), False);
    if (Gui())
        XSync(Gui(), False);
    PumpFor(30);
}

void cLog::Add(const std::string& line)
{
    std::lock_guard<std::mutex> g(lock);
    lines.push_back(line);
}

std::vector<std::string> cLog::Lines()
{
    // Returns a copy, so a test can walk the lines while another thread adds more.
    std::lock_guard<std::mutex> g(lock);
    return lines;
}

bool cLog::Has(const std::string& line)
{
    std::lock_guard<std::mutex> g(lock);
    for (const std::string& l : lines)
        if (l == line)
            return true;
    return false;
}

void cLog::Clear()
{
    std::lock_guard<std::mutex> g(lock);
    lines.clear();
}

size_t cLog::Count()
{
    std::lock_guard<std::mutex> g(lock);
    return lines.size();
}

void cLogRoot::DispatchMouseButton(i32 x, i32 y, i32 button, bool down, bool, bool)
{
    log->Add(Format("button %d %d %d %s", x, y, button, down ? "down" : "up"));
}

void cLogRoot::DispatchLButtonDown(i32 x, i32 y, i32 n, u8, u8)
{
    log->Add(Format("lbutton %d %d %d", x, y, n));
}

void cLogRoot::DispatchMouseMove(i32 x, i32 y)
{
    log->Add(Format("move %d %d", x, y));
}

bool cLogRoot::DispatchMouseWheel(i32 x, i32 y, bool up, bool, i32 count)
{
    log->Add(Format("wheel %d %d %s %d", x, y, up ? "up" : "down", count));
    return true;
}

bool cLogRoot::DispatchKeyDown(u32 key, bool shift, bool ctrl, bool alt)
{
    log->Add(Format("key 0x%X %d %d %d", key, shift, ctrl, alt));
    return true;
}

bool cLogRoot::DispatchChar(u16 unit, bool, bool, bool)
{
    log->Add(Format("char 0x%X", unit));
    return true;
}

bool cLogRoot::HandleAltKey()
{
    log->Add("alt");
    return true;
}

void cLogRoot::OnActivate()
{
    log->Add("focus in");
}

void cLogRoot::OnDeactivate()
{
    log->Add("focus out");
}

void cLogRoot::SetHoverElement(cChildElement* element)
{
    // Only the loss of the hover element is logged; a new one passes silently.
    if (!element)
        log->Add("leave");
}

void cLogRoot::Resize(i32 w, i32 h, bool force)
{
    log->Add(Format("size %d %d", w, h));
    cChildElement::Resize(w, h, force);
}

void cLogRoot::Paint(cCanvas* canvas)
{
    // Counted for any canvas, while the line below needs an X canvas with a paint region.
    // sShownWindow waits on this counter.
    ++paints;
    if (cXCanvas* x = dynamic_cast<cXCanvas*>(canvas)) {
        if (x->paintRegion) {
            XRectangle box;
            // Gives the bounding box of the region: two 10 x 10 areas at x 0 and x 50 are logged
            // as "paint 0 0 60 10".
            XClipBox(x->paintRegion, &box);
            log->Add(Format("paint %d %d %d %d", box.x, box.y, box.width, box.height));
        }
    }
}

bool cLogRoot::HandleAction(cChildElement* sender, cChildAction* action)
{
    log->Add(Format("action %u", action->code));
    cChildElement::HandleAction(sender, action);
    return true;
}

bool cLogRoot::OnCreated()
{
    log->Add("created");
    log->Add(Format("rect %d %d %d %d", rect[0], rect[1], rect[2], rect[3]));
    bool ok = cChildElement::OnCreated();
    // -2 stands for "don't end", because 0 and -1 both occur as modal results.
    if (endOnCreate != -2)
        EndModal(endOnCreate);
    return ok;
}

// The log is declared before the translator and so destroyed after it, which keeps it valid for
// lines written during teardown. The constructor returns after the first paint or after the pump's
// default limit of 3000 ms.
sShownWindow::sShownWindow(i32 x, i32 y, i32 w, i32 h, bool resizable, const char* title) : root(new cLogRoot(&log))
{
    Maker();
    translator.CreateTopLevel(nullptr, title, w, h, root, resizable, x, y);
    PumpUntil([&] { return root->paints > 0; });
}

void FakeKey(unsigned long keysym, bool down)
{
    // XTest presses physical keys, so the keysym is mapped through the current keyboard layout.
    // Shift isn't implied and must be passed to TapKey as a modifier.
    KeyCode code = XKeysymToKeycode(Peer(), (KeySym)keysym);
    XTestFakeKeyEvent(Peer(), code, down ? True : False, 0);
    XFlush(Peer());
}

void TapKey(unsigned long keysym, const std::vector<unsigned long>& modifiers)
{
    for (unsigned long m : modifiers)
        FakeKey(m, true);
    FakeKey(keysym, true);
    FakeKey(keysym, false);
    // Modifiers go up in the reverse order, as on a real keyboard: Ctrl, Shift, key, then Shift
    // and Ctrl released.
    for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it)
        FakeKey(*it, false);
    XSync(Peer(), False);
}

void FakeMotion(i32 rootX, i32 rootY)
{
    XTestFakeMotionEvent(Peer(), DefaultScreen(Peer()), rootX, rootY, 0);
    XFlush(Peer());
}

void FakeButton(unsigned button, bool down)
{
    XTestFakeButtonEvent(Peer(), button, down ? True : False, 0);
    XFlush(Peer());
}

void FocusWindow(Window w)
{
    XSetInputFocus(Peer(), w, RevertToParent, CurrentTime);
    XSync(Peer(), False);
}

void SendPeerMessage(Window w, Atom type, long l0, long l1, long l2)
{
    XEvent e;
    memset(&e, 0, sizeof e);
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = type;
    e.xclient.format = 32;
    // Format 32 data is passed to Xlib as longs, even where a long has 64 bits. The two elements
    // not set here stay 0 from the memset.
    e.xclient.data.l[0] = l0;
    e.xclient.data.l[1] = l1;
    e.xclient.data.l[2] = l2;
    XSendEvent(Peer(), w, False, 0, &e);
    XSync(Peer(), False);
}

void SendDeleteWindow(Window w)
{
    SendPeerMessage(w, XInternAtom(Peer(), "WM_PROTOCOLS", False), (long)XInternAtom(Peer(), "WM_DELETE_WINDOW", False),
                    CurrentTime, 0);
}

// Answers the exit status, or -1 when the pipes or the fork fail, the time runs out or a signal
// ends the program. A program that can't be started gives 127.
int RunProgram(const std::vector<std::string>& argv, std::string* out, const std::string& input, int timeoutMs)
{
    int inPipe[2], outPipe[2];
    if (pipe(inPipe) != 0 || pipe(outPipe) != 0)
        return -1;
    pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        dup2(inPipe[0], 0);
        dup2(outPipe[1], 1);
        close(inPipe[1]);
        close(outPipe[0]);
        int devnull = open("/dev/null", O_WRONLY);
        if (devnull >= 0)
            dup2(devnull, 2);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back((char*)a.c_str());
        args.push_back(nullptr);
        execvp(args[0], args.data());
        // Leaves without running the exit handlers or flushing the stdio buffers inherited from
        // the test process.
        _exit(127);
    }
    close(inPipe[0]);
    close(outPipe[1]);
    if (!input.empty() && write(inPipe[1], input.data(), input.size()) < 0) {
    }
    // Closing the write end gives the program end of file on its input.
    close(inPipe[1]);
    // Non-blocking, so that an empty pipe doesn't hold up the event pump; reading each round also
    // keeps a talkative child from stalling on a full pipe.
    fcntl(outPipe[0], F_SETFL, O_NONBLOCK);
    std::string collected;
    int status = -1;
    u64 deadline = Now() + (u64)timeoutMs;
    for (;;) {
        char buf[65536];
        ssize_t n;
        while ((n = read(outPipe[0], buf, sizeof buf)) > 0)
            collected.append(buf, (size_t)n);
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid)
            break;
        if (Now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            status = -1;
            break;
        }
        // The program may be talking to one of this process's windows.
        PumpFor(5);
    }
    // Output written between the last read and the exit is still in the pipe. After a timeout,
    // too, the caller gets what was collected.
    ssize_t n;
    char buf[65536];
    while ((n = read(outPipe[0], buf, sizeof buf)) > 0)
        collected.append(buf, (size_t)n);
    close(outPipe[0]);
    if (out)
        *out = collected;
    if (status == -1)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace kvx
