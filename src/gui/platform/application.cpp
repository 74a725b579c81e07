/*
 * Gives the application object its default behaviour, a run that does nothing and returns 0, and
 * manages the objects it owns. The current application is one plain global pointer that is stored
 * without taking ownership. The queue functions at the end all take the same lock for a single
 * list operation.
 */
#include "application.h"

#include <string.h>

namespace {

cUXApplication* g_application = 0;

} // namespace

cUXApplication::cUXApplication() : windowMaker(0), module(0), config(0) {}

bool cUXApplication::Init(i32, char**, i32*)
{
    return true;
}

i32 cUXApplication::Run()
{
    return 0;
}

void cUXApplication::AfterRun() {}

cUXApplication::~cUXApplication()
{
    delete config;
    config = 0;
    programFolder.Free();
    programPath.Free();
    delete windowMaker;
    windowMaker = 0;
}

const u32* cUXApplication::GetIconPixels()
{
    return 0;
}

i32 cUXApplication::GetIconSize()
{
    return 0;
}

cUXApplication* cUXApplication::Instance()
{
    return g_application;
}

void cUXApplication::SetInstance(cUXApplication* app)
{
    g_application = app;
}

void cUXApplication::SetProgramPath(const char* argv0)
{
    programPath.Assign(argv0);
    // For "/opt/tool" the last slash is at offset 4, so the folder becomes the 4 characters
    // "/opt".
    const char* slash = argv0 ? strrchr(argv0, '/') : 0;
    if (slash)
        programFolder.AssignN(argv0, (u64)(slash - argv0));
    else
        programFolder.Assign("./");
}

void cUXApplication::SetConfig(cApplicationConfig* newConfig)
{
    // Without this test, setting the current object again would delete it and keep the dangling
    // pointer.
    if (config == newConfig)
        return;
    delete config;
    config = newConfig;
}

void cUXApplication::SetWindowMaker(cWindowMaker* maker)
{
    if (windowMaker == maker)
        return;
    delete windowMaker;
    windowMaker = maker;
}

// Never destroyed: detached workers may still post while the process ends.
cCriticalSection& GetActionLock()
{
    // The language makes the first call's initialization thread-safe, so any thread may be the
    // first to ask for the lock.
    static cCriticalSection* lock = new cCriticalSection;
    return *lock;
}

void AppendActionLocked(sItemList& queue, cListItem* action)
{
    cSafeCriticalSectionAccess guard(&GetActionLock());
    ListAppend(queue, action);
}

void TakeActionsLocked(sItemList& queue, sItemList& out)
{
    cSafeCriticalSectionAccess guard(&GetActionLock());
    // The lock is released on return, so the caller can work through out without blocking threads
    // that post.
    ListTakeAll(queue, out);
}

bool DetachActionLocked(sItemList& queue, cListItem* action)
{
    cSafeCriticalSectionAccess guard(&GetActionLock());
    return ListDetach(queue, action) != 0;
}
