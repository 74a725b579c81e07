// Reading font data: table tags as the outline formats store them and
// exact reads at absolute stream positions (fields go through
// base/byteorder.h, which this header brings in).
#ifndef KV_FONTS_FONTBYTES_H
#define KV_FONTS_FONTBYTES_H

#include "base/byteorder.h"
#include "base/fileiotarget.h"

inline u32 FontTag(char a, char b, char c, char d)
{
    return (u32)(u8)a << 24 | (u32)(u8)b << 16 | (u32)(u8)c << 8 | (u32)(u8)d;
}

// Exactly n bytes at an absolute position.
inline bool FontReadAt(cFileIOTarget* s, u64 position, void* buffer, u32 n)
{
    if (!s || position > (u64)0x7FFFFFFFFFFFFFFFLL || !s->Seek((i64)position))
        return false;
    return n == 0 || s->ReadExact(buffer, n);
}

#endif
