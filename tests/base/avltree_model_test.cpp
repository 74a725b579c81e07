// The tree's insertion runs as a loop and its rebuilds append along the
// right edge; this model does the same work the plain way (a recursive
// insertion that passes rotation requests up level by level, threading by
// key comparisons, removal through a list of the subtree's nodes). Both
// must give the same shapes and the same balance flags on every node.
#include "base/avltree.h"

#include "treeshape.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace model {

struct Node {
    Node* right = nullptr;
    Node* left = nullptr;
    Node* parent = nullptr;
    i32 key;
    u8 flag = 0;
    explicit Node(i32 k) : key(k) {}
};

struct Tree {
    u32 budget;
    u32 depth = 0;
    Node* root = nullptr;
    explicit Tree(u32 b) : budget(b) {}
};

Node* Insert(Tree& t, Node* n, Node* x, u8& request)
{
    if (++t.depth > t.budget)
        return nullptr;
    request = 0;
    if (x->key == n->key) {
        if (x != n)
            delete x;
        return n;
    }
    const bool right = x->key > n->key;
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
    Node* r = Insert(t, link, x, sub);
    if (!r)
        return nullptr;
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
    Node* c = right ? n->right : n->left;
    c->flag = 0;
    n->flag = 0;
    Node* inner = right ? c->left : c->right;
    (right ? n->right : n->left) = inner;
    if (inner)
        inner->parent = n;
    c->parent = n->parent;
    (right ? c->left : c->right) = n;
    n->parent = c;
    Node* g = c->parent;
    if (g->key > n->key)
        g->left = c;
    else
        g->right = c;
    if (g->parent && g->parent->flag == 1)
        request = 2;
    else
        g->flag = 1;
    return r;
}

void RotateOverRoot(Tree& t, Node* r)
{
    Node* R = t.root;
    const bool right = r->key > R->key;
    Node* c = right ? R->right : R->left;
    c->flag = 0;
    R->flag = 0;
    Node* inner = right ? c->left : c->right;
    (right ? R->right : R->left) = inner;
    if (inner)
        inner->parent = R;
    c->parent = nullptr;
    (right ? c->left : c->right) = R;
    R->parent = c;
    t.root = c;
}

Node* Thread(Tree& t)
{
    Node* x = t.root;
    while (x->left)
        x = x->left;
    Node* head = x;
    for (;;) {
        Node* s;
        if (x->right) {
            s = x->right;
            while (s->left)
                s = s->left;
        } else {
            Node* y = x;
            while (y->parent && y->parent->key < y->key)
                y = y->parent;
            s = y->parent;
        }
        x->left = s;
        if (!s)
            return head;
        x = s;
    }
}

void Rebuild(Tree& t);

Node* AddNode(Tree& t, Node* x)
{
    if (!t.root) {
        t.root = x;
        return x;
    }
    t.depth = 0;
    u8 request = 0;
    Node* r = Insert(t, t.root, x, request);
    if (!r && t.depth > t.budget) {
        Rebuild(t);
        t.depth = 0;
        request = 0;
        r = Insert(t, t.root, x, request);
    }
    if (!r) {
        delete x;
        return nullptr;
    }
    if (request)
        RotateOverRoot(t, r);
    return r;
}

void Rebuild(Tree& t)
{
    if (!t.root)
        return;
    Node* x = Thread(t);
    Node* next = x->left;
    x->left = x->right = x->parent = nullptr;
    t.root = x;
    for (x = next; x; x = next) {
        next = x->left;
        x->left = x->right = x->parent = nullptr;
        AddNode(t, x);
    }
}

