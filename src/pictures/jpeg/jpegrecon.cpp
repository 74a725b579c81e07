/*
 * Turns decoded JPEG blocks and sample rows into 32-bit or 64-bit pixels. For DCT frames
 * ConvertMCU runs the inverse DCT on an MCU's blocks into the components' sample rows, enlarges
 * subsampled components by replication, and hands the rows to ConvertRow8, or to ConvertMerged for
 * the common YCbCr layouts. SSE2 and AVX2 forms are tried first, and the scalar code takes over
 * whatever they decline or leave at the right edge. BuildRangeLimit has to succeed for the frame's
 * precision before ConvertMCU can work, because the inverse DCT clamps through that table.
 * ConvertRow16 serves rows of 16-bit samples and shares only the colour tables with the rest.
 */
#include "jpegrecon.h"

#include "jpegsimd.h"
#include "pictures/pictsimd.h"

#include <string.h>

namespace {

// Products and sums of the inverse DCT are taken in 64 bits: a hostile
// block of large coefficients and multipliers cannot overflow them, and
// real files give the same samples as in 32 bits.
typedef i64 tIdct;

// Fixed-point factors with 13 fraction bits, so 1.175875602 becomes 1.175875602 * 8192 = 9633. The
// shifts by 11 and 18 in JpegIdctInt depend on this scale.
enum : i32 {
    kFix0_298631336 = 2446,
    kFix0_390180644 = 3196,
    kFix0_541196100 = 4433,
    kFix0_765366865 = 6270,
    kFix0_899976223 = 7373,
    kFix1_175875602 = 9633,
    kFix1_501321110 = 12299,
    kFix1_847759065 = 15137,
    kFix1_961570560 = 16069,
    kFix2_053119869 = 16819,
    kFix2_562915447 = 20995,
    kFix3_072711026 = 25172,
};

// The odd part shared by both passes, from the inputs of rows (or
// columns) 7, 5, 3 and 1.
struct sOdd {
    // Each sum belongs to a mirrored pair of outputs: a3 to 0 and 7, a2 to 1 and 6, a1 to 2 and 5,
    // a0 to 3 and 4. The caller adds it to the even part for the first of the pair and subtracts
    // it for the second. The results carry the 13 fraction bits of the factors.
    tIdct a0, a1, a2, a3;
    sOdd(tIdct i7, tIdct i5, tIdct i3, tIdct i1)
    {
        const tIdct z1 = (i7 + i3 + i5 + i1) * kFix1_175875602;
        const tIdct z2 = (i7 + i3) * -kFix1_961570560 + z1;
        const tIdct z3 = (i5 + i1) * -kFix0_390180644 + z1;
        const tIdct z4 = (i7 + i1) * -kFix0_899976223;
        const tIdct z5 = (i5 + i3) * -kFix2_562915447;
        a0 = i7 * kFix0_298631336 + z4 + z2;
        a3 = i1 * kFix1_501321110 + z4 + z3;
        a1 = i5 * kFix2_053119869 + z5 + z3;
        a2 = i3 * kFix3_072711026 + z5 + z2;
    }
};

// An 8-bit clamp of -512..1023, for the colour converters.
struct sClamp {
    // Entry i holds the clamp of i - 512. The range is wide enough for the converters: with 8-bit
    // samples the sums run from -227 (Y 0, Cb 0, blue) to 480 (Y 255, Cb 255, blue), and the 255 -
    // x forms of YCCK from -225 to 482.
    u8 table[1536];
    sClamp()
    {
        for (i32 i = 0; i < 1536; ++i) {
            const i32 v = i - 512;
            table[i] = (u8)(v < 0 ? 0 : v > 255 ? 255 : v);
        }
    }
};

// The pointer is moved to the entry for 0, so negative sums can index it directly. The table is
// built at the first call.
const u8* Clamp8()
{
    static const sClamp clamp;
    return clamp.table + 512;
}

} // namespace

const u8* cJPEGParser::ClampTable()
{
    return Clamp8();
}

