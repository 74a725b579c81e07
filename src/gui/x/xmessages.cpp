/*
 * Carries events and window requests from worker threads to the GUI thread. A worker's request is
 * entered in a locked table under a token, the token is sent as a client message, and the worker
 * sleeps on the request's event. The GUI side exchanges the token for the request with
 * TakeWindowRequest, or ends it through FailWindowRequests. Removal from the table decides who
 * owns a request: whoever removes the entry must finish it, so it is finished once.
 */
#include "xmessages.h"

#include "base/avltree.h"
#include "base/critsect.h"
#include "gui/platform/windowclient.h"
#include "xdisplay.h"
#include "xwnd.h"

#include <pthread.h>
#include <string.h>

namespace {

// ---- the sending connection of each thread ---------------------------------

pthread_key_t g_senderKey;
pthread_once_t g_senderOnce = PTHREAD_ONCE_INIT;

void CloseSenderDisplay(void* display)
{
    if (display)
        XCloseDisplay((Display*)display);
}

void MakeSenderKey()
{
    // The destructor runs when a thread ends with a display stored under the key, which closes
    // that thread's connection.
    pthread_key_create(&g_senderKey, CloseSenderDisplay);
}

// ---- pending window requests ------------------------------------------------

struct sPendingRequest {
    sWindowRequest* request;
    cXWnd* target;
};

struct sPendingTag : sAvlTag<sPendingRequest> {};

// Never destroyed: workers may still withdraw while the process ends.
struct sPendingTable {
    cCriticalSection lock;
    _avltree<u64, sPendingTag> entries;
    u64 lastToken;
    sPendingTable() : entries(kAvlBudgetU64), lastToken(0) {}
};

sPendingTable& Pending()
{
    static sPendingTable* table = new sPendingTable;
    return *table;
}

} // namespace

Display* GetSenderDisplay()
{
    if (IsGuiThread())
        return GetXDisplay();
    pthread_once(&g_senderOnce, MakeSenderKey);
    Display* d = (Display*)pthread_getspecific(g_senderKey);
    if (d)
        return d;
    d = XOpenDisplay(0);
    if (d)
        pthread_setspecific(g_senderKey, d);
    return d;
}

u64 JoinMessageValue(long low, long high)
{
    // The casts to u32 drop the sign extension a 32-bit value may have picked up in a 64-bit long:
    // low = -1 and high = 1 give 0x1FFFFFFFF, not all ones.
    return (u64)(u32)(unsigned long)high << 32 | (u32)(unsigned long)low;
}

void SplitMessageValue(u64 value, long* low, long* high)
{
    *low = (long)(u32)value;
    *high = (long)(u32)(value >> 32);
}

bool SendXClientMessage(Window window, u32 kind, u64 value)
{
    if (!window)
        return false;
    Display* d = GetSenderDisplay();
    if (!d)
        return false;
    cXLockDisplay guard(d);
    XEvent e;
    memset(&e, 0, sizeof e);
    e.xclient.type = ClientMessage;
    e.xclient.send_event = True;
    e.xclient.display = d;
    e.xclient.window = window;
    e.xclient.message_type = None;
    e.xclient.format = 32;
    e.xclient.data.l[0] = (long)kind;
    SplitMessageValue(value, &e.xclient.data.l[1], &e.xclient.data.l[2]);
    // With propagation off and an empty event mask, the server sends the event to the client that
    // created the window. The status only says that the event could be put in wire form, not that
    // it arrived.
    Status ok = XSendEvent(d, window, False, 0, &e);
    // A worker may make no further Xlib call for a long time, so the event would otherwise stay in
    // the output buffer.
    XFlush(d);
    return ok != 0;
}

