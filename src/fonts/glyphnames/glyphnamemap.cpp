/*
 * Turns glyph names into 16-bit codes through one shared map, which GlyphNameToUnicode fills from
 * the generated table when it finds it empty. A name in the map is answered from there, and one
 * the map lacks is then tried as uni plus four hexadecimal digits.
 */
#include "fonts/glyphnames/glyphnamemap.h"

#include "base/strutil.h"

#include "glyphnametable.inc"

GlyphNameMap& GlyphNameMap::Get()
{
    static GlyphNameMap map;
    return map;
}

void GlyphNameMap::Fill()
{
    // Later entries of a repeated name replace earlier ones.
    for (u32 i = 0; i < kGlyphNameCount; ++i) {
        cPackedKey key(kGlyphNames[i].name);
        u16* v = names.FindOrInsert(key);
        if (v)
            *v = kGlyphNames[i].code;
    }
}

static i32 HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

i32 GlyphNameToUnicode(const char* name, i64 length)
{
    if (!name)
        return 0;
    if (length < 0)
        length = (i64)strlen(name);
    if (length == 0)
        return 0;
    GlyphNameMap& map = GlyphNameMap::Get();
    if (map.names.IsEmpty())
        map.Fill();
    cPackedKey key(name, length);
    if (const u16* v = map.names.Find(key))
        return *v;
    if (length >= 7 && !memcmp(name, "uni", 3)) {
        i32 d[4];
        for (int i = 0; i < 4; ++i)
            if ((d[i] = HexDigit(name[3 + i])) < 0)
                return 0;
        // For uni20AC the digits are 2, 0, 10 and 12, giving 0x20AC; characters after the seventh
        // do not matter.
        return d[0] << 12 | d[1] << 8 | d[2] << 4 | d[3];
    }
    return 0;
}
