// Cross-thread messages over the X server: workers post, send, repaint and
// run windows through the GUI thread's event loop; forged messages from
// other clients name nothing that is ever followed.
#include <gtest/gtest.h>
// Xlib's macros (None, Bool) come after the test framework.
#include "gui/platform/application.h"
#include "gui/x/xmessages.h"
#include "xfixture.h"


#include <atomic>
#include <thread>

using namespace kvx;

namespace {

class cNumbered : public cChildElement::cChildAction {
public:
    int n;
    cNumbered(u32 actionCode, int v) : cChildAction(actionCode), n(v) {}
};

// A root that ends its window at once with a result, and notes that it
// went away.
class cQuick : public cChildElement {
public:
    i32 result;
    std::atomic<int>* deleted;
    cQuick(i32 r, std::atomic<int>* d) : result(r), deleted(d) {}
    ~cQuick() override
    {
        if (deleted)
            ++*deleted;
    }
    bool OnCreated() override
    {
        bool ok = cChildElement::OnCreated();
        EndModal(result);
        return ok;
    }
};

// An element whose sent actions are noted.
class cCounter : public cChildElement {
public:
    std::atomic<int> handled{0};
    std::vector<int> order;
    bool HandleAction(cChildElement*, cChildAction* action) override
    {
        if (cNumbered* n = dynamic_cast<cNumbered*>(action))
            order.push_back(n->n);
        ++handled;
        return true;
    }
};

} // namespace

TEST(XMessages, ValuesTravelAsTwoHalves)
{
    long lo, hi;
    SplitMessageValue(0x89ABCDEF01234567ull, &lo, &hi);
    EXPECT_EQ(JoinMessageValue(lo, hi), 0x89ABCDEF01234567ull);
    // Words that come back sign-extended join the same way.
    EXPECT_EQ(JoinMessageValue((long)(int)0x81234567, (long)(int)0xF0000001), 0xF000000181234567ull);
}

TEST(XMessages, OnlySentEventsAreNotifications)
{
    sShownWindow w(10, 10, 100, 50);
    cCounter* target = new cCounter;
    ASSERT_TRUE(w.root->AttachChild(target, 0, 0, 10, 10, 0));
    AppendActionLocked(target->posted, new cNumbered(7, 1));
    // The server marks every event a client sends; one that is not marked
    // did not come from a sender and drains nothing.
    XEvent e;
    memset(&e, 0, sizeof e);
    e.xclient.type = ClientMessage;
    e.xclient.window = w.id();
    e.xclient.format = 32;
    e.xclient.data.l[0] = (long)kXMsgPosted;
    SplitMessageValue((u64)(uintptr_t)target, &e.xclient.data.l[1], &e.xclient.data.l[2]);
    w.translator.HandleEvent(&e);
    EXPECT_EQ(target->handled, 0);
    e.xclient.send_event = True;
    w.translator.HandleEvent(&e);
    EXPECT_EQ(target->handled, 1);
    w.root->RemoveChild(target);
    delete target;
}

TEST(XMessages, WorkerPostsArriveInOrder)
{
    sShownWindow w(10, 10, 100, 50);
    cCounter* target = new cCounter;
    ASSERT_TRUE(w.root->AttachChild(target, 0, 0, 10, 10, 0));
    std::thread worker([&] {
        for (int i = 0; i < 300; ++i)
            target->PostAction(new cNumbered(7, i));
    });
    worker.join();
    ASSERT_TRUE(PumpUntil([&] { return target->handled == 300; }));
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ(target->order[(size_t)i], i);
    w.root->RemoveChild(target);
    delete target;
}

