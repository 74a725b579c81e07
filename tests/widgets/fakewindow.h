// A window request target without a window for the element tests: it
// records what the tree asks of it, answers from fields the test sets, and
// keeps posted and sent notifications until the test pumps them on its own
// thread (which then plays the GUI thread), as the window layer would.
#ifndef KV_TESTS_WIDGETS_FAKEWINDOW_H
#define KV_TESTS_WIDGETS_FAKEWINDOW_H

#include "widgets/element.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

class cFakeWindow : public cWindowRequestTarget {
public:
    struct Rect {
        i32 l, t, r, b;
        bool whole;
    };

    // Answers.
    bool notifyOk = true;
    bool captureOk = true;
    i32 screenX = 100, screenY = 50, screenW = 400, screenH = 300;
    i32 modalResult = 5;
    sStringStore* store = nullptr;
    // What CreateFont answers (null: no fonts, as before).
    cFontObject* font = nullptr;
    // Whether ShowOwnedWindow opens a window.
    bool ownedOk = true;
    i32 screenSizeW = 1280, screenSizeH = 1024;
    std::string clipboard;
    bool haveClipboard = false;

    // Records.
    std::vector<Rect> invalidated;
    std::vector<std::string> calls;
    std::vector<i32> endModal;
    // Sizes asked of RunModalCentered; onModal sees the element before the
    // window layer would delete it.
    std::vector<std::pair<i32, i32>> modalSizes;
    std::function<void(cChildElement*, i32, i32)> onModal;
    // "open X Y W H" and "release" (or "release forget") of owned windows.
    std::vector<std::string> owned;
    int openOwned = 0;
    int destroyed = 0;
    u32 cursor = 0xFFFFFFFF;
    std::string title;

    // Notifications waiting for Pump: (sent?, element).
    std::mutex lock;
    std::condition_variable arrived;
    std::deque<std::pair<bool, cWindowClient*>> pending;

    void DestroyWindow() override { ++destroyed; }
    void EndModal(i32 result) override { endModal.push_back(result); }
    bool Iconify() override { return true; }
    bool MoveResize(i32 x, i32 y, i32 w, i32 h) override
    {
        calls.push_back("move " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(w) + " " +
                        std::to_string(h));
        return true;
    }
    cXWnd* GetWindow() override { return nullptr; }
    void Invalidate(const i32* r) override
    {
        std::lock_guard<std::mutex> g(lock);
        invalidated.push_back(r ? Rect{r[0], r[1], r[2], r[3], false} : Rect{0, 0, 0, 0, true});
    }
    bool NotifyPosted(cWindowClient* e) override { return Queue(false, e); }
    bool NotifySent(cWindowClient* e) override { return Queue(true, e); }
    bool SetCapture(bool on) override
    {
        calls.push_back(on ? "capture on" : "capture off");
        return captureOk;
    }
    bool SetCursor(u32 kind) override
    {
        cursor = kind;
        return true;
    }
    bool SetClipboardText(const char* text, i64 length) override
    {
        calls.push_back("clip " + std::to_string(length));
        clipboard = text ? text : "";
        haveClipboard = true;
        return true;
    }
    bool GetClipboardText(_typebuf<u8>& out) override
    {
        if (!haveClipboard)
            return false;
        BufAssignStr(clipboard.data(), (i64)clipboard.size(), out);
        return true;
    }
    bool HasClipboardText() override { return haveClipboard; }
    bool SetMinSize(i32 w, i32 h) override
    {
        calls.push_back("min " + std::to_string(w) + " " + std::to_string(h));
        return true;
    }
    bool SetMaxSize(i32 w, i32 h) override
    {
        calls.push_back("max " + std::to_string(w) + " " + std::to_string(h));
        return true;
    }
    bool GetWindowRect(i32* x, i32* y, i32* w, i32* h) override
    {
        *x = screenX;
        *y = screenY;
        *w = screenW;
        *h = screenH;
        return true;
    }
    bool GetScreenSize(i32* w, i32* h) override
    {
        *w = screenSizeW;
        *h = screenSizeH;
        return true;
    }
    void SetTitle(const char* text) override { title = text; }
    cFontObject* CreateFont(i32, i32, const char*, bool, bool, bool) override { return font; }
    sStringArray* FindStringTable(const char* ns) override { return store ? store->FindTable(ns) : nullptr; }
    bool MeasureText(cFontObject*, const char* text, i32 size[2]) override
    {
        size[0] = (i32)strlen(text) * 7;
        size[1] = 13;
        return true;
    }
    cWindowHolder* ShowOwnedWindow(i32 x, i32 y, i32 w, i32 h, cWindowClient* element, bool) override;
    i32 RunModalCentered(const char* caption, i32 w, i32 h, cWindowClient* element, bool) override
    {
        calls.push_back(std::string("modal ") + (caption ? caption : ""));
        modalSizes.push_back({w, h});
        if (onModal)
            onModal(static_cast<cChildElement*>(element), w, h);
        delete element;
        return modalResult;
    }
    i32 RunPopupAt(i32, i32, i32, i32, cWindowClient* element) override
    {
        calls.push_back("popup");
        delete element;
        return modalResult;
    }

