// The CLIPBOARD selection, as the ICCCM has it. A window offers text it
// keeps in memory (UTF-8) and answers every SelectionRequest with a
// SelectionNotify: TARGETS, UTF8_STRING, TEXT and STRING (Latin-1, other
// characters as "?") are served, other targets get property None. Reading
// converts into a private property of the window and waits a bounded time
// for the owner's answer; large texts arrive by INCR.
#include "xwnd.h"

#include "base/codepage.h"
#include "base/growbuf.h"
#include "xdisplay.h"

#include <X11/Xatom.h>
#include <string.h>
#include <sys/select.h>
#include <time.h>

namespace {

// How long a read waits for the owner's next step.
const u32 kClipboardWaitMs = 1000;
// The largest text read from another owner.
const u64 kClipboardMaxBytes = (u64)64 << 20;

// Monotonic time, so a change of the wall clock can neither stretch nor cut short a wait.
u64 NowMs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (u64)ts.tv_sec * 1000 + (u64)ts.tv_nsec / 1000000;
}

// Waits for an event of one type for window (other events stay queued).
bool WaitForWindowEvent(Display* d, Window w, int type, XEvent* out, u32 timeoutMs)
{
    // The deadline is fixed once, so unrelated events that wake the loop do not extend the wait.
    u64 deadline = NowMs() + timeoutMs;
    for (;;) {
        // The queue is searched before the time is checked, so an event that has already arrived
        // is returned even when the time is up.
        if (XCheckTypedWindowEvent(d, w, type, out))
            return true;
        u64 now = NowMs();
        if (now >= deadline)
            return false;
        // Cannot wrap, as now is below deadline here. 1500 ms left become 1 s and 500000
        // microseconds.
        u64 left = deadline - now;
        int fd = ConnectionNumber(d);
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(fd, &readable);
        timeval tv;
        tv.tv_sec = (time_t)(left / 1000);
        tv.tv_usec = (suseconds_t)((left % 1000) * 1000);
        // A timeout or an interrupted select just goes round again, where the deadline decides.
        // XEventsQueued reads from the connection without taking events off the queue.
        if (select(fd + 1, &readable, 0, 0, &tv) > 0)
            XEventsQueued(d, QueuedAfterReading);
    }
}

// The largest property this display accepts in one request, in bytes.
u64 MaxPropertyBytes(Display* d)
{
    // Gives 0 when the server lacks big requests; the plain limit then applies. Both count units
    // of four bytes.
    long units = XExtendedMaxRequestSize(d);
    if (units <= 0)
        units = XMaxRequestSize(d);
    // 64 units are held back for the request's own header: 65535 units leave 65471 * 4 = 261884
    // bytes. With 0, only an empty text passes the callers' checks.
    return units > 64 ? (u64)(units - 64) * 4 : 0;
}

// Reads and deletes a whole 8-bit property; type receives its type.
bool ReadWholeProperty(Display* d, Window w, Atom property, Atom* type, _growbuf<u8>& out)
{
    Atom actual = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = 0;
    // Asking for length 0 transfers no contents but yields the type and, in after, the full size
    // in bytes.
    if (XGetWindowProperty(d, w, property, 0, 0, False, AnyPropertyType, &actual, &format, &items, &after, &data) !=
        Success)
        return false;
    if (data)
        XFree(data);
    *type = actual;
    if (actual == None)
        return false;
    if (format != 8 && actual != XInternAtom(d, "INCR", False)) {
        XDeleteProperty(d, w, property);
        return false;
    }
    // An INCR property is left in place with out untouched: deleting it tells the owner to start
    // sending, so the caller does that when it is ready.
    if (actual == XInternAtom(d, "INCR", False))
        return true;
    u64 size = after;
    // Tested before the contents are fetched, so an oversized property never reaches client
    // memory.
    if ((u64)out.count + size > kClipboardMaxBytes) {
        XDeleteProperty(d, w, property);
        return false;
    }
    data = 0;
    // The length is in 32-bit units, rounded up: 5 bytes ask for 2 units. Delete is True, which
    // during an INCR transfer also asks the owner for the next chunk.
    if (XGetWindowProperty(d, w, property, 0, (long)((size + 3) / 4), True, AnyPropertyType, &actual, &format, &items,
                           &after, &data) != Success)
        return false;
    // Catches a property that changed between the two calls. An empty one succeeds and adds
    // nothing, which is how the end of an INCR transfer shows.
    bool ok = format == 8 && after == 0 && items == size;
    if (ok && size)
        ok = out.Append(data, (i64)size);
    if (data)
        XFree(data);
    return ok;
}

