#include "base/avltree.h"

#include "treeshape.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <random>
#include <set>
#include <vector>

namespace {

struct IntSet : sAvlTag<u8> {};
typedef _avltree<i32, IntSet> tIntTree;

void Build(tIntTree& t, std::vector<i32> keys)
{
    for (i32 k : keys)
        ASSERT_NE(t.FindOrInsert(k), nullptr);
}

TEST(AvlTreeRemove, Shapes)
{
    const char* dot = "\xC2\xB7";
    struct Case {
        std::vector<i32> keys;
        i32 remove;
        std::string shape;
    } cases[] = {
        {{1, 2, 3, 4, 5, 6, 7}, 4, "2(1,5(3,6(" + std::string(dot) + ",7)))"},
        {{1, 2, 3, 4, 5, 6, 7}, 2, "4(1(" + std::string(dot) + ",3),6(5,7))"},
        {{1, 2, 3, 4, 5, 6, 7}, 6, "4(2(1,3),5(" + std::string(dot) + ",7))"},
        {{1, 2, 3, 4, 5, 6, 7}, 1, "4(2(" + std::string(dot) + ",3),6(5,7))"},
        {{2, 1, 3}, 2, "1(" + std::string(dot) + ",3)"},
        {{1, 2, 3, 4, 5, 6, 7, 8}, 4, "5(2(1,3),7(6,8))"},
        {{1, 2, 3, 4, 5, 6, 7, 8}, 7, "4(2(1,3),6(5,8))"},
        {{5}, 5, ""},
    };
    for (auto& c : cases) {
        tIntTree t;
        Build(t, c.keys);
        EXPECT_EQ(t.RemoveKey(c.remove), 1);
        EXPECT_EQ(kvtest::Shape(t), c.shape) << "removing " << c.remove;
        EXPECT_EQ(kvtest::CheckTree(t), c.keys.size() - 1);
    }
    tIntTree t;
    Build(t, {1, 2, 3});
    EXPECT_EQ(t.Remove(nullptr), 0);
    EXPECT_EQ(t.RemoveKey(9), 0);
    EXPECT_EQ(kvtest::Shape(t), "2(1,3)");
}

// Links and flags of every node, by key, for the nodes outside a subtree.
std::map<i32, std::string> Links(const tIntTree& t)
{
    std::map<i32, std::string> out;
    for (auto* n = t.First(); n; n = tIntTree::Next(n)) {
        std::ostringstream s;
        s << (n->parent ? n->parent->key : -1) << ' ' << (n->left ? n->left->key : -1) << ' '
          << (n->right ? n->right->key : -1) << ' ' << int(n->flag);
        out[n->key] = s.str();
    }
    return out;
}

void Subtree(const tIntTree::Node* n, std::set<i32>& keys)
{
    if (!n)
        return;
    keys.insert(n->key);
    Subtree(n->left, keys);
    Subtree(n->right, keys);
}

// Only the removed node's subtree and one link of its parent change: in
// random trees, removing each node in turn leaves every other node's
// links and flag as they were, and the subtree becomes the tree that an
// ascending build of its remaining keys gives.
TEST(AvlTreeRemove, NodesOutsideTheSubtreeKeepTheirLinks)
{
    std::mt19937 rng(3);
    for (int round = 0; round < 40; ++round) {
        std::vector<i32> keys;
        for (i32 i = 0; i < 60; ++i)
            keys.push_back(i * 3);
        std::shuffle(keys.begin(), keys.end(), rng);
        keys.resize(10 + rng() % 50);
        i32 victim = keys[rng() % keys.size()];
        tIntTree t;
        Build(t, keys);
        auto* node = t.FindNode(victim);
        std::set<i32> inside;
        Subtree(node, inside);
        const i32 parent = node->parent ? node->parent->key : -1;
        auto before = Links(t);
        ASSERT_EQ(t.Remove(node), 1);
        auto after = Links(t);
        for (auto& kv : after) {
            if (inside.count(kv.first) || kv.first == parent)
                continue;
            EXPECT_EQ(kv.second, before[kv.first]) << "node " << kv.first;
        }
        inside.erase(victim);
        tIntTree ascending;
        Build(ascending, std::vector<i32>(inside.begin(), inside.end()));
        tIntTree::Node* sub = parent < 0 ? t.root
                                         : (victim < parent ? t.FindNode(parent)->left : t.FindNode(parent)->right);
        std::string got;
        if (sub)
            kvtest::AppendShape(sub, got, [](i32 k) { return std::to_string(k); });
        EXPECT_EQ(got, kvtest::Shape(ascending));
        if (sub) {
            EXPECT_EQ(sub->parent ? sub->parent->key : -1, parent);
        }
        EXPECT_EQ(kvtest::CheckTree(t), keys.size() - 1);
    }
}

TEST(AvlTreeRemove, LeavesAndSingleChildren)
{
    // A leaf: its parent's link on its side empties.
    tIntTree t;
    Build(t, {1, 2, 3, 4, 5, 6, 7});
    EXPECT_EQ(t.RemoveKey(7), 1);
    EXPECT_EQ(kvtest::Shape(t), "4(2(1,3),6(5," + std::string("\xC2\xB7") + "))");
    // A node with one leaf child is replaced by it.
    tIntTree u;
    Build(u, {1, 2, 3, 4, 5, 6, 7, 8});
    auto* seven = u.FindNode(7);
    auto* eight = u.FindNode(8);
    EXPECT_EQ(u.Remove(seven), 1);
    EXPECT_EQ(eight->parent, u.FindNode(6));
    EXPECT_EQ(u.FindNode(6)->right, eight);
    // No right child, hanging on its parent's left link (so that its
    // successor is that parent): nothing outside the subtree moves.
    tIntTree v;
    Build(v, {8, 7, 6, 5, 4, 3, 2, 1});
    ASSERT_EQ(kvtest::Shape(v), "5(3(2(1," + std::string("\xC2\xB7") + "),4),7(6,8))");
    const std::map<i32, std::string> before = Links(v);
    EXPECT_EQ(v.RemoveKey(2), 1);
    EXPECT_EQ(kvtest::Shape(v), "5(3(1,4),7(6,8))");
    const std::map<i32, std::string> after = Links(v);
    for (i32 k : {4, 5, 6, 7, 8})
        EXPECT_EQ(after.at(k), before.at(k)) << k;
    EXPECT_EQ(kvtest::CheckTree(v), 7u);
}

// A node that is not in the tree is refused and left alone, in whichever
// tree it is.
TEST(AvlTreeRemove, ForeignNodesAreRefused)
{
    tIntTree a, b;
    Build(a, {1, 2, 3, 4, 5});
    Build(b, {1, 2, 3, 4, 5});
    const std::string shape = kvtest::Shape(b);
    EXPECT_EQ(a.Remove(b.FindNode(2)), 0);
    EXPECT_EQ(a.Remove(b.root), 0);
    EXPECT_EQ(kvtest::Shape(a), shape);
    EXPECT_EQ(kvtest::Shape(b), shape);
    auto* loose = tIntTree::NewNode(9);
    EXPECT_EQ(a.Remove(loose), 0);
    EXPECT_FALSE(a.Contains(loose));
    EXPECT_TRUE(a.Contains(a.FindNode(4)));
    tIntTree::DestroyNode(loose);
    tIntTree empty;
    EXPECT_EQ(empty.Remove(a.root), 0);
    EXPECT_EQ(kvtest::CheckTree(a), 5u);
}

// Removal frees the node's packed key and value on every shape of
// subtree; the leak checker sees what is left over.
TEST(AvlTreeRemove, PackedKeysAndTheirTexts)
{
    struct Text : sAvlTag<_guardchar<char>> {};
    _avltree<cPackedKey, Text> t;
    std::vector<std::string> words;
    for (int i = 0; i < 200; ++i)
        words.push_back("word" + std::to_string(i * 7919 % 1000));
    for (auto& w : words)
        t.FindOrInsert(cPackedKey(w.c_str()))->Assign(w.c_str());
    std::mt19937 rng(9);
    std::shuffle(words.begin(), words.end(), rng);
    for (size_t i = 0; i < words.size(); ++i) {
        cPackedKey k(words[i].c_str());
        ASSERT_EQ(t.RemoveKey(k), 1);
        ASSERT_EQ(t.Find(k), nullptr);
        ASSERT_EQ(kvtest::CheckTree(t), words.size() - i - 1);
    }
}

TEST(AvlTreeRemove, RandomRemovalKeepsInvariants)
{
    std::mt19937 rng(1);
    std::vector<i32> keys;
    for (i32 i = 1; i <= 100; ++i)
        keys.push_back(i);
    std::shuffle(keys.begin(), keys.end(), rng);
    tIntTree t;
    Build(t, keys);
    std::set<i32> left(keys.begin(), keys.end());
    std::shuffle(keys.begin(), keys.end(), rng);
    for (i32 k : keys) {
        ASSERT_EQ(t.RemoveKey(k), 1);
        left.erase(k);
        ASSERT_EQ(kvtest::CheckTree(t), left.size());
    }
    EXPECT_EQ(t.root, nullptr);
}

TEST(AvlTreeRemove, RemoveFrom)
{
    tIntTree t;
    Build(t, {5, 1, 9, 3, 7, 2, 8});
    t.RemoveFrom(7);
    std::vector<i32> got;
    for (auto* n = t.First(); n; n = t.Next(n))
        got.push_back(n->key);
    EXPECT_EQ(got, (std::vector<i32>{1, 2, 3, 5}));
    t.RemoveFrom(-100);
    EXPECT_EQ(t.root, nullptr);
}

} // namespace
