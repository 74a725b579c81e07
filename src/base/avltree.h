// _avltree<Key,Tag>: the ordered tree that holds every map and set of the
// program. A search tree with parent links and one balance flag a node,
// balanced by single rotations that the flags steer (not by heights), and
// guarded by a depth budget: an insertion that would visit more nodes than
// the budget is refused, the whole tree is rebuilt in key order and the
// insertion is tried once more. The shapes are part of the contract.
//
// Key names the key kind; Tag names the instance and supplies its value
// type and value policy (see sAvlTag below). A Tag may also name a key
// type of its own (KeyType) where the instance's true key is compound (see
// avlinstances.h).
#ifndef KV_BASE_AVLTREE_H
#define KV_BASE_AVLTREE_H

#include "packedkey.h"

#include <new>
#include <stdint.h>
#include <string.h>

// Compound and paired key kinds.
struct sKeyI32x2 {
    i32 x;
    i32 y;
};

// A sort key and a sequence number: several entries may share one sort key.
struct sKey32Int {
    cPackedKey key;
    i32 seq;
};

struct sKeyU64Int {
    u64 key;
    i32 seq;
};

typedef cPackedKey key32;

// Depth budgets: 128 for each byte the key occupies in a node on this
// architecture (a compound key rounded up to a multiple of 8 bytes).
#if defined(__x86_64__) || defined(__LP64__)
enum {
    kAvlBudgetU16 = 256,
    kAvlBudgetInt = 512,
    kAvlBudgetU64 = 1024,
    kAvlBudgetKey32 = 2048,
    kAvlBudgetU64Int = 2048,
    kAvlBudgetKey32Int = 3072,
};
#else
enum {
    kAvlBudgetU16 = 256,
    kAvlBudgetInt = 512,
    kAvlBudgetU64 = 1024,
    kAvlBudgetKey32 = 1024,
    kAvlBudgetU64Int = 2048,
    kAvlBudgetKey32Int = 2048,
};
#endif

// The greatest sequence number of a compound key.
constexpr i32 kAvlMaxSeq = 0x7FFFFFFF;

// Byte order of two packed keys, inline so that a descent pays no call per
// node; the same order as cPackedKey::Compare.
inline int AvlComparePacked(const cPackedKey& a, const cPackedKey& b)
{
    const i64 m = a.count < b.count ? a.count : b.count;
    const u32* x = a.words;
    const u32* y = b.words;
    // Equal pairs of words are skipped eight bytes at a time; the words of
    // the first unequal pair decide.
    i64 k = 0;
    for (; k + 2 <= m; k += 2) {
        u64 p, q;
        memcpy(&p, x + k, 8);
        memcpy(&q, y + k, 8);
        if (p != q)
            break;
    }
    for (; k < m; ++k)
        if (x[k] != y[k])
            return x[k] < y[k] ? -1 : 1;
    if (a.count == b.count)
        return 0;
    return a.count < b.count ? -1 : 1;
}

// Order, budget and copy check of each key kind. Cmp answers -1, 0 or 1.
// The compound kinds also compare a bare sort key with a whole key
// (CmpSort) and lend a probe key for the time of one call (Probe).
template <class K>
struct sAvlKeyOps;

template <class K, u32 Budget>
struct sAvlIntegerKeyOps {
    static constexpr u32 kBudget = Budget;
    static int Cmp(const K& a, const K& b) { return a < b ? -1 : (b < a ? 1 : 0); }
    static bool CopyOk(const K&, const K&) { return true; }
};

template <>
struct sAvlKeyOps<u16> : sAvlIntegerKeyOps<u16, kAvlBudgetU16> {
};
template <>
struct sAvlKeyOps<i32> : sAvlIntegerKeyOps<i32, kAvlBudgetInt> {
};
template <>
struct sAvlKeyOps<u32> : sAvlIntegerKeyOps<u32, kAvlBudgetInt> {
};
template <>
struct sAvlKeyOps<u64> : sAvlIntegerKeyOps<u64, kAvlBudgetU64> {
};
template <>
struct sAvlKeyOps<i64> : sAvlIntegerKeyOps<i64, kAvlBudgetU64> {
};