namespace {

// 1/255, rounded up in its last digit. That matters because the products are truncated: 255 * k255
// comes out just above 1, so full samples give 255 and not 254.
const double k255 = 0.003921568627451;

// One opaque pixel from a luma sample and chroma terms that are already shifted down to whole
// sample steps. ConvertMerged calls it for several pixels with the same three terms.
inline u32 YccPixel(const u8* L, i32 y, i32 red, i32 green, i32 blue)
{
    return 0xFF000000u | ((u32)L[y + red] << 16) | ((u32)L[y + green] << 8) | L[y + blue];
}

inline u32 Rgb(u32 r, u32 g, u32 b)
{
    return 0xFF000000u | (r << 16) | (g << 8) | b;
}

// The comparison is negated so that a NaN also gives 0. Values in range are truncated, so a caller
// that wants rounding adds its 0.5 first.
inline i32 ClampDouble(double v)
{
    if (!(v > 0.0))
        return 0;
    return v >= 255.0 ? 255 : (i32)v;
}

// One row of one colour mode; S is the sample type of the rows.
// The SSE2 forms of 8-bit grey and YCbCr rows; the plain loops below
// finish what they leave.
template <class S>
i32 ConvertRowSse2(i32, const void* const*, u32*, i32)
{
    // The answer is the number of pixels already written, which is where the plain loop starts.
    // For 16-bit rows that is none.
    return 0;
}

template <>
i32 ConvertRowSse2<u8>(i32 mode, const void* const* rows, u32* out, i32 width)
{
    if (!PictUseSse2())
        return 0;
    const u8* const* r = (const u8* const*)rows;
    if (mode == kJpegColourGrey)
        return JpegGreyRowSse2(r[0], out, width);
    if (mode == kJpegColourYCbCr)
        return JpegYccRowSse2(r[0], r[1], r[2], out, width);
    return 0;
}

// The casts to u8 take the low byte of a 16-bit sample and also keep the indexes inside the
// 256-entry tables. How many rows are read depends on the mode (1, 3 or 4), and ConvertRow8 has
// compared that with the component count before the call.
template <class S>
bool ConvertRowOf(i32 mode, const void* const* rowsIn, u32* out, i32 width, const u16* rangeCentre)
{
    const S* const* rows = (const S* const*)rowsIn;
    const u8* L = Clamp8();
    (void)rangeCentre;
    const sJpegYccTables& t = JpegYccTables();
    switch (mode) {
    case kJpegColourGrey: {
        const S* y = rows[0];
        for (i32 i = ConvertRowSse2<S>(mode, rowsIn, out, width); i < width; ++i)
            out[i] = 0xFF000000u | ((u32)(u8)y[i] * 0x010101u);
        return true;
    }
    case kJpegColourYCbCr: {
        const S *y = rows[0], *cb = rows[1], *cr = rows[2];
        for (i32 i = ConvertRowSse2<S>(mode, rowsIn, out, width); i < width; ++i) {
            const i32 Y = (u8)y[i], Cb = (u8)cb[i], Cr = (u8)cr[i];
            // With Y 100, Cb 128 and Cr 228 the red term is 140, the green one -71 and the blue
            // one 0, which gives the pixel 240, 29, 100. The two green terms are added before the
            // shift so that they are rounded once.
            out[i] = Rgb(L[Y + t.crToRed[Cr]], L[Y + ((t.cbToGreen[Cb] + t.crToGreen[Cr]) >> 16)],
                         L[Y + t.cbToBlue[Cb]]);
        }
        return true;
    }
    case kJpegColourRGB: {
        const S *r = rows[0], *g = rows[1], *b = rows[2];
        for (i32 i = 0; i < width; ++i)
            out[i] = Rgb((u8)r[i], (u8)g[i], (u8)b[i]);
        return true;
    }
    case kJpegColourCMYK: {
        const S *c = rows[0], *m = rows[1], *ye = rows[2], *k = rows[3];
        for (i32 i = 0; i < width; ++i) {
            // The samples are stored inverted, 255 meaning no ink, so a channel is simply colour *
            // black / 255. For c 200 and k 128 that is 100.39, truncated to 100.
            const double kk = (u8)k[i] * k255;
            out[i] = Rgb((u32)((u8)c[i] * k255 * kk * 255.0), (u32)((u8)m[i] * k255 * kk * 255.0),
                         (u32)((u8)ye[i] * k255 * kk * 255.0));
        }
        return true;
    }
    case kJpegColourYCCK: {
        const S *y = rows[0], *cb = rows[1], *cr = rows[2], *k = rows[3];
        for (i32 i = 0; i < width; ++i) {
            const i32 Y = (u8)y[i], Cb = (u8)cb[i], Cr = (u8)cr[i];
            const double kk = (u8)k[i] * k255;
            // The YCbCr sum gives the complement of the inverted colour, hence the 255 - x, which
            // is clamped before black scales it. Y 55 with neutral chroma gives 200, and k 128
            // brings it to 100.
            const i32 b = L[255 - (Y + t.cbToBlue[Cb])];
            const i32 g = L[255 - (Y + ((t.cbToGreen[Cb] + t.crToGreen[Cr]) >> 16))];
            const i32 r = L[255 - (Y + t.crToRed[Cr])];
            out[i] = Rgb((u32)(r * kk), (u32)(g * kk), (u32)(b * kk));
        }
        return true;
    }
    case kJpegColourPlainYCCK: {
        const S *y = rows[0], *cb = rows[1], *cr = rows[2], *k = rows[3];
        for (i32 i = 0; i < width; ++i) {
            // Here k is the amount of ink, so its complement is the scale. Unlike the inverted
            // form, black is applied before the clamp: Y 200, Cr 228 and k 128 give (200 + 140.2)
            // * 127 / 255 = 169 for red, where clamping first would give 127.
            const double kk = (255 - (u8)k[i]) * k255, Y = (u8)y[i];
            const double Cb = (u8)cb[i] - 128.0, Cr = (u8)cr[i] - 128.0;
            const i32 b = ClampDouble((double)(i64)((Y + 1.772 * Cb) * kk + 0.5));
            const i32 g = ClampDouble((double)(i64)((Y - 0.3441363 * Cb - 0.71413636 * Cr) * kk + 0.5));
            const i32 r = ClampDouble((double)(i64)((Y + 1.402 * Cr) * kk + 0.5));
            out[i] = Rgb((u32)r, (u32)g, (u32)b);
        }
        return true;
    }
    case kJpegColourPlainCMYK: {
        const S *c = rows[0], *m = rows[1], *ye = rows[2], *k = rows[3];
        for (i32 i = 0; i < width; ++i) {
            // The inverted CMYK formula on complemented samples: c 55 and k 127 give the same 100
            // as 200 and 128 do there.
            const double kk = (255 - (u8)k[i]) * k255;
            out[i] = Rgb((u32)((255 - (u8)c[i]) * k255 * kk * 255.0), (u32)((255 - (u8)m[i]) * k255 * kk * 255.0),
                         (u32)((255 - (u8)ye[i]) * k255 * kk * 255.0));
        }
        return true;
    }
    // Reached for kJpegColourNone and unknown modes; ConvertMCU reports it as kJpegBadColour.
    default:
        return false;
    }
}

} // namespace

