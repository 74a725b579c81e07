// _avltree<Key,Tag>: the ordered tree that holds every map and set of the
// program. A search tree with parent links and one balance flag a node,
// balanced by single rotations that the flags steer (not by heights), and
// guarded by a depth budget: an insertion that would visit more nodes than
// the budget is refused, the whole tree is rebuilt in key order and the
// insertion is tried once more. The shapes are part of the contract.
//
// Key names the key kind; Tag names the instance and supplies its value
// type and value policy (see sAvlTag below). A Tag may also name a key
// type of its own (KeyType) where the instance's true key is compound.
#ifndef KV_BASE_AVLTREE_H
#define KV_BASE_AVLTREE_H

#include "packedkey.h"

#include <new>
#include <string.h>

// Compound and paired key kinds.
struct sKeyI32x2 {
    i32 x;
    i32 y;
};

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

// Order, budget and copy check of each key kind. Cmp answers -1, 0 or 1.
template <class K>
struct sAvlKeyOps;

template <class K, u32 Budget>
struct sAvlIntegerKeyOps {
    static constexpr u32 kBudget = Budget;
    static int Cmp(const K& a, const K& b) { return a < b ? -1 : (b < a ? 1 : 0); }
    static bool CopyOk(const K&, const K&) { return true; }
};

template <> struct sAvlKeyOps<u16> : sAvlIntegerKeyOps<u16, kAvlBudgetU16> {};
template <> struct sAvlKeyOps<i32> : sAvlIntegerKeyOps<i32, kAvlBudgetInt> {};
template <> struct sAvlKeyOps<u32> : sAvlIntegerKeyOps<u32, kAvlBudgetInt> {};
template <> struct sAvlKeyOps<u64> : sAvlIntegerKeyOps<u64, kAvlBudgetU64> {};
template <> struct sAvlKeyOps<i64> : sAvlIntegerKeyOps<i64, kAvlBudgetU64> {};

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
    static int Cmp(const cPackedKey& a, const cPackedKey& b) { return cPackedKey::Compare(a, b); }
    static bool CopyOk(const cPackedKey& src, const cPackedKey& dst) { return src.count == dst.count; }
};

template <>
struct sAvlKeyOps<sKey32Int> {
    static constexpr u32 kBudget = kAvlBudgetKey32Int;
    static int Cmp(const sKey32Int& a, const sKey32Int& b)
    {
        int c = cPackedKey::Compare(a.key, b.key);
        if (c)
            return c;
        return a.seq < b.seq ? -1 : (a.seq > b.seq ? 1 : 0);
    }
    static bool CopyOk(const sKey32Int& src, const sKey32Int& dst) { return src.key.count == dst.key.count; }
};

template <>
struct sAvlKeyOps<sKeyU64Int> {
    static constexpr u32 kBudget = kAvlBudgetU64Int;
    static int Cmp(const sKeyU64Int& a, const sKeyU64Int& b)
    {
        if (a.key != b.key)
            return a.key < b.key ? -1 : 1;
        return a.seq < b.seq ? -1 : (a.seq > b.seq ? 1 : 0);
    }
    static bool CopyOk(const sKeyU64Int&, const sKeyU64Int&) { return true; }
};

// Value policies. A node's value is value-initialised in zeroed memory
// (plain fields start at 0), then Init gives it the instance's defaults;
// Destroy runs on every path that frees a node, before the value's own
// destructor.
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

template <class Key, class Tag, class = void>
struct sAvlNodeKey {
    typedef Key Type;
};

template <class Key, class Tag>
struct sAvlNodeKey<Key, Tag, typename sAvlVoid<typename Tag::KeyType>::Type> {
    typedef typename Tag::KeyType Type;
};

