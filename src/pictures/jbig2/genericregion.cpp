/*
 * Decodes a region's bitmap from top to bottom, each pixel predicted from a context of already
 * decoded neighbours. The caller sets mq.stream, then JBIG2GenericRegionDecode checks the header,
 * sizes the buffers, starts the MQ decoder and picks one row decoder for the whole region. Common
 * template layouts get a byte-wise path and the rest go pixel by pixel; both must number the
 * context bits alike, or the same data would decode differently. The MQ state and the contexts
 * carry over from row to row, so rows cannot be skipped or reordered.
 */
#include "genericregion.h"

#include "base/byteorder.h"

#include <string.h>

namespace {

// Context array sizes and the context of typical prediction's SLTP bit.
const u32 kContextSize[4] = {65536, 16384, 1024, 1024};
// These index the same context array as the pixels, so the SLTP decision shares its adaptive state
// with the pixel context of that number.
const u32 kTypicalContext[4] = {0x9B25, 0x0795, 0x00E5, 0x0195};

// The template pixels of each template, lowest context bit first; an
// entry with adaptive != 0 is adaptive pixel A(adaptive).
struct sTemplatePixel {
    i8 dx;
    i8 dy;
    u8 adaptive;
};

// The position in the table is the context bit number. With the adaptive pixels where Row0 expects
// them, bits 4 to 10 are one unbroken run in the row above and bits 11 to 15 one in the row above
// that, which lets the context move by a shift.
const sTemplatePixel kTemplate0[16] = {
    {-1, 0, 0},  {-2, 0, 0},  {-3, 0, 0}, {-4, 0, 0}, {0, 0, 1},  {2, -1, 0}, {1, -1, 0},  {0, -1, 0},
    {-1, -1, 0}, {-2, -1, 0}, {0, 0, 2},  {0, 0, 3},  {1, -2, 0}, {0, -2, 0}, {-1, -2, 0}, {0, 0, 4},
};
const sTemplatePixel kTemplate1[13] = {
    {-1, 0, 0},  {-2, 0, 0},  {-3, 0, 0}, {0, 0, 1},  {2, -1, 0}, {1, -1, 0},  {0, -1, 0},
    {-1, -1, 0}, {-2, -1, 0}, {2, -2, 0}, {1, -2, 0}, {0, -2, 0}, {-1, -2, 0},
};
const sTemplatePixel kTemplate2[10] = {
    {-1, 0, 0},  {-2, 0, 0},  {0, 0, 1},  {1, -1, 0}, {0, -1, 0},
    {-1, -1, 0}, {-2, -1, 0}, {1, -2, 0}, {0, -2, 0}, {-1, -2, 0},
};
const sTemplatePixel kTemplate3[10] = {
    {-1, 0, 0}, {-2, 0, 0}, {-3, 0, 0},  {-4, 0, 0},  {0, 0, 1},
    {1, -1, 0}, {0, -1, 0}, {-1, -1, 0}, {-2, -1, 0}, {-3, -1, 0},
};

// A row decoder: decodes row y into line from the rows above (null where
// the bitmap has none); 0, or -1 when the MQ decoder fails.
typedef int (*tRowDecoder)(JBIG2GenericRegion* r, u32 y, u8* line, const u8* up1, const u8* up2);

// The per-pixel path: every neighbour read through the bitmap accessor.
struct sPixelPath {
    i32 dx[16];
    i32 dy[16];
    u32 count;
};

int PixelRow(JBIG2GenericRegion* r, u32 y, const sPixelPath& path)
{
    const u32 w = r->header.width;
    for (u32 x = 0; x < w; ++x) {
        u32 cx = 0;
        // The accessor gives 0 outside the bitmap, so edges need no special case. Signed 64-bit
        // sums keep x - 4 at x = 0 negative instead of wrapping.
        for (u32 i = 0; i < path.count; ++i)
            cx |= (u32)JBIG2BitmapGetPixel(r, (i64)x + path.dx[i], (i64)y + path.dy[i]) << i;
        const int bit = MQDecode(&r->mq, &r->contexts[cx]);
        if (bit < 0)
            return -1;
        // The pixel must be stored before x advances, as the next context reads it back from the
        // bitmap.
        JBIG2BitmapSetPixel(r, x, y, bit);
    }
    return 0;
}

// The byte-wise paths for the adaptive pixels at the positions they serve.
// The context lives in a register and moves on by one shift and mask per
// pixel; the two rows above are held a byte ahead in w1 and w2, where
// (before the pre-shift of w2) pixel 8k + j of a row, for the output byte
// k being decoded, sits at bit 15 - j. Each output byte is stored whole,
// its bits beyond the width 0.

// Template 0 with A1 (3, -1), A2 (-3, -1), A3 (2, -2), A4 (-2, -2).
int Row0(JBIG2GenericRegion* r, u32, u8* line, const u8* up1, const u8* up2)
{
    const u32 width = r->header.width, stride = r->stride;
    u8* cxs = r->contexts.data;
    // The MQ registers live in locals during the row and are stored back at its end, because the
    // next row or its SLTP bit continues from r->mq. A failed row skips that, and the region ends
    // there.
    u32 a = r->mq.a, c = r->mq.c, ct = r->mq.ct;
    u32 w1 = up1 ? up1[0] : 0;
    u32 w2 = up2 ? (u32)up2[0] << 6 : 0;
    // The context for x = 0: pixels left of the edge are 0, and the first byte of each row above
    // supplies those at and right of it. Pixel 3 of up1[0] is bit 4, already the place of A1.
    u32 cx = (w1 & 0x07F0) | (w2 & 0xF800);
    for (u32 k = 0; k < stride; ++k) {
        // The last byte may be partial: for width 20 the stride is 3, and k = 2 decodes 20 - 16 =
        // 4 pixels.
        const u32 n = width - (k << 3) < 8 ? width - (k << 3) : 8;
        const bool more = k + 1 < stride;
        // The next byte is needed before this one is finished: after pixel i = 4, A1 for the
        // following pixel is column 8, the first of byte k + 1. Past the last byte, zeros stand
        // in.
        if (up1)
            w1 = (w1 << 8) | (more ? up1[k + 1] : 0);
        if (up2)
            w2 = (w2 << 8) | (more ? (u32)up2[k + 1] << 6 : 0);
        u32 out = 0;
        for (u32 i = 0; i < n; ++i) {
            const int bit = MQDecodeRegs(&r->mq, a, c, ct, cxs + cx);
            if (bit < 0)
                return -1;
            out |= (u32)bit << (7 - i);
            // The mask drops bits 3, 10 and 15, which would otherwise slide from one row's run
            // into the next or out of the context. The new pixel enters at bit 0, and one pixel
            // from each row above enters at bits 4 and 11. For i = 0, column 4 of w1 is at bit 11,
            // and 11 - 7 = 4.
            cx = ((cx & 0x7BF7) << 1) | (u32)bit | ((w1 >> (7 - i)) & 0x0010) | ((w2 >> (7 - i)) & 0x0800);
        }
        line[k] = (u8)out;
    }
    r->mq.a = a;
    r->mq.c = c;
    r->mq.ct = ct;
    return 0;
}

// Template 1 with A1 (3, -1); w2 pre-shifted by 4.
int Row1(JBIG2GenericRegion* r, u32, u8* line, const u8* up1, const u8* up2)
{
    const u32 width = r->header.width, stride = r->stride;
    u8* cxs = r->contexts.data;
    u32 a = r->mq.a, c = r->mq.c, ct = r->mq.ct;
    u32 w1 = up1 ? up1[0] : 0;
    u32 w2 = up2 ? (u32)up2[0] << 4 : 0;
    u32 cx = ((w1 >> 1) & 0x01F8) | (w2 & 0x1E00);
    for (u32 k = 0; k < stride; ++k) {
        const u32 n = width - (k << 3) < 8 ? width - (k << 3) : 8;
        const bool more = k + 1 < stride;
        if (up1)
            w1 = (w1 << 8) | (more ? up1[k + 1] : 0);
        if (up2)
            w2 = (w2 << 8) | (more ? (u32)up2[k + 1] << 4 : 0);
        u32 out = 0;
        for (u32 i = 0; i < n; ++i) {
            const int bit = MQDecodeRegs(&r->mq, a, c, ct, cxs + cx);
            if (bit < 0)
                return -1;
            out |= (u32)bit << (7 - i);
            // The same step for a 13-bit context: bits 2, 8 and 12 end their runs and are dropped,
            // and bits 0, 3 and 9 are filled. A1 for the next pixel is column i + 4 at bit 11 - i
            // of w1, so shifting by 8 - i puts it at bit 3.
            cx = ((cx & 0x0EFB) << 1) | (u32)bit | ((w1 >> (8 - i)) & 0x0008) | ((w2 >> (7 - i)) & 0x0200);
        }
        line[k] = (u8)out;
    }
    r->mq.a = a;
    r->mq.c = c;
    r->mq.ct = ct;
    return 0;
}

// Template 2 with A1 (2, -1); w2 pre-shifted by 1.
int Row2(JBIG2GenericRegion* r, u32, u8* line, const u8* up1, const u8* up2)
{
    const u32 width = r->header.width, stride = r->stride;
    u8* cxs = r->contexts.data;
    u32 a = r->mq.a, c = r->mq.c, ct = r->mq.ct;
    u32 w1 = up1 ? up1[0] : 0;
    u32 w2 = up2 ? (u32)up2[0] << 1 : 0;
    u32 cx = ((w1 >> 3) & 0x007C) | (w2 & 0x0380);
    for (u32 k = 0; k < stride; ++k) {
        const u32 n = width - (k << 3) < 8 ? width - (k << 3) : 8;
        const bool more = k + 1 < stride;
        if (up1)
            w1 = (w1 << 8) | (more ? up1[k + 1] : 0);
        if (up2)
            w2 = (w2 << 8) | (more ? (u32)up2[k + 1] << 1 : 0);
        u32 out = 0;
        for (u32 i = 0; i < n; ++i) {
            const int bit = MQDecodeRegs(&r->mq, a, c, ct, cxs + cx);
            if (bit < 0)
                return -1;
            out |= (u32)bit << (7 - i);
            // Ten context bits: 1, 6 and 9 are dropped, 0, 2 and 7 filled. A1 is one column nearer
            // than in Row1, so column i + 3 at bit 12 - i is shifted by 10 - i to reach bit 2.
            cx = ((cx & 0x01BD) << 1) | (u32)bit | ((w1 >> (10 - i)) & 0x0004) | ((w2 >> (7 - i)) & 0x0080);
        }
        line[k] = (u8)out;
    }
    r->mq.a = a;
    r->mq.c = c;
    r->mq.ct = ct;
    return 0;
}

// Template 2 with A1 (3, -1): bit 2 is no longer next to the row above's
// run, so it and bit 3 are fetched for every pixel.
int Row2Far(JBIG2GenericRegion* r, u32, u8* line, const u8* up1, const u8* up2)
{
    const u32 width = r->header.width, stride = r->stride;
    u8* cxs = r->contexts.data;
    u32 a = r->mq.a, c = r->mq.c, ct = r->mq.ct;
    u32 w1 = up1 ? up1[0] : 0;
    u32 w2 = up2 ? (u32)up2[0] << 1 : 0;
    u32 cx = ((w1 >> 2) & 0x0004) | ((w1 >> 3) & 0x0078) | (w2 & 0x0380);
    for (u32 k = 0; k < stride; ++k) {
        const u32 n = width - (k << 3) < 8 ? width - (k << 3) : 8;
        const bool more = k + 1 < stride;
        if (up1)
            w1 = (w1 << 8) | (more ? up1[k + 1] : 0);
        if (up2)
            w2 = (w2 << 8) | (more ? (u32)up2[k + 1] << 1 : 0);
        u32 out = 0;
        for (u32 i = 0; i < n; ++i) {
            const int bit = MQDecodeRegs(&r->mq, a, c, ct, cxs + cx);
            if (bit < 0)
                return -1;
            out |= (u32)bit << (7 - i);
            // Bit 2 holds column x + 3, but bit 3 of the next context wants x + 2, so the shift
            // cannot supply it. The mask therefore clears bit 2 as well, and both places are
            // loaded from w1: column i + 4 into bit 2, column i + 2 into bit 3.
            cx = ((cx & 0x01B9) << 1) | (u32)bit | ((w1 >> (9 - i)) & 0x0004) | ((w1 >> (10 - i)) & 0x0008) |
                 ((w2 >> (7 - i)) & 0x0080);
        }
        line[k] = (u8)out;
    }
    r->mq.a = a;
    r->mq.c = c;
    r->mq.ct = ct;
    return 0;
}

// The byte-wise path that serves the region's template and adaptive
// pixels, or null.
tRowDecoder FastPath(u32 tmpl, const i8* at)
{
    // The offsets must match exactly, since the row functions have them built into their shifts
    // and masks. Template 3 has no byte-wise path, and templates 1 and 2 test A1 alone.
    if (tmpl == 0 && at[0] == 3 && at[1] == -1 && at[2] == -3 && at[3] == -1 && at[4] == 2 && at[5] == -2 &&
        at[6] == -2 && at[7] == -2)
        return &Row0;
    if (tmpl == 1 && at[0] == 3 && at[1] == -1)
        return &Row1;
    if (tmpl == 2 && at[0] == 2 && at[1] == -1)
        return &Row2;
    if (tmpl == 2 && at[0] == 3 && at[1] == -1)
        return &Row2Far;
    return 0;
}

void MakePixelPath(u32 tmpl, const i8* at, sPixelPath* path)
{
    const sTemplatePixel* pixels = tmpl == 0   ? kTemplate0
                                   : tmpl == 1 ? kTemplate1
                                   : tmpl == 2 ? kTemplate2
                                               : kTemplate3;
    path->count = tmpl == 0 ? 16 : tmpl == 1 ? 13 : 10;
    for (u32 i = 0; i < path->count; ++i) {
        const sTemplatePixel& p = pixels[i];
        // Adaptive pixel n takes the pair at[2(n - 1)], at[2(n - 1) + 1]: A3 reads at[4] and
        // at[5].
        path->dx[i] = p.adaptive ? at[2 * (p.adaptive - 1)] : p.dx;
        path->dy[i] = p.adaptive ? at[2 * (p.adaptive - 1) + 1] : p.dy;
    }
}

} // namespace

