// Stop points: the moments at which a job changes the file system for
// good (a rename, an unlink, an fsync, a configuration section put in
// place). Each is announced before it happens. A test tool may install an
// observer that counts them and ends the process at one of them, to check
// what the next run makes of the state left behind; without an observer
// passing a point costs one load.
#ifndef KV_BASE_STOPPOINT_H
#define KV_BASE_STOPPOINT_H

#include "types.h"

enum eStopPointKind {
    kStopRename = 1,
    kStopUnlink = 2,
    kStopSync = 3,
    kStopSave = 4, // a configuration section renamed into place
};

// Told of each stop point before it happens, with the path it concerns.
typedef void (*tStopPointObserver)(u32 kind, const char* path);

void SetStopPointObserver(tStopPointObserver observer);
void PassStopPoint(u32 kind, const char* path);
// The word for a kind ("rename", "unlink", "fsync", "save").
const char* StopPointName(u32 kind);

#endif