    bool Queue(bool sent, cWindowClient* e)
    {
        if (!notifyOk)
            return false;
        {
            std::lock_guard<std::mutex> g(lock);
            pending.push_back({sent, e});
        }
        arrived.notify_all();
        return true;
    }

    // Delivers the waiting notifications to root, as the window layer does;
    // answers how many it delivered.
    int Pump(cChildElement* root)
    {
        int n = 0;
        for (;;) {
            std::pair<bool, cWindowClient*> p;
            {
                std::lock_guard<std::mutex> g(lock);
                if (pending.empty())
                    return n;
                p = pending.front();
                pending.pop_front();
            }
            if (p.first)
                root->ProcessSentActions(p.second);
            else
                root->ProcessPostedActions(p.second);
            ++n;
        }
    }

    // Waits until at least one notification is waiting (or the time runs out).
    bool WaitForNotification(int ms = 5000)
    {
        std::unique_lock<std::mutex> g(lock);
        return arrived.wait_for(g, std::chrono::milliseconds(ms), [&] { return !pending.empty(); });
    }
};

// An owned window of the fake: the element becomes the root of a fake
// window of its own; releasing records itself on the owner.
class cFakeHolder : public cWindowHolder {
public:
    cFakeWindow* owner;
    cFakeWindow target;
    cChildElement* element;

    cFakeHolder(cFakeWindow* o, cChildElement* e) : owner(o), element(e) { target.font = o->font; }
    cWindowRequestTarget* GetRequestTarget() override { return &target; }
    void Release(bool forget) override
    {
        owner->owned.push_back(forget ? "release forget" : "release");
        --owner->openOwned;
        if (forget) {
            element->AttachWindow(nullptr, element->rect[0], element->rect[1], element->rect[2], element->rect[3]);
        } else {
            element->window = nullptr;
            delete element;
        }
        delete this;
    }
};

inline cWindowHolder* cFakeWindow::ShowOwnedWindow(i32 x, i32 y, i32 w, i32 h, cWindowClient* client, bool)
{
    cChildElement* element = static_cast<cChildElement*>(client);
    if (!element || !ownedOk)
        return nullptr;
    owned.push_back("open " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(w) + " " +
                    std::to_string(h));
    ++openOwned;
    cFakeHolder* holder = new cFakeHolder(this, element);
    element->AttachWindow(&holder->target, x, y, w, h);
    element->OnCreated();
    return holder;
}

// A font object for the fake window: it only has to exist (the fake window
// and the recording canvas measure text themselves).
class cFakeFont : public cFontObject {
public:
    bool Create(i32, i32, const char*, bool, bool, bool) override { return true; }
    bool SelectInto(cCanvas*) override { return true; }
};

#endif