int Remove(Tree& t, Node* node)
{
    if (!node)
        return 0;
    Node* smallest = node;
    while (smallest->left)
        smallest = smallest->left;
    Node* greatest = node;
    while (greatest->right)
        greatest = greatest->right;
    Node* P = node->parent;
    const bool onRight = P && P->right == node;
    std::vector<Node*> index;
    for (Node* v = smallest; v;) {
        if (v != node) {
            if (v->key > greatest->key)
                break;
            index.push_back(v);
            if (v == greatest)
                break;
        }
        if (v->right) {
            v = v->right;
            while (v->left)
                v = v->left;
        } else {
            Node* y = v;
            while (y->parent && y->parent->key < y->key)
                y = y->parent;
            v = y->parent;
        }
    }
    Tree replacement(512);
    for (Node* v : index) {
        v->left = v->right = v->parent = nullptr;
        AddNode(replacement, v);
    }
    Node* R = replacement.root;
    if (!P)
        t.root = R;
    else if (onRight)
        P->right = R;
    else
        P->left = R;
    if (R)
        R->parent = P;
    delete node;
    return 1;
}

Node* Find(const Tree& t, i32 key)
{
    Node* n = t.root;
    while (n && n->key != key)
        n = key < n->key ? n->left : n->right;
    return n;
}

void Clear(Tree& t)
{
    if (!t.root)
        return;
    for (Node* n = Thread(t); n;) {
        Node* next = n->left;
        delete n;
        n = next;
    }
    t.root = nullptr;
}

void Append(const Node* n, std::string& out)
{
    std::ostringstream s;
    s << n->key << '/' << int(n->flag);
    out += s.str();
    if (!n->left && !n->right)
        return;
    out += '(';
    if (n->left)
        Append(n->left, out);
    out += ',';
    if (n->right)
        Append(n->right, out);
    out += ')';
}

std::string Shape(const Tree& t)
{
    std::string out;
    if (t.root)
        Append(t.root, out);
    return out;
}

} // namespace model

struct IntSet : sAvlTag<u8> {};
typedef _avltree<i32, IntSet> tTree;

// Runs one random sequence of operations on both trees, comparing after
// every step.
void RunAgainstModel(u32 budget, u32 seed, i32 keyRange, int steps)
{
    std::mt19937 rng(seed);
    tTree t(budget);
    model::Tree m(budget);
    i32 lo = 0, hi = keyRange;
    for (int step = 0; step < steps; ++step) {
        const u32 op = rng() % 100;
        std::string what;
        if (op < 45) {
            // Random keys, or keys alternately from both ends, which build
            // a single path and overrun small budgets.
            i32 k = (rng() % 4 == 0) ? ((step & 1) ? lo++ : hi--) : (i32)(rng() % keyRange);
            if (lo > hi) {
                lo = 0;
                hi = keyRange;
            }
            bool got = t.FindOrInsert(k) != nullptr;
            bool want = model::AddNode(m, new model::Node(k)) != nullptr;
            ASSERT_EQ(got, want) << "insert " << k << " at step " << step;
            what = "insert " + std::to_string(k);
        } else if (op < 55) {
            // A node built by the caller may carry any flag.
            i32 k = (i32)(rng() % keyRange);
            u8 flag = u8(rng() % 2);
            tTree::Node* x = tTree::NewNode(k);
            ASSERT_NE(x, nullptr);
            x->flag = flag;
            model::Node* y = new model::Node(k);
            y->flag = flag;
            tTree::Node* r = t.AddNode(x);
            model::Node* s = model::AddNode(m, y);
            ASSERT_EQ(r != nullptr, s != nullptr);
            if (r) {
                ASSERT_EQ(r->key, s->key);
            }
            what = "add node " + std::to_string(k);
        } else if (op < 90) {
            i32 k = (i32)(rng() % keyRange);
            model::Node* n = model::Find(m, k);
            ASSERT_EQ(t.RemoveKey(k), n ? 1 : 0);
            model::Remove(m, n);
            what = "remove " + std::to_string(k);
        } else if (op < 95) {
            t.Rebuild();
            model::Rebuild(m);
            what = "rebuild";
        } else {
            // Removing the root rebuilds the whole tree without it.
            if (m.root) {
                i32 k = m.root->key;
                ASSERT_EQ(t.Remove(t.root), 1);
                model::Remove(m, m.root);
                what = "remove root " + std::to_string(k);
            }
        }
        ASSERT_EQ(kvtest::ShapeWithFlags(t), model::Shape(m)) << what << " at step " << step;
        ASSERT_EQ(t.depth, m.depth) << what << " at step " << step;
        kvtest::CheckTree(t);
    }
    model::Clear(m);
}