// Reads 26 bytes without a length check, so the caller must have that many. For templates 1 to 3
// coded data starts at byte 20, so at[2] to at[7] then hold data bytes; those templates use only
// at[0] and at[1].
void JBIG2ParseRegionHeader(const u8* d, JBIG2RegionHeader* h)
{
    h->width = LoadBE32(d);
    h->height = LoadBE32(d + 4);
    h->x = LoadBE32(d + 8);
    h->y = LoadBE32(d + 12);
    h->regionFlags = d[16];
    h->genericFlags = d[17];
    for (int i = 0; i < 8; ++i)
        h->at[i] = (i8)d[18 + i];
}

int JBIG2BitmapGetPixel(const JBIG2GenericRegion* r, i64 x, i64 y)
{
    // rows is tested besides the height because only that many rows are allocated when the caller
    // asks for fewer.
    if (x < 0 || y < 0 || x >= r->header.width || y >= r->header.height || y >= r->rows)
        return 0;
    // For x = 10 this is byte 1, shifted right by 7 - 2 = 5.
    return (r->bitmap[y * r->stride + (x >> 3)] >> (7 - (x & 7))) & 1;
}

void JBIG2BitmapSetPixel(JBIG2GenericRegion* r, i64 x, i64 y, int bit)
{
    if (x < 0 || y < 0 || x >= r->header.width || y >= r->rows)
        return;
    u8& b = r->bitmap[y * r->stride + (x >> 3)];
    const u8 m = (u8)(0x80 >> (x & 7));
    b = bit ? (u8)(b | m) : (u8)(b & ~m);
}

