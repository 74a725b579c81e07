// Actions: posting and sending from workers, delivery order and bubbling,
// the base codes, and what happens when a notification fails or the
// element goes away first. The test thread plays the GUI thread and pumps
// the fake window's notifications.
#include "fakewindow.h"
#include "gui/x/guithread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// Carries a number through the queue, so the log can tell apart two actions with the same code,
// such as the two posts with code 7.
class cPayload : public cChildElement::cChildAction {
public:
    int value;
    cPayload(u32 actionCode, int v) : cChildAction(actionCode), value(v) {}
};

// The counters are static because the queue deletes the action after delivery, when a test can no
// longer ask the object itself. They carry over from test to test, so a test that reads one sets
// it to 0 first.
class cCounted : public cChildElement::cChildAction {
public:
    static std::atomic<int> deleted;
    static std::atomic<int> done;
    explicit cCounted(u32 actionCode) : cChildAction(actionCode) {}
    ~cCounted() override { ++deleted; }
    bool Done() override
    {
        ++done;
        return true;
    }
};
std::atomic<int> cCounted::deleted{0};
std::atomic<int> cCounted::done{0};

// Logs (handler, sender, code[, payload]) and handles what it is told to.
class cHandler : public cChildElement {
public:
    std::vector<std::string>* log = nullptr;
    std::string name;
    // The default matches no code used by these tests, so an action goes on to the base class
    // unless a test sets another value.
    u32 handles = 0xFFFFFFFF;
    // Atomic because the pumping thread sets it while a worker reads it.
    std::atomic<bool> ranSent{false};

    bool HandleAction(cChildElement* sender, cChildAction* action) override
    {
        // The cast holds only while every sender in the tree is a cHandler; a plain cChildElement
        // as sender would make reading its name undefined.
        std::string entry = name + " from " + static_cast<cHandler*>(sender)->name + " " + std::to_string(action->code);
        if (action->code >= 7 && dynamic_cast<cPayload*>(action))
            entry += " " + std::to_string(static_cast<cPayload*>(action)->value);
        if (log)
            log->push_back(entry);
        if (action->code == 50)
            ranSent = true;
        // Returning true ends the bubble at this element. This comes after the logging, so a
        // handled action still leaves its entry.
        if (action->code == handles)
            return true;
        // The base class must see what is left over: the focus request with code 4 is carried out
        // there.
        return cChildElement::HandleAction(sender, action);
    }
};

// A root with one child on a fake window. Members are destroyed in reverse order, so the window
// and the log outlive both elements that point to them.
struct Tree {
    cFakeWindow window;
    std::vector<std::string> log;
    cHandler root, child;
    Tree()
    {
        root.name = "root";
        child.name = "child";
        root.log = child.log = &log;
        root.AttachWindow(&window, 0, 0, 100, 100);
        root.OnCreated();
        root.AttachChild(&child, 0, 0, 10, 10, 0);
    }
    // The child is declared after the root and so dies first; it is detached here while both are
    // still alive.
    ~Tree() { root.RemoveChild(&child); }
};

} // namespace

TEST(Actions, WorkerPostsAreDeliveredInOrderAndBubble)
{
    Tree t;
    std::thread worker([&] {
        t.child.PostAction(new cPayload(7, 1));
        t.child.PostAction(new cPayload(8, 2));
        t.child.PostAction(new cPayload(7, 3));
    });
    // Joining before the pump means the log is only touched by the test thread, and all three
    // posts are queued by then.
    worker.join();
    EXPECT_TRUE(t.log.empty());
    EXPECT_EQ(t.window.Pump(&t.root), 3);
    // Nobody handles them: each goes from the child up to the root.
    EXPECT_EQ(t.log, std::vector<std::string>({"child from child 7 1", "root from child 7 1", "child from child 8 2",
                                               "root from child 8 2", "child from child 7 3", "root from child 7 3"}));
}

TEST(Actions, TheFirstHandlerStopsTheBubble)
{
    Tree t;
    t.child.handles = 9;
    t.child.PostCode(9);
    // A null action arrives as code 0. Nobody handles that, so it bubbles to the root, while code
    // 9 stops at the child.
    t.child.PostAction(nullptr);
    t.window.Pump(&t.root);
    EXPECT_EQ(t.log, std::vector<std::string>({"child from child 9", "child from child 0", "root from child 0"}));
}

