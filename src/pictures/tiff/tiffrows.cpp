/*
 * Turns the rows of decoded strips into packed ARGB pixels, 32 bits wide for narrow samples and
 * palettes and 64 bits wide for samples above 8 bits. Each row writer lets WriterGeometry check
 * the strip against the width in use, maps strip rows to picture rows with BufferRow and polls
 * RowDone after each row. Pixels land in the picture's buffer or, with scaledOutput set, go to the
 * sink. Interleaved samples are converted on the spot, while separate planes gather in the
 * channels of the buffer, one call per plane, until WriteRowsA, run after the last plane, converts
 * those that are not RGB.
 */
#include "tiffrows.h"

#include "picttiff.h"
#include "tifffloat.h"

#include "base/byteorder.h"
#include "raster/rastermath.h"

// Indexed by bit width, 1 to 7. The largest sample times its factor still fits a byte: 15 * 17 =
// 255 at 4 bits, 31 * 8 = 248 at 5 bits.
const u8 kTiffSampleScale[8] = {0, 255, 80, 36, 17, 8, 4, 2};

// Reads count bits, most significant first, starting bitOffset bits into the byte at byteIndex. It
// knows nothing of the buffer's length, so the caller must have checked that the bits exist. On a
// refused argument the output stays untouched.
bool ExtractBits64(const u8* bytes, i64 byteIndex, u32 bitOffset, u32 count, u64* out)
{
    if (!bytes || count < 1 || count > 64 || bitOffset > 7)
        return false;
    u64 v = 0;
    const u8* p = bytes + byteIndex;
    u32 left = count, used = bitOffset;
    // Each pass takes what the current byte still offers, and later bytes start at their top bit.
    // With bitOffset 6 and count 4 over bytes 03 80, the first pass yields 3, the second 2, and
    // the result is 3 << 2 | 2 = 14.
    while (left) {
        const u32 inByte = 8 - used;
        const u32 take = left < inByte ? left : inByte;
        const u32 b = ((u32)*p >> (inByte - take)) & ((1u << take) - 1);
        v = (take == 64 ? 0 : v << take) | b;
        left -= take;
        used = 0;
        ++p;
    }
    *out = v;
    return true;
}

// Same reading for up to 32 bits. The width is tested before the call, so the cast below cannot
// lose bits.
bool ExtractBits(const u8* bytes, i64 byteIndex, u32 bitOffset, u32 count, u32* out)
{
    u64 v;
    if (count > 32 || !ExtractBits64(bytes, byteIndex, bitOffset, count, &v))
        return false;
    *out = (u32)v;
    return true;
}

namespace {

// Sample i of a row of b-bit samples.
inline u64 SampleAt(const u8* row, i64 i, u32 bits)
{
    // The position is computed in bits over the whole row, since samples may straddle bytes:
    // sample 1 of 12 bits starts at bit 12, which is byte 1, offset 4. A width that ExtractBits64
    // refuses reads as 0.
    const i64 bit = i * bits;
    u64 v = 0;
    ExtractBits64(row, bit >> 3, (u32)(bit & 7), bits, &v);
    return v;
}

// Rounds to nearest and limits to 0..255. The negated comparison also sends a NaN to 0, which must
// not reach the integer cast.
inline u32 Clamp8(double v)
{
    v += 0.5;
    if (!(v > 0.0))
        return 0;
    return v >= 255.0 ? 255 : (u32)v;
}

inline u32 Clamp16(double v)
{
    v += 0.5;
    if (!(v > 0.0))
        return 0;
    return v >= 65535.0 ? 65535 : (u32)v;
}

// Inverse of the CIELab companding function: a cube above 6/29 and a straight line below it, the
// two meeting at the threshold so that dark tones have no step.
inline double LabG(double t)
{
    return t > 0.2068965517241379 ? t * t * t : (t - 0.1379310344827586) * 0.1284185493460166;
}

// CIELab to linear RGB without a gamma curve; Y white is full.
void LabToRgb(double L, double a, double b, double xw, double yw, double zw, double* rgb)
{
    // The factors are 1/116, 1/500 and 1/200. An L of 100 with a and b at 0 makes all three terms
    // 1, so X, Y and Z equal the white given. The white thus sets the output scale, 255 or 65535,
    // and results can fall outside it, which is why the callers clamp.
    const double fy = (L + 16.0) * 0.0086206896551724;
    const double fx = fy + a * 0.002, fz = fy - b * 0.005;
    const double X = xw * LabG(fx), Y = yw * LabG(fy), Z = zw * LabG(fz);
    rgb[0] = 3.240479 * X - 1.53715 * Y - 0.498535 * Z;
    rgb[1] = -0.969256 * X + 1.875992 * Y + 0.041556 * Z;
    rgb[2] = 0.055648 * X - 0.204043 * Y + 1.057311 * Z;
}

// One ink against black, worked left to right as the conversion states it,
// each step rounded to a double (the i386 unit's wider registers made 117
// where doubles give 116.99999999999999 for an ink of 60 over a black of
// 102).
inline u32 Ink(u32 c, u32 k, double full)
{
    // The ink's remaining light is scaled by the black's remaining light. No ink and no black
    // gives full, and a black of full gives 0 whatever the ink. The last cast truncates, so the
    // rounding of each step decides the result near whole numbers.
    const double share = F64((full - c) / full);
    const double dark = F64(share * (full - k));
    return (u32)F64(F64(dark / full) * full);
}

} // namespace

