// Removing the manager itself: its menu entry and its installed program
// file, refused while any package is recorded. The job body runs without
// windows; a host answers its one question.
#ifndef KV_APP_REMOVEVERB_H
#define KV_APP_REMOVEVERB_H

#include "base/buffers"

#define KV_INSTALLED_MANAGER_PATH "/usr/bin/kavrin"

// Removal statuses.
enum {
    kRemoveDone = 0,
    kRemovePackagesRecorded = 1,
    kRemoveNotAFile = 2,
    kRemoveFallback = 3,
    kRemoveDeclined = 4,
};

bool GetInstalledManagerPath(_guardchar<char>& out);

class cRemoveHost {
public:
    // A yes-or-no question of the removal table; true for Yes.
    virtual bool Confirm(u32 stringIndex) = 0;
    virtual ~cRemoveHost() {}
};

// What the removal deletes: the manager's program file and, when the
// store names one, its menu entry (only inside the applications folder
// and named "vrk-*.desktop"). The fallback is deleted when the manager
// file is missing; a folder or a link at the manager's path is left.
// The manager is the one of GetManagerPlaces().
i32 RunRemoveBody(const char* fallbackPath, cRemoveHost& host);

// The running program's own file (from /proc/self/exe).
bool GetOwnProgramFile(_guardchar<char>& out);

// Deletes a regular file reached without links; missing counts as done.
bool DeleteIfRegularFile(const char* path);

#endif