// Latin-1 bytes as UTF-8.
bool Latin1ToUtf8(const u8* p, i64 n, _growbuf<u8>& out)
{
    out.Clear();
    for (i64 i = 0; i < n; ++i) {
        if (p[i] < 0x80) {
            if (!out.Push(p[i]))
                return false;
        } else {
            // Codes from 0x80 to 0xFF need exactly two bytes: 0xE9 becomes 0xC3 0xA9.
            u8 two[2] = {(u8)(0xC0 | (p[i] >> 6)), (u8)(0x80 | (p[i] & 0x3F))};
            if (!out.Append(two, 2))
                return false;
        }
    }
    return true;
}

} // namespace

bool cXWnd::OfferClipboard(const char* utf8)
{
    Display* d = GetXDisplay();
    if (!d || !window || !utf8)
        return false;
    BufAssignStr(utf8, (i64)strlen(utf8), clipOffer);
    offering = 1;
    Atom clipboard = XInternAtom(d, "CLIPBOARD", False);
    XSetSelectionOwner(d, clipboard, window, CurrentTime);
    // XSetSelectionOwner reports no failure, so the server is asked who owns the selection now.
    if (XGetSelectionOwner(d, clipboard) != window) {
        DropClipboardOffer();
        return false;
    }
    return true;
}

// Clears only the local state, not the ownership on the server. With offering at 0, requests are
// refused and ReadClipboard finds nothing here.
void cXWnd::DropClipboardOffer()
{
    clipOffer.BufFree();
    offering = 0;
}

void cXWnd::ServeSelectionRequest(const XSelectionRequestEvent& req)
{
    Display* d = GetXDisplay();
    if (!d)
        return;
    Atom clipboard = XInternAtom(d, "CLIPBOARD", False);
    Atom targets = XInternAtom(d, "TARGETS", False);
    Atom utf8String = XInternAtom(d, "UTF8_STRING", False);
    Atom textAtom = XInternAtom(d, "TEXT", False);
    XEvent reply;
    memset(&reply, 0, sizeof reply);
    reply.xselection.type = SelectionNotify;
    reply.xselection.send_event = True;
    reply.xselection.display = d;
    reply.xselection.requestor = req.requestor;
    reply.xselection.selection = req.selection;
    reply.xselection.target = req.target;
    // Refusal is the default; a branch below names the property only after it has written the data
    // there.
    reply.xselection.property = None;
    reply.xselection.time = req.time;
    // Old clients name no property: the target is used instead.
    Atom property = req.property != None ? req.property : req.target;
    if (req.selection == clipboard && offering && req.requestor) {
        if (req.target == targets) {
            // Xlib takes format 32 data as an array of long, even where long has 64 bits.
            long list[4] = {(long)targets, (long)utf8String, (long)XA_STRING, (long)textAtom};
            XChangeProperty(d, req.requestor, property, XA_ATOM, 32, PropModeReplace, (const unsigned char*)list, 4);
            reply.xselection.property = property;
        } else if (req.target == utf8String || req.target == textAtom) {
            // The text goes out in one request or not at all; a larger one is answered with None.
            if ((u64)clipOffer.count <= MaxPropertyBytes(d)) {
                XChangeProperty(d, req.requestor, property, utf8String, 8, PropModeReplace, clipOffer.data,
                                (int)clipOffer.count);
                reply.xselection.property = property;
            }
        } else if (req.target == XA_STRING) {
            _typebuf<wchar16> units;
            // UTF-16 units below 0x100 equal the Latin-1 codes, so they are copied as they are:
            // U+00E9 stays 0xE9, U+20AC becomes "?".
            BufAssignStrToWide((const char*)clipOffer.data, clipOffer.count, units);
            _growbuf<u8> latin;
            bool ok = true;
            for (i64 i = 0; ok && i < units.count; ++i) {
                wchar16 u = units.data[i];
                // A surrogate pair is one character: one "?".
                if (u >= 0xDC00 && u < 0xE000 && i > 0 && units.data[i - 1] >= 0xD800 && units.data[i - 1] < 0xDC00)
                    continue;
                ok = latin.Push(u < 0x100 ? (u8)u : (u8)'?');
            }
            if (ok && (u64)latin.count <= MaxPropertyBytes(d)) {
                XChangeProperty(d, req.requestor, property, XA_STRING, 8, PropModeReplace, latin.data,
                                (int)latin.count);
                reply.xselection.property = property;
            }
        }
    }
    // Sent after the property is written, as the requestor reads it on this event. Refusals are
    // sent too, so that it need not wait for a timeout.
    XSendEvent(d, req.requestor, False, 0, &reply);
    XFlush(d);
}