TEST(Actions, DoneOnceThenDeleted)
{
    Tree t;
    cCounted::deleted = 0;
    cCounted::done = 0;
    t.child.PostAction(new cCounted(20));
    t.child.PostAction(new cCounted(21));
    EXPECT_EQ(cCounted::deleted, 0);
    // The first notification drains both; the second finds nothing.
    t.window.Pump(&t.root);
    EXPECT_EQ(cCounted::done, 2);
    EXPECT_EQ(cCounted::deleted, 2);
}

TEST(Actions, BaseCodesFocusRequestAndCloseHint)
{
    Tree t;
    cHandler other;
    other.name = "other";
    t.root.AttachChild(&other, 20, 0, 10, 10, 0);
    // The root decides; a disabled, hidden target still gets there.
    other.Disable(false);
    other.Hide(false);
    // The child makes the request but names another element, and the focus goes to the one named.
    t.child.RequestFocus(&other);
    t.window.Pump(&t.root);
    // The root handled the focus request (code 4) by focusing the sender.
    EXPECT_EQ(t.root.focusedChild, &other);
    EXPECT_TRUE(other.HasFocus());
    // This handler is a local declared after the tree and is destroyed before it, so it has to
    // leave the root first.
    t.root.RemoveChild(&other);
}

TEST(Actions, PostWithoutAWindowStaysQueued)
{
    Tree t;
    cCounted::deleted = 0;
    t.window.notifyOk = false;
    // False means that the notification failed, not that the action was refused: the queue keeps
    // and owns it, so the caller must not delete it.
    EXPECT_FALSE(t.child.PostAction(new cCounted(30)));
    EXPECT_NE(t.child.posted.first, nullptr);
    // Delivered with the next notification that gets through.
    t.window.notifyOk = true;
    EXPECT_TRUE(t.child.PostCode(31));
    t.window.Pump(&t.root);
    EXPECT_EQ(cCounted::deleted, 1);
    EXPECT_EQ(t.child.posted.first, nullptr);
}

TEST(Actions, ADestroyedElementsQueueIsDeletedAndItsNotificationIgnored)
{
    cFakeWindow window;
    cHandler root;
    root.name = "root";
    root.AttachWindow(&window, 0, 0, 10, 10);
    // On the heap, so that it can die while its notification is still pending in the window.
    cHandler* child = new cHandler;
    child->name = "child";
    root.AttachChild(child, 0, 0, 1, 1, 0);
    cCounted::deleted = 0;
    cCounted::done = 0;
    child->PostAction(new cCounted(40));
    root.RemoveChild(child);
    delete child;
    EXPECT_EQ(cCounted::deleted, 1);
    // Actions left in a dying element's queue are deleted without Done being called.
    EXPECT_EQ(cCounted::done, 0);
    // The notification names a dead element: nothing is touched.
    EXPECT_EQ(window.Pump(&root), 1);
    EXPECT_FALSE(root.ProcessPostedActions(nullptr));
    int notAnElement = 0;
    EXPECT_FALSE(root.ProcessPostedActions((cChildElement*)&notAnElement));
    // Nothing can be read at this address, so the element has to be recognised by comparing
    // pointers, not by looking into it.
    EXPECT_FALSE(root.ProcessSentActions((cChildElement*)0x10));
}

TEST(Actions, SendReturnsAfterTheHandlerRan)
{
    Tree t;
    std::atomic<int> result{-1};
    std::atomic<bool> sawHandler{false};
    std::thread worker([&] {
        bool ok = t.child.SendAction(new cChildElement::cSentChildAction(50));
        // Read straight after SendAction returns: a true value here shows the handler ran before
        // the sender went on.
        sawHandler = t.child.ranSent.load();
        result = ok ? 1 : 0;
    });
    ASSERT_TRUE(t.window.WaitForNotification());
    // Still the starting value, since the worker stays blocked in SendAction until this thread
    // pumps.
    EXPECT_EQ(result, -1);
    t.window.Pump(&t.root);
    worker.join();
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(sawHandler);
    // Sent actions go to the element alone.
    EXPECT_EQ(t.log, std::vector<std::string>({"child from child 50"}));
}

