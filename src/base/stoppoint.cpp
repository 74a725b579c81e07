/*
 * Holds one process-wide observer pointer, exchanged atomically between the installing thread and
 * the threads passing points.
 */
#include "stoppoint.h"

namespace {

tStopPointObserver gObserver = 0;

} // namespace

void SetStopPointObserver(tStopPointObserver observer)
{
    __atomic_store_n(&gObserver, observer, __ATOMIC_SEQ_CST);
}

void PassStopPoint(u32 kind, const char* path)
{
    // Loaded once into a local, so an observer removed meanwhile cannot turn the call into one
    // through null.
    tStopPointObserver observer = __atomic_load_n(&gObserver, __ATOMIC_ACQUIRE);
    if (observer)
        observer(kind, path);
}

const char* StopPointName(u32 kind)
{
    switch (kind) {
    case kStopRename:
        return "rename";
    case kStopUnlink:
        return "unlink";
    case kStopSync:
        return "fsync";
    case kStopSave:
        return "save";
    default:
        return "?";
    }
}
