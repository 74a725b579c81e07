/*
 * Exercises cEvent in its automatic and manual reset forms, on one thread and between several. In
 * the automatic form a passed wait takes the signal with it; in the manual form the signal stays
 * until Reset. The timed tests check both a lapse and an early wake by Set. The last test covers a
 * record that was marked uninitialised or destroyed.
 */
#include "base/event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

double SecondsSince(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Pairs Init with Destroy around one test. Threads that capture ev by reference must be joined
// before it leaves scope.
struct Event {
    cEvent e;
    Event(bool set, bool manual)
    {
        e.MarkUninitialised();
        EXPECT_TRUE(e.Init(set, manual));
    }
    ~Event() { e.Destroy(); }
};

TEST(Event, AutomaticReset)
{
    Event ev(true, false);
    EXPECT_TRUE(ev.e.IsInitialised());
    EXPECT_TRUE(ev.e.Wait()); // exactly one wait passes
    EXPECT_FALSE(ev.e.TryWait());
    EXPECT_EQ(ev.e.TimedWait(0), cEvent::kWaitTimedOut);
    EXPECT_TRUE(ev.e.Set());
    EXPECT_EQ(ev.e.TimedWait(0), cEvent::kWaitSignalled);
    EXPECT_EQ(ev.e.signalled, 0);
    EXPECT_TRUE(ev.e.Set());
    EXPECT_TRUE(ev.e.Reset());
    EXPECT_FALSE(ev.e.TryWait());
    EXPECT_TRUE(ev.e.Set());
    EXPECT_TRUE(ev.e.TryWait());
    EXPECT_FALSE(ev.e.TryWait());
}

TEST(Event, ManualResetPassesEveryWaiter)
{
    Event ev(false, true);
    std::atomic<int> passed{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 5; ++i)
        waiters.emplace_back([&] {
            if (ev.e.Wait())
                ++passed;
        });
    std::thread timed([&] {
        if (ev.e.TimedWait(10000) == cEvent::kWaitSignalled)
            ++passed;
    });
    // Gives the threads time to reach their waits, so a zero count means that they are held.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(passed.load(), 0);
    EXPECT_TRUE(ev.e.Set());
    for (auto& t : waiters)
        t.join();
    timed.join();
    // Five plain waits and one timed wait, all released by a single Set.
    EXPECT_EQ(passed.load(), 6);
    EXPECT_TRUE(ev.e.TryWait()); // stays set until reset
    EXPECT_EQ(ev.e.TimedWait(0), cEvent::kWaitSignalled);
    EXPECT_TRUE(ev.e.Reset());
    EXPECT_FALSE(ev.e.TryWait());
}

TEST(Event, TimedWaits)
{
    Event ev(false, false);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(ev.e.TimedWait(0), cEvent::kWaitTimedOut);
    EXPECT_EQ(ev.e.TimedWait(60), cEvent::kWaitTimedOut);
    // Slightly under the 60 ms asked for, to tolerate rounding.
    EXPECT_GE(SecondsSince(t0), 0.059);
    // A Set from another thread ends a long wait early.
    std::thread setter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ev.e.Set();
    });
    t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(ev.e.TimedWait(20000), cEvent::kWaitSignalled);
    EXPECT_LT(SecondsSince(t0), 10.0);
    setter.join();
    EXPECT_EQ(ev.e.signalled, 0);
    // Deadlines past a second are carried into the seconds field.
    std::thread setter2([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        ev.e.Set();
    });
    // 999 ms added to the clock's current fraction passes a full second unless that fraction is
    // below 1 ms.
    EXPECT_EQ(ev.e.TimedWait(1999), cEvent::kWaitSignalled);
    setter2.join();
}

TEST(Event, UninitialisedRecordDoesNothing)
{
    cEvent e;
    e.MarkUninitialised();
    EXPECT_FALSE(e.IsInitialised());
    EXPECT_FALSE(e.Set());
    EXPECT_FALSE(e.Wait());
    EXPECT_FALSE(e.Reset());
    EXPECT_FALSE(e.TryWait());
    EXPECT_EQ(e.TimedWait(1000), cEvent::kWaitFailed);
    // Destroy must be harmless here and when repeated, and the record can still be initialised
    // afterwards.
    e.Destroy();
    EXPECT_TRUE(e.Init(false, true));
    e.Destroy();
    EXPECT_FALSE(e.IsInitialised());
    EXPECT_FALSE(e.Set());
    e.Destroy();
}

} // namespace