// Chroma terms for the 256 sample values, built at the first call and shared by the converters in
// this file. Red and blue are finished offsets, while the green terms keep 16 fraction bits.
const sJpegYccTables& JpegYccTables()
{
    struct sMade : sJpegYccTables {
        sMade()
        {
            const i32 half = 1 << 15;
            const i32 fixCr = 91881, fixCb = 116130, fixCbG = 22554, fixCrG = 46802; // FIX(1.402) ...
            for (i32 i = 0; i < 256; ++i) {
                const i32 x = i - 128;
                crToRed[i] = (fixCr * x + half) >> 16;
                cbToBlue[i] = (fixCb * x + half) >> 16;
                // The green terms stay unshifted because a pixel needs the sum of both. The
                // rounding half is in cbToGreen alone, so the sum contains it once; adding it here
                // too would shift green upwards.
                crToGreen[i] = -fixCrG * x;
                cbToGreen[i] = -fixCbG * x + half;
            }
        }
    };
    static const sMade tables;
    return tables;
}

// With M = 2^precision and H = M / 2, the table covers indexes -M to 4M+H-1 around the centre. The
// inverse DCT reads it at H + (x & (4M-1)), which adds the level shift and clamps in one load. For
// 8 bits, x = -20 becomes 1004, index 1132, value 108; x = 300 lands at 428, value 255; x = -200
// lands at 952, value 0. On failure the centre is null.
bool JpegBuildRangeLimit(i32 precision, _typebuf<u16>* table, const u16** centre)
{
    *centre = 0;
    if (precision < 1 || precision > 16)
        return false;
    const i64 m = (i64)1 << precision, h = m / 2;
    if (!table->ResizeByteBuffer(5 * m + h))
        return false;
    u16* c = table->data + m;
    // Entries -M..-1 and 2M+H..4M-1 stay 0.
    for (i64 i = 0; i < m; ++i)
        c[i] = (u16)i;
    // Results above the range: the run is H entries longer than M because the reader's index
    // already includes the level shift of H.
    for (i64 i = m; i < 2 * m + h; ++i)
        c[i] = (u16)(m - 1);
    // Small negative results arrive here after the mask. At 8 bits x = -128 reads entry 1024,
    // value 0, and x = -1 reads entry 1151, value 127.
    for (i64 i = 0; i < h; ++i)
        c[4 * m + i] = (u16)i;
    *centre = c;
    return true;
}

