// cEvent: an event with manual or automatic reset and an initial state,
// made of a mutex and a condition variable. A plain record embedded by
// value in its owners; every operation on a record that is not
// initialised does nothing and answers false (0). Timed waits measure
// against the monotonic clock, so a change of the wall clock does not
// shorten or lengthen them. A thread cancelled inside a wait releases the
// event's mutex as its stack unwinds, so the event stays usable.
#ifndef KV_BASE_EVENT_H
#define KV_BASE_EVENT_H

#include "types.h"

#include <pthread.h>

struct cEvent {
    u8 manualReset;
    u8 signalled;
    pthread_cond_t condition;
    pthread_mutex_t mutex;
    u8 initialised;

    // TimedWait answers.
    enum { kWaitFailed = 0, kWaitTimedOut = 1, kWaitSignalled = 2 };

    void MarkUninitialised() { initialised = 0; }
    bool IsInitialised() const { return initialised != 0; }
    bool Init(bool initiallySignalled, bool manual);
    bool Set();
    bool Reset();
    bool Wait();
    bool TryWait();
    int TimedWait(u32 milliseconds);
    void Destroy();

private:
    // Under the mutex, after a successful wait: an automatic-reset event
    // clears itself, a manual-reset one passes the wake-up on.
    void Consume();
};

#endif
