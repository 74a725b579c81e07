#include "growbytes.h"

#include <string.h>

void cGrowBytes::Add(const void* p, u64 n)
{
    if (!bytes.Ok() || !n)
        return;
    // The piece and its terminator (a size beyond i64 is refused).
    const i64 need = n < (u64)INT64_MAX ? (i64)n + 1 : -1;
    const i64 at = bytes.count;
    if (bytes.Capacity() == 0 && need > 0 && need < kFirstCapacity && !bytes.Reserve(kFirstCapacity))
        return;
    u8* to = bytes.Extend(need);
    if (!to)
        return;
    memcpy(to, p, (size_t)n);
    // The zero stays in the block past the end.
    bytes.Truncate(at + (i64)n);
}

void cGrowBytes::Clear()
{
    bytes.Clear();
    if (bytes.data)
        bytes.data[0] = 0;
}
