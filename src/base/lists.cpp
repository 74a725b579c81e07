/*
 * Links, moves, finds and deletes members of the singly linked and the counted, doubly linked
 * lists. Linking hands a member to the list, whose destructor deletes it; popping or detaching
 * gives it back to the caller. Removal and moves first walk from the head to prove membership and
 * find the predecessor, so they take linear time, while appending uses the tail link. Both ends
 * are null in an empty list, and each change keeps them, and the count where there is one, in
 * step. Nothing here locks.
 */
#include "lists.h"

bool cListItem::Matches(u64) const
{
    return false;
}

sItemList::~sItemList()
{
    ListDeleteAll(*this);
}

void ListDeleteChain(cListItem* item)
{
    while (item) {
        // The link is read first because the delete destroys it.
        cListItem* next = item->next;
        delete item;
        item = next;
    }
}

void ListDeleteAll(sItemList& list)
{
    ListDeleteChain(list.first);
    list.first = 0;
    list.last = 0;
}

cListItem* ListAppend(sItemList& list, cListItem* item)
{
    if (!item)
        return 0;
    item->next = 0;
    if (list.last)
        list.last->next = item;
    else
        list.first = item;
    list.last = item;
    return item;
}

cListItem* ListPushFront(sItemList& list, cListItem* item)
{
    item->next = list.first;
    list.first = item;
    if (!list.last)
        list.last = item;
    return item;
}

cListItem* ListPopFront(sItemList& list)
{
    cListItem* item = list.first;
    if (!item)
        return 0;
    // The popped item keeps its old next link; linking it again overwrites that.
    list.first = item->next;
    if (!list.first)
        list.last = 0;
    return item;
}

cListItem* ListFront(const sItemList& list)
{
    return list.first;
}

int ListInsertAfter(sItemList& list, cListItem* item, cListItem* after)
{
    if (!item)
        return 0;
    // A null after means the front of the list, not the end. A non-null one must be a member
    // already, as no walk checks it.
    if (after) {
        item->next = after->next;
        after->next = item;
        if (list.last == after)
            list.last = item;
    } else {
        item->next = list.first;
        list.first = item;
        if (!list.last)
            list.last = item;
    }
    return 1;
}

// Finds the member by identity; answers whether it is in the list and its
// predecessor (null for the first).
static bool FindMember(const sItemList& list, const cListItem* item, cListItem*& prev)
{
    // Meaningful only on success: after a failed search prev holds the last member, not null.
    prev = 0;
    for (cListItem* p = list.first; p; prev = p, p = p->next)
        if (p == item)
            return true;
    return false;
}

// For a sole member prev is null, so both ends become null. The item's own next link stays as it
// was.
static void Unlink(sItemList& list, cListItem* item, cListItem* prev)
{
    if (prev)
        prev->next = item->next;
    else
        list.first = item->next;
    if (list.last == item)
        list.last = prev;
}

void ListRemove(sItemList& list, cListItem* item)
{
    cListItem* prev;
    // An item that is not in the list is neither unlinked nor deleted.
    if (!item || !FindMember(list, item, prev))
        return;
    Unlink(list, item, prev);
    delete item;
}

int ListDetach(sItemList& list, cListItem* item)
{
    cListItem* prev;
    if (!item || !list.first || !FindMember(list, item, prev))
        return 0;
    Unlink(list, item, prev);
    return 1;
}

void ListMoveDown(sItemList& list, cListItem* item)
{
    cListItem* prev;
    // item->next is read before membership is proved, so the item must be a live object even when
    // it is in no list.
    if (!item || !list.first || !item->next || !FindMember(list, item, prev))
        return;
    // With a, b, c and item b, s is c: the tail becomes b, a links to c, and c to b, giving a, c,
    // b.
    cListItem* s = item->next;
    if (list.last == s)
        list.last = item;
    if (prev)
        prev->next = s;
    else
        list.first = s;
    item->next = s->next;
    s->next = item;
}

void ListMoveUp(sItemList& list, cListItem* item)
{
    cListItem* p;
    if (!item || !list.first || list.first == item || !FindMember(list, item, p))
        return;
    // Two walks find p before item and q before p. Moving c up in a, b, c, d gives p = b and q =
    // a, hence a, c, b, d.
    cListItem* q;
    // The result can be ignored: p was just found in the list. A null q means p was first.
    FindMember(list, p, q);
    if (q)
        q->next = item;
    else
        list.first = item;
    p->next = item->next;
    item->next = p;
    if (list.last == item)
        list.last = p;
}

cListItem* ListFind(const sItemList& list, u64 key)
{
    for (cListItem* p = list.first; p; p = p->next)
        if (p->Matches(key))
            return p;
    return 0;
}

void ListTakeOver(sItemList& source, sItemList& destination)
{
    // Without this test a list handed to itself would lose its members.
    if (&source == &destination)
        return;
    ListDeleteAll(destination);
    destination.first = source.first;
    destination.last = source.last;
    source.first = 0;
    source.last = 0;
}

sCountedItemList::~sCountedItemList()
{
    CountedListDeleteAll(*this);
}

void CountedListDeleteAll(sCountedItemList& list)
{
    // The base-class next links are enough to delete the chain, through the virtual destructor.
    ListDeleteChain(list.first);
    list.first = 0;
    list.last = 0;
    list.count = 0;
}

cCountedListItem* CountedListAppend(sCountedItemList& list, cCountedListItem* item)
{
    if (!item)
        return 0;
    item->next = 0;
    item->prev = list.last;
    if (list.last)
        list.last->next = item;
    else
        list.first = item;
    list.last = item;
    ++list.count;
    return item;
}

int CountedListInsertAfter(sCountedItemList& list, cCountedListItem* item, cCountedListItem* after)
{
    if (!item)
        return 0;
    if (after) {
        // Taken before after->next is overwritten; null when after is the tail, in which case item
        // becomes the new tail.
        cCountedListItem* succ = after->Next();
        item->prev = after;
        item->next = succ;
        after->next = item;
        if (succ)
            succ->prev = item;
        if (list.last == after)
            list.last = item;
    } else {
        item->prev = 0;
        item->next = list.first;
        if (list.first)
            list.first->prev = item;
        list.first = item;
        if (!list.last)
            list.last = item;
    }
    ++list.count;
    return 1;
}

// Walks the list although item has a prev link, so that a non-member changes neither links nor
// count.
static bool CountedUnlink(sCountedItemList& list, cCountedListItem* item)
{
    cCountedListItem* prev = 0;
    cCountedListItem* p = list.first;
    for (; p; prev = p, p = p->Next())
        if (p == item)
            break;
    if (!p)
        return false;
    cCountedListItem* succ = item->Next();
    if (prev)
        prev->next = succ;
    else
        list.first = succ;
    if (succ)
        succ->prev = prev;
    if (list.last == item)
        list.last = prev;
    --list.count;
    return true;
}

void CountedListRemove(sCountedItemList& list, cCountedListItem* item)
{
    if (item && CountedUnlink(list, item))
        delete item;
}

int CountedListDetach(sCountedItemList& list, cCountedListItem* item)
{
    if (!item || !list.first)
        return 0;
    return CountedUnlink(list, item) ? 1 : 0;
}

cCountedListItem* CountedListFind(const sCountedItemList& list, u64 key)
{
    // The first match in list order wins when several members answer to the key.
    for (cCountedListItem* p = list.first; p; p = p->Next())
        if (p->Matches(key))
            return p;
    return 0;
}