// Converts one pixel of samples already scaled to 8 bits into ARGB. A pairing of sample count and
// photometric not handled here yields 0, a fully transparent black, rather than an error.
u32 cPictTIFF::ConvertPixel8(const u8* s, u32 spp, u32 ph)
{
    switch (spp) {
    case 1: {
        const u32 g = ph == kTiffPhotometricWhiteIsZero ? 255u - s[0] : s[0];
        return 0xFF000000u | g << 16 | g << 8 | g;
    }
    case 3:
    case 4:
        if (ph == kTiffPhotometricRgb || (spp == 3 && ph == kTiffPhotometricLinearRaw)) {
            const u32 alpha = spp == 4 ? s[3] : 255u;
            return alpha << 24 | (u32)s[0] << 16 | (u32)s[1] << 8 | s[2];
        }
        if (ph == kTiffPhotometricCieLab) {
            double rgb[3];
            // L is scaled from 0..255 to 0..100, while a and b are signed bytes, so 255 means -1.
            // The white point differs between three and four samples; the fourth sample is alpha.
            if (spp == 3)
                LabToRgb(s[0] * 0.3921568627451, (i8)s[1], (i8)s[2], kTiffLabWhite3X, 255.0, kTiffLabWhite3Z, rgb);
            else
                LabToRgb(s[0] * 0.3921568627451, (i8)s[1], (i8)s[2], kTiffLabWhite4X, 255.0, kTiffLabWhite4Z, rgb);
            const u32 alpha = spp == 4 ? s[3] : 255u;
            return alpha << 24 | Clamp8(rgb[0]) << 16 | Clamp8(rgb[1]) << 8 | Clamp8(rgb[2]);
        }
        // With four samples the fourth is black and the pixel is opaque; with five, black stays at
        // index 3 and the fifth sample becomes alpha.
        if (spp == 4 && ph == kTiffPhotometricSeparated)
            return 0xFF000000u | Ink(s[0], s[3], 255.0) << 16 | Ink(s[1], s[3], 255.0) << 8 | Ink(s[2], s[3], 255.0);
        if (spp == 4 && ph == kTiffPhotometricBgra)
            return (u32)s[3] << 24 | (u32)s[2] << 16 | (u32)s[1] << 8 | s[0];
        return 0;
    case 5:
        if (ph == kTiffPhotometricSeparated)
            return (u32)s[4] << 24 | Ink(s[0], s[3], 255.0) << 16 | Ink(s[1], s[3], 255.0) << 8 |
                   Ink(s[2], s[3], 255.0);
        return 0;
    default:
        return 0;
    }
}