template <>
struct sAvlKeyOps<sKeyI32x2> {
    static constexpr u32 kBudget = kAvlBudgetU64;
    static int Cmp(const sKeyI32x2& a, const sKeyI32x2& b)
    {
        if (a.y != b.y)
            return a.y < b.y ? -1 : 1;
        if (a.x != b.x)
            return a.x < b.x ? -1 : 1;
        return 0;
    }
    static bool CopyOk(const sKeyI32x2&, const sKeyI32x2&) { return true; }
};

template <>
struct sAvlKeyOps<cPackedKey> {
    static constexpr u32 kBudget = kAvlBudgetKey32;
    static int Cmp(const cPackedKey& a, const cPackedKey& b) { return AvlComparePacked(a, b); }
    static bool CopyOk(const cPackedKey& src, const cPackedKey& dst) { return src.count == dst.count; }
};

template <>
struct sAvlKeyOps<sKey32Int> {
    static constexpr u32 kBudget = kAvlBudgetKey32Int;
    typedef cPackedKey SortKey;

    static int CmpSort(const cPackedKey& s, const sKey32Int& k) { return AvlComparePacked(s, k.key); }
    static int Cmp(const sKey32Int& a, const sKey32Int& b)
    {
        int c = AvlComparePacked(a.key, b.key);
        if (c)
            return c;
        return a.seq < b.seq ? -1 : (a.seq > b.seq ? 1 : 0);
    }
    // greater (a, b) and not greater (a, b) of the compound order.
    static bool Greater(const sKey32Int& a, const sKey32Int& b) { return Cmp(a, b) > 0; }
    static bool NotGreater(const sKey32Int& a, const sKey32Int& b) { return Cmp(a, b) <= 0; }
    static bool CopyOk(const sKey32Int& src, const sKey32Int& dst) { return src.key.count == dst.key.count; }

    // A key that borrows the caller's words instead of copying them; it
    // gives them back (without freeing) when it goes away.
    struct Probe {
        sKey32Int key;
        Probe(const cPackedKey& s, i32 seq)
        {
            key.key.words = s.words;
            key.key.count = s.count;
            key.seq = seq;
        }
        ~Probe()
        {
            key.key.words = 0;
            key.key.count = 0;
        }
        Probe(const Probe&) = delete;
        Probe& operator=(const Probe&) = delete;
    };
};

template <>
struct sAvlKeyOps<sKeyU64Int> {
    static constexpr u32 kBudget = kAvlBudgetU64Int;
    typedef u64 SortKey;

    static int CmpSort(u64 s, const sKeyU64Int& k) { return s < k.key ? -1 : (s > k.key ? 1 : 0); }
    static int Cmp(const sKeyU64Int& a, const sKeyU64Int& b)
    {
        if (a.key != b.key)
            return a.key < b.key ? -1 : 1;
        return a.seq < b.seq ? -1 : (a.seq > b.seq ? 1 : 0);
    }
    static bool CopyOk(const sKeyU64Int&, const sKeyU64Int&) { return true; }

    struct Probe {
        sKeyU64Int key;
        Probe(u64 s, i32 seq)
        {
            key.key = s;
            key.seq = seq;
        }
    };
};

// Value policies. A node's value is value-initialised in zeroed memory
// (every plain field, set or not, starts at 0), then Init gives it the
// instance's defaults; Destroy runs on every path that frees a node,
// before the value's own destructor. A value that is a whole object is
// constructed in the node by its default constructor and destroyed there;
// a value that is a tree of its own starts empty with its budget and is
// cleared by its destructor.
template <class V>
struct sAvlTag {
    typedef V Value;
    static void Init(V&) {}
    static void Destroy(V&) {}
};

