// Glyph names of PostScript-flavoured fonts (A, Aacute, uni20AC) to 16-bit
// Unicode values: one process-wide map built from the generated table of
// the Adobe Glyph List on first use and freed at exit.
#ifndef KV_FONTS_GLYPHNAMES_GLYPHNAMEMAP_H
#define KV_FONTS_GLYPHNAMES_GLYPHNAMEMAP_H

#include "base/avltree.h"

struct sGlyphNameEntry {
    const char* name;
    u16 code;
};

// The Unicode value of a name (length -1: up to its NUL), 0 when unknown.
// "uni" and two hexadecimal pairs decode as those pairs.
i32 GlyphNameToUnicode(const char* name, i64 length);

class GlyphNameMap {
public:
    struct CodeTag : sAvlTag<u16> {};
    typedef _avltree<cPackedKey, CodeTag> tNames;

    tNames names;

    GlyphNameMap() : names(2048) {}
    ~GlyphNameMap() { Destroy(); }
    void Destroy() { names.Clear(); }

    // The process-wide map, filled on first use.
    static GlyphNameMap& Get();
    void Fill();
};

#endif
