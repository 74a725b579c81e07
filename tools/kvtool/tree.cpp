// kvtool tree: the ordered tree from the shell.
#include "command.h"

#include "base/avltree.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

namespace {

// Sorts text lines or shows the structure of an integer tree, using one tree template with two key
// types. RunTree picks the mode: sorting reads stdin to its end before it walks the tree and
// prints, while the shape modes insert arguments in order, may remove some, and print recursively
// from the root. Helpers report their own errors and pass a code up.
struct SetTag : sAvlTag<u8> {};
typedef _avltree<cPackedKey, SetTag> tTextSet;
typedef _avltree<i32, SetTag> tIntSet;

// Accepts only a whole decimal string and leaves out alone on failure. strtoll clamps oversized
// text to its limits, which the i32 range test then rejects.
bool ParseInt(const std::string& s, i32& out)
{
    char* end = 0;
    long long v = strtoll(s.c_str(), &end, 10);
    if (s.empty() || *end || v < INT32_MIN || v > INT32_MAX)
        return false;
    out = (i32)v;
    return true;
}

// n must not be null. A leaf prints bare; a node with one child prints a dot for the empty side,
// so left and right stay distinct: 2 with only a right child 3 gives 2(·,3).
void Shape(const tIntSet::Node* n, std::string& out)
{
    out += std::to_string(n->key);
    if (!n->left && !n->right)
        return;
    out += '(';
    if (n->left)
        Shape(n->left, out);
    else
        out += "\xC2\xB7";
    out += ',';
    if (n->right)
        Shape(n->right, out);
    else
        out += "\xC2\xB7";
    out += ')';
}

int TreeSort()
{
    tTextSet set;
    std::string line;
    while (std::getline(std::cin, line)) {
        cPackedKey key(line.data(), (i64)line.size());
        if (!set.FindOrInsert(key))
            return kvFail("out of memory");
    }
    _typebuf<u8> bytes;
    for (tTextSet::Node* n = set.First(); n; n = tTextSet::Next(n)) {
        n->key.ToBytes(bytes);
        fwrite(bytes.data, 1, (size_t)n->key.TextLength(), stdout);
        fputc('\n', stdout);
    }
    return 0;
}

int TreeShape(const std::vector<std::string>& args, size_t from, size_t to, tIntSet& tree)
{
    for (size_t i = from; i < to; ++i) {
        i32 v;
        if (!ParseInt(args[i], v))
            return kvFail("not an integer: " + args[i]);
        if (!tree.FindOrInsert(v))
            return kvFail("insertion failed");
    }
    return 0;
}

// Inserts args[1, insertEnd), removes the keys args[removeFrom, end) (an
// absent key changes nothing) and prints the shape.
int PrintShape(const std::vector<std::string>& args, size_t insertEnd, size_t removeFrom)
{
    tIntSet tree;
    if (TreeShape(args, 1, insertEnd, tree))
        return 1;
    for (size_t i = removeFrom; i < args.size(); ++i) {
        i32 v;
        if (!ParseInt(args[i], v))
            return kvFail("not an integer: " + args[i]);
        tree.RemoveKey(v);
    }
    std::string out;
    // An empty tree still prints its line, an empty one.
    if (tree.root)
        Shape(tree.root, out);
    printf("%s\n", out.c_str());
    return 0;
}

int RunTree(const std::vector<std::string>& args)
{
    if (args.empty())
        return kvUsage("tree");
    if (args[0] == "sort" && args.size() == 1)
        return TreeSort();
    if (args[0] == "shape")
        return PrintShape(args, args.size(), args.size());
    if (args[0] == "remove") {
        // For "remove 1 2 3 -- 2", sep stops at 4: args[1, 4) are inserted and removal starts at
        // args[5].
        size_t sep = 1;
        while (sep < args.size() && args[sep] != "--")
            ++sep;
        if (sep == args.size())
            return kvUsage("tree");
        return PrintShape(args, sep, sep + 1);
    }
    return kvUsage("tree");
}

kvCommand treeCommand("tree", "tree sort < LINES | tree shape N... | tree remove N... -- K...", RunTree);

} // namespace