TEST(XMessages, SendWaitsForTheGuiThreadAndFailsWhenTheElementDies)
{
    sShownWindow w(10, 10, 100, 50);
    cCounter* target = new cCounter;
    ASSERT_TRUE(w.root->AttachChild(target, 0, 0, 10, 10, 0));
    std::atomic<int> result{-1};
    std::thread worker([&] { result = target->SendAction(new cChildElement::cSentChildAction(9)) ? 1 : 0; });
    ASSERT_TRUE(PumpUntil([&] { return result != -1; }));
    worker.join();
    EXPECT_EQ(result, 1);
    EXPECT_EQ(target->handled, 1);
    // The GUI thread would wait for itself.
    EXPECT_FALSE(target->SendAction(new cChildElement::cSentChildAction(9)));
    // Queued but never drained: deleting the element wakes the sender. The
    // notification is taken off the queue before the GUI thread sees it.
    result = -1;
    std::thread late([&] { result = target->SendAction(new cChildElement::cSentChildAction(9)) ? 1 : 0; });
    XEvent notification;
    bool taken = false;
    for (int i = 0; i < 600 && !taken; ++i) {
        XSync(Gui(), False);
        taken = XCheckTypedWindowEvent(Gui(), w.id(), ClientMessage, &notification);
        if (!taken)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(taken);
    w.root->RemoveChild(target);
    delete target;
    late.join();
    EXPECT_EQ(result, 0);
    DispatchXEvent(&notification);
    // Its notification arrives for a dead element and is ignored.
    PumpFor(50);
}

TEST(XMessages, InvalidateFromAWorker)
{
    sShownWindow w(10, 10, 200, 100);
    auto run = [&](const i32* corners) {
        w.log.Clear();
        std::thread worker([&] { w.translator.Invalidate(corners); });
        worker.join();
        PumpUntil([&] { return w.log.Count() > 0; }, 500);
        PumpFor(30);
        return w.log.Lines();
    };
    EXPECT_EQ(run(nullptr), std::vector<std::string>({"paint 0 0 200 100"}));
    i32 r[4] = {10, 20, 110, 70};
    EXPECT_EQ(run(r), std::vector<std::string>({"paint 10 20 100 50"}));
    i32 empty[4] = {10, 20, 10, 70};
    EXPECT_TRUE(run(empty).empty());
    // Two requests before the GUI thread runs: one paint of their union.
    w.log.Clear();
    std::thread worker([&] {
        i32 a[4] = {0, 0, 10, 10};
        i32 b[4] = {30, 40, 50, 60};
        w.translator.Invalidate(a);
        w.translator.Invalidate(b);
    });
    worker.join();
    Settle();
    EXPECT_EQ(w.log.Lines(), std::vector<std::string>({"paint 0 0 50 60"}));
}

TEST(XMessages, WindowRequestsFromWorkersAndTheGuiThread)
{
    sShownWindow w(100, 100, 300, 200);
    std::atomic<int> deleted{0};
    // On the GUI thread the popup runs at once.
    EXPECT_EQ(w.translator.RunPopupAt(10, 10, 30, 20, new cQuick(3, &deleted)), 3);
    EXPECT_EQ(deleted, 1);
    std::atomic<int> popup{-9}, modal{-9};
    std::thread worker([&] {
        popup = w.translator.RunPopupAt(10, 10, 30, 20, new cQuick(5, &deleted));
        modal = w.translator.RunModalCentered("centred", 60, 40, new cQuick(6, &deleted), false);
    });
    ASSERT_TRUE(PumpUntil([&] { return modal != -9; }));
    worker.join();
    EXPECT_EQ(popup, 5);
    EXPECT_EQ(modal, 6);
    EXPECT_EQ(deleted, 3);
    EXPECT_EQ(w.translator.RunPopupAt(0, 0, 1, 1, nullptr), -1);
}

TEST(XMessages, AWindowThatGoesAwayFailsItsPendingRequests)
{
    std::atomic<int> deleted{0};
    std::atomic<int> result{-9};
    {
        sShownWindow w(10, 10, 100, 50);
        std::thread worker([&] { result = w.translator.RunPopupAt(0, 0, 10, 10, new cQuick(5, &deleted)); });
        // The request is sent but the GUI thread does not get to it.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        w.translator.DestroyWindow();
        worker.join();
    }
    EXPECT_EQ(result, -1);
    EXPECT_EQ(deleted, 1);
    // Without a window a request fails at once.
    cXTranslator none;
    std::thread worker([&] { result = none.RunPopupAt(0, 0, 10, 10, new cQuick(5, &deleted)); });
    worker.join();
    EXPECT_EQ(result, -1);
    EXPECT_EQ(deleted, 2);
    PumpFor(30);
}

TEST(XMessages, ForgedMessagesAreNeverFollowed)
{
    sShownWindow w(10, 10, 100, 50);
    cCounter* target = new cCounter;
    ASSERT_TRUE(w.root->AttachChild(target, 0, 0, 10, 10, 0));
    // Garbage addresses and tokens from another client.
    const long garbage[] = {0x10, 0x7FFFFFF0, (long)0xDEADBEEF, -1};
    for (long g : garbage) {
        SendPeerMessage(w.id(), None, (long)kXMsgPosted, g, g);
        SendPeerMessage(w.id(), None, (long)kXMsgSent, g, 0);
        SendPeerMessage(w.id(), None, (long)kXMsgRequest, g, g);
    }
    // A real request's token sent to another window is not run there.
    sShownWindow other(200, 10, 50, 50);
    std::atomic<int> deleted{0}, result{-9};
    std::thread worker([&] { result = w.translator.RunPopupAt(0, 0, 10, 10, new cQuick(8, &deleted)); });
    ASSERT_TRUE(PumpUntil([&] { return result != -9; }));
    worker.join();
    EXPECT_EQ(result, 8);
    // Tokens sent by another client run nothing once their request is gone.
    auto windows = [] {
        int n = 0;
        for (cListItem* i = GetRegisteredWindows().first; i; i = i->next)
            ++n;
        return n;
    };
    int before = windows();
    for (long token = 1; token < 64; ++token) {
        SendPeerMessage(other.id(), None, (long)kXMsgRequest, token, 0);
        SendPeerMessage(w.id(), None, (long)kXMsgRequest, token, 0);
    }
    Settle();
    EXPECT_EQ(windows(), before);
    EXPECT_EQ(target->handled, 0);
    EXPECT_EQ(deleted, 1);
    w.root->RemoveChild(target);
    delete target;
}
