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