TEST(AvlTreeModel, SameShapesAndFlagsAsTheLevelByLevelAlgorithm)
{
    struct Case {
        u32 budget;
        i32 keyRange;
        int steps;
    } cases[] = {
        {512, 300, 2500}, // the budget of int trees
        {512, 40, 1500},  // small trees, many duplicates and removals
        {12, 200, 2000},  // overruns, rebuilds and retries
        {6, 100, 2000},   // insertions that fail after their retry
        {2, 30, 800},     // rebuilds that cannot place every entry
    };
    for (const Case& c : cases)
        for (u32 seed = 1; seed <= 2; ++seed) {
            SCOPED_TRACE("budget " + std::to_string(c.budget) + ", seed " + std::to_string(seed));
            RunAgainstModel(c.budget, seed, c.keyRange, c.steps);
            if (HasFatalFailure())
                return;
        }
}

// Insert called on a subtree below the root answers the request for the
// level above it (rotate over me, or pass it on) exactly as the
// level-by-level algorithm does, and leaves the same links and flags.
TEST(AvlTreeModel, InsertIntoASubtree)
{
    std::mt19937 rng(5);
    int requests[3] = {0, 0, 0};
    for (int round = 0; round < 3000; ++round) {
        tTree t;
        model::Tree m(512);
        int n = 2 + rng() % 60;
        for (int i = 0; i < n; ++i) {
            i32 k = (i32)(rng() % 200) * 2;
            t.FindOrInsert(k);
            model::AddNode(m, new model::Node(k));
        }
        // An absent (odd) key and a node on its search path.
        i32 k = (i32)(rng() % 200) * 2 + 1;
        std::vector<i32> path;
        for (model::Node* p = m.root; p; p = k < p->key ? p->left : p->right)
            path.push_back(p->key);
        i32 top = path[rng() % path.size()];
        u8 got = 9, want = 9;
        t.depth = 0;
        m.depth = 0;
        tTree::Node* x = tTree::NewNode(k);
        ASSERT_EQ(t.Insert(t.FindNode(top), x, got), x);
        model::Node* y = new model::Node(k);
        ASSERT_EQ(model::Insert(m, model::Find(m, top), y, want), y);
        ASSERT_EQ(got, want) << "below " << top;
        ASSERT_LT(want, 3);
        ++requests[want];
        ASSERT_EQ(kvtest::ShapeWithFlags(t), model::Shape(m)) << "below " << top;
        ASSERT_EQ(t.depth, m.depth);
        model::Clear(m);
    }
    EXPECT_GT(requests[1], 0);
    EXPECT_GT(requests[2], 0);
}

// Ascending and descending runs of every length up to 600, then a rebuild
// of each: the same trees as the model's, flags included.
TEST(AvlTreeModel, RunsAndRebuilds)
{
    for (int n = 1; n <= 600; n += (n < 70 ? 1 : 37)) {
        for (bool ascending : {true, false}) {
            tTree t;
            model::Tree m(512);
            for (int i = 0; i < n; ++i) {
                i32 k = ascending ? i : n - i;
                t.FindOrInsert(k);
                model::AddNode(m, new model::Node(k));
            }
            ASSERT_EQ(kvtest::ShapeWithFlags(t), model::Shape(m)) << n;
            t.Rebuild();
            model::Rebuild(m);
            ASSERT_EQ(kvtest::ShapeWithFlags(t), model::Shape(m)) << n;
            model::Clear(m);
        }
    }
}

} // namespace