// The 16-bit counterpart of ConvertPixel8, with 16 bits per channel in the same ARGB order and the
// same 0 for pairings it does not handle.
u64 cPictTIFF::ConvertPixel16(const u16* s, u32 spp, u32 ph)
{
    const u64 opaque = (u64)0xFFFF << 48;
    auto pack = [](u64 a, u64 r, u64 g, u64 b) { return a << 48 | r << 32 | g << 16 | b; };
    switch (spp) {
    case 1: {
        const u64 g = ph == kTiffPhotometricWhiteIsZero ? 65535u - s[0] : s[0];
        return opaque | g << 32 | g << 16 | g;
    }
    case 3:
    case 4:
        if (ph == kTiffPhotometricRgb || (spp == 3 && ph == kTiffPhotometricLinearRaw))
            return pack(spp == 4 ? s[3] : 0xFFFF, s[0], s[1], s[2]);
        if (ph == kTiffPhotometricCieLab) {
            double rgb[3];
            // The samples are signed 16-bit values held unsigned. Adding half the range modulo
            // 65536 puts them in ascending order before scaling: 32768, the most negative, becomes
            // -128 and 32767 becomes 129.
            const double a = ((s[1] + 32768) % 65536) * 0.003921568627451 - 128.0;
            const double b = ((s[2] + 32768) % 65536) * 0.003921568627451 - 128.0;
            LabToRgb(s[0] * 0.0015378700499808, a, b, kTiffLabWhite16X, 65535.0, kTiffLabWhite16Z, rgb);
            return pack(spp == 4 ? s[3] : 0xFFFF, Clamp16(rgb[0]), Clamp16(rgb[1]), Clamp16(rgb[2]));
        }
        if (spp == 4 && ph == kTiffPhotometricSeparated)
            return pack(0xFFFF, Ink(s[0], s[3], 65535.0), Ink(s[1], s[3], 65535.0), Ink(s[2], s[3], 65535.0));
        if (spp == 4 && ph == kTiffPhotometricBgra)
            return pack(s[3], s[2], s[1], s[0]);
        return 0;
    case 5:
        if (ph == kTiffPhotometricSeparated)
            return pack(s[4], Ink(s[0], s[3], 65535.0), Ink(s[1], s[3], 65535.0), Ink(s[2], s[3], 65535.0));
        return 0;
    default:
        return 0;
    }
}

// The strip data holds its rows, each row the samples of writeWidth
// pixels, and the picture's buffer (when no sink is in use) holds the
// columns and rows the call writes.
bool cPictTIFF::WriterGeometry(const sTiffStripData& sd, u32 spp, bool wide)
{
    // Rows are padded to whole bytes, so the bit count is rounded up: 10 pixels of three 12-bit
    // samples are 360 bits, or 45 bytes. The 64-bit product keeps a wide row from wrapping.
    const i64 need = ((i64)writeWidth * spp * sd.bitsPerSample + 7) / 8;
    // The writers index the strip without further checks and unpack a pixel into arrays of
    // kTiffMaxSamples entries, so these limits must hold before any row is read.
    if (sd.bitsPerSample < 1 || sd.bitsPerSample > kTiffMaxBits || spp < 1 || spp > kTiffMaxSamples ||
        need > (i64)sd.rowBytes || (i64)sd.rows * sd.rowBytes > sd.data.count || !sd.data.data)
        return Refuse(kTiffRefRowGeometry, "a strip's rows do not hold the samples of the picture's width");
    // The sink takes pixels by coordinate, so the buffer checks below do not apply to it.
    if (scaledOutput)
        return true;
    // wide selects the 64-bit buffer. The column offset counts towards the width, because a call
    // may fill only part of each row, such as one tile column.
    const bool have = wide ? GetPixels64Ptr() != 0 : GetPixels32Ptr() != 0;
    if (!have || (i64)writeColumn + writeWidth > GetWidth() || (i64)writeHeight > GetHeight())
        return Refuse(kTiffRefRowGeometry, "the rows have no place in the picture's buffer");
    return true;
}

// Gives the picture row for row r of a strip starting at firstRow, or -1 for rows past
// writeHeight, which the writers skip. With orientationFlag set the picture is stored bottom up:
// of 100 rows, row 0 goes to 99.
i64 cPictTIFF::BufferRow(u32 firstRow, u32 r) const
{
    const i64 y = (i64)firstRow + r;
    if (y >= (i64)writeHeight)
        return -1;
    return orientationFlag ? (i64)writeHeight - 1 - y : y;
}

// Called after every row, including skipped ones, so that closing the stream stops a long decode
// within a row. Without a stream there is nothing to poll.
bool cPictTIFF::RowDone()
{
    if (ioStream && !ioStream->IsOpen())
        return Refuse(kTiffRefCancelled, "the stream was closed while the picture was decoded");
    return true;
}

