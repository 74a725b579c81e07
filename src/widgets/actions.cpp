// Actions: queued under the library-wide action lock by any thread, drained
// and delivered on the GUI thread when the window layer passes on the
// notification that names the element.
#include "element.h"

#include "gui/platform/application.h"
#include "gui/x/guithread.h"

#include <new>

bool cChildElement::cChildAction::Done()
{
    return false;
}

bool cChildElement::cSentChildAction::Done()
{
    if (!event || !event->IsInitialised())
        return false;
    cEvent* e = event;
    event = 0;
    if (delivered)
        *delivered = 1;
    // The sender may return (and its event end) as soon as this is set.
    return e->Set();
}

bool cChildElement::cSentChildAction::Abandon()
{
    if (!event || !event->IsInitialised())
        return false;
    cEvent* e = event;
    event = 0;
    if (delivered)
        *delivered = 0;
    return e->Set();
}

cChildElement::cDropFilesAction::cDropFilesAction(i32 px, i32 py, sStrList& list)
    : cChildAction(kActionDropFiles), x(px), y(py)
{
    files.first = list.first;
    files.last = list.last;
    list.first = 0;
    list.last = 0;
}

bool cChildElement::PostAction(cChildAction* action)
{
    if (!action)
        action = new (std::nothrow) cChildAction(kActionMain);
    if (!action)
        return false;
    AppendActionLocked(posted, action);
    return NotifyPosted(this);
}

bool cChildElement::PostCode(u32 code)
{
    cChildAction* action = new (std::nothrow) cChildAction(code);
    return action ? PostAction(action) : false;
}

bool cChildElement::QueueSentAction(cSentChildAction* action)
{
    if (!action)
        return false;
    AppendActionLocked(sent, action);
    return NotifySent(this);
}

bool cChildElement::SendAction(cSentChildAction* action)
{
    if (!action)
        return false;
    // The GUI thread would wait for itself.
    if (IsGuiThread()) {
        delete action;
        return false;
    }
    cEvent done;
    done.MarkUninitialised();
    if (!done.Init(false, false)) {
        delete action;
        return false;
    }
    u8 delivered = 0;
    action->event = &done;
    action->delivered = &delivered;
    AppendActionLocked(sent, action);
    if (!NotifySent(this)) {
        // Taken back, so that no later drain signals an event that is gone.
        // When a drain already took it, its Done (or Abandon) is coming.
        if (DetachActionLocked(sent, action)) {
            delete action;
            done.Destroy();
            return false;
        }
    }
    done.Wait();
    done.Destroy();
    return delivered != 0;
}

bool cChildElement::NotifyPosted(cChildElement* element)
{
    if (window)
        return window->NotifyPosted(element);
    return parent ? parent->NotifyPosted(element) : false;
}

bool cChildElement::NotifySent(cChildElement* element)
{
    if (window)
        return window->NotifySent(element);
    return parent ? parent->NotifySent(element) : false;
}

bool cChildElement::ProcessPostedActions(cWindowClient* client)
{
    // Looked up by address before it is followed. Every client here is an
    // element, and the interface is its only (primary) base, so both name it
    // by the same address.
    if (!IsAlive(client))
        return false;
    cChildElement* element = static_cast<cChildElement*>(client);
    sItemList batch;
    TakeActionsLocked(element->posted, batch);
    bool all = true;
    for (cListItem* item = batch.first; item; item = item->next) {
        // A handler may have deleted the element; the rest go undelivered.
        if (!IsAlive(element)) {
            all = false;
            break;
        }
        cChildAction* action = static_cast<cChildAction*>(item);
        if (!element->DispatchAction(element, action))
            all = false;
        action->Done();
    }
    ListDeleteAll(batch);
    return all;
}

bool cChildElement::ProcessSentActions(cWindowClient* client)
{
    if (!IsAlive(client))
        return false;
    cChildElement* element = static_cast<cChildElement*>(client);
    sItemList batch;
    TakeActionsLocked(element->sent, batch);
    bool all = true;
    for (cListItem* item = batch.first; item; item = item->next) {
        cSentChildAction* action = static_cast<cSentChildAction*>(item);
        if (!IsAlive(element)) {
            all = false;
            action->Abandon();
            continue;
        }
        if (!element->HandleAction(element, action))
            all = false;
        action->Done();
    }
    ListDeleteAll(batch);
    return all;
}

bool cChildElement::DispatchAction(cChildElement* sender, cChildAction* action)
{
    if (HandleAction(sender, action))
        return true;
    return parent ? parent->DispatchAction(sender, action) : false;
}

bool cChildElement::HandleAction(cChildElement* sender, cChildAction* action)
{
    if (!action)
        return false;
    if (action->code == kActionCloseHint && sender == this) {
        DeleteHintPopup();
        return true;
    }
    if (action->code == kActionFocusRequest) {
        GetRoot()->SetFocus(sender);
        return true;
    }
    return false;
}

void cChildElement::RequestFocus(cChildElement* target)
{
    if (target)
        target->PostCode(kActionFocusRequest);
    BringToFront();
}

void cChildElement::OnDoubleClick(i32 x, i32 y)
{
    if (!doubleClickActions)
        return;
    if (cDoubleClickAction* action = new (std::nothrow) cDoubleClickAction(x, y))
        PostAction(action);
}

void cChildElement::SetHint(const char* utf8, i32 param)
{
    hintText.Assign(utf8);
    hintParam = param;
    if (hintPopup)
        PostCode(kActionCloseHint);
}
