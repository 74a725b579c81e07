/*
 * Drives the AVL tree from an empty start through insertion, rebuilding, clearing, ordered walks
 * and nearest-key lookups, for several key kinds. Most tests fill a fresh tree through
 * FindOrInsert, often by way of the InsertAll and Range helpers, then compare its printed shape,
 * height or flags with expected ones. CheckTree returns the number of entries, which is matched
 * against what went in. Ownership is tested with a value type that keeps one static count of
 * living objects, so the tests using it must leave that count at zero.
 */
#include "base/avltree.h"

#include "treeshape.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

namespace {

struct IntSet : sAvlTag<u8> {};
typedef _avltree<i32, IntSet> tIntTree;

// A value that counts how many of it are alive, to prove every path that
// frees a node also destroys its value.
struct Counted {
    // Shared by the tests that use this type. They compare it with absolute numbers, so a value
    // that outlives one test would upset the next.
    static int alive;
    int v = 0;
    // Only default construction counts up. The implicit copy constructor does not, so a copied
    // value would be destroyed without having been counted and leave the total too low.
    Counted() { ++alive; }
    ~Counted() { --alive; }
};
int Counted::alive = 0;
struct CountedTag : sAvlTag<Counted> {};
typedef _avltree<i32, CountedTag> tCountedTree;

// Returns void because the ASSERT macros need that. A failed assertion leaves this helper only,
// and the calling test carries on.
void InsertAll(tIntTree& t, const std::vector<i32>& keys)
{
    for (i32 k : keys)
        ASSERT_NE(t.FindOrInsert(k), nullptr) << k;
}

// Both ends are included, and from > to gives an empty list. The upper end must stay below the
// largest i32, or the loop counter would overflow.
std::vector<i32> Range(i32 from, i32 to)
{
    std::vector<i32> v;
    for (i32 i = from; i <= to; ++i)
        v.push_back(i);
    return v;
}

// Walks in key order and stops at the first marked node. An empty tree passes.
bool AllFlagsZero(const tIntTree& t)
{
    for (auto* n = t.First(); n; n = tIntTree::Next(n))
        if (n->flag)
            return false;
    return true;
}

TEST(AvlTree, EmptyTree)
{
    tIntTree t;
    EXPECT_EQ(t.budget, 512u);
    EXPECT_EQ(t.Find(1), nullptr);
    t.Clear();
    t.Rebuild();
    EXPECT_EQ(t.root, nullptr);
    // The first node becomes the root without touching the depth count.
    t.depth = 77;
    ASSERT_NE(t.FindOrInsert(5), nullptr);
    EXPECT_EQ(t.depth, 77u);
    EXPECT_EQ(kvtest::Shape(t), "5");
}

TEST(AvlTree, InsertionShapes)
{
    // Shapes print as key(left,right), a leaf as its bare key, and the two-byte mark stands for a
    // missing child beside a present one. Rotations are single: after 1, 3, adding 2 lifts 3 over
    // 1 and hands 2 to 1 as its right child, so the tree stays three levels deep.
    struct Case {
        std::vector<i32> keys;
        const char* shape;
    } cases[] = {
        {Range(1, 7), "4(2(1,3),6(5,7))"},
        {{7, 6, 5, 4, 3, 2, 1}, "4(2(1,3),6(5,7))"},
        {{2, 1, 3}, "2(1,3)"},
        {{2, 1, 3, 4}, "3(2(1,\xC2\xB7),4)"},
        {{1, 3, 2}, "3(1(\xC2\xB7,2),\xC2\xB7)"},
        {Range(1, 8), "4(2(1,3),6(5,7(\xC2\xB7,8)))"},
    };
    for (auto& c : cases) {
        tIntTree t;
        InsertAll(t, c.keys);
        EXPECT_EQ(kvtest::Shape(t), c.shape);
        EXPECT_EQ(kvtest::CheckTree(t), c.keys.size());
    }
}

TEST(AvlTree, FlagsAfterInsertion)
{
    tIntTree a;
    InsertAll(a, Range(1, 7));
    EXPECT_TRUE(AllFlagsZero(a));

    tIntTree b;
    InsertAll(b, {2, 1, 3});
    EXPECT_EQ(b.root->flag, 1);
    // The 4 hangs below 3, whose parent 2 is already flagged. That calls for a rotation instead of
    // another mark: 3 becomes the root, 2 keeps 1, and the flags are clear again.
    InsertAll(b, {4});
    EXPECT_TRUE(AllFlagsZero(b));

    tIntTree c;
    InsertAll(c, {1, 3, 2});
    EXPECT_TRUE(AllFlagsZero(c));
}

// 2^k - 1 keys in either order give the perfect tree of depth k with every
// flag clear; the next key hangs below the previous extreme and marks it.
TEST(AvlTree, PerfectTreesAndTheNextKey)
{
    for (int k = 1; k <= 10; ++k) {
        // For k = 3 this is 7 keys. Ascending, the next key 8 goes to the right of 7; descending,
        // the next key 0 goes to the left of 1.
        i32 n = (1 << k) - 1;
        for (bool ascending : {true, false}) {
            tIntTree t;
            std::vector<i32> keys = Range(1, n);
            if (!ascending)
                std::reverse(keys.begin(), keys.end());
            InsertAll(t, keys);
            EXPECT_EQ(kvtest::Height(t.root), (size_t)k);
            EXPECT_TRUE(AllFlagsZero(t));
            i32 next = ascending ? n + 1 : 0;
            InsertAll(t, {next});
            auto* node = t.FindNode(next);
            ASSERT_NE(node, nullptr);
            if (k == 1) {
                EXPECT_EQ(node->parent, t.root);
            } else {
                ASSERT_NE(node->parent, nullptr);
                EXPECT_EQ(node->parent->key, ascending ? n : 1);
                EXPECT_EQ(ascending ? node->parent->right : node->parent->left, node);
            }
            EXPECT_EQ(node->parent->flag, 1);
        }
    }
}

// Keys taken alternately from both ends make a single path; the (B + 2)-th
// insertion is the first to exceed budget B, rebuilds, and still lands.
TEST(AvlTree, BudgetOverrunRebuildsOnce)
{
    for (u32 budget : {10u, 512u}) {
        tIntTree t(budget);
        std::vector<i32> keys;
        // For budget 10 this gives 12 keys: 1, 100000, 2, 99999 and so on. The second size check
        // keeps the list from growing past its target.
        for (i32 lo = 1, hi = 100000; keys.size() < budget + 2; ++lo, --hi) {
            keys.push_back(lo);
            if (keys.size() < budget + 2)
                keys.push_back(hi);
        }
        // Stops before the last key. The first key becomes the root uncounted and each later one
        // visits the whole path, so insertion 11 visits 10 nodes and still fits, while insertion
        // 12 would visit 11.
        for (size_t i = 0; i + 1 < keys.size(); ++i) {
            ASSERT_NE(t.FindOrInsert(keys[i]), nullptr);
            EXPECT_EQ(kvtest::Height(t.root), i + 1) << "insertion " << i + 1;
        }
        ASSERT_NE(t.FindOrInsert(keys.back()), nullptr);
        // Without a rebuild the path would be 12 nodes deep for budget 10 and 514 for budget 512,
        // so this bound shows that one took place in both cases.
        EXPECT_LT(kvtest::Height(t.root), 12u);
        EXPECT_EQ(kvtest::CheckTree(t), keys.size());
        for (i32 k : keys)
            EXPECT_NE(t.Find(k), nullptr);
    }
}

TEST(AvlTree, RebuildGivesTheAscendingShape)
{
    std::mt19937 rng(7);
    for (int round = 0; round < 50; ++round) {
        std::vector<i32> keys;
        // Filters out duplicates while drawing, and later supplies the same keys in ascending
        // order for the reference tree.
        std::set<i32> seen;
        int n = 1 + rng() % 200;
        while ((int)keys.size() < n) {
            i32 k = (i32)(rng() % 1000) - 500;
            if (seen.insert(k).second)
                keys.push_back(k);
        }
        tIntTree t;
        InsertAll(t, keys);
        t.Rebuild();
        tIntTree ascending;
        InsertAll(ascending, std::vector<i32>(seen.begin(), seen.end()));
        EXPECT_EQ(kvtest::Shape(t), kvtest::Shape(ascending));
        EXPECT_EQ(kvtest::CheckTree(t), keys.size());
        EXPECT_EQ(t.budget, 512u);
    }
}

TEST(AvlTree, DuplicatesKeepTheExistingValue)
{
    tCountedTree t;
    Counted* v = t.FindOrInsert(3);
    ASSERT_NE(v, nullptr);
    v->v = 42;
    EXPECT_EQ(t.FindOrInsert(3), v);
    EXPECT_EQ(v->v, 42);
    EXPECT_EQ(Counted::alive, 1);

    // AddNode of a present key answers the present node and frees the one
    // it was given.
    auto* extra = tCountedTree::NewNode(3);
    EXPECT_EQ(Counted::alive, 2);
    // The tree takes over the node here. Since key 3 is present, extra is freed and must not be
    // used afterwards; only the returned pointer is valid.
    auto* got = t.AddNode(extra);
    EXPECT_EQ(&got->value, v);
    EXPECT_EQ(Counted::alive, 1);

    auto* fresh = tCountedTree::NewNode(4);
    EXPECT_EQ(t.AddNode(fresh), fresh);
    t.Clear();
    EXPECT_EQ(Counted::alive, 0);
    EXPECT_EQ(t.root, nullptr);
}

// A budget too small for the entries: the insertion gives up after its one
// rebuild, frees its node, and the tree keeps everything else.
TEST(AvlTree, InsertionThatCannotBePlaced)
{
    {
        // With budget 1, key 1 becomes the root uncounted and key 2 visits one node. Key 3 has to
        // visit both, and rebuilding two ascending keys gives the same path, so the retry fails
        // too.
        tCountedTree t(1);
        ASSERT_NE(t.FindOrInsert(1), nullptr);
        ASSERT_NE(t.FindOrInsert(2), nullptr);
        EXPECT_EQ(t.FindOrInsert(3), nullptr);
        EXPECT_EQ(Counted::alive, 2);
        EXPECT_EQ(kvtest::CheckTree(t), 2u);
        EXPECT_NE(t.Find(1), nullptr);
        EXPECT_NE(t.Find(2), nullptr);

        // A rebuild under a budget lowered below the tree's needs drops
        // what it cannot place but leaves a whole tree.
        t.budget = 0;
        // Placing a root costs no visit, so one entry fits even under budget 0; the second would
        // need one visit and is dropped and freed.
        t.Rebuild();
        EXPECT_EQ(kvtest::CheckTree(t), 1u);
        EXPECT_EQ(Counted::alive, 1);
    }
    // The tree has left its scope by now, so this checks that its destructor frees the remaining
    // entry.
    EXPECT_EQ(Counted::alive, 0);
}

TEST(AvlTree, ClearAndReuse)
{
    tIntTree t(40);
    InsertAll(t, {9});
    t.Clear();
    EXPECT_EQ(t.root, nullptr);
    EXPECT_EQ(t.budget, 40u);
    InsertAll(t, Range(1, 100));
    EXPECT_EQ(kvtest::CheckTree(t), 100u);
    t.Clear();
    EXPECT_EQ(t.root, nullptr);
}

TEST(AvlTree, WalksAgreeWithStdSet)
{
    std::mt19937 rng(11);
    tIntTree t;
    std::set<i32> ref;
    for (int i = 0; i < 3000; ++i) {
        i32 k = (i32)(rng() % 20000) - 10000;
        t.FindOrInsert(k);
        ref.insert(k);
    }
    ASSERT_EQ(kvtest::CheckTree(t), ref.size());
    EXPECT_EQ(t.First()->key, *ref.begin());
    EXPECT_EQ(t.Last()->key, *ref.rbegin());
    auto it = ref.rbegin();
    for (auto* n = t.Last(); n; n = tIntTree::Prev(n), ++it)
        ASSERT_EQ(n->key, *it);
    // The set must run out together with the tree; otherwise a backward walk that ended early
    // would pass.
    EXPECT_EQ(it, ref.rend());
    // Starts below the smallest possible key and ends above the largest, so the null answers of
    // both lookups are reached as well.
    for (i32 probe = -10050; probe <= 10050; probe += 7) {
        auto ceil = ref.lower_bound(probe);
        auto* c = t.Ceiling(probe);
        if (ceil == ref.end())
            EXPECT_EQ(c, nullptr);
        else
            ASSERT_TRUE(c && c->key == *ceil);
        // The first key greater than the probe. The one before it is the greatest key not above
        // the probe, and when there is none before it, Floor must give null.
        auto up = ref.upper_bound(probe);
        auto* f = t.Floor(probe);
        if (up == ref.begin())
            EXPECT_EQ(f, nullptr);
        else
            ASSERT_TRUE(f && f->key == *std::prev(up));
        EXPECT_EQ(t.Find(probe) != nullptr, ref.count(probe) == 1);
    }
}

TEST(AvlTree, KeyKindsOrderAndBudgets)
{
    // Unsigned keys order unsigned, signed ones signed.
    struct U64Tag : sAvlTag<u8> {};
    _avltree<u64, U64Tag> u;
    // Read as signed, this value would be -1 and come first.
    u.FindOrInsert(~0ull);
    u.FindOrInsert(1);
    EXPECT_EQ(u.First()->key, 1u);
    struct I64Tag : sAvlTag<u8> {};
    _avltree<i64, I64Tag> s;
    s.FindOrInsert(-1);
    s.FindOrInsert(1);
    EXPECT_EQ(s.First()->key, -1);

    // Grid points order by y, then x.
    struct GridTag : sAvlTag<i32> {};
    _avltree<sKeyI32x2, GridTag> g;
    g.FindOrInsert(sKeyI32x2{5, 1});
    // Has the smallest x but the largest y, so it must come last; ordering by x first would put it
    // at the front.
    g.FindOrInsert(sKeyI32x2{-3, 2});
    g.FindOrInsert(sKeyI32x2{1, 1});
    auto* n = g.First();
    EXPECT_EQ(n->key.x, 1);
    n = g.Next(n);
    EXPECT_EQ(n->key.x, 5);
    n = g.Next(n);
    EXPECT_EQ(n->key.x, -3);

    struct U16Tag : sAvlTag<u16> {};
    struct TextTag : sAvlTag<u8> {};
    // The same tag with u16 and u32 keys gives different budgets, so the key type decides. The
    // extra parentheses keep the macro from splitting its arguments at the template's comma.
    EXPECT_EQ((_avltree<u16, U16Tag>().budget), 256u);
    EXPECT_EQ((_avltree<u32, U16Tag>().budget), 512u);
    EXPECT_EQ(g.budget, 1024u);
    EXPECT_EQ(u.budget, 1024u);
    EXPECT_EQ(s.budget, 1024u);
    // Packed-key budgets follow the key's size on each architecture.
    if (sizeof(void*) == 8) {
        EXPECT_EQ((_avltree<cPackedKey, TextTag>().budget), 2048u);
        EXPECT_EQ(sAvlKeyOps<sKey32Int>::kBudget, 3072u);
    } else {
        EXPECT_EQ((_avltree<cPackedKey, TextTag>().budget), 1024u);
        EXPECT_EQ(sAvlKeyOps<sKey32Int>::kBudget, 2048u);
    }
    EXPECT_EQ(sAvlKeyOps<sKeyU64Int>::kBudget, 2048u);
}

TEST(AvlTree, PackedKeyTreeOwnsItsKeys)
{
    struct Text : sAvlTag<_guardchar<char>> {};
    _avltree<cPackedKey, Text> t;
    const char* words[] = {"pear", "apple", "fig", "apples", "", "zebra", "Apple"};
    for (const char* w : words) {
        // This key dies at the end of each pass, so the later walk and lookup cannot depend on it.
        cPackedKey k(w, -1);
        _guardchar<char>* v = t.FindOrInsert(k);
        ASSERT_NE(v, nullptr);
        v->Assign(w);
    }
    std::vector<std::string> order;
    for (auto* n = t.First(); n; n = t.Next(n))
        order.push_back(n->value.Get());
    // The empty text comes first, upper case precedes lower case, and a word precedes its own
    // extensions.
    EXPECT_EQ(order, (std::vector<std::string>{"", "Apple", "apple", "apples", "fig", "pear", "zebra"}));
    cPackedKey probe("fig", -1);
    ASSERT_NE(t.Find(probe), nullptr);
    EXPECT_STREQ(t.Find(probe)->Get(), "fig");
}

TEST(AvlTree, TagMayNameACompoundKey)
{
    struct Sorted : sAvlTag<void*> {
        // Replaces the u64 named in the tree's type below: nodes then hold the compound key, and
        // the budget is the compound key's 2048, not the 1024 of u64.
        typedef sKeyU64Int KeyType;
    };
    _avltree<u64, Sorted> t;
    t.FindOrInsert(sKeyU64Int{5, 1});
    t.FindOrInsert(sKeyU64Int{5, -1});
    t.FindOrInsert(sKeyU64Int{3, 9});
    auto* n = t.First();
    EXPECT_EQ(n->key.key, 3u);
    n = t.Next(n);
    // Equal first parts are ordered by seq as a signed number, so -1 comes before 1 although it
    // was inserted later.
    EXPECT_EQ(n->key.seq, -1);
    EXPECT_EQ(t.budget, 2048u);
}

} // namespace