// The value is an owned object deleted through its virtual destructor.
template <class T>
struct sAvlOwnedTag {
    typedef T* Value;
    static void Init(T*&) {}
    static void Destroy(T*& p)
    {
        delete p;
        p = 0;
    }
};

template <class...>
struct sAvlVoid {
    typedef void Type;
};

template <class Key, class Policy, class = void>
struct sAvlNodeKey {
    typedef Key Type;
};

template <class Key, class Policy>
struct sAvlNodeKey<Key, Policy, typename sAvlVoid<typename Policy::KeyType>::Type> {
    typedef typename Policy::KeyType Type;
};

template <class Key, class Tag>
class _avltree {
public:
    typedef Tag Policy;
    typedef typename sAvlNodeKey<Key, Policy>::Type KeyType;
    typedef typename Policy::Value ValueType;
    typedef sAvlKeyOps<KeyType> Ops;

    struct Node {
        Node* right;
        Node* left;
        Node* parent;
        KeyType key;
        ValueType value;
        u8 flag;

        explicit Node(const KeyType& k) : right(0), left(0), parent(0), key(k), value(), flag(0) {}
    };

    u32 budget;
    u32 depth;
    Node* root;

    _avltree() : budget(Ops::kBudget), depth(0), root(0) {}
    explicit _avltree(u32 depthBudget) : budget(depthBudget), depth(0), root(0) {}
    ~_avltree() { Clear(); }
    _avltree(const _avltree&) = delete;
    _avltree& operator=(const _avltree&) = delete;

    bool IsEmpty() const { return root == 0; }

    // A node for AddNode: links null, flag 0, the key copied and the value
    // given its defaults. Null when memory cannot be had. An exception from
    // the value's constructor frees the node and passes on.
    static Node* NewNode(const KeyType& key)
    {
        void* mem = ::operator new(sizeof(Node), std::nothrow);
        if (!mem)
            return 0;
        memset(mem, 0, sizeof(Node));
        Node* n;
        try {
            n = new (mem) Node(key);
        } catch (...) {
            ::operator delete(mem);
            throw;
        }
        if (!Ops::CopyOk(key, n->key)) {
            n->~Node();
            ::operator delete(mem);
            return 0;
        }
        try {
            Policy::Init(n->value);
        } catch (...) {
            n->~Node();
            ::operator delete(mem);
            throw;
        }
        return n;
    }

    // Frees a node with its value and key.
    static void DestroyNode(Node* n)
    {
        Policy::Destroy(n->value);
        n->~Node();
        ::operator delete((void*)n);
    }

    // Links x into the subtree under n. Answers x, the node already holding
    // an equal key (x is then destroyed), or null when the depth budget is
    // exceeded (nothing changed). request tells the caller's level to
    // rotate (1) or to pass a rotation one level up (2). The descent and
    // the rebalancing climb run in a loop over the parent links; the
    // result is that of the level-by-level recursion.
    Node* Insert(Node* n, Node* x, u8& request)
    {
        request = 0;
        Node* cur = n;
        int c;
        for (;;) {
            if (++depth > budget)
                return 0;
            c = Ops::Cmp(x->key, cur->key);
            if (c == 0) {
                if (x != cur)
                    DestroyNode(x);
                return cur;
            }
            Node* next = c > 0 ? cur->right : cur->left;
            if (!next)
                break;
            cur = next;
        }
        x->parent = cur;
        (c > 0 ? cur->right : cur->left) = x;
        request = Settle(n, cur);
        return x;
    }

    // Links a node built by the caller (NewNode). Answers the node now
    // holding its key: x, or the existing node (x destroyed), or null on
    // failure (x destroyed). Only the answer may be used afterwards.
    Node* AddNode(Node* x)
    {
        if (!root) {
            root = x;
            return x;
        }
        depth = 0;
        u8 request = 0;
        Node* r = Insert(root, x, request);
        if (!r && depth > budget) {
            Rebuild();
            depth = 0;
            request = 0;
            r = Insert(root, x, request);
        }
        if (!r) {
            DestroyNode(x);
            return 0;
        }
        if (request)
            RotateOverRoot(r);
        return r;
    }

