// Intrusive lists. Members carry their own links and the list record holds
// only its ends: sItemList (singly linked cListItem members, owned and
// deleted through their virtual destructor), sCountedItemList (doubly
// linked, with a count) and sValueList (plain records whose link is their
// last field).
#ifndef KV_BASE_LISTS_H
#define KV_BASE_LISTS_H

#include "buffers"

class cListItem {
public:
    cListItem* next;

    cListItem() : next(0) {}
    virtual ~cListItem() {}
    // The look-up predicate of ListFind; what the key means is the list
    // owner's. The base matches nothing.
    virtual bool Matches(u64 key) const;

    cListItem(const cListItem&) = delete;
    cListItem& operator=(const cListItem&) = delete;
};

struct sItemList {
    cListItem* first;
    cListItem* last;

    sItemList() : first(0), last(0) {}
    ~sItemList();
    sItemList(const sItemList&) = delete;
    sItemList& operator=(const sItemList&) = delete;
};

void ListDeleteAll(sItemList& list);
cListItem* ListAppend(sItemList& list, cListItem* item);
cListItem* ListPushFront(sItemList& list, cListItem* item);
cListItem* ListPopFront(sItemList& list);
cListItem* ListFront(const sItemList& list);
int ListInsertAfter(sItemList& list, cListItem* item, cListItem* after);
void ListRemove(sItemList& list, cListItem* item);
int ListDetach(sItemList& list, cListItem* item);
void ListMoveDown(sItemList& list, cListItem* item);
void ListMoveUp(sItemList& list, cListItem* item);
cListItem* ListFind(const sItemList& list, u64 key);
// Deletes the destination's members, then hands it every member of the
// source in order; the source is left empty.
void ListTakeOver(sItemList& source, sItemList& destination);
inline void ListTakeAll(sItemList& source, sItemList& destination)
{
    ListTakeOver(source, destination);
}
// Deletes item and every member after it; touches no list record.
void ListDeleteChain(cListItem* item);

// Member of the counted list: a second link to the preceding member.
class cCountedListItem : public cListItem {
public:
    cCountedListItem* prev;
    cCountedListItem() : prev(0) {}
    cCountedListItem* Next() const { return (cCountedListItem*)next; }
};

struct sCountedItemList {
    cCountedListItem* first;
    cCountedListItem* last;
    u32 count;

    sCountedItemList() : first(0), last(0), count(0) {}
    ~sCountedItemList();
    sCountedItemList(const sCountedItemList&) = delete;
    sCountedItemList& operator=(const sCountedItemList&) = delete;
};

void CountedListDeleteAll(sCountedItemList& list);
cCountedListItem* CountedListAppend(sCountedItemList& list, cCountedListItem* item);
int CountedListInsertAfter(sCountedItemList& list, cCountedListItem* item, cCountedListItem* after);
void CountedListRemove(sCountedItemList& list, cCountedListItem* item);
int CountedListDetach(sCountedItemList& list, cCountedListItem* item);
cCountedListItem* CountedListFind(const sCountedItemList& list, u64 key);
inline cCountedListItem* CountedListFirst(const sCountedItemList& list)
{
    return list.first;
}
inline cCountedListItem* CountedListLast(const sCountedItemList& list)
{
    return list.last;
}
inline cCountedListItem* CountedListNext(const sCountedItemList&, const cCountedListItem* item)
{
    return item ? (cCountedListItem*)item->next : 0;
}
inline cCountedListItem* CountedListPrev(const sCountedItemList&, const cCountedListItem* item)
{
    return item ? item->prev : 0;
}
inline u32 CountedListCount(const sCountedItemList& list)
{
    return list.count;
}

// The form of the record lists: R is a plain record allocated with new by
// its owner, whose last field is `R* next`. Clear deletes every record
// (its destructor releases its owned parts in reverse field order).
template <class R>
struct sValueList {
    R* first;
    R* last;

    sValueList() : first(0), last(0) {}
    ~sValueList() { Clear(); }
    sValueList(const sValueList&) = delete;
    sValueList& operator=(const sValueList&) = delete;

    // Appends a record at the tail; answers it (null does nothing).
    R* Append(R* record)
    {
        if (!record)
            return 0;
        record->next = 0;
        if (last)
            last->next = record;
        else
            first = record;
        last = record;
        return record;
    }

    void Clear()
    {
        R* r = first;
        while (r) {
            R* next = r->next;
            delete r;
            r = next;
        }
        first = 0;
        last = 0;
    }
};

// Record lists kept by the application.
struct sStrListItem {
    _guardchar<char> text;
    sStrListItem* next;
    sStrListItem() : next(0) {}
};
struct sStrList : sValueList<sStrListItem> {};

struct sStrList2Item {
    _guardchar<char> codename;
    u16 value;
    sStrList2Item* next;
    sStrList2Item() : value(0), next(0) {}
};
struct sStrList2 : sValueList<sStrList2Item> {};

struct sNodeListItem {
    i32 value;
    sNodeListItem* next;
    sNodeListItem() : value(0), next(0) {}
};
struct sNodeList : sValueList<sNodeListItem> {};

#endif