// Writes interleaved samples of up to 8 bits. Three paths give the same kind of pixel: tight loops
// for 8-bit RGB and grey into the buffer, a direct byte path for RGBA and for the sink, and
// ConvertPixel8 for the rest.
bool cPictTIFF::WriteRowsD(u32 firstRow, sTiffStripData* sd)
{
    if (sd->sampleFormat > kTiffSampleUnsigned)
        return Refuse(kTiffRefSampleFormat, "samples of up to 8 bits are decoded as unsigned integers only");
    const u32 spp = sd->samplesPerPixel, bits = sd->bitsPerSample, ph = sd->photometric;
    if (bits > 8)
        return Refuse(kTiffRefRowGeometry, "the writer of 8-bit samples met wider ones");
    if (!WriterGeometry(*sd, spp, false))
        return false;
    u32* pixels = scaledOutput ? 0 : GetPixels32Ptr();
    const i64 stride = GetWidth();
    // 8-bit grey, RGB and RGBA are read byte by byte.
    const bool rgb = ph == kTiffPhotometricRgb || (spp == 3 && ph == kTiffPhotometricLinearRaw);
    // A value of 0 sends the pixel through unpacking and ConvertPixel8; the other values are the
    // sample count of a layout whose bytes can be used as they are.
    const int fast = bits != 8 ? 0 : spp == 1 ? 1 : (spp == 3 && rgb) ? 3 : (spp == 4 && rgb) ? 4 : 0;
    const u32 invert = ph == kTiffPhotometricWhiteIsZero ? 0xFFu : 0u;
    for (u32 r = 0; r < sd->rows; ++r) {
        const i64 y = BufferRow(firstRow, r);
        if (y >= 0) {
            const u8* src = sd->data.data + (i64)r * sd->rowBytes;
            u32* dst = pixels ? pixels + y * stride + writeColumn : 0;
            // Rows into the picture's buffer take the loop of their kind.
            if (dst && fast == 3) {
                // A pixel and the next one's first sample as one word.
                u32 x = 0;
                // The word load reads four bytes for a three-byte pixel, so it stops one pixel
                // early; for the last pixel the fourth byte could lie past the strip data. Bytes
                // 10 20 30 40 become FF102030 once the shift drops the neighbour's byte.
                for (; x + 1 < writeWidth; ++x, src += 3)
                    dst[x] = 0xFF000000u | LoadBE32(src) >> 8;
                for (; x < writeWidth; ++x, src += 3)
                    dst[x] = 0xFF000000u | (u32)src[0] << 16 | (u32)src[1] << 8 | src[2];
            } else if (dst && fast == 1) {
                // XOR with FF equals 255 minus the sample, and the multiplication copies the grey
                // into three channels: 80 becomes 808080.
                for (u32 x = 0; x < writeWidth; ++x)
                    dst[x] = 0xFF000000u | (u32)(src[x] ^ invert) * 0x010101u;
            } else {
                for (u32 x = 0; x < writeWidth; ++x) {
                    u32 px;
                    switch (fast) {
                    case 1: {
                        const u32 g = src[x] ^ invert;
                        px = 0xFF000000u | g << 16 | g << 8 | g;
                        break;
                    }
                    case 3: {
                        const u8* p = src + x * 3;
                        px = 0xFF000000u | (u32)p[0] << 16 | (u32)p[1] << 8 | p[2];
                        break;
                    }
                    case 4: {
                        const u8* p = src + x * 4;
                        px = (u32)p[3] << 24 | (u32)p[0] << 16 | (u32)p[1] << 8 | p[2];
                        break;
                    }
                    default: {
                        u8 s[kTiffMaxSamples];
                        for (u32 c = 0; c < spp; ++c) {
                            const u32 v = (u32)SampleAt(src, (i64)x * spp + c, bits);
                            // Narrow samples are stretched to 8 bits before conversion, so that
                            // ConvertPixel8 can invert grey or mix inks against a full scale of
                            // 255.
                            s[c] = (u8)(bits == 8 ? v : v * kTiffSampleScale[bits]);
                        }
                        px = ConvertPixel8(s, spp, ph);
                        break;
                    }
                    }
                    if (dst)
                        dst[x] = px;
                    else
                        PutPixel32((i64)writeColumn + x, y, px);
                }
            }
        }
        if (!RowDone())
            return false;
    }
    return true;
}