    // The node holding key, created first when there is none. One descent
    // finds the key or the place of the new leaf; a node is allocated only
    // when the key is absent. Null when memory cannot be had or the entry
    // cannot be placed even after a rebuild; the tree is then unchanged.
    Node* FindOrInsertNode(const KeyType& key)
    {
        if (!root) {
            Node* x = NewNode(key);
            if (x)
                root = x;
            return x;
        }
        for (int attempt = 0; attempt < 2; ++attempt) {
            depth = 0;
            Node* n = root;
            while (++depth <= budget) {
                int c = Ops::Cmp(key, n->key);
                if (c == 0)
                    return n;
                Node* next = c > 0 ? n->right : n->left;
                if (!next) {
                    Node* x = NewNode(key);
                    if (!x)
                        return 0;
                    x->parent = n;
                    (c > 0 ? n->right : n->left) = x;
                    if (Settle(root, n))
                        RotateOverRoot(x);
                    return x;
                }
                n = next;
            }
            if (attempt == 0)
                Rebuild();
        }
        return 0;
    }

    ValueType* FindOrInsert(const KeyType& key)
    {
        Node* n = FindOrInsertNode(key);
        return n ? &n->value : 0;
    }

    // Reshapes the whole tree as ascending insertion of its keys would.
    void Rebuild()
    {
        Node* old = root;
        root = 0;
        sAscending run = {0, 0};
        // Cannot fail within the budgets in use; if it does the node is
        // freed and the tree stays whole with every other entry.
        Consume(old, [&](Node* x) {
            x->left = x->right = x->parent = 0;
            LinkAscending(run, x);
        });
    }

    // The node holding key, or 0. When visited is given, the number of
    // nodes compared is added to it (the stores count their work with it).
    Node* FindNode(const KeyType& key, u64* visited = 0) const
    {
        u64 compared = 0;
        Node* n = root;
        while (n) {
            ++compared;
            int c = Ops::Cmp(key, n->key);
            if (c == 0)
                break;
            n = c < 0 ? n->left : n->right;
        }
        if (visited)
            *visited += compared;
        return n;
    }

    ValueType* Find(const KeyType& key) const
    {
        Node* n = FindNode(key);
        return n ? &n->value : 0;
    }

    // Frees every node, in ascending key order; the tree can be used again
    // at once.
    void Clear()
    {
        Node* old = root;
        root = 0;
        Consume(old, [](Node* x) { DestroyNode(x); });
    }

    // Whether node is linked into this tree (its root is reached through
    // its parent links).
    bool Contains(const Node* node) const
    {
        if (!node || !root)
            return false;
        while (node->parent)
            node = node->parent;
        return node == root;
    }

    // Takes node out of the tree and frees it with its key and value. The
    // removed node's subtree is rebuilt without it: its other nodes are
    // linked in ascending key order into a fresh tree that takes its
    // place, so the new subtree has the shape of an ascending build; nodes
    // outside the subtree keep their links and flags. Answers 0 for a null
    // node or one that is not in this tree (nothing changes), else 1.
    int Remove(Node* node) { return Contains(node) ? RemoveLinked(node) : 0; }

    // Removes the entry holding key; 0 when there is none.
    int RemoveKey(const KeyType& key)
    {
        Node* n = FindNode(key);
        return n ? RemoveLinked(n) : 0;
    }

    // Removes every entry whose key is at or above key, greatest first.
    void RemoveFrom(const KeyType& key)
    {
        for (Node* n = Last(); n && Ops::Cmp(n->key, key) >= 0; n = Last())
            RemoveLinked(n);
    }

