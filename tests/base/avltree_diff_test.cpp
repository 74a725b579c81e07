// Random operations on int, u64, packed-key and compound-key trees, each
// checked against std::map as it goes: look-ups, insertions, removals,
// floor and ceiling, walks in both directions, parent links and order.
#include "base/avltree.h"

#include "treeshape.h"

#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <random>
#include <string>
#include <utility>

namespace {

// How each key kind is made from a random number and mirrored in the
// standard map.
struct IntKeys {
    typedef i32 Key;
    typedef i32 Ref;
    struct Tag : sAvlTag<i64> {};
    // Just 600 different keys, -300 to 299, against 5000 steps, so present keys come up often. The
    // cast comes before the subtraction so that the result is signed.
    static Key Make(std::mt19937& rng) { return (i32)(rng() % 600) - 300; }
    static Ref ToRef(const Key& k) { return k; }
};

struct U64Keys {
    typedef u64 Key;
    typedef u64 Ref;
    struct Tag : sAvlTag<i64> {};
    // Both halves of the range, so that the unsigned order shows.
    static Key Make(std::mt19937& rng)
    {
        u64 k = rng() % 500;
        // The value is below 500, so setting bit 63 never merges two keys. For example 5 becomes
        // 0x8000000000000005, which a signed comparison would put in front of 5.
        return (rng() & 1) ? k | (1ull << 63) : k;
    }
    static Ref ToRef(const Key& k) { return k; }
};

struct TextKeys {
    typedef cPackedKey Key;
    // std::string orders its characters as unsigned bytes, so '\x80' comes after 'a' even where
    // char is signed. The packed keys are held to that same order.
    typedef std::string Ref;
    struct Tag : sAvlTag<i64> {};
    // Short texts over a few letters and high bytes, so that prefixes,
    // equal words and the byte order all occur.
    static std::string Text(std::mt19937& rng)
    {
        // Six letters and lengths of 0 to 6 give many repeats and prefixes, and the empty text as
        // well.
        static const char letters[] = {'a', 'b', 'c', '\x7f', '\x80', '\xff'};
        std::string s;
        int n = rng() % 7;
        for (int i = 0; i < n; ++i)
            s += letters[rng() % sizeof letters];
        return s;
    }
    static Key Make(std::mt19937& rng)
    {
        std::string s = Text(rng);
        return cPackedKey(s.data(), (i64)s.size());
    }
    static Ref ToRef(const Key& k)
    {
        // ToBytes is given ByteLength bytes of room, and the result is then cut to TextLength, so
        // any bytes beyond the text do not reach the comparison. With a length of zero, &s[0]
        // still names the string's terminator.
        std::string s(k.ByteLength(), '\0');
        k.ToBytes(&s[0]);
        s.resize(k.TextLength());
        return s;
    }
};

struct TextSeqKeys {
    typedef sKey32Int Key;
    // A pair compares its text first and then the signed number, the order the compound tree has
    // to keep.
    typedef std::pair<std::string, i32> Ref;
    struct Tag : sAvlTag<i64> {
        typedef sKey32Int KeyType;
    };
    static Key Make(std::mt19937& rng)
    {
        std::string s = TextKeys::Text(rng);
        Key k;
        k.key = cPackedKey(s.data(), (i64)s.size());
        k.seq = (i32)(rng() % 7) - 3;
        // About one key in sixteen takes kAvlMaxSeq or -kAvlMaxSeq - 1 in place of a number from
        // -3 to 3, so widely spread sequence numbers are compared too.
        if (rng() % 16 == 0)
            k.seq = (rng() & 1) ? kAvlMaxSeq : -kAvlMaxSeq - 1;
        return k;
    }
    static Ref ToRef(const Key& k) { return Ref(TextKeys::ToRef(k.key), k.seq); }
};

struct U64SeqKeys {
    typedef sKeyU64Int Key;
    typedef std::pair<u64, i32> Ref;
    struct Tag : sAvlTag<i64> {
        typedef sKeyU64Int KeyType;
    };
    static Key Make(std::mt19937& rng)
    {
        Key k;
        // The remainder leaves 40 sort keys with 9 sequence numbers each, 360 keys in all, so
        // entries that share a sort key are common. It also folds away the top bit that
        // U64Keys::Make may set.
        k.key = U64Keys::Make(rng) % 40;
        k.seq = (i32)(rng() % 9) - 4;
        return k;
    }
    static Ref ToRef(const Key& k) { return Ref(k.key, k.seq); }
};

template <class K>
void RunDifferential(u32 seed, int steps)
{
    typedef _avltree<typename K::Key, typename K::Tag> Tree;
    typedef typename Tree::Node Node;
    typedef std::map<typename K::Ref, i64> Map;
    // The generator's sequence is fixed by the standard, so a seed that fails can be run again
    // with the same draws.
    std::mt19937 rng(seed);
    Tree t;
    Map ref;

    // The map's end iterator stands for "no such entry" and must match a null node. An ASSERT in
    // here leaves just the lambda, so the HasFailure check at the end of each step is what stops
    // the run.
    auto expectNode = [&](const Node* n, typename Map::const_iterator it, const char* what) {
        if (it == ref.end()) {
            ASSERT_EQ(n, nullptr) << what;
        } else {
            ASSERT_NE(n, nullptr) << what;
            ASSERT_TRUE(K::ToRef(n->key) == it->first) << what;
            ASSERT_EQ(n->value, it->second) << what;
        }
    };

    for (int step = 0; step < steps; ++step) {
        typename K::Key key = K::Make(rng);
        typename K::Ref r = K::ToRef(key);
        // Out of 100 draws, 50 may insert and 27 remove, so the tree grows while keys are still
        // turned down as present; the rest only read.
        const u32 op = rng() % 100;
        if (op < 40) {
            i64* v = t.FindOrInsert(key);
            ASSERT_NE(v, nullptr);
            // emplace leaves a present entry alone and says so in ins.second. A new entry must
            // therefore read 0 before it is given the step, and an old one must still hold the
            // value from the step that made it.
            auto ins = ref.emplace(r, (i64)step);
            if (ins.second) {
                ASSERT_EQ(*v, 0) << "a new value starts at zero";
                *v = step;
            }
            ASSERT_EQ(*v, ins.first->second);
        } else if (op < 50) {
            // A caller-built node: a present key keeps its old value.
            Node* x = Tree::NewNode(key);
            ASSERT_NE(x, nullptr);
            x->value = -step;
            // From here on only the returned node may be used: when the key is present, AddNode
            // returns the older entry and x does not stay in the tree.
            Node* got = t.AddNode(x);
            ASSERT_NE(got, nullptr);
            auto ins = ref.emplace(r, (i64)-step);
            ASSERT_EQ(got->value, ins.first->second);
        } else if (op < 70) {
            // Erasing from the map by key returns 0 or 1, the same count that RemoveKey has to
            // report.
            ASSERT_EQ(t.RemoveKey(key), (int)ref.erase(r));
        } else if (op < 75) {
            // Removal through a found node, as the maps' users do it.
            Node* n = t.FindNode(key);
            // FindNode gives null for an absent key, and Remove has to accept that and return 0.
            ASSERT_EQ(t.Remove(n), n ? 1 : 0);
            ref.erase(r);
        } else if (op < 77) {
            // Drops the key and all greater ones; the key itself need not be present, just as
            // lower_bound does not need it.
            t.RemoveFrom(key);
            ref.erase(ref.lower_bound(r), ref.end());
        } else if (op < 95) {
            auto it = ref.find(r);
            const i64* v = t.Find(key);
            ASSERT_EQ(v != nullptr, it != ref.end());
            if (v) {
                ASSERT_EQ(*v, it->second);
            }
            expectNode(t.Ceiling(key), ref.lower_bound(r), "ceiling");
            auto up = ref.upper_bound(r);
            // The floor is the entry before the first greater one. With keys 3 and 7, a probe of 5
            // finds 7 as upper bound and so 3 as floor; a probe of 2 finds the first entry, where
            // std::prev would be undefined, so the end iterator stands for none.
            expectNode(t.Floor(key), up == ref.begin() ? ref.cend() : std::prev(up), "floor");
        } else {
            // Whole walks both ways.
            auto it = ref.cbegin();
            for (Node* n = t.First(); n; n = Tree::Next(n), ++it) {
                ASSERT_NE(it, ref.cend());
                ASSERT_TRUE(K::ToRef(n->key) == it->first);
            }
            // Catches a tree walk that ends too early; one that runs too long is caught by the
            // check inside the loop.
            ASSERT_EQ(it, ref.cend());
            auto rit = ref.crbegin();
            for (Node* n = t.Last(); n; n = Tree::Prev(n), ++rit) {
                ASSERT_NE(rit, ref.crend());
                ASSERT_TRUE(K::ToRef(n->key) == rit->first);
            }
            ASSERT_EQ(rit, ref.crend());
        }
        // Runs after each step, whatever the operation was, so a broken tree is reported at the
        // step that broke it.
        ASSERT_EQ(kvtest::CheckTree(t), ref.size()) << "after step " << step;
        if (::testing::Test::HasFailure())
            return;
    }
    // A tree emptied entry by entry is empty.
    while (Node* n = t.root)
        ASSERT_EQ(t.Remove(n), 1);
    // The loop above takes out the root each time, a node that has children until one entry is
    // left, so each removal but the last has to rebuild the top of the tree.
    EXPECT_EQ(t.root, nullptr);
}

TEST(AvlTreeDifferential, IntKeys)
{
    for (u32 seed = 1; seed <= 3; ++seed)
        RunDifferential<IntKeys>(seed, 5000);
}

TEST(AvlTreeDifferential, U64Keys)
{
    for (u32 seed = 1; seed <= 3; ++seed)
        RunDifferential<U64Keys>(seed, 5000);
}

TEST(AvlTreeDifferential, PackedKeys)
{
    for (u32 seed = 1; seed <= 3; ++seed)
        RunDifferential<TextKeys>(seed, 5000);
}

TEST(AvlTreeDifferential, TextAndSequenceKeys)
{
    for (u32 seed = 1; seed <= 3; ++seed)
        RunDifferential<TextSeqKeys>(seed, 5000);
}

TEST(AvlTreeDifferential, NumberAndSequenceKeys)
{
    for (u32 seed = 1; seed <= 3; ++seed)
        RunDifferential<U64SeqKeys>(seed, 5000);
}

// AddNext against a map that numbers each sort key's entries itself.
TEST(AvlTreeDifferential, AddNextNumbersInOrderOfArrival)
{
    // The tree is declared over the plain packed key while its nodes hold the pair, so AddNext
    // takes the text alone and chooses the number itself.
    struct Tag : sAvlTag<i64> {
        typedef sKey32Int KeyType;
    };
    _avltree<cPackedKey, Tag> t;
    std::map<std::pair<std::string, i32>, i64> ref;
    std::map<std::string, i32> next;
    std::mt19937 rng(3);
    for (int step = 0; step < 3000; ++step) {
        std::string s = TextKeys::Text(rng);
        cPackedKey k(s.data(), (i64)s.size());
        i64* v = t.AddNext(k);
        ASSERT_NE(v, nullptr);
        ASSERT_EQ(*v, 0);
        *v = step;
        // next[s] starts at 0 for a new text, so the first "a" is filed as ("a", 0) and the second
        // as ("a", 1). Nothing is removed in this test, so counting arrivals gives the same number
        // as following the greatest one present.
        ref[{s, next[s]++}] = step;
    }
    // Equal sizes are established first, so the walk below cannot carry the map's iterator past
    // its end.
    ASSERT_EQ(kvtest::CheckTree(t), ref.size());
    auto it = ref.begin();
    for (auto* n = t.First(); n; n = t.Next(n), ++it) {
        ASSERT_EQ(TextKeys::ToRef(n->key.key), it->first.first);
        ASSERT_EQ(n->key.seq, it->first.second);
        ASSERT_EQ(n->value, it->second);
    }
}

} // namespace