void JBIG2CopyPrevRow(JBIG2GenericRegion* r, u32 y)
{
    if (y >= r->rows)
        return;
    u8* line = r->bitmap + (i64)y * r->stride;
    // Row 0 has no predecessor, and pixels above the bitmap count as 0, so a copy of that row is
    // all zeros.
    if (y == 0)
        memset(line, 0, r->stride);
    else
        memcpy(line, line - r->stride, r->stride);
}

bool JBIG2GenericRegionDecode(JBIG2GenericRegion* r, const JBIG2RegionHeader* h, _typebuf<u8>* bitmap)
{
    r->header = *h;
    r->rowsDone = 0;
    r->bitmap = 0;
    r->refusal.Clear();
    if (h->genericFlags & kJbig2GenericFlagMMR)
        return r->refusal.Set(kJbig2RegionMMR, "MMR-coded regions are not decoded");
    if (h->width == 0 || h->height == 0)
        return r->refusal.Set(kJbig2RegionEmpty, "the region has no width or height");
    // Subtracting before dividing avoids the overflow that width + 7 could have, and depends on
    // the zero test above. Width 9 gives 8 / 8 + 1 = 2.
    r->stride = (h->width - 1) / 8 + 1;
    // The limit applies to the full height even if fewer rows are wanted; the product is taken in
    // 64 bits so that it cannot wrap.
    if ((i64)r->stride * h->height > kJbig2MaxRegionBytes)
        return r->refusal.Set(kJbig2RegionTooLarge, "the region is larger than a region may be");
    // A row count above the height is lowered to it, so later code can rely on rows being between
    // 1 and the height.
    if (r->rows == 0 || r->rows > h->height)
        r->rows = h->height;
    const u32 tmpl = JBIG2Template(*h);
    if (!bitmap->ResizeByteBuffer((i64)r->stride * r->rows) || !r->contexts.ResizeByteBuffer(kContextSize[tmpl]))
        return r->refusal.Set(kJbig2RegionNoMemory, "out of memory for the region");
    r->bitmap = bitmap->data;
    if (!MQDecoderInit(&r->mq, r->mq.stream))
        return r->refusal.Set(kJbig2RegionNoData, "the region has no coded data");

    const tRowDecoder fast = r->pixelPathsOnly ? 0 : FastPath(tmpl, h->at);
    sPixelPath path;
    MakePixelPath(tmpl, h->at, &path);
    const bool typical = (h->genericFlags & kJbig2GenericFlagTPGDON) != 0;
    u32 ltp = 0;
    for (u32 y = 0; y < r->rows; ++y) {
        if (typical) {
            const int sltp = MQDecode(&r->mq, &r->contexts[kTypicalContext[tmpl]]);
            if (sltp < 0)
                return r->refusal.Set(kJbig2RegionBadData, "the region's data ends inside a 0xFF byte pair");
            // The decoded bit toggles the state rather than setting it: bits 1, 0, 1 for rows 0 to
            // 2 clear row 0, copy it to row 1 and decode row 2 normally.
            ltp ^= (u32)sltp;
            if (ltp) {
                JBIG2CopyPrevRow(r, y);
                r->rowsDone = y + 1;
                continue;
            }
        }
        u8* line = r->bitmap + (i64)y * r->stride;
        // Rows above the top are passed as null, which the byte-wise paths take as zeros: row 0
        // gets neither, row 1 only the one directly above.
        const int rc = fast ? fast(r, y, line, y >= 1 ? line - r->stride : 0, y >= 2 ? line - 2 * (i64)r->stride : 0)
                            : PixelRow(r, y, path);
        if (rc < 0)
            return r->refusal.Set(kJbig2RegionBadData, "the region's data ends inside a 0xFF byte pair");
        // Counted only after the whole row succeeds, so a row broken off midway stays outside
        // rowsDone.
        r->rowsDone = y + 1;
    }
    return true;
}
