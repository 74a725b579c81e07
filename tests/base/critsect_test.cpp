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
