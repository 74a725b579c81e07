// Item trees: forests of intrusive items. Each cTreeItem carries its links
// to its siblings, its children, its parent and the tree that holds it;
// sItemTree holds only the first top-level item. The tree owns its items
// and deletes them through their virtual destructor, every item after all
// of its descendants. Nothing here recurses, so folder trees of any depth
// are safe, and nothing allocates.
#ifndef KV_BASE_ITEMTREE_H
#define KV_BASE_ITEMTREE_H

#include "types.h"

struct sItemTree;

class cTreeItem {
public:
    cTreeItem* next; // following sibling; null for the last
    cTreeItem* prev; // preceding sibling; null for the first
    cTreeItem* firstChild;
    cTreeItem* lastChild;
    cTreeItem* parent; // null at the top level
    sItemTree* owner;  // null while the item is in no tree

    cTreeItem() : next(0), prev(0), firstChild(0), lastChild(0), parent(0), owner(0) {}
    // Clears the owner link only: it neither unlinks the item nor deletes
    // its children, so a linked item is deleted only by the tree.
    virtual ~cTreeItem();

    cTreeItem(const cTreeItem&) = delete;
    cTreeItem& operator=(const cTreeItem&) = delete;

    // Deletes every child of item with its subtree; the item's child links
    // become null. Does nothing for a null item or one without children.
    static void DeleteChildren(sItemTree* tree, cTreeItem* item);
    // The item's last child, found along the sibling links; null for a null
    // item or one without children.
    static cTreeItem* LastChild(sItemTree* tree, cTreeItem* item);
};

struct sItemTree {
    cTreeItem* first;

    sItemTree() : first(0) {}
    // Deletes whatever the tree still holds.
    ~sItemTree();
    sItemTree(const sItemTree&) = delete;
    sItemTree& operator=(const sItemTree&) = delete;

    // Linking takes an item that is in no tree. Its sibling links are
    // reset and it names the parent and this tree; an item that already
    // has children keeps them, and they join this tree with it.

    // Links item as the first child of parent, or as the first top-level
    // item when parent is null.
    void Prepend(cTreeItem* parent, cTreeItem* item);
    void Append(cTreeItem* parent, cTreeItem* item) { Prepend(parent, item); }
    // Links item right after `after` among the parent's children (or at
    // the top level); at the end when after is null or not among them.
    void InsertAfter(cTreeItem* parent, cTreeItem* item, cTreeItem* after);
    // Takes item with its subtree out of the tree without deleting
    // anything; it and its descendants then have no owner tree. It keeps
    // its children; the caller owns it.
    void Unlink(cTreeItem* item);
    // Unlinks item, deletes its children with their subtrees, then it.
    void Remove(cTreeItem* item);
    // Deletes every item; the tree is empty afterwards.
    void DeleteAll();
    // Deletes item, every later sibling of it and all their descendants,
    // each item after its descendants and siblings in order. It changes no
    // link of a surviving item and does not read the tree: links into the
    // deleted chain are the caller's to mend.
    static void DeleteChain(cTreeItem* item);
    // Sets the owner tree of every descendant of item (not of item).
    static void SetOwnerBelow(cTreeItem* item, sItemTree* ownerTree);
    // Swaps item with its next sibling; 0 when item is null or last.
    int MoveDown(cTreeItem* item);
    // Moves item with its subtree to the end of newParent's children (or
    // of destination's top level). Answers 1.
    int MoveTo(sItemTree* destination, cTreeItem* item, cTreeItem* newParent);

private:
    void LinkAfterInChain(cTreeItem* chainFirst, cTreeItem* parent, cTreeItem* item, cTreeItem* after);
    void Adopt(cTreeItem* parent, cTreeItem* item);
};

#endif