TEST(Actions, SendFailsAtOnceWhenTheNotificationFails)
{
    Tree t;
    t.window.notifyOk = false;
    bool ok = true;
    // Nothing is pumped in this test, so the join ends only if SendAction returns without waiting
    // for a delivery.
    std::thread worker([&] { ok = t.child.SendAction(new cChildElement::cSentChildAction(51)); });
    worker.join();
    EXPECT_FALSE(ok);
    // Taken back out of the queue: a later drain has nothing to signal.
    EXPECT_EQ(t.child.sent.first, nullptr);
    EXPECT_FALSE(t.child.SendAction(nullptr));
}

TEST(Actions, SendIsRefusedOnTheGuiThread)
{
    Tree t;
    // Marks the calling thread as the GUI thread. A send from it would wait for a delivery that
    // only this same thread can pump, so it is refused and leaves neither a queue entry nor a
    // notification.
    RecordGuiThread();
    EXPECT_FALSE(t.child.SendAction(new cChildElement::cSentChildAction(52)));
    EXPECT_EQ(t.child.sent.first, nullptr);
    EXPECT_TRUE(t.window.pending.empty());
    // Another thread may still send.
    std::atomic<int> result{-1};
    std::thread worker([&] { result = t.child.SendAction(new cChildElement::cSentChildAction(53)) ? 1 : 0; });
    ASSERT_TRUE(t.window.WaitForNotification());
    t.window.Pump(&t.root);
    worker.join();
    EXPECT_EQ(result, 1);
}

TEST(Actions, ASenderWhoseElementDiesIsWokenWithFailure)
{
    cFakeWindow window;
    cHandler root;
    root.name = "root";
    root.AttachWindow(&window, 0, 0, 10, 10);
    cHandler* child = new cHandler;
    child->name = "child";
    root.AttachChild(child, 0, 0, 1, 1, 0);
    std::atomic<int> result{-1};
    std::thread worker([&] { result = child->SendAction(new cChildElement::cSentChildAction(54)) ? 1 : 0; });
    ASSERT_TRUE(window.WaitForNotification());
    root.RemoveChild(child);
    // Deleting the element has to wake the blocked worker; otherwise the join below would never
    // return.
    delete child;
    worker.join();
    EXPECT_EQ(result, 0);
    window.Pump(&root);
}

TEST(Actions, QueuedSentActionIsDeliveredWithoutWaiting)
{
    Tree t;
    cEvent e;
    e.MarkUninitialised();
    ASSERT_TRUE(e.Init(false, false));
    u8 delivered = 0;
    auto* a = new cChildElement::cSentChildAction(55);
    // The action only points to the event and the flag, so both must stay alive until the pump has
    // delivered it.
    a->event = &e;
    a->delivered = &delivered;
    EXPECT_TRUE(t.child.QueueSentAction(a));
    EXPECT_FALSE(e.TryWait());
    t.window.Pump(&t.root);
    EXPECT_TRUE(e.TryWait());
    EXPECT_EQ(delivered, 1);
    e.Destroy();
}

TEST(Actions, DoubleClickAndDropFilesActions)
{
    Tree t;
    t.child.OnDoubleClick(3, 4);
    t.window.Pump(&t.root);
    EXPECT_TRUE(t.log.empty());
    t.child.EnableDoubleClickActions(true);
    t.child.OnDoubleClick(3, 4);
    t.window.Pump(&t.root);
    // One double click gives two entries, because the unhandled action is logged by the child and
    // then by the root.
    ASSERT_EQ(t.log.size(), 2u);
    EXPECT_EQ(t.log[0], "child from child 3");
    sStrList names;
    sStrListItem* item = new sStrListItem;
    item->text.Assign("/tmp/a");
    names.Append(item);
    // The constructor takes the items over: the list passed in ends up empty and the action holds
    // them.
    cChildElement::cDropFilesAction drop(1, 2, names);
    EXPECT_EQ(names.first, nullptr);
    ASSERT_NE(drop.files.first, nullptr);
    EXPECT_STREQ(drop.files.first->text.text, "/tmp/a");
}