// Channel of a plane in a 32-bit pixel (and of the sink): red, green,
// blue, alpha.
static const i32 kPlaneChannel[4] = {2, 1, 0, 3};

// Writes one plane of a picture whose channels are stored apart; each strip row holds a single
// sample per pixel. Planes beyond the fourth are accepted and dropped, having no channel to go to.
bool cPictTIFF::WriteRowsB(u32 firstRow, u32 plane, sTiffStripData* sd)
{
    if (plane > 3)
        return true;
    const u32 bits = sd->bitsPerSample;
    if (bits > 8)
        return Refuse(kTiffRefRowGeometry, "the writer of 8-bit samples met wider ones");
    if (!WriterGeometry(*sd, 1, false))
        return false;
    u32* pixels = scaledOutput ? 0 : GetPixels32Ptr();
    const i64 stride = GetWidth();
    // WriterGeometry has already ruled out a width of 0, so top is at least 1. Scaling is exact at
    // both ends: a 2-bit sample of 2 gives 2 * 255 / 3 = 170 and 3 gives 255.
    const u32 top = (1u << bits) - 1, shift = 8 * (u32)kPlaneChannel[plane];
    // The sink gets one channel at a time, so a picture without a fourth plane needs its alpha set
    // to opaque once, along with the first plane.
    const bool setAlpha = plane == 0 && sd->samplesPerPixel < 4;
    for (u32 r = 0; r < sd->rows; ++r) {
        const i64 y = BufferRow(firstRow, r);
        if (y >= 0) {
            const u8* src = sd->data.data + (i64)r * sd->rowBytes;
            u32* dst = pixels ? pixels + y * stride + writeColumn : 0;
            for (u32 x = 0; x < writeWidth; ++x) {
                const u32 v = bits == 8 ? src[x] : (u32)SampleAt(src, x, bits) * 255u / top;
                if (dst) {
                    // Colour planes are merged by OR, which relies on the channel being zero
                    // beforehand. They also force alpha to FF, so the alpha plane, which replaces
                    // that byte, has to come after them.
                    if (plane < 3)
                        dst[x] |= v << shift | 0xFF000000u;
                    else
                        dst[x] = (dst[x] & 0x00FFFFFFu) | v << 24;
                } else {
                    if (setAlpha)
                        PutChannel8((i64)writeColumn + x, y, 255, 3);
                    PutChannel8((i64)writeColumn + x, y, v, kPlaneChannel[plane]);
                }
            }
        }
        if (!RowDone())
            return false;
    }
    return true;
}

// Looks palette indices up in colourMap, which must be filled before the first strip is written.
// Unlike the other 32-bit writers it takes indices wider than 8 bits.
bool cPictTIFF::WriteRowsC(u32 firstRow, sTiffStripData* sd)
{
    const i64 n = colourMap.count / 3;
    if (n == 0)
        return Refuse(kTiffRefPalette, "a palette picture has no colour map");
    const u32 bits = sd->bitsPerSample;
    if (!WriterGeometry(*sd, 1, false))
        return false;
    u32* pixels = scaledOutput ? 0 : GetPixels32Ptr();
    const i64 stride = GetWidth();
    const u16* map = colourMap.data;
    for (u32 r = 0; r < sd->rows; ++r) {
        const i64 y = BufferRow(firstRow, r);
        if (y >= 0) {
            const u8* src = sd->data.data + (i64)r * sd->rowBytes;
            u32* dst = pixels ? pixels + y * stride + writeColumn : 0;
            for (u32 x = 0; x < writeWidth; ++x) {
                const u64 index = bits == 8 ? src[x] : SampleAt(src, x, bits);
                // A bad index ends the call at once; pixels written before it stay in place.
                if (index >= (u64)n)
                    return Refuse(kTiffRefPalette, "a palette index lies past the colour map");
                // The map holds all reds, then all greens, then all blues, n of each, as 16-bit
                // values of which the high byte is kept. With n = 256, index 5 reads entries 5,
                // 261 and 517.
                const u32 px = 0xFF000000u | (u32)(map[index] >> 8) << 16 | (u32)(map[n + index] >> 8) << 8 |
                               (u32)(map[2 * n + index] >> 8);
                if (dst)
                    dst[x] = px;
                else
                    PutPixel32((i64)writeColumn + x, y, px);
            }
        }
        if (!RowDone())
            return false;
    }
    return true;
}

