#include "critsect.h"

#include <errno.h>

cCriticalSection::cCriticalSection()
{
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&mutex, &attr);
    pthread_mutexattr_destroy(&attr);
}

cCriticalSection::~cCriticalSection()
{
    pthread_mutex_destroy(&mutex);
}

void cCriticalSection::Lock()
{
    pthread_mutex_lock(&mutex);
}

void cCriticalSection::Unlock()
{
    pthread_mutex_unlock(&mutex);
}

bool cCriticalSection::TryLock()
{
    int rc = pthread_mutex_trylock(&mutex);
    return rc == 0 || rc == EDEADLK;
}

cSafeCriticalSectionAccess::cSafeCriticalSectionAccess(cCriticalSection* s) : section(s), held(false)
{
    Lock();
}

cSafeCriticalSectionAccess::~cSafeCriticalSectionAccess()
{
    Unlock();
}

void cSafeCriticalSectionAccess::Unlock()
{
    if (section && held) {
        held = false;
        section->Unlock();
    }
}

void cSafeCriticalSectionAccess::Lock()
{
    if (section && !held) {
        section->Lock();
        held = true;
    }
}

cSafeCriticalSectionUnlock::cSafeCriticalSectionUnlock(cCriticalSection* s) : section(s) {}

cSafeCriticalSectionUnlock::~cSafeCriticalSectionUnlock()
{
    if (section)
        section->Unlock();
}
