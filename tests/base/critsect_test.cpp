#include "base/critsect.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// TryLock from a thread of its own.
bool OtherThreadGets(cCriticalSection& cs)
{
    bool got = false;
    std::thread t([&] {
        got = cs.TryLock();
        if (got)
            cs.Unlock();
    });
    t.join();
    return got;
}

TEST(CriticalSection, RecursiveLocking)
{
    cCriticalSection cs;
    cs.Lock();
    cs.Lock();
    EXPECT_TRUE(cs.TryLock()); // the owner may take it again
    cs.Unlock();
    EXPECT_FALSE(OtherThreadGets(cs));
    cs.Unlock();
    EXPECT_FALSE(OtherThreadGets(cs));
    cs.Unlock();
    EXPECT_TRUE(OtherThreadGets(cs));
}

TEST(CriticalSection, GuardsReleaseOnEveryPath)
{
    cCriticalSection cs;
    {
        cSafeCriticalSectionAccess none(nullptr); // neither locks nor unlocks
        cSafeCriticalSectionAccess g(&cs);
        EXPECT_FALSE(OtherThreadGets(cs));
    }
    EXPECT_TRUE(OtherThreadGets(cs));
    try {
        cSafeCriticalSectionAccess g(&cs);
        throw 5;
    } catch (int) {
    }
    EXPECT_TRUE(OtherThreadGets(cs));
    cs.Lock();
    {
        cSafeCriticalSectionUnlock adopt(&cs); // takes over the held lock
        EXPECT_FALSE(OtherThreadGets(cs));
    }
    EXPECT_TRUE(OtherThreadGets(cs));
    cSafeCriticalSectionUnlock none(nullptr);
}

TEST(CriticalSection, GuardReleasesEarlyAndTakesAgain)
{
    cCriticalSection cs;
    {
        cSafeCriticalSectionAccess g(&cs);
        EXPECT_TRUE(g.Holds());
        g.Unlock();
        EXPECT_FALSE(g.Holds());
        EXPECT_TRUE(OtherThreadGets(cs));
        g.Unlock(); // a second release does not unlock what others hold
        g.Lock();
        g.Lock(); // nor does a second take lock it twice
        EXPECT_TRUE(g.Holds());
        EXPECT_FALSE(OtherThreadGets(cs));
        cs.Lock(); // taken again by this thread on its own
    }
    // The guard gave back only its own lock.
    EXPECT_FALSE(OtherThreadGets(cs));
    cs.Unlock();
    EXPECT_TRUE(OtherThreadGets(cs));
    {
        // Released early, the guard leaves the section alone at its end.
        cSafeCriticalSectionAccess g(&cs);
        g.Unlock();
        cs.Lock();
    }
    EXPECT_FALSE(OtherThreadGets(cs));
    cs.Unlock();
    cSafeCriticalSectionAccess none(nullptr);
    none.Unlock();
    none.Lock();
    EXPECT_FALSE(none.Holds());
}

TEST(CriticalSection, ExcludesOtherThreads)
{
    cCriticalSection cs;
    long counter = 0;
    std::atomic<int> inside{0};
    std::atomic<bool> overlap{false};
    std::thread threads[4];
    for (auto& t : threads)
        t = std::thread([&] {
            for (int i = 0; i < 20000; ++i) {
                cSafeCriticalSectionAccess g(&cs);
                if (inside.fetch_add(1) != 0)
                    overlap = true;
                ++counter;
                inside.fetch_sub(1);
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_FALSE(overlap);
    EXPECT_EQ(counter, 80000);
}

} // namespace