template <class Key, class Tag>
class _avltree {
public:
    typedef typename sAvlNodeKey<Key, Tag>::Type KeyType;
    typedef typename Tag::Value ValueType;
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
    // given its defaults. Null when memory cannot be had.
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
            Tag::Init(n->value);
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
        Tag::Destroy(n->value);
        n->~Node();
        ::operator delete((void*)n);
    }

    // Links x into the subtree under n. Answers x, the node already holding
    // an equal key (x is then destroyed), or null when the depth budget is
    // exceeded (nothing changed). request tells the caller's level to
    // rotate (1) or to pass a rotation one level up (2).
    Node* Insert(Node* n, Node* x, u8& request)
    {
        if (++depth > budget)
            return 0;
        request = 0;
        int c = Ops::Cmp(x->key, n->key);
        if (c == 0) {
            if (x != n)
                DestroyNode(x);
            return n;
        }
        const bool right = c > 0;
        Node*& link = right ? n->right : n->left;
        if (!link) {
            x->parent = n;
            link = x;
            if (n->parent && n->parent->flag == 1)
                request = 1;
            else
                n->flag = 1;
            return x;
        }
        u8 sub = 0;
        Node* r = Insert(link, x, sub);
        if (!r)
            return 0;
        if (sub == 0)
            return r;
        if (sub >= 2) {
            request = u8(sub - 1);
            return r;
        }
        if (!n->parent) {
            request = 1;
            return r;
        }
        // Rotate the child on the insertion side over n.
        Node* child = right ? n->right : n->left;
        child->flag = 0;
        n->flag = 0;
        Node* inner = right ? child->left : child->right;
        (right ? n->right : n->left) = inner;
        if (inner)
            inner->parent = n;
        child->parent = n->parent;
        (right ? child->left : child->right) = n;
        n->parent = child;
        Node* g = child->parent;
        if (Ops::Cmp(g->key, n->key) > 0)
            g->left = child;
        else
            g->right = child;
        if (g->parent && g->parent->flag == 1)
            request = 2;
        else
            g->flag = 1;
        return r;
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

    // The node holding key, created first when there is none.
    Node* FindOrInsertNode(const KeyType& key)
    {
        // A present key within the budget is answered without allocating;
        // that is the same result as linking a new node and meeting it.
        u32 visited = 0;
        for (Node* n = root; n;) {
            if (++visited > budget)
                break;
            int c = Ops::Cmp(key, n->key);
            if (c == 0)
                return n;
            n = c < 0 ? n->left : n->right;
        }
        Node* x = NewNode(key);
        if (!x)
            return 0;
        return AddNode(x);
    }

    ValueType* FindOrInsert(const KeyType& key)
    {
        Node* n = FindOrInsertNode(key);
        return n ? &n->value : 0;
    }

    // Reshapes the whole tree as ascending insertion of its keys would.
    void Rebuild()
    {
        if (!root)
            return;
        Node* x = Thread();
        Node* next = x->left;
        x->left = x->right = x->parent = 0;
        root = x;
        for (x = next; x; x = next) {
            next = x->left;
            x->left = x->right = x->parent = 0;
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
                // Cannot happen within the budgets in use; the tree stays
                // whole and keeps every other entry.
                DestroyNode(x);
                continue;
            }
            if (request)
                RotateOverRoot(r);
        }
    }

    Node* FindNode(const KeyType& key) const
    {
        Node* n = root;
        while (n) {
            int c = Ops::Cmp(key, n->key);
            if (c == 0)
                return n;
            n = c < 0 ? n->left : n->right;
        }
        return 0;
    }

    ValueType* Find(const KeyType& key) const
    {
        Node* n = FindNode(key);
        return n ? &n->value : 0;
    }

    // Frees every node; the tree can be used again at once.
    void Clear()
    {
        if (!root)
            return;
        Node* n = Thread();
        while (n) {
            Node* next = n->left;
            DestroyNode(n);
            n = next;
        }
        root = 0;
    }

    // Takes node out of the tree and frees it with its key and value. The
    // removed node's subtree is rebuilt without it, by linking its other
    // nodes in ascending key order into a fresh tree that takes its place;
    // nodes outside the subtree keep their links and flags. Answers 0 for a
    // null node, else 1. The node must belong to this tree.
    int Remove(Node* node)
    {
        if (!node)
            return 0;
        Node* smallest = node;
        while (smallest->left)
            smallest = smallest->left;
        Node* greatest = node;
        while (greatest->right)
            greatest = greatest->right;
        Node* parent = node->parent;
        const bool onRight = parent && parent->right == node;

        // Chain the subtree's nodes in ascending order through their left
        // links (as the whole-tree threading does, bounded by the subtree).
        Node* t = smallest;
        for (;;) {
            if (t == greatest) {
                t->left = 0;
                break;
            }
            Node* succ;
            if (t->right) {
                succ = t->right;
                while (succ->left)
                    succ = succ->left;
            } else {
                Node* y = t;
                while (y->parent && Ops::Cmp(y->parent->key, y->key) < 0)
                    y = y->parent;
                succ = y->parent;
            }
            t->left = succ;
            t = succ;
        }

        _avltree replacement(budget);
        for (Node* x = smallest; x;) {
            Node* next = x->left;
            if (x != node) {
                x->left = x->right = x->parent = 0;
                if (!replacement.root) {
                    replacement.root = x;
                } else {
                    replacement.depth = 0;
                    u8 request = 0;
                    Node* r = replacement.Insert(replacement.root, x, request);
                    if (!r && replacement.depth > replacement.budget) {
                        replacement.Rebuild();
                        replacement.depth = 0;
                        request = 0;
                        r = replacement.Insert(replacement.root, x, request);
                    }
                    if (!r)
                        DestroyNode(x); // cannot happen within the budgets in use
                    else if (request)
                        replacement.RotateOverRoot(r);
                }
            }
            x = next;
        }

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

    // Removes the entry holding key; 0 when there is none.
    int RemoveKey(const KeyType& key) { return Remove(FindNode(key)); }

    // Removes every entry whose key is at or above key, greatest first.
    void RemoveFrom(const KeyType& key)
    {
        for (Node* n = Last(); n && Ops::Cmp(n->key, key) >= 0; n = Last())
            Remove(n);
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

    // The entry with the greatest key not above key, or null.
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

    // Chains the nodes in ascending key order through their left links,
    // without recursion or memory, and answers the smallest. Overwritten
    // left links are never followed again: the walk descends only into
    // right subtrees not reached yet and climbs by parent links, telling a
    // left child from a right one by comparing keys.
    Node* Thread()
    {
        Node* t = root;
        while (t->left)
            t = t->left;
        Node* head = t;
        for (;;) {
            Node* succ;
            if (t->right) {
                succ = t->right;
                while (succ->left)
                    succ = succ->left;
            } else {
                Node* y = t;
                while (y->parent && Ops::Cmp(y->parent->key, y->key) < 0)
                    y = y->parent;
                succ = y->parent;
            }
            t->left = succ;
            if (!succ)
                break;
            t = succ;
        }
        return head;
    }
};

#endif