// Two passes, columns into ws and then rows into out, dequantising on the way. The first pass
// keeps 2 extra fraction bits, and the second removes them together with the factor 8 of the
// transform. The mask 1023 fits a range table built for 8-bit precision, and out needs 8 rows of 8
// bytes, stride apart.
void JpegIdctInt(const sJPEGComponent& comp, const sJPEGBlock& block, u8* out, i64 stride, const u16* range)
{
    const i32* q = comp.multipliers;
    const i16* in = block.coefficients;
    // A block of only its DC coefficient: both passes give one value.
    u64 words[16];
    memcpy(words, in, sizeof(words));
    // The mask drops the DC coefficient, which on a little-endian machine is in the low 16 bits of
    // the first word. What remains is nonzero as soon as one AC coefficient is.
    u64 ac = words[0] & ~(u64)0xFFFF;
    for (i32 i = 1; i < 16; ++i)
        ac |= words[i];
    if (ac == 0) {
        // The same scaling as the two passes: DC 10 with multiplier 16 gives 640, (640 + 16) >> 5
        // = 20, and the table adds 128 for a sample of 148.
        const i32 w0 = (i32)((tIdct)in[0] * q[0] * 4);
        const u8 v = (u8)range[128 + ((i32)(((tIdct)w0 + 16) >> 5) & 1023)];
        for (i32 r = 0; r < 8; ++r, out += stride)
            memset(out, v, 8);
        return;
    }
    i32 ws[64];
    for (i32 c = 0; c < 8; ++c) {
        // With only the top coefficient set the column is constant. The value equals what the full
        // path would give, since (d0 * 8192 + 1024) >> 11 is exactly d0 * 4.
        if ((in[8 + c] | in[16 + c] | in[24 + c] | in[32 + c] | in[40 + c] | in[48 + c] | in[56 + c]) == 0) {
            const i32 dc = (i32)((tIdct)in[c] * q[c] * 4);
            for (i32 r = 0; r < 8; ++r)
                ws[r * 8 + c] = dc;
            continue;
        }
        const tIdct d0 = (tIdct)in[c] * q[c], d1 = (tIdct)in[8 + c] * q[8 + c], d2 = (tIdct)in[16 + c] * q[16 + c],
                    d3 = (tIdct)in[24 + c] * q[24 + c], d4 = (tIdct)in[32 + c] * q[32 + c],
                    d5 = (tIdct)in[40 + c] * q[40 + c], d6 = (tIdct)in[48 + c] * q[48 + c],
                    d7 = (tIdct)in[56 + c] * q[56 + c];
        const tIdct z1 = (d2 + d6) * kFix0_541196100;
        const tIdct t2 = z1 + d2 * kFix0_765366865, t3 = z1 - d6 * kFix1_847759065;
        // The 1024 is half of the 2^11 shifted out below. Put into z2 it reaches both t0 and t1
        // and so rounds all eight outputs. The factor 8192 brings d0 and d4 to the scale of the
        // constants.
        const tIdct z2 = d0 * 8192 + 1024, z3 = d4 * 8192;
        const tIdct t0 = z2 + z3, t1 = z2 - z3;
        const tIdct t10 = t0 + t2, t13 = t0 - t2, t11 = t1 + t3, t12 = t1 - t3;
        const sOdd o(d7, d5, d3, d1);
        // Shifting by 11 instead of 13 leaves the results times 4, the precision the row pass
        // counts on.
        ws[0 + c] = (i32)((t10 + o.a3) >> 11);
        ws[56 + c] = (i32)((t10 - o.a3) >> 11);
        ws[8 + c] = (i32)((t11 + o.a2) >> 11);
        ws[48 + c] = (i32)((t11 - o.a2) >> 11);
        ws[16 + c] = (i32)((t12 + o.a1) >> 11);
        ws[40 + c] = (i32)((t12 - o.a1) >> 11);
        ws[24 + c] = (i32)((t13 + o.a0) >> 11);
        ws[32 + c] = (i32)((t13 - o.a0) >> 11);
    }
    // The offset of 128 is the level shift back to unsigned samples.
    const u16* L = range + 128;
    for (i32 r = 0; r < 8; ++r, out += stride) {
        const i32* w = ws + r * 8;
        // Half of the final divisor 32. In the full path it is multiplied by 8192 and becomes half
        // of 2^18, so one constant rounds both paths.
        const tIdct z2 = (tIdct)w[0] + 16;
        if ((w[1] | w[2] | w[3] | w[4] | w[5] | w[6] | w[7]) == 0) {
            const u8 v = (u8)L[(i32)(z2 >> 5) & 1023];
            memset(out, v, 8);
            continue;
        }
        const tIdct z1 = ((tIdct)w[2] + w[6]) * kFix0_541196100;
        const tIdct t2 = z1 + (tIdct)w[2] * kFix0_765366865, t3 = z1 - (tIdct)w[6] * kFix1_847759065;
        const tIdct t0 = (z2 + w[4]) * 8192, t1 = (z2 - w[4]) * 8192;
        const tIdct t10 = t0 + t2, t13 = t0 - t2, t11 = t1 + t3, t12 = t1 - t3;
        const sOdd o(w[7], w[5], w[3], w[1]);
        // 18 is the 13 bits of the factors, the 2 kept by the column pass and 3 for the division
        // by 8. The mask keeps the index inside the table whatever the coefficients are; results
        // from -512 to 511 are clamped, and those further out wrap.
        out[0] = (u8)L[(i32)((t10 + o.a3) >> 18) & 1023];
        out[7] = (u8)L[(i32)((t10 - o.a3) >> 18) & 1023];
        out[1] = (u8)L[(i32)((t11 + o.a2) >> 18) & 1023];
        out[6] = (u8)L[(i32)((t11 - o.a2) >> 18) & 1023];
        out[2] = (u8)L[(i32)((t12 + o.a1) >> 18) & 1023];
        out[5] = (u8)L[(i32)((t12 - o.a1) >> 18) & 1023];
        out[3] = (u8)L[(i32)((t13 + o.a0) >> 18) & 1023];
        out[4] = (u8)L[(i32)((t13 - o.a0) >> 18) & 1023];
    }
}