    // A new entry behind every entry with the same sort key: its key is
    // (sort key, one more than the greatest sequence number present for
    // that sort key, or 0). Answers its value, which the caller fills at
    // once (zero until then), or null when the greatest sequence number is
    // already taken (nothing allocated) or the entry cannot be linked. For
    // the compound key kinds only.
    template <class S>
    ValueType* AddNext(const S& sortKey)
    {
        typedef typename Ops::Probe Probe;
        // The greatest entry not above (sort key, greatest sequence
        // number): the last one of this sort key when there is one.
        Node* f = 0;
        for (Node* n = root; n;) {
            if (Ops::CmpSort(sortKey, n->key) < 0) {
                n = n->left;
            } else {
                f = n;
                n = n->right;
            }
        }
        i32 seq = 0;
        if (f && Ops::CmpSort(sortKey, f->key) == 0) {
            if (f->key.seq == kAvlMaxSeq)
                return 0;
            seq = f->key.seq + 1;
        }
        Node* x;
        {
            Probe probe(sortKey, seq);
            x = NewNode(probe.key);
        }
        if (!x)
            return 0;
        Node* r = AddNode(x);
        return r ? &r->value : 0;
    }

    // Walks in key order.
    Node* First() const
    {
        Node* n = root;
        if (n)
            while (n->left)
                n = n->left;
        return n;
    }

    Node* Last() const
    {
        Node* n = root;
        if (n)
            while (n->right)
                n = n->right;
        return n;
    }

    static Node* Next(Node* n)
    {
        if (!n)
            return 0;
        if (n->right) {
            n = n->right;
            while (n->left)
                n = n->left;
            return n;
        }
        Node* p = n->parent;
        while (p && p->right == n) {
            n = p;
            p = p->parent;
        }
        return p;
    }

    static Node* Prev(Node* n)
    {
        if (!n)
            return 0;
        if (n->left) {
            n = n->left;
            while (n->right)
                n = n->right;
            return n;
        }
        Node* p = n->parent;
        while (p && p->left == n) {
            n = p;
            p = p->parent;
        }
        return p;
    }

    // The entry with the greatest key not above key, or null. On the
    // compound kinds this is the order of sort key, then sequence number.
    Node* Floor(const KeyType& key) const
    {
        Node* best = 0;
        Node* n = root;
        while (n) {
            int c = Ops::Cmp(key, n->key);
            if (c == 0)
                return n;
            if (c > 0) {
                best = n;
                n = n->right;
            } else {
                n = n->left;
            }
        }
        return best;
    }

    // The entry with the least key not below key, or null.
    Node* Ceiling(const KeyType& key) const
    {
        Node* best = 0;
        Node* n = root;
        while (n) {
            int c = Ops::Cmp(key, n->key);
            if (c == 0)
                return n;
            if (c < 0) {
                best = n;
                n = n->left;
            } else {
                n = n->right;
            }
        }
        return best;
    }

private:
    // Remove for a node known to be in this tree.
    int RemoveLinked(Node* node)
    {
        Node* parent = node->parent;
        const bool onRight = parent && parent->right == node;
        // The replacement is filled in ascending order; it allocates
        // nothing and its root is taken over before it goes away.
        _avltree replacement(Ops::kBudget);
        sAscending run = {0, 0};
        replacement.Consume(node, [&](Node* x) {
            if (x == node)
                return;
            x->left = x->right = x->parent = 0;
            replacement.LinkAscending(run, x);
        });
        Node* R = replacement.root;
        replacement.root = 0;
        if (!parent)
            root = R;
        else if (onRight)
            parent->right = R;
        else
            parent->left = R;
        if (R)
            R->parent = parent;
        DestroyNode(node);
        return 1;
    }

    // State of a tree being filled in ascending key order: its greatest
    // node and the length of its right edge from the root.
    struct sAscending {
        Node* last;
        u32 edge;
    };

