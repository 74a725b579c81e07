#include "base/itemtree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// An item with a name that records the order in which items are deleted.
struct Item : cTreeItem {
    static std::vector<std::string>* deleted;
    static int alive;
    std::string name;
    explicit Item(std::string n) : name(std::move(n)) { ++alive; }
    ~Item() override
    {
        --alive;
        if (deleted)
            deleted->push_back(name);
    }
};
std::vector<std::string>* Item::deleted = nullptr;
int Item::alive = 0;

std::string Name(const cTreeItem* i)
{
    return i ? static_cast<const Item*>(i)->name : "-";
}

// The forest as text, checking every link on the way: "a(b,c),d".
std::string Dump(const sItemTree& t, const cTreeItem* parent = nullptr)
{
    const cTreeItem* first = parent ? parent->firstChild : t.first;
    std::string out;
    const cTreeItem* prev = nullptr;
    for (const cTreeItem* i = first; i; i = i->next) {
        EXPECT_EQ(i->prev, prev) << Name(i);
        EXPECT_EQ(i->parent, parent) << Name(i);
        EXPECT_EQ(i->owner, &t) << Name(i);
        if (!out.empty())
            out += ',';
        out += Name(i);
        if (i->firstChild)
            out += "(" + Dump(t, i) + ")";
        else
            EXPECT_EQ(i->lastChild, nullptr) << Name(i);
        prev = i;
    }
    if (parent) {
        EXPECT_EQ(parent->lastChild, prev) << "last child of " << Name(parent);
    }
    return out;
}

struct ItemTreeTest : ::testing::Test {
    std::vector<std::string> order;
    sItemTree tree;
    ItemTreeTest() { Item::deleted = &order; }
    ~ItemTreeTest() override
    {
        tree.DeleteAll();
        Item::deleted = nullptr;
        EXPECT_EQ(Item::alive, 0);
    }
    Item* Add(cTreeItem* parent, const char* name)
    {
        Item* i = new Item(name);
        tree.InsertAfter(parent, i, nullptr);
        return i;
    }
};

TEST_F(ItemTreeTest, LinkingAtTheEndAndAtTheFront)
{
    // On an empty tree the item becomes the first item.
    Item* a = Add(nullptr, "a");
    EXPECT_EQ(tree.first, a);
    Add(nullptr, "b");
    Item* a1 = Add(a, "a1");
    Add(a, "a2");
    EXPECT_EQ(Dump(tree), "a(a1,a2),b");
    // Prepend makes the first child and leaves the last child.
    tree.Prepend(a, new Item("a0"));
    tree.Prepend(nullptr, new Item("z"));
    tree.Append(a1, new Item("x"));
    EXPECT_EQ(Dump(tree), "z,a(a0,a1(x),a2),b");
    EXPECT_EQ(Name(a->lastChild), "a2");
}

TEST_F(ItemTreeTest, InsertAfter)
{
    Item* p = Add(nullptr, "p");
    Item* c1 = Add(p, "c1");
    Item* c2 = Add(p, "c2");
    Item* q = Add(nullptr, "q");
    Item* other = Add(q, "other");
    tree.InsertAfter(p, new Item("c1b"), c1);
    // After the last child: it becomes the last child, and LastChild and
    // the link agree.
    tree.InsertAfter(p, new Item("c3"), c2);
    EXPECT_EQ(Name(cTreeItem::LastChild(&tree, p)), "c3");
    // An `after` that is not among the children appends at the end.
    tree.InsertAfter(p, new Item("c4"), other);
    EXPECT_EQ(Name(p->lastChild), "c4");
    EXPECT_EQ(Name(cTreeItem::LastChild(&tree, p)), "c4");
    // Top level, right after a named item and at the end.
    tree.InsertAfter(nullptr, new Item("pq"), p);
    tree.InsertAfter(nullptr, new Item("end"), other);
    EXPECT_EQ(Dump(tree), "p(c1,c1b,c2,c3,c4),pq,q(other),end");
    EXPECT_EQ(cTreeItem::LastChild(&tree, other), nullptr);
    EXPECT_EQ(cTreeItem::LastChild(&tree, nullptr), nullptr);
}

TEST_F(ItemTreeTest, UnlinkAndRemove)
{
    Item* a = Add(nullptr, "a");
    Item* a1 = Add(a, "a1");
    Item* a11 = Add(a1, "a11");
    Add(a1, "a12");
    Add(a, "a2");
    Add(nullptr, "b");
    // Unlinking the first top-level item makes its successor the first;
    // the item and all its descendants belong to no tree.
    tree.Unlink(a);
    EXPECT_EQ(Dump(tree), "b");
    EXPECT_EQ(a->owner, nullptr);
    EXPECT_EQ(a->parent, nullptr);
    EXPECT_EQ(a1->owner, nullptr);
    EXPECT_EQ(a11->owner, nullptr);
    EXPECT_EQ(Name(a->firstChild), "a1");
    // Linked again, the item brings its children along into the tree.
    tree.InsertAfter(nullptr, a, nullptr);
    EXPECT_EQ(Dump(tree), "b,a(a1(a11,a12),a2)");
    // Remove deletes the grandchildren, then the children, then the item.
    tree.Remove(a1);
    EXPECT_EQ(order, (std::vector<std::string>{"a11", "a12", "a1"}));
    EXPECT_EQ(Dump(tree), "b,a(a2)");
    tree.Remove(a);
    EXPECT_EQ(Dump(tree), "b");
}

