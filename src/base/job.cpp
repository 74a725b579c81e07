#include "job.h"

#include <cxxabi.h>
#include <errno.h>
#include <time.h>
#include <unistd.h>

namespace {

template <class T>
inline T AtomicLoad(const T& v)
{
    return __atomic_load_n(&v, __ATOMIC_SEQ_CST);
}

template <class T>
inline void AtomicStore(T& v, T x)
{
    __atomic_store_n(&v, x, __ATOMIC_SEQ_CST);
}

u64 MonotonicMs()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (u64)ts.tv_sec * 1000u + (u64)ts.tv_nsec / 1000000u;
}

} // namespace

cJob::cJob(cJobNotifyTarget* target) : notifyTarget(target), stopRequested(0), finished(1), thread(0), workerId(0)
{
    started.MarkUninitialised();
    started.Init(false, false);
    ended.MarkUninitialised();
    ended.Init(false, true);
}

cJob::~cJob()
{
    // A worker that neither stops nor reaches a cancellation point keeps
    // the object: freeing it under a running thread would corrupt memory.
    if (!Stop(kDefaultStopTimeoutMs))
        while (!WaitForEnd(kCancelWaitMs))
            RequestStop();
    ended.Destroy();
    started.Destroy();
}

tJobFinishHook cJob::GetFinishHook()
{
    return 0;
}

void cJob::OnThreadStart() {}

void cJob::OnStopRequest() {}

void cJob::OnThreadEnd(i32) {}

void cJob::OnException() {}

i64 cJob::Notify(i64 code, i32 value)
{
    TraceEvent(3, 1, this, 4, (uintptr_t)code, (uintptr_t)(intptr_t)value);
    return notifyTarget ? notifyTarget->OnJobNotify(code, value) : 0;
}

void cJob::RequestStop()
{
    cSafeCriticalSectionAccess guard(&lock);
    AtomicStore(stopRequested, (u8)1);
    OnStopRequest();
}

bool cJob::IsStopRequested() const
{
    return AtomicLoad(stopRequested) != 0;
}

bool cJob::IsRunning() const
{
    return AtomicLoad(finished) == 0;
}

void cJob::SetName(const wchar16* text)
{
    name.Free();
    if (text)
        name.Assign(text);
}

const wchar16* cJob::GetName() const
{
    return name.Get();
}

void cJob::MarkEnded()
{
    {
        cSafeCriticalSectionAccess guard(&lock);
        AtomicStore(thread, (pthread_t)0);
    }
    ended.Set();
    // The last access to the job: from here on its owner may free it.
    AtomicStore(finished, (u8)1);
}

bool cJob::WaitForEnd(u32 milliseconds)
{
    u64 deadline = MonotonicMs() + milliseconds;
    while (IsRunning()) {
        u64 now = MonotonicMs();
        if (now >= deadline)
            return false;
        // The ended event is set just before the finished flag; the short
        // gap between them is waited over here.
        ended.TimedWait((u32)(deadline - now));
    }
    return true;
}

void cJob::Join()
{
    while (!WaitForEnd(0xFFFFFFFFu)) {
    }
}

bool cJob::Start()
{
    if (!Stop(kDefaultStopTimeoutMs))
        return false;
    AtomicStore(stopRequested, (u8)0);
    AtomicStore(finished, (u8)0);
    AtomicStore(thread, (pthread_t)0);
    AtomicStore(workerId, (pthread_t)0);
    started.Reset();
    ended.Reset();

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kStackSize);
    pthread_t handle;
    int rc = pthread_create(&handle, &attr, &cJob::ThreadMain, this);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        AtomicStore(finished, (u8)1);
        return false;
    }
    // The worker records its own handle before anything else.
    started.Wait();
    pthread_detach(handle);
    return true;
}

