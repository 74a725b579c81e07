// The font targets' common run: a format's sniffer over the bytes, every
// face (at most four) loaded, a text mapped, its glyphs measured and drawn
// into a 64 x 32 target small (cached masks), large (filled outlines) and
// with an outline pen.
#ifndef KV_FUZZ_FONTFUZZ_H
#define KV_FUZZ_FONTFUZZ_H

#include "base/bufwrapperio.h"
#include "fonts/cnvfont.h"
#include "raster/drawtarget.h"

#include <vector>

typedef cGlyphDataProvider* (*tFontSniffer)(cFileIOTarget* stream, tFontFaceList* faces);

inline void FuzzFontFace(cGlyphDataProvider* p)
{
    static const u16 kText[] = {'A', 'g', '1', 0xE9, 0x416, 0x4E00, ' ', '.', 0};
    _typebuf<u16> glyphs;
    p->MapString(kText, -1, glyphs);
    const i64 count = p->GetGlyphCount();
    for (i64 g = 0; g < count && g < 16; ++g)
        p->GetGlyph((u16)g);
    p->GetAdvanceByChar('A');

    std::vector<u8> pixels(64 * 32, 255);
    cRasterDrawTarget8 target(pixels.data(), 64, 32, nullptr);
    cCnvFontObject font(p);
    const float flip[6] = {1, 0, 0, -1, 0, 0};
    static const float kSizes[2] = {12.0f, 60.0f};
    for (float size : kSizes) {
        if (!font.SetSize(size, size))
            continue;
        float w, asc, desc;
        font.TextExtent(kText, -1, w, asc, desc, nullptr);
        font.DrawText(&target, kText, -1, 0, 0, 2.0f, -24.0f, 0, 255, kPixelFormat8, true, true, flip);
    }
    if (font.SetSize(20.0f, 20.0f))
        font.DrawText(&target, kText, -1, 0, 128, 1.0f, -24.0f, 1.5f, 200, kPixelFormat8, true, false, flip);
}

inline int FuzzFont(const unsigned char* data, size_t size, tFontSniffer sniff)
{
    cBufWrapperIO in(data, (i64)size, false);
    tFontFaceList faces;
    if (!sniff(&in, &faces))
        return 0;
    for (i64 i = 0; i < faces.count && i < 4; ++i) {
        cGlyphDataProvider* p = faces.data[i].provider;
        if (p && p->Load(&in, false, (u32)i))
            FuzzFontFace(p);
    }
    return 0;
}

#endif