// The SSE2 form needs multipliers that fit 16 bits and may still decline by answering false. The
// integer form then does the block, so out is filled either way.
void JpegIdctBlock(const sJPEGComponent& c, const sJPEGBlock& b, u8* out, i64 stride, const u16* range, bool sse2)
{
    if (sse2 && c.fits16 && JpegIdctSse2(b.coefficients, c.multipliers16, out, stride))
        return;
    JpegIdctInt(c, b, out, stride, range);
}

// Bad arguments and a missing range table answer false without a recorded reason, while frame
// problems go through Fail. The caller's width and rows are changed to the clipped values.
bool cJPEGParser::ConvertMCU(sJPEGBlock** blocks, i32 count, u32** outRows, i32* width, i32* rows)
{
    if (precision != 8)
        return Fail(kJpegUnsupported, "DCT frames of a precision other than 8 bits are not decoded");
    if (count <= 0 || !blocks || !outRows || !width || !rows || *width <= 0 || *rows <= 0 || !rangeLimitCentre)
        return false;
    const i64 nf = components.count;
    // Block count of one MCU: luma of 2 x 2 with two chroma components of 1 x 1 needs 4 + 1 + 1 =
    // 6. The check below it keeps bi within the caller's array.
    i64 need = 0;
    for (i64 c = 0; c < nf; ++c)
        need += (i64)components.data[c].h * components.data[c].v;
    if (count < need)
        return Fail(kJpegBadGeometry, "an MCU with fewer blocks than its components need");
    const i32 mcuW = maxH * 8, mcuH = maxV * 8;
    // Used here only to choose the merged path; ConvertRow8 works out the mode again for itself.
    i32 mode = forcedColourMode ? forcedColourMode : colourMode;
    // YCbCr with chroma of 1 x 1 under luma of up to 2 x 2: converted
    // straight from the sample rows, each chroma sample's terms worked out
    // once for the pixels it covers (the same pixels as replication).
    const bool merged = mode == kJpegColourYCbCr && nf == 3 && maxH <= 2 && maxV <= 2 && components.data[0].h == maxH &&
                        components.data[0].v == maxV && components.data[1].h == 1 && components.data[1].v == 1 &&
                        components.data[2].h == 1 && components.data[2].v == 1;
    const bool sse2 = PictUseSse2(), avx2 = sse2 && PictUseAvx2();
    // The MCU's blocks, transformed two at a time where AVX2 is there
    // (room for the most blocks an MCU of 8-bit frames can have).
    enum : i32 { kJpegMaxBlocksPerMcu = kJpegMaxScanComponents * kJpegMaxSampling * kJpegMaxSampling };
    // A postponed block. The pointers stay valid until the jobs run, because a component's sample
    // rows are allocated before its first job is stored and are not resized afterwards.
    struct sIdctJob {
        const sJPEGComponent* c;
        const sJPEGBlock* b;
        u8* out;
        i32 stride;
    } jobs[kJpegMaxBlocksPerMcu];
    i32 jobCount = 0, bi = 0;
    for (i64 ci = 0; ci < nf; ++ci) {
        sJPEGComponent& c = components.data[ci];
        const i32 sw = c.h * 8, sh = c.v * 8;
        // Allocated at the first MCU and reused for later ones, so the size is right only as long
        // as the component's h and v do not change.
        if (!c.sampleRows.data && !c.sampleRows.ResizeByteBuffer((i64)sw * sh))
            return Fail(kJpegNoMemory, "out of memory");
        for (i32 v = 0; v < c.v; ++v)
            for (i32 h = 0; h < c.h; ++h) {
                const sJPEGBlock* b = blocks[bi++];
                // The transform uses the multipliers of c, so a block from another component would
                // be dequantised with the wrong table.
                if (!b || b->component != c.index)
                    return Fail(kJpegBadGeometry, "an MCU whose blocks do not match the frame's components");
                // In a 2 x 2 component the rows are 16 bytes long, so the block at v 1, h 1 starts
                // at 8 * 16 + 8 = 136.
                u8* out = c.sampleRows.data + (i64)v * 8 * sw + h * 8;
                if (avx2 && c.fits16 && jobCount < kJpegMaxBlocksPerMcu) {
                    jobs[jobCount++] = sIdctJob{&c, b, out, sw};
                    continue;
                }
                JpegIdctBlock(c, *b, out, sw, rangeLimitCentre, sse2);
            }
    }
    // All jobs have to finish before the upsampling below reads the sample rows. The two blocks of
    // a pair can belong to different components, so each brings its own multipliers and stride. An
    // odd last job, or a pair the AVX2 form declines, goes through JpegIdctBlock.
    for (i32 j = 0; j < jobCount; j += 2) {
        const sIdctJob& a = jobs[j];
        if (j + 1 < jobCount) {
            const sIdctJob& b = jobs[j + 1];
            if (JpegIdctPairAvx2(a.b->coefficients, a.c->multipliers16, a.out, a.stride, b.b->coefficients,
                                 b.c->multipliers16, b.out, b.stride))
                continue;
            JpegIdctBlock(*b.c, *b.b, b.out, b.stride, rangeLimitCentre, sse2);
        }
        JpegIdctBlock(*a.c, *a.b, a.out, a.stride, rangeLimitCentre, sse2);
    }
    for (i64 ci = 0; ci < nf; ++ci) {
        sJPEGComponent& c = components.data[ci];
        const i32 sw = c.h * 8, sh = c.v * 8;
        // Replication upsampling to the MCU's size.
        if ((sw == mcuW && sh == mcuH) || merged) {
            componentRows.data[ci] = c.sampleRows.data;
            continue;
        }
        // Replication needs whole factors: a component of H 2 under a largest H of 3 gives 24 % 16
        // = 8 and is refused.
        if (mcuW % sw || mcuH % sh)
            return Fail(kJpegBadGeometry, "sampling factors that do not divide the largest ones");
        if (!c.mcuRows.data && !c.mcuRows.ResizeByteBuffer((i64)mcuW * mcuH))
            return Fail(kJpegNoMemory, "out of memory");
        const i32 fx = mcuW / sw, fy = mcuH / sh;
        // A source row is widened into the first of its fy target rows and then copied to the
        // others. With 8 x 8 chroma in a 16 x 16 MCU, row 3 fills rows 6 and 7.
        for (i32 r = 0; r < sh; ++r) {
            const u8* src = c.sampleRows.data + (i64)r * sw;
            u8* dst = c.mcuRows.data + (i64)r * fy * mcuW;
            if (fx == 1) {
                memcpy(dst, src, (size_t)sw);
            } else if (fx == 2) {
                for (i32 x = 0; x < sw; ++x)
                    dst[2 * x] = dst[2 * x + 1] = src[x];
            } else {
                for (i32 x = 0; x < sw; ++x)
                    memset(dst + (i64)x * fx, src[x], (size_t)fx);
            }
            for (i32 k = 1; k < fy; ++k)
                memcpy(dst + (i64)k * mcuW, dst, (size_t)mcuW);
        }
        componentRows.data[ci] = c.mcuRows.data;
    }
    if (*rows > mcuH)
        *rows = mcuH;
    if (*width > mcuW)
        *width = mcuW;
    if (merged) {
        ConvertMerged(outRows, *rows, *width, sse2);
        return true;
    }
    for (i32 r = 0; r < *rows; ++r) {
        const void* rowPtr[256];
        const void* const* use = componentRows.data;
        if (nf <= 256) {
            for (i64 ci = 0; ci < nf; ++ci) {
                const sJPEGComponent& c = components.data[ci];
                const bool direct = c.h * 8 == mcuW && c.v * 8 == mcuH;
                // Both kinds of buffer have rows of mcuW bytes here: a direct component is as wide
                // as the MCU, and the others were upsampled to it.
                rowPtr[ci] = (const u8*)componentRows.data[ci] + (i64)r * (direct ? c.h * 8 : mcuW);
            }
            use = rowPtr;
        }
        if (!ConvertRow8(use, outRows[r], *width, false))
            return Fail(kJpegBadColour, "the frame's components give no colour mode");
    }
    return true;
}

