/*
 * Maps bytes of East Asian character sets to UTF-16 units, single bytes by ranges and byte pairs
 * through tables of 94 rows and columns. A false answer leaves out untouched, and a null out only
 * asks whether a mapping exists.
 */
#include "charsets.h"

#include "charsets_tables.inc"

namespace {

bool Lookup(const u16* table, wchar16* out, u8 first, u8 second)
{
    if (first < 0x21 || first > 0x7E || second < 0x21 || second > 0x7E)
        return false;
    // The bounds above keep the index within 94 * 94 entries: 0x30 0x21 gives 94 * 15 + 0 = 1410.
    u16 u = table[94 * (first - 0x21) + (second - 0x21)];
    if (u == 0)
        return false;
    if (out)
        *out = u;
    return true;
}

} // namespace

bool JisX0201ToWide(wchar16* out, u8 byte)
{
    // Half-width katakana keep their order: 0xB1 gives 0xFF61 + 0x10 = 0xFF71.
    wchar16 u;
    if (byte == 0x5C)
        u = 0x00A5;
    else if (byte == 0x7E)
        u = 0x203E;
    else if (byte < 0x80)
        u = byte;
    else if (byte >= 0xA1 && byte <= 0xDF)
        u = wchar16(0xFF61 + (byte - 0xA1));
    else
        return false;
    if (out)
        *out = u;
    return true;
}

bool JisX0208ToWide(wchar16* out, u8 first, u8 second)
{
    return Lookup(kJisX0208, out, first, second);
}

bool JisX0212ToWide(wchar16* out, u8 first, u8 second)
{
    return Lookup(kJisX0212, out, first, second);
}

bool Gb2312ToWide(wchar16* out, u8 first, u8 second)
{
    return Lookup(kGb2312, out, first, second);
}

bool Ksc5601ToWide(wchar16* out, u8 first, u8 second)
{
    return Lookup(kKsc5601, out, first, second);
}

bool Cns11643Plane1ToWide(wchar16* out, u8 first, u8 second)
{
    return Lookup(kCns11643Plane1, out, first, second);
}

bool Cns11643Plane2ToWide(wchar16* out, u8 first, u8 second)
{
    return Lookup(kCns11643Plane2, out, first, second);
}
