// Big- and little-endian loads and stores of the hashes and ciphers, from
// byte strings of any alignment.
#ifndef KV_NET_CRYPTO_BYTEORDER_H
#define KV_NET_CRYPTO_BYTEORDER_H

#include "base/types.h"

inline u32 LoadBE32(const u8* p)
{
    return ((u32)p[0] << 24) | ((u32)p[1] << 16) | ((u32)p[2] << 8) | (u32)p[3];
}

inline void StoreBE32(u8* p, u32 v)
{
    p[0] = (u8)(v >> 24);
    p[1] = (u8)(v >> 16);
    p[2] = (u8)(v >> 8);
    p[3] = (u8)v;
}

inline u64 LoadBE64(const u8* p)
{
    return ((u64)LoadBE32(p) << 32) | LoadBE32(p + 4);
}

inline void StoreBE64(u8* p, u64 v)
{
    StoreBE32(p, (u32)(v >> 32));
    StoreBE32(p + 4, (u32)v);
}

inline void StoreLE64(u8* p, u64 v)
{
    for (int i = 0; i < 8; ++i)
        p[i] = (u8)(v >> (8 * i));
}

inline u32 Rotl32(u32 v, int n)
{
    return (v << n) | (v >> (32 - n));
}

inline u32 Rotr32(u32 v, int n)
{
    return (v >> n) | (v << (32 - n));
}

inline u64 Rotr64(u64 v, int n)
{
    return (v >> n) | (v << (64 - n));
}

#endif
