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
        // Rows by id in one contiguous run, so that the provider's cells
        // find their rows without a walk down the row map each.
        struct sById {
            i32 id;
            sListRow* row;
        };
        _growbuf<sById, 64> byId;
        for (tRows::Node* n = rows.First(); n; n = tRows::Next(n)) {
            const sById e = {n->key, &n->value};
            if (!byId.Push(e)) {
                provider->Clear();
                return 0;
            }
        }
        auto rowOf = [&](i32 id) -> sListRow* {
            i64 lo = 0, hi = byId.count;
            while (lo < hi) {
                const i64 mid = lo + (hi - lo) / 2;
                if (byId[mid].id < id)
                    lo = mid + 1;
                else
                    hi = mid;
            }
            return lo < byId.count && byId[lo].id == id ? byId[lo].row : 0;
        };
        // The rows in their new order.
        _growbuf<sListRow*, 64> next;
        bool ok = true;
        const bool ascending = column->ascending != 0;
        auto enterKeyless = [&]() {
            for (i64 i = 0; i < keyless.count && ok; ++i)
                ok = next.Push(keyless[i]);
        };
        if (ascending)
            enterKeyless();
        sListCell* cell = 0;
        for (void* at = ascending ? provider->NextAscending(0, &cell) : provider->NextDescending(0, &cell); at && ok;
             at = ascending ? provider->NextAscending(at, &cell) : provider->NextDescending(at, &cell))
            if (sListRow* row = cell ? rowOf(cell->rowId) : 0)
                ok = next.Push(row);
        if (!ascending)
            enterKeyless();
        if (!ok) {
            provider->Clear();
            return 0;
        }
        // Indexes from 0 up. When the old indexes are already 0 .. n - 1
        // the nodes of both maps keep their places and take the new values;
        // otherwise the maps are built afresh.
        tOrder::Node* last = order.Last();
        i64 present = 0;
        for (tOrder::Node* n = order.First(); n; n = tOrder::Next(n))
            ++present;
        if (last && last->key + 1 == present && present == next.count) {
            i32 index = 0;
            for (tOrder::Node* n = order.First(); n; n = tOrder::Next(n), ++index) {
                n->value = next[index];
                if (i32* back = orderOf.FindOrInsert((u64)(uintptr_t)next[index]))
                    *back = index;
            }
        } else {
            order.Clear();
            orderOf.Clear();
            i32 index = 0;
            for (i64 i = 0; i < next.count; ++i) {
                sListRow** slot = order.FindOrInsert(index);
                i32* back = slot ? orderOf.FindOrInsert((u64)(uintptr_t)next[i]) : 0;
                if (!back) {
                    if (slot)
                        order.RemoveKey(index);
                    continue;
                }
                *slot = next[i];
                *back = index++;
            }
        }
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
