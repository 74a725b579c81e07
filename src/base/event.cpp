/*
 * Lets threads wait for a flag that a mutex guards, with a condition variable to wake them. Set
 * raises the flag; the waits loop until they see it and then let Consume decide whether it stays
 * up. Init has to come before use, and Destroy only once no thread is waiting.
 */
#include "event.h"

#include <errno.h>
#include <time.h>

// A waiter cancelled inside the condition wait holds the mutex again when
// its stack unwinds; this releases it, so the event stays usable.
static void UnlockOnCancel(void* mutex)
{
    pthread_mutex_unlock((pthread_mutex_t*)mutex);
}

bool cEvent::Init(bool initiallySignalled, bool manual)
{
    manualReset = manual ? 1 : 0;
    pthread_mutex_init(&mutex, 0);
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    // TimedWait builds its deadline from the same clock; the two must change together.
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    pthread_cond_init(&condition, &attr);
    pthread_condattr_destroy(&attr);
    signalled = initiallySignalled ? 1 : 0;
    initialised = 1;
    return true;
}

void cEvent::Destroy()
{
    if (!initialised)
        return;
    pthread_cond_destroy(&condition);
    pthread_mutex_destroy(&mutex);
    initialised = 0;
}

bool cEvent::Set()
{
    if (!initialised || pthread_mutex_lock(&mutex) != 0)
        return false;
    __atomic_store_n(&signalled, (u8)1, __ATOMIC_RELEASE);
    pthread_cond_signal(&condition);
    pthread_mutex_unlock(&mutex);
    return true;
}

bool cEvent::Reset()
{
    if (!initialised || pthread_mutex_lock(&mutex) != 0)
        return false;
    __atomic_store_n(&signalled, (u8)0, __ATOMIC_RELEASE);
    pthread_mutex_unlock(&mutex);
    return true;
}

void cEvent::Consume()
{
    // Set wakes a single waiter. With three waiting on a manual-reset event, the first to leave
    // signals the second and that one the third, as the flag stays up.
    if (manualReset)
        pthread_cond_signal(&condition);
    else
        __atomic_store_n(&signalled, (u8)0, __ATOMIC_RELEASE);
}

bool cEvent::Wait()
{
    if (!initialised || pthread_mutex_lock(&mutex) != 0)
        return false;
    bool ok = true;
    pthread_cleanup_push(UnlockOnCancel, &mutex);
    // Wake-ups can be spurious, or another thread may have consumed the flag first, so it is
    // tested again.
    while (!signalled) {
        if (pthread_cond_wait(&condition, &mutex) != 0) {
            ok = false;
            break;
        }
    }
    if (ok)
        Consume();
    // Removes the handler without running it; the normal path unlocks by itself.
    pthread_cleanup_pop(0);
    pthread_mutex_unlock(&mutex);
    return ok;
}

bool cEvent::TryWait()
{
    if (!initialised || pthread_mutex_lock(&mutex) != 0)
        return false;
    bool ok = signalled != 0;
    if (ok)
        Consume();
    pthread_mutex_unlock(&mutex);
    return ok;
}

int cEvent::TimedWait(u32 milliseconds)
{
    if (!initialised)
        return kWaitFailed;
    struct timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += milliseconds / 1000;
    deadline.tv_nsec += (long)(milliseconds % 1000) * 1000000L;
    // Keeps the nanoseconds below one second, as the wait requires: 2500 ms from 10.7 s gives 12 s
    // and 1200000000 ns, carried to 13 s and 200000000 ns.
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    if (pthread_mutex_lock(&mutex) != 0)
        return kWaitFailed;
    int result = kWaitSignalled;
    pthread_cleanup_push(UnlockOnCancel, &mutex);
    while (!signalled) {
        int rc = pthread_cond_timedwait(&condition, &mutex, &deadline);
        if (rc == ETIMEDOUT) {
            // Set may have run between the timeout and regaining the mutex; that signal still
            // counts.
            result = signalled ? kWaitSignalled : kWaitTimedOut;
            break;
        }
        if (rc != 0) {
            result = kWaitFailed;
            break;
        }
    }
    if (result == kWaitSignalled)
        Consume();
    pthread_cleanup_pop(0);
    pthread_mutex_unlock(&mutex);
    return result;
}