    // Rebalancing after a leaf was linked under m, within the subtree under
    // top: a node whose parent's flag is 1 is rotated up over that parent
    // (both flags cleared) and its new parent is marked in turn; any other
    // marked node gets its flag set. Answers the request that the level of
    // top passes to its caller: 1 when the rotation is due over top's
    // parent or over the root, 2 when top itself was rotated down and the
    // node that took its place must pass a rotation one level further up.
    u8 Settle(Node* top, Node* m, u32* rotations = 0)
    {
        for (;;) {
            Node* p = m->parent;
            if (!p || p->flag != 1) {
                m->flag = 1;
                return 0;
            }
            if (m == top || !p->parent)
                return 1;
            const bool wasTop = p == top;
            RotateUp(m);
            if (rotations)
                ++*rotations;
            Node* g = m->parent;
            if (wasTop) {
                if (g->parent && g->parent->flag == 1)
                    return 2;
                g->flag = 1;
                return 0;
            }
            m = g;
        }
    }

    // Rotates m over its parent p, which is not the root: both flags are
    // cleared, m's inner child moves to p, and m takes p's place.
    static void RotateUp(Node* m)
    {
        Node* p = m->parent;
        const bool right = p->right == m;
        m->flag = 0;
        p->flag = 0;
        Node* inner = right ? m->left : m->right;
        (right ? p->right : p->left) = inner;
        if (inner)
            inner->parent = p;
        Node* g = p->parent;
        m->parent = g;
        (right ? m->left : m->right) = p;
        p->parent = m;
        if (g->left == p)
            g->left = m;
        else
            g->right = m;
    }

    // Rotates the root's child on the side of r's key over the root.
    void RotateOverRoot(Node* r)
    {
        Node* R = root;
        const bool right = Ops::Cmp(r->key, R->key) > 0;
        Node* c = right ? R->right : R->left;
        c->flag = 0;
        R->flag = 0;
        Node* inner = right ? c->left : c->right;
        (right ? R->right : R->left) = inner;
        if (inner)
            inner->parent = R;
        c->parent = 0;
        (right ? c->left : c->right) = R;
        R->parent = c;
        root = c;
    }

    // Links x, greater than every key present, as AddNode would. Its
    // descent from the root would run down the right edge, so x is hung
    // below the greatest node directly; the edge length stands for the
    // descent's count (every rotation of such an insertion takes one node
    // off the edge). When the budget would be passed, the general
    // insertion with its rebuild and retry takes over. Answers false when
    // x could not be placed (x is then destroyed).
    bool LinkAscending(sAscending& run, Node* x)
    {
        if (!root) {
            root = x;
            run.last = x;
            run.edge = 1;
            return true;
        }
        if (run.edge <= budget) {
            depth = run.edge;
            x->parent = run.last;
            run.last->right = x;
            u32 rotations = 0;
            if (Settle(root, run.last, &rotations)) {
                RotateOverRoot(x);
                ++rotations;
            }
            run.edge = run.edge + 1 - rotations;
            run.last = x;
            return true;
        }
        Node* r = AddNode(x);
        if (r)
            run.last = x;
        // The rebuild inside AddNode may have reshaped the right edge.
        run.edge = 0;
        for (Node* n = root; n; n = n->right)
            ++run.edge;
        return r != 0;
    }

    // Hands every node of the subtree under top to visit in ascending key
    // order, without recursion or memory: the ancestors still to be
    // visited are stacked through their left links, which the walk no
    // longer needs once it has gone down them. A node is handed over only
    // when the walk has read all it needs of it, so visit may relink or
    // free it.
    template <class Visit>
    static void Consume(Node* top, Visit visit)
    {
        Node* stack = 0;
        Node* cur = top;
        for (;;) {
            while (cur) {
                Node* left = cur->left;
                cur->left = stack;
                stack = cur;
                cur = left;
            }
            if (!stack)
                return;
            Node* v = stack;
            stack = v->left;
            cur = v->right;
            visit(v);
        }
    }
};

#endif
