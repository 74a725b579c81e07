// sIfdWalkGuard: what a camera decoder keeps while it follows IFD offsets
// out of other IFDs (Exif, maker notes, sub-IFDs): every IFD is entered at
// most once and only so many in all, so an IFD that points at itself or
// at one that leads back to it ends the walk.
#ifndef KV_PICTURES_RAW_IFDWALKGUARD_H
#define KV_PICTURES_RAW_IFDWALKGUARD_H

#include "base/types.h"

const u32 kRawMaxNestedIfds = 16;

struct sIfdWalkGuard {
    u64 seen[kRawMaxNestedIfds];
    u32 count;

    void Reset() { count = 0; }
    // False when the IFD at this file offset was entered before or the
    // walk has entered kRawMaxNestedIfds already; else it is recorded.
    bool Enter(u64 offset)
    {
        for (u32 i = 0; i < count; ++i)
            if (seen[i] == offset)
                return false;
        if (count == kRawMaxNestedIfds)
            return false;
        seen[count++] = offset;
        return true;
    }
};

#endif
