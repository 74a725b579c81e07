/*
 * Checks linked lists whose items carry their own links: the singly linked sItemList, the counted
 * list with links both ways, and the record lists. Test items write their id to the vector behind
 * g_deleted when destroyed, which separates removal, which deletes, from detaching, which does
 * not, and shows the order of deletion. The fixture sets that pointer for each test and clears it
 * afterwards.
 */
#include "base/lists.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// While this is null, item destructors record nothing.
std::vector<int>* g_deleted = nullptr;

struct Item : cListItem {
    int id;
    explicit Item(int i) : id(i) {}
    ~Item() override
    {
        if (g_deleted)
            g_deleted->push_back(id);
    }
    bool Matches(u64 key) const override { return key == (u64)id; }
};

// Keeps the base class's Matches, to show what a search does with items that define no key.
struct Plain : cListItem {};

struct CItem : cCountedListItem {
    int id;
    explicit CItem(int i) : id(i) {}
    ~CItem() override
    {
        if (g_deleted)
            g_deleted->push_back(id);
    }
    bool Matches(u64 key) const override { return key == (u64)id; }
};

// Besides collecting the ids, checks the tail: last must be null in an empty list, and otherwise
// the final item reached, with no successor. Each use therefore also tests that an operation kept
// last right.
std::vector<int> Ids(const sItemList& l)
{
    std::vector<int> v;
    for (cListItem* p = l.first; p; p = p->next)
        v.push_back(static_cast<Item*>(p)->id);
    if (!l.first) {
        EXPECT_EQ(l.last, nullptr);
    } else {
        EXPECT_EQ(l.last->next, nullptr);
        EXPECT_EQ(static_cast<Item*>(l.last)->id, v.back());
    }
    return v;
}

class Lists : public ::testing::Test {
protected:
    std::vector<int> deleted;
    void SetUp() override { g_deleted = &deleted; }
    // The vector is a member of the fixture, so the pointer must not outlive it.
    void TearDown() override { g_deleted = nullptr; }
    Item* items[5];
    // items[i] gets the id i + 1, so items[2] is the item with id 3. n may be at most 5, and only
    // the first n pointers are set.
    void Fill(sItemList& l, int n)
    {
        for (int i = 0; i < n; ++i)
            ListAppend(l, items[i] = new Item(i + 1));
    }
};

