// Comparisons and selections whose time does not depend on the values
// compared: masks of all ones or all zeros, for the record and Finished
// checks of TLS, where a timing difference would tell a peer which part of
// a forged record was wrong.
#ifndef KV_NET_TLS_CONSTTIME_H
#define KV_NET_TLS_CONSTTIME_H

#include "base/types.h"

// All ones when a < b, else 0; both below 2^31.
inline u32 CtLessMask(u32 a, u32 b)
{
    return 0u - ((a - b) >> 31);
}

// All ones when a == b, else 0.
inline u32 CtEqualMask(u32 a, u32 b)
{
    const u32 x = a ^ b;
    return ((x | (0u - x)) >> 31) - 1u;
}

// True when the n bytes are equal, looking at every byte whatever it finds.
inline bool CtEqual(const u8* a, const u8* b, u32 n)
{
    u32 diff = 0;
    for (u32 i = 0; i < n; ++i)
        diff |= (u32)(a[i] ^ b[i]);
    return CtEqualMask(diff, 0) != 0;
}

#endif