// YCbCr with chroma of 1 x 1 under luma of up to 2 x 2, straight from the
// sample rows: each chroma sample's terms are worked out once for the
// pixels it covers (the same pixels as replication). What the SSE2 form
// leaves at the right edge is done here.
void cJPEGParser::ConvertMerged(u32** outRows, i32 rows, i32 w, bool sse2)
{
    const sJpegYccTables& t = JpegYccTables();
    const u8* L = ClampTable();
    // maxH and maxV are 1 or 2 on this path, so these serve both as flags and as the shifts from a
    // pixel position to its chroma sample.
    const i32 hs = maxH - 1, vs = maxV - 1, mcuW = maxH * 8;
    const u8* luma = components.data[0].sampleRows.data;
    const u8* cbRows = components.data[1].sampleRows.data;
    const u8* crRows = components.data[2].sampleRows.data;
    // The number of columns finished in all rows. With hs set it has to be even or reach w, since
    // the loop below takes x and x + 1 from one chroma sample.
    const i32 start = sse2 ? JpegYccMergedSse2(luma, mcuW, cbRows, crRows, outRows, rows, w, hs != 0, vs != 0) : 0;
    if (start >= w)
        return;
    // Two rows at a time share their chroma row when V is 2.
    for (i32 r = 0; r < rows; r += 1 + vs) {
        // False for the last row of an odd count: with 5 rows, row 4 stands alone and outRows[5]
        // is not touched.
        const bool pair = vs && r + 1 < rows;
        const u8* y = luma + (i64)r * mcuW;
        const u8* y2 = y + mcuW;
        const u8* cb = cbRows + (i64)(r >> vs) * 8;
        const u8* cr = crRows + (i64)(r >> vs) * 8;
        u32* o = outRows[r];
        u32* o2 = pair ? outRows[r + 1] : 0;
        i32 x = start;
        if (hs) {
            for (i32 c = x >> 1; x + 1 < w; ++c, x += 2) {
                const i32 red = t.crToRed[cr[c]], green = (t.cbToGreen[cb[c]] + t.crToGreen[cr[c]]) >> 16,
                          blue = t.cbToBlue[cb[c]];
                o[x] = YccPixel(L, y[x], red, green, blue);
                o[x + 1] = YccPixel(L, y[x + 1], red, green, blue);
                if (pair) {
                    o2[x] = YccPixel(L, y2[x], red, green, blue);
                    o2[x + 1] = YccPixel(L, y2[x + 1], red, green, blue);
                }
            }
        }
        // Takes the whole rest of the row when H is 1, and otherwise the odd last column: for w 13
        // the pairs end at 11 and x 12 uses chroma sample 6.
        for (; x < w; ++x) {
            const i32 c = x >> hs;
            const i32 red = t.crToRed[cr[c]], green = (t.cbToGreen[cb[c]] + t.crToGreen[cr[c]]) >> 16,
                      blue = t.cbToBlue[cb[c]];
            o[x] = YccPixel(L, y[x], red, green, blue);
            if (pair)
                o2[x] = YccPixel(L, y2[x], red, green, blue);
        }
    }
}

