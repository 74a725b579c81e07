// Compound-key sort trees: their order, Floor, AddNext and RemoveKey.
#include "base/avltree.h"

#include "treeshape.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

struct NumberSort : sAvlTag<void*> {
    typedef sKeyU64Int KeyType;
};
typedef _avltree<u64, NumberSort> tNumberSort;

struct NameSort : sAvlTag<void*> {
    typedef sKey32Int KeyType;
};
typedef _avltree<cPackedKey, NameSort> tNameSort;

typedef std::pair<u64, i32> tNum;

std::vector<tNum> Keys(const tNumberSort& t)
{
    std::vector<tNum> out;
    for (auto* n = t.First(); n; n = tNumberSort::Next(n))
        out.push_back({n->key.key, n->key.seq});
    return out;
}

std::string Text(const cPackedKey& k)
{
    std::string s(k.ByteLength(), '\0');
    k.ToBytes(&s[0]);
    s.resize(k.TextLength());
    return s;
}

sKey32Int TextKey(const char* s, i32 seq)
{
    sKey32Int k;
    k.key = cPackedKey(s);
    k.seq = seq;
    return k;
}

TEST(AvlTreeCompound, OrderIsSortKeyThenSequenceNumber)
{
    typedef sAvlKeyOps<sKey32Int> Ops;
    // The sort key decides before the sequence number; equal sort keys
    // order by the signed sequence number.
    EXPECT_LT(Ops::Cmp(TextKey("A", 5), TextKey("B", 0)), 0);
    EXPECT_LT(Ops::Cmp(TextKey("A", -1), TextKey("A", 0)), 0);
    EXPECT_EQ(Ops::Cmp(TextKey("A", 3), TextKey("A", 3)), 0);
    EXPECT_TRUE(Ops::Greater(TextKey("B", 0), TextKey("A", 5)));
    EXPECT_FALSE(Ops::Greater(TextKey("A", 3), TextKey("A", 3)));
    EXPECT_TRUE(Ops::NotGreater(TextKey("A", 3), TextKey("A", 3)));
    EXPECT_FALSE(Ops::NotGreater(TextKey("A", 0), TextKey("A", -1)));

    typedef sAvlKeyOps<sKeyU64Int> NOps;
    EXPECT_LT(NOps::Cmp({1, 9}, {2, -9}), 0);
    EXPECT_LT(NOps::Cmp({2, -9}, {2, 0}), 0);
    // The sort number is unsigned.
    EXPECT_LT(NOps::Cmp({1, 0}, {~0ull, 0}), 0);
}

TEST(AvlTreeCompound, Floor)
{
    tNumberSort t;
    EXPECT_EQ(t.Floor({5, 0}), nullptr);
    for (tNum k : {tNum{5, 0}, tNum{5, 1}, tNum{7, 0}})
        ASSERT_NE(t.FindOrInsert({k.first, k.second}), nullptr);
    struct Case {
        sKeyU64Int probe;
        bool found;
        tNum want;
    } cases[] = {
        {{1, 0}, false, {}},             // below every key
        {{5, -1}, false, {}},            // below the first entry of its sort key
        {{100, 0}, true, {7, 0}},        // above every key
        {{5, 1}, true, {5, 1}},          // equal to a key
        {{6, 0}, true, {5, 1}},          // between two keys
        {{5, kAvlMaxSeq}, true, {5, 1}}, // the last entry of a sort key
        {{7, -5}, true, {5, 1}},
    };
    for (const Case& c : cases) {
        auto* n = t.Floor(c.probe);
        if (!c.found) {
            EXPECT_EQ(n, nullptr) << c.probe.key << "," << c.probe.seq;
        } else {
            ASSERT_NE(n, nullptr);
            EXPECT_EQ(tNum(n->key.key, n->key.seq), c.want) << c.probe.key << "," << c.probe.seq;
        }
    }
}

TEST(AvlTreeCompound, AddNextNumbersBehindTheSameSortKey)
{
    tNumberSort t;
    for (tNum k : {tNum{5, 0}, tNum{5, 1}, tNum{7, 0}})
        ASSERT_NE(t.FindOrInsert({k.first, k.second}), nullptr);
    for (u64 s : {5, 6, 9, 3})
        ASSERT_NE(t.AddNext(s), nullptr);
    EXPECT_EQ(Keys(t), (std::vector<tNum>{{3, 0}, {5, 0}, {5, 1}, {5, 2}, {6, 0}, {7, 0}, {9, 0}}));

    // The number follows the greatest present, not the count of entries.
    tNumberSort gap;
    gap.FindOrInsert({4, 10});
    gap.FindOrInsert({4, -3});
    ASSERT_NE(gap.AddNext(4), nullptr);
    EXPECT_EQ(Keys(gap), (std::vector<tNum>{{4, -3}, {4, 10}, {4, 11}}));
    EXPECT_EQ(kvtest::CheckTree(gap), 3u);
}

// The value of a new entry is not set by AddNext; it reads zero until the
// caller stores the cell.
TEST(AvlTreeCompound, AddNextValueStartsAtZero)
{
    tNumberSort t;
    void** v = t.AddNext(1);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(*v, nullptr);
}

