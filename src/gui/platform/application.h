// cUXApplication: the program's application object, run once by
// RunApplication (gui/x/runapp.h): Init parses the command line, Run does
// the work and gives the exit code, AfterRun tidies up. The object owns
// the configuration store and the window maker.
//
// The same unit holds the library-wide action lock: one recursive section
// that guards every element's action queues, held for one list operation
// at a time so that any thread may post while the GUI thread drains.
#ifndef KV_GUI_PLATFORM_APPLICATION_H
#define KV_GUI_PLATFORM_APPLICATION_H

#include "base/applicationconfig.h"
#include "base/critsect.h"
#include "base/guardchar.h"
#include "base/lists.h"
#include "windowmaker.h"

class cUXApplication {
public:
    cWindowMaker* windowMaker;
    _guardchar<char> programPath;
    _guardchar<char> programFolder;
    u64 module;
    cApplicationConfig* config;

    cUXApplication();

    // exitCode holds 1 on entry; answering false ends the run with it.
    virtual bool Init(i32 argc, char** argv, i32* exitCode);
    virtual i32 Run();
    virtual void AfterRun();
    // Destroys the configuration, the folder and path texts and the maker.
    virtual ~cUXApplication();
    // size x size pixels in the picture layout (0xAARRGGBB), or null.
    virtual const u32* GetIconPixels();
    virtual i32 GetIconSize();

    cUXApplication(const cUXApplication&) = delete;
    cUXApplication& operator=(const cUXApplication&) = delete;

    // The application being run; null outside RunApplication.
    static cUXApplication* Instance();
    static void SetInstance(cUXApplication* app);

    cWindowMaker* GetWindowMaker() const { return windowMaker; }
    cApplicationConfig* GetConfig() const { return config; }
    const char* GetProgramPath() const { return programPath.text; }
    const char* GetProgramFolder() const { return programFolder.text; }
    u64 GetModule() const { return module; }

    // Path = a copy of argv0 (null: empty); folder = the text before its
    // last "/" (empty for "/tool"), "./" without a "/".
    void SetProgramPath(const char* argv0);
    // Destroys the previous configuration or maker.
    void SetConfig(cApplicationConfig* newConfig);
    void SetWindowMaker(cWindowMaker* maker);
};

cCriticalSection& GetActionLock();
// Under the action lock: appends the node at the queue's tail.
void AppendActionLocked(sItemList& queue, cListItem* action);
// Under the action lock: deletes what out holds, moves the whole queue
// into it in order and leaves the queue empty.
void TakeActionsLocked(sItemList& queue, sItemList& out);
// Under the action lock: unlinks the node from the queue without deleting
// it; false when it is no longer there (a drain took it).
bool DetachActionLocked(sItemList& queue, cListItem* action);

#endif
