// Sorting the list view by a column, and the two sort providers: by the
// cell text and by a 64-bit key. Entries of equal key keep the order in
// which they were added through a sequence number beside the key.
#include "listview.h"

#include "base/growbuf.h"

#include <new>

namespace {

// The in-order walk of a provider's tree from a null position (the first
// entry) or from the entry at position.
template <class Tree>
void* Step(const Tree& tree, void* position, sListCell** cell, bool ascending)
{
    typedef typename Tree::Node Node;
    Node* n = static_cast<Node*>(position);
    if (!n)
        n = ascending ? tree.First() : tree.Last();
    else
        n = ascending ? Tree::Next(n) : Tree::Prev(n);
    if (cell)
        *cell = n ? n->value : 0;
    return n;
}

} // namespace

bool cListViewNameSortProvider::Clear()
{
    tree.Clear();
    return true;
}

bool cListViewNameSortProvider::Add(sListCell* cell)
{
    if (!cell || !cell->text.Get())
        return false;
    cPackedKey key(cell->text.Get());
    sListCell** slot = tree.AddNext(key);
    if (!slot)
        return false;
    *slot = cell;
    return true;
}

void* cListViewNameSortProvider::NextAscending(void* position, sListCell** cell)
{
    return Step(tree, position, cell, true);
}

void* cListViewNameSortProvider::NextDescending(void* position, sListCell** cell)
{
    return Step(tree, position, cell, false);
}

bool cListViewU64PramSortProvider::Clear()
{
    tree.Clear();
    return keyFunction != 0;
}

bool cListViewU64PramSortProvider::Add(sListCell* cell)
{
    if (!cell || !keyFunction)
        return false;
    sListCell** slot = tree.AddNext(keyFunction(cell));
    if (!slot)
        return false;
    *slot = cell;
    return true;
}

void* cListViewU64PramSortProvider::NextAscending(void* position, sListCell** cell)
{
    return Step(tree, position, cell, true);
}

void* cListViewU64PramSortProvider::NextDescending(void* position, sListCell** cell)
{
    return Step(tree, position, cell, false);
}

i32 cListViewChild::Sort(i32 columnId)
{
    {
        cSafeCriticalSectionAccess hold(&itemLock);
        sListColumn* column = columns.Find(columnId);
        cListViewSortProvider* provider = column ? column->sortProvider : 0;
        if (!provider || !provider->Clear())
            return 0;

        // The rows without a key, in their previous display order.
        _growbuf<sListRow*, 64> keyless;
        for (tOrder::Node* n = order.First(); n; n = tOrder::Next(n)) {
            sListCell* cell = n->value->cells.Find(columnId);
            if (!cell || !provider->Add(cell))
                if (!keyless.Push(n->value)) {
                    provider->Clear();
                    return 0;
                }
        }
        tOrder sorted(kListTreeBudget);
        orderOf.Clear();
        i32 index = 0;
        auto enter = [&](sListRow* row) {
            sListRow** slot = sorted.FindOrInsert(index);
            i32* back = slot ? orderOf.FindOrInsert((u64)(uintptr_t)row) : 0;
            if (!back) {
                if (slot)
                    sorted.RemoveKey(index);
                return;
            }
            *slot = row;
            *back = index++;
        };
        auto enterKeyless = [&]() {
            for (i64 i = 0; i < keyless.count; ++i)
                enter(keyless[i]);
        };
        const bool ascending = column->ascending != 0;
        if (ascending)
            enterKeyless();
        sListCell* cell = 0;
        for (void* at = ascending ? provider->NextAscending(0, &cell) : provider->NextDescending(0, &cell); at;
             at = ascending ? provider->NextAscending(at, &cell) : provider->NextDescending(at, &cell))
            if (sListRow* row = cell ? rows.Find(cell->rowId) : 0)
                enter(row);
        if (!ascending)
            enterKeyless();
        // The new order takes the old one's place.
        order.Clear();
        tOrder::Node* root = sorted.root;
        order.root = root;
        order.depth = sorted.depth;
        sorted.root = 0;
        sorted.depth = 0;
        provider->Clear();
        sortColumn = columnId;
    }
    RequestRelayout(false);
    return 1;
}

void cListViewChild::ResetOrder()
{
    cSafeCriticalSectionAccess hold(&itemLock);
    order.Clear();
    orderOf.Clear();
    i32 index = 0;
    for (tRows::Node* n = rows.First(); n; n = tRows::Next(n)) {
        sListRow** slot = order.FindOrInsert(index);
        i32* back = slot ? orderOf.FindOrInsert((u64)(uintptr_t)&n->value) : 0;
        if (!back) {
            if (slot)
                order.RemoveKey(index);
            continue;
        }
        *slot = &n->value;
        *back = index++;
    }
}
