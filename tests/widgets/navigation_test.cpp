#include "widgets/views/navigationhistory.h"
#include "widgets/views/navigationsegments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> Segments(const char* path, bool root, std::vector<i32>* ids = nullptr)
{
    tNavigationSegments map(kNavigationSegmentDepth);
    EXPECT_TRUE(SplitNavigationPath(path, root, map));
    std::vector<std::string> out;
    for (tNavigationSegments::Node* n = map.First(); n; n = tNavigationSegments::Next(n)) {
        out.push_back(std::string(n->value.name.Get()) + "=" + n->value.path.Get());
        if (ids)
            ids->push_back(n->key);
    }
    return out;
}

std::vector<std::string> Newest(const sNavigationHistory& h)
{
    std::vector<std::string> out;
    for (const sNavigationHistory::tBySeq::Node* n = h.Newest(); n; n = sNavigationHistory::Older(n))
        out.push_back(n->value.Get());
    return out;
}

} // namespace

TEST(NavigationSegments, Split)
{
    typedef std::vector<std::string> S;
    typedef std::vector<i32> I;
    struct Case {
        const char* path;
        bool root;
        S segments;
        I ids;
    } cases[] = {
        {"/home/ann/docs", true, {"/=/", "home=/home", "ann=/home/ann", "docs=/home/ann/docs"}, {1, 2, 3, 4}},
        {"/home/ann/docs", false, {"home=/home", "ann=/home/ann", "docs=/home/ann/docs"}, {2, 3, 4}},
        {"a//b/", true, {"a=a", "b=a//b"}, {1, 2}},
        {"//usr//lib/", true, {"/=/", "usr=//usr", "lib=//usr//lib"}, {1, 2, 3}},
        {"/", true, {"/=/"}, {1}},
        {"/", false, {}, {}},
        {"", true, {}, {}},
        {nullptr, true, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path ? c.path : "(null)");
        I ids;
        EXPECT_EQ(Segments(c.path, c.root, &ids), c.segments);
        EXPECT_EQ(ids, c.ids);
    }
}

TEST(NavigationSegments, RefillReplacesEarlierSegments)
{
    tNavigationSegments map(kNavigationSegmentDepth);
    ASSERT_TRUE(SplitNavigationPath("/a/b/c/d", true, map));
    ASSERT_TRUE(SplitNavigationPath("x", true, map));
    ASSERT_TRUE(map.First());
    EXPECT_EQ(map.First(), map.Last());
    EXPECT_STREQ(map.Find(1)->path.Get(), "x");
    ASSERT_TRUE(SplitNavigationPath(nullptr, true, map));
    EXPECT_TRUE(map.IsEmpty());
}

TEST(NavigationHistory, NewestFirstEachPathOnce)
{
    sNavigationHistory h;
    EXPECT_FALSE(h.Add(nullptr));
    EXPECT_EQ(h.GetCount(), 0);
    for (const char* p : {"A", "B", "A"})
        ASSERT_TRUE(h.Add(p));
    EXPECT_EQ(Newest(h), (std::vector<std::string>{"A", "B"}));

    // The empty path (the places) is an entry like any other; a revisit
    // moves an older entry to the front and keeps both maps in step.
    for (const char* p : {"", "/home", "B", "", "/home/ann"})
        ASSERT_TRUE(h.Add(p));
    EXPECT_EQ(Newest(h), (std::vector<std::string>{"/home/ann", "", "B", "/home", "A"}));
    i32 inPathMap = 0;
    for (sNavigationHistory::tByPath::Node* n = h.byPath.First(); n; n = sNavigationHistory::tByPath::Next(n)) {
        ASSERT_TRUE(h.bySeq.Find(n->value));
        ++inPathMap;
    }
    EXPECT_EQ(inPathMap, h.GetCount());
    EXPECT_GT(h.bySeq.Last()->key, h.bySeq.First()->key);

    h.Clear();
    EXPECT_EQ(h.GetCount(), 0);
    EXPECT_TRUE(h.byPath.IsEmpty());
    ASSERT_TRUE(h.Add("C"));
    EXPECT_EQ(h.bySeq.First()->key, 0); // numbering starts again
}