// A value that counts its constructions, to show what was allocated.
struct Counted {
    static int built;
    static int alive;
    static bool throwNext;
    int v = 7;
    Counted()
    {
        if (throwNext) {
            throwNext = false;
            throw 42;
        }
        ++built;
        ++alive;
    }
    ~Counted() { --alive; }
};
int Counted::built = 0;
int Counted::alive = 0;
bool Counted::throwNext = false;

TEST(AvlTreeCompound, AddNextRefusesWhenTheLastNumberIsTaken)
{
    struct Tag : sAvlTag<Counted> {
        typedef sKeyU64Int KeyType;
    };
    {
        _avltree<u64, Tag> t;
        ASSERT_NE(t.FindOrInsert({5, kAvlMaxSeq}), nullptr);
        const int built = Counted::built;
        EXPECT_EQ(t.AddNext(5), nullptr);
        EXPECT_EQ(Counted::built, built) << "nothing is allocated";
        EXPECT_EQ(kvtest::CheckTree(t), 1u);
        // Other sort keys still work.
        ASSERT_NE(t.AddNext(4), nullptr);
        ASSERT_NE(t.AddNext(6), nullptr);
        EXPECT_EQ(t.First()->key.seq, 0);
        EXPECT_EQ(t.Last()->key.seq, 0);
        EXPECT_EQ(Counted::alive, 3);
    }
    EXPECT_EQ(Counted::alive, 0);
}

TEST(AvlTreeCompound, TextSortTreeKeepsOrderOfArrival)
{
    tNameSort t;
    const char* texts[] = {"B", "A", "B", "A"};
    int cells[4];
    for (int i = 0; i < 4; ++i) {
        cPackedKey k(texts[i]);
        void** v = t.AddNext(k);
        ASSERT_NE(v, nullptr);
        *v = &cells[i];
    }
    std::vector<std::pair<std::string, i32>> up, down;
    std::vector<void*> upCells;
    for (auto* n = t.First(); n; n = t.Next(n)) {
        up.push_back({Text(n->key.key), n->key.seq});
        upCells.push_back(n->value);
    }
    for (auto* n = t.Last(); n; n = t.Prev(n))
        down.push_back({Text(n->key.key), n->key.seq});
    typedef std::vector<std::pair<std::string, i32>> tList;
    EXPECT_EQ(up, (tList{{"A", 0}, {"A", 1}, {"B", 0}, {"B", 1}}));
    EXPECT_EQ(down, (tList{{"B", 1}, {"B", 0}, {"A", 1}, {"A", 0}}));
    EXPECT_EQ(upCells, (std::vector<void*>{&cells[1], &cells[3], &cells[0], &cells[2]}));
    EXPECT_EQ(t.budget, (u32)kAvlBudgetKey32Int);
}

// The tree never keeps the caller's packed key, and its own copies go on
// every path, an exception from the value's constructor included.
TEST(AvlTreeCompound, AddNextCopiesTheSortKey)
{
    struct Tag : sAvlTag<Counted> {
        typedef sKey32Int KeyType;
    };
    {
        _avltree<cPackedKey, Tag> t;
        cPackedKey* k = new cPackedKey("pear");
        ASSERT_NE(t.AddNext(*k), nullptr);
        Counted::throwNext = true;
        EXPECT_THROW(t.AddNext(*k), int);
        EXPECT_EQ(kvtest::CheckTree(t), 1u);
        EXPECT_EQ(Text(*k), "pear") << "the caller's key is intact";
        delete k;
        EXPECT_EQ(Text(t.root->key.key), "pear");
        ASSERT_NE(t.AddNext(cPackedKey("pear")), nullptr);
        EXPECT_EQ(t.Last()->key.seq, 1);
    }
    EXPECT_EQ(Counted::alive, 0);
}

TEST(AvlTreeCompound, AddNodeOfAPresentCompoundKey)
{
    tNameSort t;
    void** v = t.AddNext(cPackedKey("x"));
    ASSERT_NE(v, nullptr);
    auto* dup = tNameSort::NewNode(TextKey("x", 0));
    ASSERT_NE(dup, nullptr);
    // The present entry comes back; the new node and its packed key are
    // gone (the leak checker sees to the key).
    EXPECT_EQ(&t.AddNode(dup)->value, v);
    EXPECT_EQ(kvtest::CheckTree(t), 1u);
    auto* other = tNameSort::NewNode(TextKey("x", 1));
    EXPECT_EQ(t.AddNode(other), other);
    EXPECT_EQ(kvtest::CheckTree(t), 2u);
}

TEST(AvlTreeCompound, RemoveKey)
{
    tNumberSort t;
    for (int i = 0; i < 20; ++i)
        t.AddNext(u64(i % 4));
    EXPECT_EQ(t.RemoveKey({2, 9}), 0);
    EXPECT_EQ(t.RemoveKey({9, 0}), 0);
    EXPECT_EQ(kvtest::CheckTree(t), 20u);
    EXPECT_EQ(t.RemoveKey({2, 3}), 1);
    EXPECT_EQ(kvtest::CheckTree(t), 19u);
    EXPECT_EQ(t.Find({2, 3}), nullptr);
    for (int i = 0; i < 20; ++i) {
        if (i != 2 + 4 * 3) {
            EXPECT_NE(t.Find({u64(i % 4), i / 4}), nullptr) << i;
        }
    }
}

} // namespace
