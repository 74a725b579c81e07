#include "growbytes.h"

#include "base/guardchar.h"

#include <string.h>

void cGrowBytes::Add(const void* p, u64 n)
{
    if (!ok || !n)
        return;
    if (length + n + 1 > capacity) {
        u64 c = capacity ? capacity * 2 : (u64)kFirstCapacity;
        while (c < length + n + 1)
            c *= 2;
        u8* block = GuardAllocUnits<u8>(c);
        if (!block) {
            ok = false;
            return;
        }
        if (length)
            memcpy(block, data, (size_t)length);
        delete[] data;
        data = block;
        capacity = c;
    }
    memcpy(data + length, p, (size_t)n);
    length += n;
    data[length] = 0;
}

void cGrowBytes::Clear()
{
    length = 0;
    if (data)
        data[0] = 0;
}
