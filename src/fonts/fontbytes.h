// Reading font data: big-endian fields as the outline formats store them,
// and exact reads at absolute stream positions.
#ifndef KV_FONTS_FONTBYTES_H
#define KV_FONTS_FONTBYTES_H

#include "base/fileiotarget.h"

inline u16 FontBe16(const u8* p)
{
    return (u16)(p[0] << 8 | p[1]);
}

inline i16 FontBeS16(const u8* p)
{
    return (i16)FontBe16(p);
}

inline u32 FontBe32(const u8* p)
{
    return (u32)p[0] << 24 | (u32)p[1] << 16 | (u32)p[2] << 8 | (u32)p[3];
}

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
