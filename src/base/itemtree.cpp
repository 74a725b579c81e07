#include "itemtree.h"

cTreeItem::~cTreeItem()
{
    owner = 0;
}

void cTreeItem::DeleteChildren(sItemTree*, cTreeItem* item)
{
    if (!item || !item->firstChild)
        return;
    cTreeItem* chain = item->firstChild;
    item->firstChild = item->lastChild = 0;
    sItemTree::DeleteChain(chain);
}

cTreeItem* cTreeItem::LastChild(sItemTree*, cTreeItem* item)
{
    if (!item)
        return 0;
    cTreeItem* c = item->firstChild;
    if (c)
        while (c->next)
            c = c->next;
    return c;
}

sItemTree::~sItemTree()
{
    DeleteAll();
}

// Resets the sibling links of an item about to be linked and makes it and
// any subtree it brings name this tree.
void sItemTree::Adopt(cTreeItem* parent, cTreeItem* item)
{
    item->next = item->prev = 0;
    item->parent = parent;
    item->owner = this;
    if (item->firstChild)
        SetOwnerBelow(item, this);
}

void sItemTree::Prepend(cTreeItem* parent, cTreeItem* item)
{
    Adopt(parent, item);
    if (parent) {
        if (!parent->firstChild) {
            parent->firstChild = parent->lastChild = item;
            return;
        }
        item->next = parent->firstChild;
        parent->firstChild->prev = item;
        parent->firstChild = item;
        return;
    }
    item->next = first;
    if (first)
        first->prev = item;
    first = item;
}

// Walks the chain from its first item: item goes right after `after` when
// that has a successor, else after the last item of the chain (which then
// is the parent's last child).
void sItemTree::LinkAfterInChain(cTreeItem* c, cTreeItem* parent, cTreeItem* item, cTreeItem* after)
{
    for (;; c = c->next) {
        if (c == after && c->next) {
            item->prev = c;
            item->next = c->next;
            c->next->prev = item;
            c->next = item;
            return;
        }
        if (!c->next) {
            c->next = item;
            item->prev = c;
            if (parent)
                parent->lastChild = item;
            return;
        }
    }
}

void sItemTree::InsertAfter(cTreeItem* parent, cTreeItem* item, cTreeItem* after)
{
    Adopt(parent, item);
    if (parent) {
        if (!parent->firstChild) {
            parent->firstChild = parent->lastChild = item;
            return;
        }
        if (!after) {
            cTreeItem* last = parent->lastChild;
            last->next = item;
            item->prev = last;
            parent->lastChild = item;
            return;
        }
        LinkAfterInChain(parent->firstChild, parent, item, after);
        return;
    }
    if (!first) {
        first = item;
        return;
    }
    LinkAfterInChain(first, 0, item, after);
}

void sItemTree::Unlink(cTreeItem* item)
{
    if (first == item)
        first = item->next;
    cTreeItem* parent = item->parent;
    if (parent) {
        if (parent->firstChild == item)
            parent->firstChild = item->next;
        if (parent->lastChild == item)
            parent->lastChild = item->prev;
    }
    if (item->prev)
        item->prev->next = item->next;
    if (item->next)
        item->next->prev = item->prev;
    item->parent = 0;
    item->owner = 0;
    SetOwnerBelow(item, 0);
}

void sItemTree::Remove(cTreeItem* item)
{
    Unlink(item);
    cTreeItem::DeleteChildren(this, item);
    delete item;
}

void sItemTree::DeleteAll()
{
    if (!first)
        return;
    cTreeItem* chain = first;
    first = 0;
    DeleteChain(chain);
}

// Post-order without recursion: an item whose children are still to go is
// pushed on a stack threaded through the previous-sibling links of the
// items on it; those items are about to be deleted, and the links are
// never read again.
void sItemTree::DeleteChain(cTreeItem* item)
{
    cTreeItem* stack = 0;
    cTreeItem* cur = item;
    for (;;) {
        while (cur) {
            if (cur->firstChild) {
                cTreeItem* child = cur->firstChild;
                cur->prev = stack;
                stack = cur;
                cur = child;
                continue;
            }
            cTreeItem* next = cur->next;
            delete cur;
            cur = next;
        }
        if (!stack)
            return;
        cTreeItem* done = stack;
        stack = done->prev;
        cur = done->next;
        delete done;
    }
}

// Depth first, without recursion: down by the first-child links, along by
// the sibling links and back up by the parent links, never above item.
void sItemTree::SetOwnerBelow(cTreeItem* item, sItemTree* ownerTree)
{
    if (!item)
        return;
    cTreeItem* n = item->firstChild;
    while (n) {
        n->owner = ownerTree;
        if (n->firstChild) {
            n = n->firstChild;
            continue;
        }
        while (n && n != item && !n->next)
            n = n->parent;
        if (!n || n == item)
            return;
        n = n->next;
    }
}

int sItemTree::MoveDown(cTreeItem* item)
{
    if (!item || !item->next)
        return 0;
    cTreeItem* n = item->next;
    if (first == item)
        first = n;
    cTreeItem* parent = item->parent;
    if (parent) {
        if (parent->firstChild == item)
            parent->firstChild = n;
        if (parent->lastChild == n)
            parent->lastChild = item;
    }
    cTreeItem* before = item->prev;
    if (before)
        before->next = n;
    n->prev = before;
    cTreeItem* after = n->next;
    n->next = item;
    item->prev = n;
    item->next = after;
    if (after)
        after->prev = item;
    return 1;
}

int sItemTree::MoveTo(sItemTree* destination, cTreeItem* item, cTreeItem* newParent)
{
    Unlink(item);
    // Linking keeps the item's children and makes them name the
    // destination.
    destination->InsertAfter(newParent, item, 0);
    return 1;
}
