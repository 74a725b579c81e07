// Renders a tree as key(left,right), a leaf as its key alone and "·" for a
// missing child; checks parent links and key order.
#ifndef KV_TREESHAPE_H
#define KV_TREESHAPE_H

#include <gtest/gtest.h>
#include <sstream>
#include <string>

namespace kvtest {

template <class Node, class KeyText>
void AppendShape(const Node* n, std::string& out, KeyText keyText)
{
    out += keyText(n->key);
    if (!n->left && !n->right)
        return;
    out += '(';
    if (n->left)
        AppendShape(n->left, out, keyText);
    else
        out += "\xC2\xB7";
    out += ',';
    if (n->right)
        AppendShape(n->right, out, keyText);
    else
        out += "\xC2\xB7";
    out += ')';
}

// The shape with each key written by keyText(key) -> std::string.
template <class Node>
void AppendShapeWithFlags(const Node* n, std::string& out)
{
    std::ostringstream s;
    s << n->key << '/' << int(n->flag);
    out += s.str();
    if (!n->left && !n->right)
        return;
    out += '(';
    if (n->left)
        AppendShapeWithFlags(n->left, out);
    out += ',';
    if (n->right)
        AppendShapeWithFlags(n->right, out);
    out += ')';
}

template <class Tree, class KeyText>
std::string Shape(const Tree& t, KeyText keyText)
{
    std::string out;
    if (t.root)
        AppendShape(t.root, out, keyText);
    return out;
}

// The shape with every node's balance flag after its key ("4/1").
template <class Tree>
std::string ShapeWithFlags(const Tree& t)
{
    std::string out;
    if (t.root)
        AppendShapeWithFlags(t.root, out);
    return out;
}

template <class Tree>
std::string Shape(const Tree& t)
{
    std::string out;
    if (t.root)
        AppendShape(t.root, out, [](const typename Tree::KeyType& k) {
            std::ostringstream s;
            s << k;
            return s.str();
        });
    return out;
}

template <class Node>
size_t CountNodes(const Node* n)
{
    return n ? 1 + CountNodes(n->left) + CountNodes(n->right) : 0;
}

// Every child names its parent, the root has none, and an in-order walk is
// strictly ascending. Answers the number of nodes.
template <class Tree>
size_t CheckTree(const Tree& t)
{
    typedef typename Tree::Node Node;
    typedef typename Tree::Ops Ops;
    if (!t.root)
        return 0;
    EXPECT_EQ(t.root->parent, nullptr);
    size_t count = 0;
    const Node* prev = nullptr;
    for (Node* n = t.First(); n; n = Tree::Next(n)) {
        if (n->left) {
            EXPECT_EQ(n->left->parent, n);
        }
        if (n->right) {
            EXPECT_EQ(n->right->parent, n);
        }
        if (prev) {
            EXPECT_LT(Ops::Cmp(prev->key, n->key), 0);
        }
        EXPECT_LE(n->flag, 1);
        prev = n;
        ++count;
    }
    EXPECT_EQ(count, CountNodes(t.root)) << "the in-order walk missed nodes";
    return count;
}

// Height in nodes (0 for an empty tree).
template <class Node>
size_t Height(const Node* n)
{
    if (!n)
        return 0;
    size_t l = Height(n->left), r = Height(n->right);
    return 1 + (l > r ? l : r);
}

} // namespace kvtest

#endif