bool cJPEGParser::ConvertRow8(const void* const* rows, u32* out, i32 width, bool wide16)
{
    i32 mode = forcedColourMode ? forcedColourMode : colourMode;
    // Without the inversion option the stored CMYK values count as ink amounts, so the plain
    // variants replace the inverted ones. A forced mode is mapped in the same way.
    if (!cmykInversion) {
        if (mode == kJpegColourCMYK)
            mode = kJpegColourPlainCMYK;
        else if (mode == kJpegColourYCCK)
            mode = kJpegColourPlainYCCK;
    }
    // Relies on the order of the colour constants: those up to kJpegColourRGB other than grey need
    // three rows, the later ones four. Surplus components are ignored.
    const i64 need = mode == kJpegColourGrey ? 1 : mode <= kJpegColourRGB ? 3 : 4;
    if (!rows || !out || width < 0 || components.count < need)
        return false;
    return wide16 ? ConvertRowOf<u16>(mode, rows, out, width, rangeLimitCentre)
                  : ConvertRowOf<u8>(mode, rows, out, width, rangeLimitCentre);
}

// Pixels hold alpha, red, green and blue from the top 16 bits down. Grey and RGB samples are
// copied as they are, YCbCr goes through the 8-bit tables, and the four-component modes answer
// false.
bool cJPEGParser::ConvertRow16(const u16* const* rows, u64* out, i32 width)
{
    const i32 mode = forcedColourMode ? forcedColourMode : colourMode;
    if (!rows || !out || width < 0)
        return false;
    const u64 alpha = (u64)0xFFFF << 48;
    switch (mode) {
    case kJpegColourGrey:
        if (components.count < 1)
            return false;
        for (i32 i = 0; i < width; ++i) {
            const u64 s = rows[0][i];
            out[i] = alpha | (s << 32) | (s << 16) | s;
        }
        return true;
    case kJpegColourRGB:
        if (components.count < 3)
            return false;
        for (i32 i = 0; i < width; ++i)
            out[i] = alpha | ((u64)rows[0][i] << 32) | ((u64)rows[1][i] << 16) | rows[2][i];
        return true;
    case kJpegColourYCbCr: {
        if (components.count < 3)
            return false;
        // Samples above the precision's maximum are cut to it before they are reduced to 8 bits.
        // At 12 bits a sample of 5000 becomes 4095, and 4095 >> 4 is 255; without the cut its high
        // bits would be masked off and leave 56.
        const u32 top = precision >= 16 ? 0xFFFFu : (1u << precision) - 1;
        const i32 shift = precision > 8 ? precision - 8 : 0;
        const sJpegYccTables& t = JpegYccTables();
        const u8* L = Clamp8();
        for (i32 i = 0; i < width; ++i) {
            const i32 Y = (i32)((rows[0][i] > top ? top : rows[0][i]) >> shift) & 255;
            const i32 Cb = (i32)((rows[1][i] > top ? top : rows[1][i]) >> shift) & 255;
            const i32 Cr = (i32)((rows[2][i] > top ? top : rows[2][i]) >> shift) & 255;
            const u64 r = L[Y + t.crToRed[Cr]], g = L[Y + ((t.cbToGreen[Cb] + t.crToGreen[Cr]) >> 16)],
                      b = L[Y + t.cbToBlue[Cb]];
            // The 8-bit results move to the high byte of their channel, so 255 becomes 0xFF00.
            out[i] = alpha | ((r * 256) << 32) | ((g * 256) << 16) | (b * 256);
        }
        return true;
    }
    default:
        return false;
    }
}

// Rebuilds the table only when the precision has changed. A failure is not returned: it leaves a
// null centre, at which ConvertMCU stops, and the next call tries again.
void cJPEGParser::BuildRangeLimit()
{
    if (rangeLimitCentre && rangeLimitPrecision == precision)
        return;
    rangeLimitPrecision = JpegBuildRangeLimit(precision, &rangeLimit, &rangeLimitCentre) ? precision : 0;
}