// Samples first .. first + count - 1 of a row as 16-bit values by the
// sample format: integers by their top 16 bits (samples of whole bytes in
// the file's byte order, others packed from the most significant bit),
// floats through single precision clamped to 0..1.
bool cPictTIFF::SamplesTo16(const u8* row, u32 first, u32 count, const sTiffStripData& sd, u16* out)
{
    const u32 bits = sd.bitsPerSample;
    const bool be = sd.bigEndian != 0;
    if (sd.sampleFormat == kTiffSampleFloat) {
        if (bits != 16 && bits != 24 && bits != 32 && bits != 64)
            return Refuse(kTiffRefFloatWidth, "floating-point samples of this width are not decoded");
        const u32 bytes = bits / 8;
        for (u32 c = 0; c < count; ++c) {
            const u8* p = row + (i64)(first + c) * bytes;
            u64 v = 0;
            // Assembles the sample with its most significant byte first whatever the file's order:
            // little-endian bytes 00 3C give 3C00, the half-precision pattern of 1.0.
            for (u32 k = 0; k < bytes; ++k)
                v = v << 8 | p[be ? k : bytes - 1 - k];
            u32 f = 0;
            TiffFloatSampleToFloat(v, bits, &f);
            out[c] = TiffFloatTo16(f);
        }
        return true;
    }
    if (sd.sampleFormat > kTiffSampleUnsigned)
        return Refuse(kTiffRefSampleFormat, "samples above 8 bits are decoded as unsigned integers or floats only");
    for (u32 c = 0; c < count; ++c) {
        const i64 i = (i64)first + c;
        if (bits == 16) {
            out[c] = Load16(row + i * 2, be);
        } else if (bits % 8 == 0) {
            // Whole bytes in the file's order: the two most significant.
            const u8* p = row + i * (bits / 8);
            // This needs samples of at least two bytes, which holds because both callers refuse 8
            // bits or fewer. In little-endian order the top bytes come last: 78 56 34 12 is read
            // from offset 2 and gives 1234.
            out[c] = be ? LoadBE16(p) : LoadLE16(p + bits / 8 - 2);
        } else {
            const u64 v = SampleAt(row, i, bits);
            // Shorter samples move up and longer ones lose their low bits: a 12-bit ABC becomes
            // ABC0, a 20-bit ABCDE becomes ABCD.
            out[c] = (u16)(bits < 16 ? v << (16 - bits) : v >> (bits - 16));
        }
    }
    return true;
}

// Writes interleaved samples above 8 bits into the 64-bit buffer. The samples of each pixel pass
// through SamplesTo16 first, so ConvertPixel16 sees one scale for all integer and float formats.
bool cPictTIFF::WriteRowsF(u32 firstRow, sTiffStripData* sd)
{
    const u32 spp = sd->samplesPerPixel, ph = sd->photometric;
    if (sd->bitsPerSample <= 8)
        return Refuse(kTiffRefRowGeometry, "the writer of wide samples met samples of 8 bits or fewer");
    if (!WriterGeometry(*sd, spp, true))
        return false;
    u64* pixels = scaledOutput ? 0 : GetPixels64Ptr();
    const i64 stride = GetWidth();
    u16 s[kTiffMaxSamples];
    for (u32 r = 0; r < sd->rows; ++r) {
        const i64 y = BufferRow(firstRow, r);
        if (y >= 0) {
            const u8* src = sd->data.data + (i64)r * sd->rowBytes;
            u64* dst = pixels ? pixels + y * stride + writeColumn : 0;
            for (u32 x = 0; x < writeWidth; ++x) {
                if (!SamplesTo16(src, x * spp, spp, *sd, s))
                    return false;
                const u64 px = ConvertPixel16(s, spp, ph);
                if (dst)
                    dst[x] = px;
                else
                    PutPixel16To32((i64)writeColumn + x, y, px);
            }
        }
        if (!RowDone())
            return false;
    }
    return true;
}