bool cJob::Stop(i32 timeoutMs)
{
    if (!IsRunning())
        return true;
    RequestStop();
    i32 polls = timeoutMs / kPollMs;
    for (i32 i = 0; i < polls && IsRunning(); ++i)
        ended.TimedWait(kPollMs);
    if (!IsRunning())
        return true;
    // Deferred cancellation: it acts at the worker's next cancellation
    // point and unwinds its stack. The handle is used only under the lock
    // and only while the worker has not cleared it, so it never names a
    // thread that is gone.
    int rc = 0;
    {
        cSafeCriticalSectionAccess guard(&lock);
        pthread_t t = AtomicLoad(thread);
        if (t && IsRunning())
            rc = pthread_cancel(t);
    }
    if (rc != 0)
        return false;
    return WaitForEnd(timeoutMs > kCancelWaitMs ? (u32)timeoutMs : (u32)kCancelWaitMs);
}

// The sanitizer's null check does not know the cancellation's unwinding
// exception, which has no object behind its catch reference.
__attribute__((no_sanitize("null"))) void* cJob::ThreadMain(void* arg)
{
    cJob* job = (cJob*)arg;
    pthread_setcanceltype(PTHREAD_CANCEL_DEFERRED, 0);
    pthread_setcancelstate(PTHREAD_CANCEL_ENABLE, 0);
    pthread_t self = pthread_self();
    {
        cSafeCriticalSectionAccess guard(&job->lock);
        AtomicStore(job->thread, self);
        AtomicStore(job->workerId, self);
    }
    job->started.Set();

    i32 result = 0;
    bool threw = false;
    try {
        job->OnThreadStart();
        result = job->Run();
    } catch (abi::__forced_unwind&) {
        // Cancelled: the stack is being unwound. The job counts as ended
        // without its end notifications; the unwinding must go on.
        job->MarkEnded();
        throw;
    } catch (...) {
        threw = true;
    }

    // What follows runs to its end whatever was asked meanwhile.
    int old;
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &old);
    if (threw) {
        result = -1;
        try {
            job->Notify(0, -1);
            job->OnException();
        } catch (...) {
        }
    }
    try {
        job->OnThreadEnd(result);
    } catch (...) {
    }
    tJobFinishHook hook = 0;
    try {
        hook = job->GetFinishHook();
    } catch (...) {
    }
    job->MarkEnded();
    if (hook) {
        try {
            hook(job);
        } catch (...) {
        }
    }
    return (void*)(intptr_t)result;
}

// Trace sink -----------------------------------------------------------

namespace {

cTraceSink* gCurrentSink = 0;
cTraceSink* gOwnedSink = 0;

// Releases the owned sink at process exit.
struct sTraceSinkReleaser {
    ~sTraceSinkReleaser()
    {
        cTraceSink* owned = AtomicLoad(gOwnedSink);
        AtomicStore(gOwnedSink, (cTraceSink*)0);
        AtomicStore(gCurrentSink, (cTraceSink*)0);
        delete owned;
    }
} gTraceSinkReleaser;

} // namespace

void TraceEvent(u32 level, u32 kind, const void* object, u32 source, uintptr_t code, uintptr_t value)
{
    cTraceSink* sink = AtomicLoad(gCurrentSink);
    if (!sink)
        return;
    cSafeCriticalSectionAccess guard(&sink->lock);
    sink->Trace(level, kind, object, source, code, value);
}

void SetTraceSink(cTraceSink* sink, bool owned)
{
    cTraceSink* old = AtomicLoad(gOwnedSink);
    AtomicStore(gOwnedSink, (cTraceSink*)0);
    if (old && old != sink) {
        if (AtomicLoad(gCurrentSink) == old)
            AtomicStore(gCurrentSink, (cTraceSink*)0);
        delete old;
    }
    AtomicStore(gCurrentSink, sink);
    AtomicStore(gOwnedSink, owned ? sink : (cTraceSink*)0);
}

bool IsTraceSink(const cTraceSink* sink)
{
    return AtomicLoad(gCurrentSink) == sink;
}

bool HasTraceSink()
{
    return AtomicLoad(gCurrentSink) != 0;
}

void SleepMs(u32 milliseconds)
{
    struct timespec ts;
    ts.tv_sec = milliseconds / 1000;
    ts.tv_nsec = (long)(milliseconds % 1000) * 1000000L;
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

long GetCpuCount()
{
    return sysconf(_SC_NPROCESSORS_ONLN);
}
