#include "base/ownptr.h"

#include <gtest/gtest.h>

#include <new>
#include <utility>

namespace {

// Counts the destructor runs of its objects.
struct sCounted {
    int* deaths;
    int value;
    explicit sCounted(int* d = nullptr, int v = 0) : deaths(d), value(v) {}
    virtual ~sCounted()
    {
        if (deaths)
            ++*deaths;
    }
};

struct sDerived : sCounted {
    using sCounted::sCounted;
};

TEST(OwnPtr, DeletesOnceWhateverThePath)
{
    int deaths = 0;
    {
        _ownptr<sCounted> empty;
        EXPECT_FALSE(empty);
        EXPECT_EQ(empty.Get(), nullptr);
        _ownptr<sCounted> p(new (std::nothrow) sCounted(&deaths, 7));
        ASSERT_TRUE(p);
        EXPECT_EQ(p->value, 7);
        EXPECT_EQ((*p).value, 7);
    }
    EXPECT_EQ(deaths, 1);

    // Moving passes the object on; only the last owner deletes it.
    deaths = 0;
    {
        _ownptr<sCounted> a(new sCounted(&deaths, 1));
        sCounted* raw = a.Get();
        _ownptr<sCounted> b(std::move(a));
        EXPECT_FALSE(a);
        EXPECT_EQ(b.Get(), raw);
        _ownptr<sCounted> c;
        c = std::move(b);
        EXPECT_EQ(c.Get(), raw);
        _ownptr<sCounted>& same = c;
        c = std::move(same); // a self-move keeps the object
        EXPECT_EQ(c.Get(), raw);
        EXPECT_EQ(deaths, 0);
        // Move-assigning over a held object deletes the old one.
        _ownptr<sCounted> d(new sCounted(&deaths, 2));
        c = std::move(d);
        EXPECT_EQ(deaths, 1);
        EXPECT_EQ(c->value, 2);
        // A derived owner converts to a base owner.
        _ownptr<sDerived> derived(new sDerived(&deaths, 3));
        _ownptr<sCounted> base(std::move(derived));
        EXPECT_EQ(base->value, 3);
    }
    EXPECT_EQ(deaths, 3);

    // Release gives the object up; Reset deletes the old one unless it is
    // the one given.
    deaths = 0;
    _ownptr<sCounted> p(new sCounted(&deaths));
    sCounted* raw = p.Release();
    EXPECT_FALSE(p);
    p.Reset(raw);
    p.Reset(raw);
    EXPECT_EQ(deaths, 0);
    p.Reset(new sCounted(&deaths));
    EXPECT_EQ(deaths, 1);
    p.Reset();
    EXPECT_EQ(deaths, 2);
    EXPECT_FALSE(p);
}

TEST(OwnPtr, ArrayForm)
{
    int deaths = 0;
    {
        _ownptr<sCounted[]> a(new (std::nothrow) sCounted[3]);
        ASSERT_TRUE(a);
        for (int i = 0; i < 3; ++i)
            a[i].deaths = &deaths;
        a[1].value = 5;
        EXPECT_EQ(a.Get()[1].value, 5);
        _ownptr<sCounted[]> b(std::move(a));
        EXPECT_FALSE(a);
        EXPECT_EQ(b[1].value, 5);
        EXPECT_EQ(deaths, 0);
    }
    EXPECT_EQ(deaths, 3);

    _ownptr<unsigned char[]> bytes(new (std::nothrow) unsigned char[16]());
    unsigned char* raw = bytes.Release();
    EXPECT_FALSE(bytes);
    bytes.Reset(raw);
    bytes.Reset(new unsigned char[4]());
    bytes.Reset();
    EXPECT_FALSE(bytes);
}

} // namespace