// The wide counterpart of WriteRowsB, with the same rules: zeroed channels before the first plane,
// alpha after the colours, and planes past the fourth ignored.
bool cPictTIFF::WriteRowsE(u32 firstRow, u32 plane, sTiffStripData* sd)
{
    if (plane > 3)
        return true;
    if (sd->bitsPerSample <= 8)
        return Refuse(kTiffRefRowGeometry, "the writer of wide samples met samples of 8 bits or fewer");
    if (!WriterGeometry(*sd, 1, true))
        return false;
    u64* pixels = scaledOutput ? 0 : GetPixels64Ptr();
    const i64 stride = GetWidth();
    const u32 shift = 16 * (u32)kPlaneChannel[plane];
    const bool setAlpha = plane == 0 && sd->samplesPerPixel < 4;
    for (u32 r = 0; r < sd->rows; ++r) {
        const i64 y = BufferRow(firstRow, r);
        if (y >= 0) {
            const u8* src = sd->data.data + (i64)r * sd->rowBytes;
            u64* dst = pixels ? pixels + y * stride + writeColumn : 0;
            for (u32 x = 0; x < writeWidth; ++x) {
                u16 v;
                // The row holds one plane, so x itself is the sample index and a single value is
                // fetched.
                if (!SamplesTo16(src, x, 1, *sd, &v))
                    return false;
                if (dst) {
                    // OR fills the plane's own 16 bits and makes the pixel opaque; the fourth
                    // plane keeps the lower 48 bits and replaces the top 16.
                    if (plane < 3)
                        dst[x] |= (u64)v << shift | (u64)0xFFFF << 48;
                    else
                        dst[x] = (dst[x] & (((u64)1 << 48) - 1)) | (u64)v << 48;
                } else {
                    if (setAlpha)
                        PutChannel16((i64)writeColumn + x, y, 65535, 3);
                    PutChannel16((i64)writeColumn + x, y, v, kPlaneChannel[plane]);
                }
            }
        }
        if (!RowDone())
            return false;
    }
    return true;
}

// Finishes pictures with separate planes. RGB planes already sit in their final channels; for the
// others the channels hold raw samples, such as inks or Lab values, that can be converted only
// when all planes are present. It works in place, so a second run would convert converted pixels.
bool cPictTIFF::WriteRowsA()
{
    if (planarConfig != kTiffPlanarSeparate || photometric == kTiffPhotometricRgb ||
        photometric == kTiffPhotometricLinearRaw)
        return true;
    // A pixel's samples must be read back together here, and planes sent to the sink are not in
    // the buffer.
    if (scaledOutput)
        return Refuse(kTiffRefScaledPlanes, "separate planes that are not RGB went to the sink");
    const i64 w = GetWidth(), h = GetHeight();
    u32* p32 = GetPixels32Ptr();
    u64* p64 = GetPixels64Ptr();
    if ((!p32 && !p64) || w < 1 || h < 1)
        return Refuse(kTiffRefRowGeometry, "separate planes left no pixels to convert");
    // The sink is opened only now, after the planes were gathered in the buffer, so that it
    // receives finished pixels.
    const bool toSink = BeginScaledOutput();
    const u32 spp = samplesPerPixel, ph = photometric;
    for (i64 y = 0; y < h; ++y) {
        for (i64 x = 0; x < w; ++x) {
            const i64 i = y * w + x;
            if (p64) {
                const u64 p = p64[i];
                // Undoes the plane placement: plane 0 was stored as red, 1 as green, 2 as blue and
                // 3 as alpha, so for separated inks the alpha position holds black. A fifth plane
                // was never stored, hence the constant full alpha.
                const u16 s[5] = {(u16)(p >> 32), (u16)(p >> 16), (u16)p, (u16)(p >> 48), 65535};
                const u64 px = ConvertPixel16(s, spp, ph);
                if (toSink)
                    PutPixel16To32(x, y, px);
                else
                    p64[i] = px;
            } else {
                const u32 p = p32[i];
                const u8 s[5] = {(u8)(p >> 16), (u8)(p >> 8), (u8)p, (u8)(p >> 24), 255};
                const u32 px = ConvertPixel8(s, spp, ph);
                if (toSink)
                    PutPixel32(x, y, px);
                else
                    p32[i] = px;
            }
        }
        if (!RowDone())
            return false;
    }
    if (toSink) {
        // The gathered planes are no longer needed once every pixel has gone to the sink. The size
        // is set again from w and h, read before the pixels are cleared.
        ClearPixels();
        SetSize(w, h);
        EndScaledOutput();
    }
    return true;
}
