// cCriticalSection: a recursive mutex (the thread that holds it may lock it
// again; each lock needs its unlock), with the scoped guards through which
// the program takes it, so it is released on every path out of a scope.
#ifndef KV_BASE_CRITSECT_H
#define KV_BASE_CRITSECT_H

#include <pthread.h>

class cCriticalSection {
public:
    cCriticalSection();
    virtual ~cCriticalSection();
    cCriticalSection(const cCriticalSection&) = delete;
    cCriticalSection& operator=(const cCriticalSection&) = delete;

    void Lock();
    void Unlock();
    // Takes the mutex without waiting; true when taken (also when the
    // caller already holds it).
    bool TryLock();

private:
    pthread_mutex_t mutex;
};

// Locks the section (when not null) for the guard's lifetime. Unlock
// releases it early (for work that must not hold it) and Lock takes it
// again; the destructor unlocks only while the guard holds it.
class cSafeCriticalSectionAccess {
public:
    explicit cSafeCriticalSectionAccess(cCriticalSection* section);
    virtual ~cSafeCriticalSectionAccess();
    cSafeCriticalSectionAccess(const cSafeCriticalSectionAccess&) = delete;
    cSafeCriticalSectionAccess& operator=(const cSafeCriticalSectionAccess&) = delete;

    // Each does nothing when the guard already is in that state.
    void Unlock();
    void Lock();
    bool Holds() const { return held; }

private:
    cCriticalSection* section;
    bool held;
};

// Adopts a section the caller already holds and unlocks it at scope end.
class cSafeCriticalSectionUnlock {
public:
    explicit cSafeCriticalSectionUnlock(cCriticalSection* section);
    virtual ~cSafeCriticalSectionUnlock();
    cSafeCriticalSectionUnlock(const cSafeCriticalSectionUnlock&) = delete;
    cSafeCriticalSectionUnlock& operator=(const cSafeCriticalSectionUnlock&) = delete;

private:
    cCriticalSection* section;
};

#endif
