// The rotations of the hashes and ciphers; their loads and stores come
// from base/byteorder.h, which this header brings in.
#ifndef KV_NET_CRYPTO_BYTEORDER_H
#define KV_NET_CRYPTO_BYTEORDER_H

#include "base/byteorder.h"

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
