/*
 * Runs cJob through a worker thread's whole life: a normal return, an exception, a fault, a
 * cooperative stop, a restart and a cancellation. TestJob hands Run to a lambda and counts the
 * callbacks in atomics, because the worker and the test thread both touch them. The tests start a
 * job, wait through WaitEnded or Stop until the worker is gone, and then read the counts. Recorder
 * and Sink are the two receivers that a Notify call can reach. Objects a lambda or a job refers to
 * are declared before the job, so they outlive its thread.
 */
#include "base/buffers"
#include "base/fatalsignal.h"
#include "base/job.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

double SecondsSince(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

class TestJob : public cJob {
public:
    std::function<i32(TestJob&)> body;
    std::atomic<int> starts{0}, stops{0}, ends{0}, exceptions{0};
    // No test expects -999, so a run whose OnThreadEnd was not called shows up as a wrong result.
    std::atomic<i32> result{-999};
    tJobFinishHook hook = nullptr;

    explicit TestJob(std::function<i32(TestJob&)> b, cJobNotifyTarget* t = nullptr) : cJob(t), body(std::move(b)) {}
    // The stop has to happen here: once the base destructor runs, body and the counters are
    // destroyed and virtual calls no longer reach these overrides.
    ~TestJob() override { Stop(4000); }
    i32 Run() override { return body(*this); }
    void OnThreadStart() override { ++starts; }
    void OnStopRequest() override { ++stops; }
    void OnThreadEnd(i32 r) override
    {
        // Stored before ends is raised, so a thread that sees the new count also sees the result.
        result = r;
        ++ends;
    }
    void OnException() override { ++exceptions; }
    tJobFinishHook GetFinishHook() override { return hook; }
};

// Polls about once a millisecond until the job ends or the time is up. The last IsRunning call
// decides, so a job that ends right at the deadline still counts as ended. A job that was never
// started gives true at once.
bool WaitEnded(cJob& job, double seconds = 10)
{
    auto t0 = std::chrono::steady_clock::now();
    while (job.IsRunning() && SecondsSince(t0) < seconds)
        SleepMs(1);
    return !job.IsRunning();
}

// code and value are plain fields; calls is atomic and raised last, so a reader must load calls
// first. The return value 42 lets a test see that Notify hands back the target's answer.
struct Recorder : cJobNotifyTarget {
    std::atomic<int> calls{0};
    i64 code = 0;
    i32 value = 0;
    i64 OnJobNotify(i64 c, i32 v) override
    {
        code = c;
        value = v;
        ++calls;
        return 42;
    }
};

// Without a thread there is nothing to wait for: Stop succeeds at once and does not call
// OnStopRequest.
TEST(Job, NeverStartedStopsAtOnce)
{
    TestJob job([](TestJob&) { return 0; });
    EXPECT_FALSE(job.IsRunning());
    EXPECT_EQ(job.finished, 1);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(job.Stop(4000));
    EXPECT_LT(SecondsSince(t0), 0.5);
    EXPECT_EQ(job.stops.load(), 0);
}

// An exception that leaves Run still leads to OnThreadEnd, with -1 as the result whatever was
// thrown: the thrown 11 is not passed on. Only then is the target notified, with code 0 and value
// -1.
TEST(Job, ResultsAndExceptions)
{
    struct {
        const char* what;
        std::function<i32(TestJob&)> body;
        i32 result;
        int exceptions;
    } cases[] = {
        {"returns 7", [](TestJob&) { return 7; }, 7, 0},
        {"throws an int", [](TestJob&) -> i32 { throw 11; }, -1, 1},
        {"throws a buffer index exception",
         [](TestJob&) -> i32 {
             // The buffer is empty, so index 3 is out of range and the access throws.
             _typebuf<u8> b;
             return b[3];
         },
         -1, 1},
        {"fails by a fault turned into a thrown int", [](TestJob&) -> i32 { throw(int) SIGSEGV; }, -1, 1},
    };
    for (auto& c : cases) {
        Recorder target;
        TestJob job(c.body, &target);
        ASSERT_TRUE(job.Start()) << c.what;
        ASSERT_TRUE(WaitEnded(job)) << c.what;
        EXPECT_EQ(job.starts.load(), 1) << c.what;
        // Relies on OnThreadEnd running before IsRunning turns false; otherwise the count could
        // still be 0 here.
        EXPECT_EQ(job.ends.load(), 1) << c.what;
        EXPECT_EQ(job.result.load(), c.result) << c.what;
        EXPECT_EQ(job.exceptions.load(), c.exceptions) << c.what;
        EXPECT_EQ(target.calls.load(), c.exceptions) << c.what;
        if (c.exceptions) {
            EXPECT_EQ(target.code, 0);
            EXPECT_EQ(target.value, -1);
        }
    }
}

// A store into a page mapped without access: a real SIGSEGV.
__attribute__((noinline)) void TouchForbiddenPage()
{
    // volatile makes the compiler keep a store that nothing reads back. The page is mapped once,
    // on the first call.
    static volatile int* page = (volatile int*)mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    *page = 1;
}

// The child answers through its exit status: 0 if the fault became one exception and one end with
// -1, 1 if the counts differ, 2 if the job did not start or end. An EXPECT failing in the child
// would not be recorded in the parent.
TEST(Job, AFaultInsideRunEndsTheJobWithMinusOne)
{
    // In a child process: the fatal-signal handlers are process-wide.
    fflush(stdout);
    // Output was flushed first so that the child does not inherit a copy of buffered text.
    pid_t pid = fork();
    if (pid == 0) {
        InstallFatalSignalHandlers();
        TestJob job([](TestJob&) -> i32 {
            TouchForbiddenPage();
            return 0;
        });
        if (!job.Start() || !WaitEnded(job))
            _exit(2);
        // _exit skips destructors and exit handlers, and keeps the child from going on with the
        // remaining tests.
        _exit(job.result.load() == -1 && job.exceptions.load() == 1 && job.ends.load() == 1 ? 0 : 1);
    }
    int status = 0;
    // A signal may interrupt the wait before the child has ended; only that case is retried.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    ASSERT_TRUE(WIFEXITED(status)) << "the fault ended the process";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(Job, WorkerThreadShape)
{
    std::atomic<size_t> stack{0};
    std::atomic<bool> detached{false};
    TestJob job([&](TestJob&) {
        pthread_attr_t attr;
        // Asks for the attributes of the live thread, so it must run inside the job. If the call
        // fails, stack stays 0 and the size check below fails.
        if (pthread_getattr_np(pthread_self(), &attr) == 0) {
            size_t s = 0;
            pthread_attr_getstacksize(&attr, &s);
            stack = s;
            int state = 0;
            pthread_attr_getdetachstate(&attr, &state);
            detached = state == PTHREAD_CREATE_DETACHED;
            pthread_attr_destroy(&attr);
        }
        return 0;
    });
    ASSERT_TRUE(job.Start());
    ASSERT_TRUE(WaitEnded(job));
    // 0x1000000 bytes are 16 MiB; a larger stack is accepted too.
    EXPECT_GE(stack.load(), (size_t)0x1000000);
    EXPECT_NE(job.workerId, (pthread_t)0); // kept after the end
    EXPECT_EQ(job.thread, (pthread_t)0);
    // A job that ended before Start returned is reported finished.
    for (int i = 0; i < 20; ++i) {
        TestJob quick([](TestJob&) { return 1; });
        ASSERT_TRUE(quick.Start());
        EXPECT_TRUE(WaitEnded(quick));
        EXPECT_EQ(quick.ends.load(), 1);
    }
}

TEST(Job, CooperativeStopAndRestart)
{
    std::atomic<int> runs{0};
    std::atomic<bool> sawStopAtStart{false}, secondChecked{false};
    TestJob job([&](TestJob& j) {
        // The first run raises the counter to 1, the restarted one to 2, so only the second
        // records the stop flag it began with.
        if (++runs == 2) {
            sawStopAtStart = j.IsStopRequested();
            secondChecked = true;
        }
        while (!j.IsStopRequested())
            SleepMs(1);
        return 3;
    });
    ASSERT_TRUE(job.Start());
    EXPECT_TRUE(job.IsRunning());
    // Start again: the earlier run is stopped first, the new one starts
    // with the stop flag cleared.
    ASSERT_TRUE(job.Start());
    // Checked right after Start returns: the second Start must have waited for the first run's
    // OnThreadEnd.
    EXPECT_EQ(job.ends.load(), 1);
    EXPECT_EQ(job.result.load(), 3);
    EXPECT_TRUE(job.IsRunning());
    // Without this wait the Stop below could set the flag before the second run has looked at it.
    while (!secondChecked)
        SleepMs(1);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(job.Stop(4000));
    EXPECT_LT(SecondsSince(t0), 2.0);
    EXPECT_FALSE(job.IsRunning());
    EXPECT_EQ(job.ends.load(), 2);
    EXPECT_EQ(runs.load(), 2);
    EXPECT_FALSE(sawStopAtStart.load());
    EXPECT_TRUE(job.IsStopRequested()); // until the next Start
    // One request comes from the restart and one from Stop; more are allowed.
    EXPECT_GE(job.stops.load(), 2);
}

// The destructor runs on a return, an exception or a cancellation that unwinds the stack, so the
// flag shows that the frame was really left.
struct SetOnExit {
    std::atomic<bool>& flag;
    ~SetOnExit() { flag = true; }
};

TEST(Job, IgnoredStopIsCancelledAtACancellationPoint)
{
    cCriticalSection held;
    std::atomic<bool> unwound{false}, inside{false};
    TestJob job([&](TestJob&) -> i32 {
        // Declared before the guard and therefore destroyed after it: when the flag is set, the
        // lock has already been released.
        SetOnExit exit{unwound};
        cSafeCriticalSectionAccess guard(&held);
        inside = true;
        for (;;)
            // Never looks at the stop request. (Straight into the C library:
            // the address sanitizer misreads stacks that a cancellation
            // unwinds out of instrumented frames.)
            usleep(1000);
    });
    ASSERT_TRUE(job.Start());
    // Cancelling before the guard exists would prove nothing about the lock.
    while (!inside)
        SleepMs(1);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(job.Stop(5)); // no polls: cancelled at once
    EXPECT_LT(SecondsSince(t0), 1.0);
    EXPECT_FALSE(job.IsRunning());
    EXPECT_TRUE(unwound.load()); // the job's stack was unwound
    EXPECT_TRUE(held.TryLock()); // and the lock it held was released
    held.Unlock();
    EXPECT_EQ(job.ends.load(), 0); // a cancelled run has no end notice

    // The job can run again afterwards.
    job.body = [](TestJob&) { return 5; };
    // The body may be replaced only because Stop returned true, so no thread still executes the
    // old lambda.
    ASSERT_TRUE(job.Start());
    ASSERT_TRUE(WaitEnded(job));
    EXPECT_EQ(job.result.load(), 5);
}

TEST(Job, CancelledWhileWaitingOnAnEvent)
{
    cEvent ev;
    ev.MarkUninitialised();
    ev.Init(false, false);
    std::atomic<bool> inside{false};
    TestJob job([&](TestJob&) -> i32 {
        inside = true;
        ev.Wait(); // never set while the job runs
        return 0;
    });
    ASSERT_TRUE(job.Start());
    while (!inside)
        SleepMs(1);
    // inside is set just before Wait, so the worker gets a moment to actually block there.
    SleepMs(20);
    EXPECT_TRUE(job.Stop(20));
    // The event's own mutex was released by the unwinding.
    EXPECT_TRUE(ev.Set());
    // The cancelled waiter must not use up the signal: the Set just above is still there for this
    // wait.
    EXPECT_EQ(ev.TimedWait(1000), cEvent::kWaitSignalled);
    ev.Destroy();
}

// The loop only reads an atomic, which is no cancellation point, so a cancel request cannot take
// effect and Stop has to report failure.
TEST(Job, AJobWithoutCancellationPointsIsNotReportedGone)
{
    std::atomic<bool> release{false}, inside{false};
    TestJob job([&](TestJob&) {
        inside = true;
        while (!release.load()) {
        }
        return 9;
    });
    ASSERT_TRUE(job.Start());
    while (!inside)
        SleepMs(1);
    EXPECT_FALSE(job.Stop(5)); // it still runs: the owner must not free it
    EXPECT_TRUE(job.IsRunning());
    // The lambda uses locals of this test, so it must finish before they go out of scope.
    release = true;
    ASSERT_TRUE(WaitEnded(job));
    EXPECT_EQ(job.result.load(), 9);
}

std::atomic<cJob*> gHookJob{nullptr};
// Starts as true so that the test's check fails unless the hook has stored false.
std::atomic<bool> gHookSawRunning{true};

// A plain function pointer carries no state, hence the globals. gHookJob is stored last because
// the test waits for it and then reads the other flag.
void FinishHook(cJob* job)
{
    gHookSawRunning = job->IsRunning();
    gHookJob = job;
}

TEST(Job, FinishHookRunsAfterTheEnd)
{
    TestJob job([](TestJob&) { return 0; });
    job.hook = &FinishHook;
    ASSERT_TRUE(job.Start());
    // WaitEnded would not do: the hook runs after IsRunning has turned false, so the test waits
    // for the hook's own mark.
    for (int i = 0; i < 5000 && !gHookJob; ++i)
        SleepMs(1);
    EXPECT_EQ(gHookJob.load(), &job);
    EXPECT_FALSE(gHookSawRunning.load());
}

// Counts its destruction in an outside variable, which can still be read once the sink is gone.
struct Sink : cTraceSink {
    int* released;
    int calls = 0;
    u32 level = 0, kind = 0, source = 0;
    const void* object = nullptr;
    uintptr_t code = 0, value = 0;
    explicit Sink(int* r) : released(r) {}
    ~Sink() override { ++*released; }
    void Trace(u32 l, u32 k, const void* o, u32 s, uintptr_t c, uintptr_t v) override
    {
        ++calls;
        level = l;
        kind = k;
        object = o;
        source = s;
        code = c;
        value = v;
    }
};

TEST(Job, NotifyAndTraceSink)
{
    TestJob job([](TestJob&) { return 0; });
    EXPECT_FALSE(HasTraceSink());
    EXPECT_EQ(job.Notify(5, 6), 0); // no sink, no target
    Recorder target;
    job.SetNotifyTarget(&target);
    EXPECT_EQ(job.GetNotifyTarget(), &target);
    int released = 0;
    // Allocated with new because the sink is handed over as owned and will be deleted on
    // replacement.
    Sink* a = new Sink(&released);
    SetTraceSink(a, true);
    EXPECT_TRUE(HasTraceSink());
    EXPECT_TRUE(IsTraceSink(a));
    // One call reaches both the sink and the target and returns the target's 42. The code needs 33
    // bits, so the target's i64 would show a cut to 32.
    EXPECT_EQ(job.Notify(0x123456789LL, -7), 42);
    EXPECT_EQ(a->calls, 1);
    EXPECT_EQ(a->level, 3u);
    EXPECT_EQ(a->kind, 1u);
    EXPECT_EQ(a->object, (const void*)static_cast<cJob*>(&job));
    EXPECT_EQ(a->source, 4u);
    EXPECT_EQ(a->code, (uintptr_t)0x123456789LL);
    // The value arrives sign-extended: with 64-bit pointers, -7 becomes 0xFFFFFFFFFFFFFFF9.
    EXPECT_EQ(a->value, (uintptr_t)(intptr_t)-7);
    EXPECT_EQ(target.code, 0x123456789LL);
    Sink b(&released);
    SetTraceSink(&b, false); // the owned sink is released
    EXPECT_EQ(released, 1);
    EXPECT_FALSE(IsTraceSink(a));
    TraceEvent(1, 2, nullptr, 3, 4, 5);
    EXPECT_EQ(b.calls, 1);
    // b lives on the stack, so it must be unregistered before this scope ends.
    SetTraceSink(nullptr, false);
    EXPECT_EQ(released, 1); // not owned: left alone
    EXPECT_FALSE(HasTraceSink());
}

TEST(Job, NamesAndProcessFunctions)
{
    TestJob job([](TestJob&) { return 0; });
    EXPECT_EQ(job.GetName(), nullptr);
    const wchar16 name[] = {'d', 'e', 'c', 0};
    job.SetName(name);
    ASSERT_NE(job.GetName(), nullptr);
    // A different address with the same characters: the job keeps its own copy of the name.
    EXPECT_NE(job.GetName(), name);
    EXPECT_EQ(job.GetName()[2], 'c');
    EXPECT_EQ(job.GetName()[3], 0);
    job.SetName(nullptr);
    EXPECT_EQ(job.GetName(), nullptr);

    EXPECT_EQ(Is64BitBuild(), sizeof(void*) == 8);
#if defined(__x86_64__)
    EXPECT_TRUE(Is64BitBuild());
#elif defined(__i386__)
    EXPECT_FALSE(Is64BitBuild());
#endif
    EXPECT_GE(GetCpuCount(), 1L);
    auto t0 = std::chrono::steady_clock::now();
    SleepMs(25);
    // Slightly under 25 ms, to leave room for rounding.
    EXPECT_GE(SecondsSince(t0), 0.024);
}

// Leaving the inner block runs the TestJob destructor, whose Stop waits for the body; ended sits
// outside the block so it can be read afterwards.
TEST(Job, DestroyingARunningJobStopsIt)
{
    std::atomic<bool> ended{false};
    {
        TestJob job([&](TestJob& j) {
            while (!j.IsStopRequested())
                SleepMs(1);
            ended = true;
            return 0;
        });
        ASSERT_TRUE(job.Start());
    }
    EXPECT_TRUE(ended.load());
}

} // namespace