bool SendXExpose(Window window, const i32* corners)
{
    if (!window)
        return false;
    Display* d = GetSenderDisplay();
    if (!d)
        return false;
    cXLockDisplay guard(d);
    XEvent e;
    memset(&e, 0, sizeof e);
    e.xexpose.type = Expose;
    e.xexpose.send_event = True;
    e.xexpose.display = d;
    e.xexpose.window = window;
    if (corners) {
        if (corners[2] <= corners[0] || corners[3] <= corners[1])
            return false;
        e.xexpose.x = corners[0];
        e.xexpose.y = corners[1];
        e.xexpose.width = corners[2] - corners[0];
        e.xexpose.height = corners[3] - corners[1];
    } else {
        XWindowAttributes a;
        if (!XGetWindowAttributes(d, window, &a))
            return false;
        // x and y are still 0 from the memset, so the area starts at the window's corner.
        e.xexpose.width = a.width;
        e.xexpose.height = a.height;
    }
    Status ok = XSendEvent(d, window, False, 0, &e);
    XFlush(d);
    return ok != 0;
}

u64 RegisterWindowRequest(sWindowRequest* request, cXWnd* target)
{
    if (!request || !target)
        return 0;
    sPendingTable& t = Pending();
    cSafeCriticalSectionAccess guard(&t.lock);
    // Counting up before use makes the first token 1, which leaves 0 free to mean failure.
    u64 token = ++t.lastToken;
    sPendingRequest* entry = t.entries.FindOrInsert(token);
    if (!entry)
        return 0;
    entry->request = request;
    entry->target = target;
    return token;
}

sWindowRequest* TakeWindowRequest(u64 token, cXWnd* target)
{
    sPendingTable& t = Pending();
    cSafeCriticalSectionAccess guard(&t.lock);
    sPendingRequest* entry = t.entries.Find(token);
    // A token sent to the wrong window leaves the entry in place, so the right one can still take
    // it.
    if (!entry || entry->target != target)
        return 0;
    // Copied out first, because entry points into the table and is gone after RemoveKey.
    sWindowRequest* request = entry->request;
    t.entries.RemoveKey(token);
    return request;
}

bool WithdrawWindowRequest(u64 token)
{
    sPendingTable& t = Pending();
    cSafeCriticalSectionAccess guard(&t.lock);
    return t.entries.RemoveKey(token) != 0;
}

void FailWindowRequests(cXWnd* target)
{
    sPendingTable& t = Pending();
    // Takes one entry per round and starts over from the first, so the lock is not held while an
    // element is deleted and its requester woken.
    for (;;) {
        sWindowRequest* request = 0;
        {
            cSafeCriticalSectionAccess guard(&t.lock);
            for (auto* n = t.entries.First(); n; n = t.entries.Next(n)) {
                if (n->value.target == target) {
                    request = n->value.request;
                    t.entries.Remove(n);
                    break;
                }
            }
        }
        if (!request)
            return;
        cWindowClient* element = request->element;
        request->element = 0;
        delete element;
        request->result = -1;
        // Has to be the last use of request: it lives on the worker's stack and may be gone as
        // soon as the worker wakes.
        request->done.Set();
    }
}

// Must not run on the GUI thread, which would then wait for work that only it can do.
i32 RunRequestFromWorker(sWindowRequest& request, cXWnd* target)
{
    request.done.MarkUninitialised();
    if (!target || !request.done.Init(false, true)) {
        delete request.element;
        return -1;
    }
    // Entered before the message is sent, since the GUI thread may look the token up at once.
    u64 token = RegisterWindowRequest(&request, target);
    if (!token) {
        delete request.element;
        request.done.Destroy();
        return -1;
    }
    // A failed send is given up only if the entry could still be withdrawn. If it was already
    // taken, the other side owns the element and will set the event, so the worker has to wait as
    // usual or the request would vanish under it.
    if (!SendXClientMessage(target->GetWindowId(), kXMsgRequest, token) && WithdrawWindowRequest(token)) {
        delete request.element;
        request.done.Destroy();
        return -1;
    }
    request.done.Wait();
    i32 result = request.result;
    request.done.Destroy();
    return result;
}