TEST_F(ItemTreeTest, DeletionOrder)
{
    Item* a = Add(nullptr, "a");
    Item* a1 = Add(a, "a1");
    Add(a1, "x");
    Add(a1, "y");
    Add(a, "a2");
    Item* b = Add(nullptr, "b");
    Add(b, "b1");
    Add(nullptr, "c");
    cTreeItem::DeleteChildren(&tree, b);
    EXPECT_EQ(b->firstChild, nullptr);
    EXPECT_EQ(b->lastChild, nullptr);
    cTreeItem::DeleteChildren(&tree, b); // nothing left to delete
    cTreeItem::DeleteChildren(&tree, nullptr);
    tree.DeleteAll();
    EXPECT_EQ(order, (std::vector<std::string>{"b1", "x", "y", "a1", "a2", "a", "b", "c"}));
    EXPECT_EQ(tree.first, nullptr);
    tree.DeleteAll();
    sItemTree::DeleteChain(nullptr);
}

// DeleteChain deletes an item, its later siblings and their subtrees and
// leaves the links into the chain to the caller.
TEST_F(ItemTreeTest, DeleteChainFromTheMiddle)
{
    Item* p = Add(nullptr, "p");
    Item* c1 = Add(p, "c1");
    Item* c2 = Add(p, "c2");
    Add(c2, "g");
    Add(p, "c3");
    sItemTree::DeleteChain(c2);
    EXPECT_EQ(order, (std::vector<std::string>{"g", "c2", "c3"}));
    // Mend what the caller owns.
    c1->next = nullptr;
    p->lastChild = c1;
    EXPECT_EQ(Dump(tree), "p(c1)");
}

TEST_F(ItemTreeTest, MoveDown)
{
    Item* p = Add(nullptr, "p");
    Item* c1 = Add(p, "c1");
    Item* c2 = Add(p, "c2");
    Item* c3 = Add(p, "c3");
    Item* q = Add(nullptr, "q");
    // The last sibling cannot move down.
    EXPECT_EQ(tree.MoveDown(c3), 0);
    EXPECT_EQ(tree.MoveDown(q), 0);
    EXPECT_EQ(tree.MoveDown(nullptr), 0);
    // The last but one becomes the last child.
    EXPECT_EQ(tree.MoveDown(c2), 1);
    EXPECT_EQ(Dump(tree), "p(c1,c3,c2),q");
    EXPECT_EQ(p->lastChild, c2);
    // The first child and the first top-level item.
    EXPECT_EQ(tree.MoveDown(c1), 1);
    EXPECT_EQ(tree.MoveDown(p), 1);
    EXPECT_EQ(Dump(tree), "q,p(c3,c1,c2)");
}

TEST_F(ItemTreeTest, MoveToAnotherTree)
{
    sItemTree other;
    Item* a = Add(nullptr, "a");
    Item* a1 = Add(a, "a1");
    Add(a1, "a11");
    Item* a2 = Add(a, "a2");
    Add(nullptr, "b");
    Item* dest = new Item("dest");
    other.InsertAfter(nullptr, dest, nullptr);
    other.InsertAfter(dest, new Item("d1"), nullptr);
    EXPECT_EQ(tree.MoveTo(&other, a, dest), 1);
    EXPECT_EQ(Dump(tree), "b");
    // The item keeps its children in order with both child links, and
    // they all name the destination tree.
    EXPECT_EQ(Dump(other), "dest(d1,a(a1(a11),a2))");
    EXPECT_EQ(a->firstChild, a1);
    EXPECT_EQ(a->lastChild, a2);
    // Within one tree, to the top level.
    EXPECT_EQ(other.MoveTo(&other, a1, nullptr), 1);
    EXPECT_EQ(Dump(other), "dest(d1,a(a2)),a1(a11)");
    other.DeleteAll();
}

// Folder trees from the file system can be very deep: deleting one, or
// setting the owner below its top, must not recurse level by level.
TEST_F(ItemTreeTest, DeepTreesNeedNoStack)
{
    const int depth = 500000;
    Item* top = Add(nullptr, "top");
    cTreeItem* cur = top;
    for (int i = 0; i < depth; ++i) {
        Item* child = new Item("d");
        tree.InsertAfter(cur, child, nullptr);
        if (i % 1000 == 0)
            Add(cur, "side");
        cur = child;
    }
    Item::deleted = nullptr;
    sItemTree other;
    EXPECT_EQ(tree.MoveTo(&other, top, nullptr), 1);
    EXPECT_EQ(cur->owner, &other);
    other.Unlink(top);
    EXPECT_EQ(other.first, nullptr);
    EXPECT_EQ(cur->owner, nullptr);
    tree.InsertAfter(nullptr, top, nullptr);
    EXPECT_EQ(cur->owner, &tree);
    tree.DeleteAll();
    EXPECT_EQ(Item::alive, 0);
}

} // namespace