bool cXWnd::ReadClipboard(_typebuf<u8>& out)
{
    Display* d = GetXDisplay();
    if (!d || !window)
        return false;
    Atom clipboard = XInternAtom(d, "CLIPBOARD", False);
    Window owner = XGetSelectionOwner(d, clipboard);
    if (owner == None)
        return false;
    // Answered from memory: the waits below dispatch no events, so a request to a window of this
    // process would go unserved until the timeout.
    if (cXWnd* own = FindRegisteredWindow(owner)) {
        if (!own->offering)
            return false;
        return BufAssignBuf(own->clipOffer, out);
    }
    Atom property = XInternAtom(d, "KV_CLIPBOARD_TRANSFER", False);
    Atom incr = XInternAtom(d, "INCR", False);
    Atom tryTargets[2] = {XInternAtom(d, "UTF8_STRING", False), XA_STRING};
    for (Atom target : tryTargets) {
        // Removes leftovers of an earlier transfer, which could be taken for the new answer.
        XDeleteProperty(d, window, property);
        XConvertSelection(d, clipboard, target, property, window, CurrentTime);
        XFlush(d);
        XEvent notify;
        // Silence ends the whole read; only an explicit refusal moves on to the next target.
        if (!WaitForWindowEvent(d, window, SelectionNotify, &notify, kClipboardWaitMs))
            return false;
        if (notify.xselection.property == None)
            continue;
        _growbuf<u8> bytes;
        Atom type = None;
        // Selecting property changes before the INCR property goes starts
        // the transfer without missing its first chunk.
        XSelectInput(d, window, kXWindowEventMask | PropertyChangeMask);
        bool ok = ReadWholeProperty(d, window, property, &type, bytes);
        if (ok && type == incr) {
            XDeleteProperty(d, window, property);
            XFlush(d);
            for (;;) {
                XEvent e;
                // The time limit is per event, so a long transfer may exceed it in total as long
                // as the owner keeps sending.
                if (!WaitForWindowEvent(d, window, PropertyNotify, &e, kClipboardWaitMs)) {
                    ok = false;
                    break;
                }
                // Our own deletions raise PropertyNotify as well; only a new value carries a
                // chunk.
                if (e.xproperty.atom != property || e.xproperty.state != PropertyNewValue)
                    continue;
                u64 before = (u64)bytes.count;
                Atom chunkType = None;
                _growbuf<u8> chunk;
                if (!ReadWholeProperty(d, window, property, &chunkType, chunk) || chunkType == incr) {
                    ok = false;
                    break;
                }
                // A zero-length chunk ends the transfer.
                if (chunk.count == 0)
                    break;
                // ReadWholeProperty limits each chunk alone, as each has a fresh buffer; the sum
                // is limited here.
                if (before + (u64)chunk.count > kClipboardMaxBytes || !bytes.Append(chunk.data, chunk.count)) {
                    ok = false;
                    break;
                }
            }
        }
        // Reached on failure too, so the window's usual event mask always comes back.
        XSelectInput(d, window, kXWindowEventMask);
        XDeleteProperty(d, window, property);
        if (!ok)
            return false;
        if (target == XA_STRING) {
            _growbuf<u8> utf8;
            if (!Latin1ToUtf8(bytes.data, bytes.count, utf8))
                return false;
            return utf8.MoveTo(&out);
        }
        return bytes.MoveTo(&out);
    }
    return false;
}

// Does a full read, so it can wait as long as ReadClipboard does; an empty text counts as none.
bool cXWnd::ClipboardHasText()
{
    _typebuf<u8> bytes;
    return ReadClipboard(bytes) && bytes.count > 0;
}