TEST_F(Lists, AppendPushPop)
{
    sItemList l;
    EXPECT_EQ(ListAppend(l, nullptr), nullptr);
    EXPECT_EQ(l.first, nullptr);
    EXPECT_EQ(ListPopFront(l), nullptr);
    Fill(l, 2);
    EXPECT_EQ(Ids(l), (std::vector<int>{1, 2}));
    ListPushFront(l, new Item(0));
    EXPECT_EQ(Ids(l), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(static_cast<Item*>(ListFront(l))->id, 0);
    cListItem* popped = ListPopFront(l);
    EXPECT_EQ(popped->next, items[0]); // its link is left as it was
    // A popped item belongs to the caller.
    delete popped;
    delete ListPopFront(l);
    delete ListPopFront(l);
    EXPECT_EQ(l.first, nullptr);
    EXPECT_EQ(l.last, nullptr);
    sItemList m;
    ListPushFront(m, new Item(9));
    EXPECT_EQ(Ids(m), (std::vector<int>{9}));
}

TEST_F(Lists, RemoveDetachFind)
{
    sItemList l;
    Fill(l, 3);
    // Lives on the stack, so ListRemove must delete an item only after finding it in the list.
    Item stranger(99);
    ListRemove(l, &stranger);
    EXPECT_EQ(ListDetach(l, &stranger), 0);
    EXPECT_EQ(Ids(l), (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(deleted.empty());

    EXPECT_EQ(ListFind(l, 2), items[1]);
    EXPECT_EQ(ListFind(l, 7), nullptr);
    // Removing the tail: last has to move back to the item with id 2.
    ListRemove(l, items[2]);
    EXPECT_EQ(deleted, (std::vector<int>{3}));
    EXPECT_EQ(Ids(l), (std::vector<int>{1, 2}));
    // Detaching only unlinks and returns 1; the caller deletes the item below.
    EXPECT_EQ(ListDetach(l, items[0]), 1);
    EXPECT_EQ(Ids(l), (std::vector<int>{2}));
    delete items[0];
    ListRemove(l, items[1]);
    EXPECT_EQ(l.first, nullptr);
    EXPECT_EQ(l.last, nullptr);
    sItemList empty;
    EXPECT_EQ(ListDetach(empty, items[0]), 0);

    sItemList plain;
    ListAppend(plain, new Plain);
    // Even key 0 finds nothing when Matches is not overridden.
    EXPECT_EQ(ListFind(plain, 0), nullptr);
}

TEST_F(Lists, MoveAndInsert)
{
    sItemList l;
    Fill(l, 4);
    ListMoveDown(l, items[3]); // the last: no change
    ListMoveUp(l, items[0]);   // the first: no change
    EXPECT_EQ(Ids(l), (std::vector<int>{1, 2, 3, 4}));
    ListMoveDown(l, items[2]); // the last-but-one becomes the last
    EXPECT_EQ(Ids(l), (std::vector<int>{1, 2, 4, 3}));
    ListMoveUp(l, items[2]); // the last moves up: its predecessor is last
    EXPECT_EQ(Ids(l), (std::vector<int>{1, 2, 3, 4}));
    // Moves id 2 ahead of the first item, so first must change as well.
    ListMoveUp(l, items[1]);
    EXPECT_EQ(Ids(l), (std::vector<int>{2, 1, 3, 4}));
    ListMoveDown(l, items[1]);
    EXPECT_EQ(Ids(l), (std::vector<int>{1, 2, 3, 4}));

    EXPECT_EQ(ListInsertAfter(l, nullptr, nullptr), 0);
    // The position decides the place: after the tail (5 follows 4), at the front for null (0), or
    // in the middle (7 follows 2). Together this gives 0, 1, 2, 7, 3, 4, 5.
    ListInsertAfter(l, new Item(5), items[3]);
    ListInsertAfter(l, new Item(0), nullptr);
    ListInsertAfter(l, new Item(7), items[1]);
    EXPECT_EQ(Ids(l), (std::vector<int>{0, 1, 2, 7, 3, 4, 5}));
    sItemList e;
    ListInsertAfter(e, new Item(8), nullptr);
    EXPECT_EQ(Ids(e), (std::vector<int>{8}));
}

TEST_F(Lists, TakeOverAndChains)
{
    sItemList src, dst;
    ListAppend(dst, new Item(10));
    ListTakeOver(src, dst); // empty source: destination emptied
    EXPECT_EQ(deleted, (std::vector<int>{10}));
    EXPECT_EQ(dst.first, nullptr);
    Fill(src, 3);
    // Moves the items without copying them; the source ends up empty, so no item is in two lists.
    ListTakeAll(src, dst);
    EXPECT_EQ(Ids(dst), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(src.first, nullptr);
    EXPECT_EQ(src.last, nullptr);
    deleted.clear();
    ListDeleteAll(dst);
    EXPECT_EQ(deleted, (std::vector<int>{1, 2, 3}));

    Item* a = new Item(1);
    // Linked by hand without a list head: ListDeleteChain needs only the first item and follows
    // next.
    a->next = new Item(2);
    deleted.clear();
    ListDeleteChain(a);
    EXPECT_EQ(deleted, (std::vector<int>{1, 2}));
    ListDeleteChain(nullptr);
}

TEST_F(Lists, CountedList)
{
    sCountedItemList l;
    EXPECT_EQ(CountedListAppend(l, nullptr), nullptr);
    CItem* a = new CItem(1);
    CItem* b = new CItem(2);
    CItem* c = new CItem(3);
    CountedListAppend(l, a);
    CountedListAppend(l, c);
    // b goes between a and c, so the links of both neighbours have to change.
    CountedListInsertAfter(l, b, a);
    EXPECT_EQ(CountedListCount(l), 3u);
    EXPECT_EQ(CountedListNext(l, a), b);
    EXPECT_EQ(CountedListPrev(l, c), b);
    EXPECT_EQ(CountedListPrev(l, a), nullptr);
    EXPECT_EQ(CountedListNext(l, nullptr), nullptr);
    EXPECT_EQ(CountedListFind(l, 3), c);

    CItem stranger(9);
    CountedListRemove(l, &stranger);
    EXPECT_EQ(CountedListDetach(l, &stranger), 0);
    EXPECT_EQ(CountedListCount(l), 3u);

    // The new first item must lose its link back to the deleted one.
    CountedListRemove(l, a);
    EXPECT_EQ(CountedListCount(l), 2u);
    EXPECT_EQ(CountedListFirst(l), b);
    EXPECT_EQ(b->prev, nullptr);
    EXPECT_EQ(CountedListDetach(l, c), 1);
    EXPECT_EQ(CountedListLast(l), b);
    EXPECT_EQ(CountedListCount(l), 1u);
    delete c;
    CItem* d = new CItem(4);
    // A null position inserts at the front, and the former first item must now point back to d.
    CountedListInsertAfter(l, d, nullptr);
    EXPECT_EQ(CountedListFirst(l), d);
    EXPECT_EQ(b->prev, d);
    CountedListInsertAfter(l, new CItem(5), b);
    EXPECT_EQ(static_cast<CItem*>(CountedListLast(l))->id, 5);
    deleted.clear();
    CountedListDeleteAll(l);
    // Deleted from front to back: d, b, then the item added after b.
    EXPECT_EQ(deleted, (std::vector<int>{4, 2, 5}));
    EXPECT_EQ(CountedListCount(l), 0u);
}

TEST_F(Lists, RecordLists)
{
    sStrList l;
    // Clearing a list that is already empty is allowed.
    l.Clear();
    EXPECT_EQ(l.first, nullptr);
    for (const char* t : {"a", "b"}) {
        sStrListItem* r = new sStrListItem;
        r->text.Assign(t);
        l.Append(r);
    }
    EXPECT_STREQ(l.first->text.Get(), "a");
    EXPECT_STREQ(l.last->text.Get(), "b");
    EXPECT_EQ(l.first->next, l.last);
    l.Clear();
    EXPECT_EQ(l.first, nullptr);
    EXPECT_EQ(l.last, nullptr);
    sNodeList n;
    // Append returns the item it was given, so its field can be set in the same expression.
    n.Append(new sNodeListItem)->value = 3;
    EXPECT_EQ(n.first->value, 3);
}

} // namespace
