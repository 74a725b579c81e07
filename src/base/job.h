// cJob: the one way to run work on a thread of its own. A job runs Run on
// a detached thread with a 16 MiB stack; its owner asks it to stop, waits
// for it with a time-out and only then cancels it. Cancellation is
// deferred: it takes effect at a cancellation point (a wait, a sleep, a
// read) and unwinds the job's stack, so locks held through guards are
// released. The job itself records when its worker has ended.
//
// The same unit holds the process-wide trace sink and three process
// functions: SleepMs, GetCpuCount and Is64BitBuild.
#ifndef KV_BASE_JOB_H
#define KV_BASE_JOB_H

#include "critsect.h"
#include "event.h"
#include "guardchar.h"
#include "types.h"

#include <pthread.h>
#include <stdint.h>

// Receiver of cJob::Notify.
class cJobNotifyTarget {
public:
    virtual i64 OnJobNotify(i64 code, i32 value) = 0;
    virtual ~cJobNotifyTarget() {}
};

class cJob;
typedef void (*tJobFinishHook)(cJob* job);

class cJob {
public:
    enum {
        kStackSize = 0x1000000,
        kDefaultStopTimeoutMs = 4000,
        kPollMs = 10,
        // After a cancel request: how long a worker may take to reach its
        // next cancellation point before Stop gives up (at least).
        kCancelWaitMs = 1000,
    };

    cJobNotifyTarget* notifyTarget;
    u8 stopRequested;
    // 1 while no worker belongs to the job; the worker sets it as its very
    // last access to the job.
    u8 finished;
    _guardchar<wchar16> name;
    cCriticalSection lock;
    pthread_t thread;
    cEvent started;
    pthread_t workerId;
    // Set by the worker as it ends (manual reset, reset by Start), so that
    // a stopping owner wakes as soon as the worker is gone.
    cEvent ended;

    explicit cJob(cJobNotifyTarget* target = 0);

    virtual tJobFinishHook GetFinishHook();
    virtual i32 Run() = 0;
    virtual void OnThreadStart();
    virtual void OnStopRequest();
    virtual void OnThreadEnd(i32 result);
    virtual void OnException();
    virtual i64 Notify(i64 code, i32 value);
    virtual ~cJob();

    cJob(const cJob&) = delete;
    cJob& operator=(const cJob&) = delete;

    // Stops an earlier run, then starts Run on a new thread; false when no
    // thread could be created or the earlier run could not be ended.
    bool Start();
    // Asks the worker to stop, polls every 10 ms for timeout / 10 polls,
    // then cancels it; true when no worker remains.
    bool Stop(i32 timeoutMs);
    void RequestStop();
    bool IsStopRequested() const;
    bool IsRunning() const;
    // Waits, without asking it to stop, until the worker has ended.
    void Join();

    void SetNotifyTarget(cJobNotifyTarget* target) { notifyTarget = target; }
    cJobNotifyTarget* GetNotifyTarget() const { return notifyTarget; }
    void SetName(const wchar16* text);
    const wchar16* GetName() const;

private:
    static void* ThreadMain(void* job);
    void MarkEnded();
    bool WaitForEnd(u32 milliseconds);
};

// Receiver of traces. Calls are serialised with the sink's own lock.
class cTraceSink {
public:
    cCriticalSection lock;
    virtual ~cTraceSink() {}
    virtual void Trace(u32 level, u32 kind, const void* object, u32 source, uintptr_t code, uintptr_t value) = 0;
};

void TraceEvent(u32 level, u32 kind, const void* object, u32 source, uintptr_t code, uintptr_t value);
// Releases a previously owned sink, then makes sink current (owned when
// the flag is set).
void SetTraceSink(cTraceSink* sink, bool owned);
bool IsTraceSink(const cTraceSink* sink);
bool HasTraceSink();

void SleepMs(u32 milliseconds);
long GetCpuCount();
// A constant of the build, not a test of the machine.
constexpr bool Is64BitBuild()
{
    return sizeof(void*) == 8;
}

#endif
