/*
 * Decodes a compressed picture block by block, each block a vertical strip of up to 768 columns.
 * FujiDecompress checks the header, builds the table of quantised differences and walks the block
 * size table; FujiDecodeBlock then runs the line groups of one strip. Within a group the passes
 * fill the red, green and blue lines held in sFujiBlockState, and the finished lines are spread
 * over six picture rows. Bit position, line buffers and gradient statistics run on from sample to
 * sample and group to group, so a block decodes only from its start and strictly in order. Blocks
 * share no state, and the first failure ends the whole decode.
 */
#include "fujicompressed.h"

#include "base/byteorder.h"
#include "base/refusal.h"

#include <string.h>

namespace {

// Line indices inside the block's line buffers.
enum : i32 { kR0 = 0, kR1, kR2, kR3, kR4, kG0, kG1, kG2, kG3, kG4, kG5, kG6, kG7, kB0, kB1, kB2, kB3, kB4 };

// Colours of the sensor's 6 x 6 arrangement (0 red, 1 green, 2 blue).
const u8 kXTrans[6][6] = {
    {1, 2, 1, 1, 0, 1}, {0, 1, 0, 2, 1, 2}, {1, 2, 1, 1, 0, 1},
    {1, 0, 1, 1, 2, 1}, {2, 1, 2, 0, 1, 0}, {1, 0, 1, 1, 2, 1},
};

// How the even samples of a pass line are had.
enum : u8 { kEvenInterpolated, kEvenDecoded, kEvenDecodedMod4Is2, kEvenDecodedMod4Is0 };

// One pass decodes two lines side by side, A before B at each step, with the samples of both
// interleaved in the bit stream.
struct sPass {
    // Selects the even and the odd statistics set; two passes of a line group share each set.
    u8 group;
    u8 lineA, evenA, lineB, evenB;
    bool blue; // extend blue 15-17 after it, else red 2-4 (green 7-12 always)
};

// The order is part of the code: a line is predicted from the two lines above it of its own
// colour, so each colour's lines appear here from top to bottom. A pass pairs one green line with
// one red or blue line.
const sPass kPasses[6] = {
    {0, kR2, kEvenInterpolated, kG2, kEvenDecoded, false},
    {1, kG3, kEvenDecoded, kB2, kEvenInterpolated, true},
    {2, kR3, kEvenDecodedMod4Is2, kG4, kEvenInterpolated, false},
    {0, kG5, kEvenDecoded, kB3, kEvenDecodedMod4Is0, true},
    {1, kR4, kEvenDecodedMod4Is0, kG6, kEvenDecoded, false},
    {2, kG7, kEvenInterpolated, kB4, kEvenDecodedMod4Is2, true},
};

inline i32 Abs(i32 v)
{
    return v < 0 ? -v : v;
}

// Entry 0 of a line is its left border, entries 1 to 512 are samples and entry 513 is the right
// border, hence the + 1 wherever a sample position is used.
inline u16* Line(sFujiBlockState* s, i32 index)
{
    return s->lines.data + (i64)index * kFujiLineStride;
}

// Both samples behind d must lie in 0 .. maxValue, else the index leaves the table; DecodeValue
// stores nothing outside that range.
inline i32 Quant(const sFujiDecodeParams& p, i32 d)
{
    return p.quant.data[d + p.maxValue];
}

// The coded part shared by even and odd samples: reads the code, updates
// the statistics and stores the predicted value plus the difference.
inline i32 DecodeValue(sFujiBlockState* s, const sFujiDecodeParams& p, u16* out, i32 interp, i32 grad, sFujiGradient* e)
{
    i32 zeros = 0;
    if (!FujiCountZeroBits(s, &zeros))
        return 1;
    i32 code = 0;
    // A long run of zeros is an escape: the code follows as rawBits plain bits, less one. With 14
    // bits this starts at 41 zeros, with 12 bits at 35.
    if (zeros >= p.maxBits - p.rawBits - 1) {
        if (!FujiReadBits(s, &code, p.rawBits))
            return 1;
        code += 1;
    } else {
        // k becomes the smallest shift with count << k >= sum, at most 13, so the plain low bits
        // match the mean size of recent differences. Fresh 14-bit statistics (sum 256, count 1)
        // give k = 8; one zero and low bits 3 then make code 259.
        i32 k = 0;
        if (e->count < e->sum) {
            k = 1;
            while (k < 13 && (e->count << k) < e->sum)
                ++k;
        }
        i32 bits = 0;
        if (!FujiReadBits(s, &bits, k))
            return 1;
        code = (zeros << k) + bits;
    }
    i32 errors = 0;
    if (code < 0 || code >= p.totalValues) {
        RefuseInThread(kFujiBadCode, "a compressed code lies outside the sample range");
        errors = 1;
    }
    // Codes alternate in sign: 0, 1, 2, 3, 4 stand for 0, -1, 1, -2, 2.
    const i32 diff = (code & 1) ? -((code + 1) >> 1) : code >> 1;
    e->sum += Abs(diff);
    // Halving both keeps the mean but lets newer differences weigh more; count stays within 1 ..
    // 64.
    if (e->count == p.maxCount) {
        e->sum >>= 1;
        e->count >>= 1;
    }
    e->count += 1;
    // Mirrored gradients share one statistics entry, so a negative gradient flips the sign of the
    // difference.
    i32 v = grad < 0 ? interp - diff : interp + diff;
    // Values wrap modulo totalValues, which keeps differences within half the range. With 14 bits,
    // a prediction of 16380 plus 10 gives 16390, stored as 6.
    if (v < 0)
        v += p.totalValues;
    else if (v > p.maxValue)
        v -= p.totalValues;
    // One wrap suffices for an accepted code; this clamp can only act after a refused one, keeping
    // the stored value in range.
    if (v < 0)
        v = 0;
    else if (v > p.maxValue)
        v = p.maxValue;
    *out = (u16)v;
    return errors;
}

// Gives the samples above left (ra), above (rb), two lines above (rc) and above right (rd). Two
// lines of the same colour must precede line in the buffer, and at pos 0 ra is the left border of
// the line above.
inline void EvenNeighbours(const u16* line, i32 pos, i32* ra, i32* rb, i32* rc, i32* rd)
{
    const u16* prev = line - kFujiLineStride + 1;
    const u16* prev2 = line - 2 * kFujiLineStride + 1;
    *ra = prev[pos - 1];
    *rb = prev[pos];
    *rc = prev2[pos];
    *rd = prev[pos + 1];
}

// The sample above counts half and two of the other three a quarter each; the one strictly
// furthest from rb is dropped, or rc when there is a tie. For ra 100, rb 60, rc 62, rd 64, ra is
// dropped: (64 + 62 + 120) >> 2 = 61.
inline i32 EvenInterpolation(i32 ra, i32 rb, i32 rc, i32 rd)
{
    const i32 da = Abs(ra - rb), dc = Abs(rc - rb), dd = Abs(rd - rb);
    if (da > dd && da > dc)
        return (rd + rc + 2 * rb) >> 2;
    if (dd > dc && dd > da)
        return (ra + rc + 2 * rb) >> 2;
    return (ra + rd + 2 * rb) >> 2;
}

inline bool EvenIsDecoded(u8 mode, i32 pos)
{
    switch (mode) {
    case kEvenDecoded:
        return true;
    case kEvenDecodedMod4Is2:
        return (pos & 3) == 2;
    case kEvenDecodedMod4Is0:
        return (pos & 3) == 0;
    default:
        return false;
    }
}

// Nonzero means failure. An interpolated sample takes no bits from the stream and leaves the
// statistics alone.
inline i32 TreatEven(sFujiBlockState* s, const sFujiDecodeParams& p, u16* line, u8 mode, i32 pos, sFujiGradient* grads)
{
    if (EvenIsDecoded(mode, pos))
        return FujiDecodeSampleEven(s, p, line, pos, grads);
    FujiInterpolateEven(p.lineWidth, line, pos);
    return 0;
}

void ReadFields(const u8* d, sFujiHeader* h)
{
    h->signature = LoadBE16(d);
    h->version = d[2];
    h->rawType = d[3];
    h->rawBits = d[4];
    h->rawHeight = LoadBE16(d + 5);
    h->rawWidth = LoadBE16(d + 7);
    h->roundedWidth = LoadBE16(d + 9);
    h->blockSize = LoadBE16(d + 11);
    h->blocksPerLine = d[13];
    h->lineGroups = LoadBE16(d + 14);
}

} // namespace

// Counts the zeros before the next set bit and consumes that bit as well. On failure count is not
// written.
bool FujiCountZeroBits(sFujiBlockState* s, i32* count)
{
    i32 zeros = 0;
    for (;;) {
        const u64 byte = s->bitPos >> 3;
        if (byte >= s->byteCount)
            return RefuseInThread(kFujiDataEnds, "compressed block data ends inside a code");
        const u32 shift = (u32)(s->bitPos & 7);
        // The cast drops the bits already read. Byte 0x13 at bit 4 leaves 0x30, thus two zeros,
        // and the position moves by three. A zero rest must skip __builtin_clz, which is undefined
        // for 0.
        const u32 rest = (u32)(u8)(s->bytes[byte] << shift);
        if (rest) {
            const i32 lead = __builtin_clz(rest) - 24;
            zeros += lead;
            s->bitPos += (u64)lead + 1;
            *count = zeros;
            return true;
        }
        zeros += (i32)(8 - shift);
        s->bitPos += 8 - shift;
    }
}

bool FujiReadBits(sFujiBlockState* s, i32* value, i32 n)
{
    // DecodeValue asks for 0 bits when the statistics give k = 0; the shift by 32 - n below would
    // then be undefined.
    if (n <= 0) {
        *value = 0;
        return true;
    }
    if (s->bitPos + (u64)n > s->byteCount * 8)
        return RefuseInThread(kFujiDataEnds, "compressed block data ends inside a code");
    // Up to 14 bits from any bit position span at most three bytes.
    const u64 byte = s->bitPos >> 3;
    u32 w = 0;
    // Bytes past the end are read as 0, but the check above ensures that none of the wanted bits
    // come from them.
    for (u32 i = 0; i < 3; ++i)
        w = w << 8 | (byte + i < s->byteCount ? s->bytes[byte + i] : 0);
    // Shifting left drops the unused top byte and the bits already read. Bytes B4 6C at bit 5 with
    // n = 6 give 100011, or 35.
    const u32 shift = (u32)(s->bitPos & 7);
    *value = (i32)((w << (8 + shift)) >> (32 - n));
    s->bitPos += (u64)n;
    return true;
}

void FujiInterpolateEven(i32 lineWidth, u16* line, i32 pos)
{
    (void)lineWidth;
    i32 ra, rb, rc, rd;
    EvenNeighbours(line, pos, &ra, &rb, &rc, &rd);
    line[pos + 1] = (u16)EvenInterpolation(ra, rb, rc, rd);
}

i32 FujiDecodeSampleEven(sFujiBlockState* s, const sFujiDecodeParams& p, u16* line, i32 pos, sFujiGradient* grads)
{
    i32 ra, rb, rc, rd;
    EvenNeighbours(line, pos, &ra, &rb, &rc, &rd);
    // Two quantised steps of -4 .. 4 make one context of -40 .. 40, whose absolute value indexes
    // the 41 statistics entries. Steps of 20 and -70 quantise to 2 and -3, giving 18 - 3 = 15.
    const i32 grad = 9 * Quant(p, rb - rc) + Quant(p, ra - rb);
    return DecodeValue(s, p, line + pos + 1, EvenInterpolation(ra, rb, rc, rd), grad, &grads[Abs(grad)]);
}

// Needs the even samples on both sides in the current line, so these must be decoded or
// interpolated first; at the last position the right one is the border entry.
i32 FujiDecodeSampleOdd(sFujiBlockState* s, const sFujiDecodeParams& p, u16* line, i32 pos, sFujiGradient* grads)
{
    const u16* cur = line + 1;
    const u16* prev = line - kFujiLineStride + 1;
    const i32 ra = cur[pos - 1], rg = cur[pos + 1];
    const i32 rb = prev[pos], rc = prev[pos - 1], rd = prev[pos + 1];
    const i32 grad = 9 * Quant(p, rb - rc) + Quant(p, rc - ra);
    // When the sample above is a peak or a dip in its own line it counts half; otherwise the mean
    // of the two horizontal neighbours is the prediction.
    const bool outside = (rb > rc && rb > rd) || (rb < rc && rb < rd);
    const i32 interp = outside ? (ra + rg + 2 * rb) >> 2 : (ra + rg) >> 1;
    return DecodeValue(s, p, line + pos + 1, interp, grad, &grads[Abs(grad)]);
}

// The line before first is read, so first must be at least 1. Only border entries are written, so
// extending lines not decoded yet does no harm: a later call sets them again.
void FujiExtendLines(u16* lines, i32 lineWidth, i32 first, i32 last)
{
    for (i32 k = first; k <= last; ++k) {
        u16* line = lines + (i64)k * kFujiLineStride;
        const u16* prev = line - kFujiLineStride;
        line[0] = prev[1];
        line[lineWidth + 1] = prev[lineWidth];
    }
}

bool FujiDecodeLineGroup(sFujiBlockState* s, const sFujiDecodeParams& p)
{
    for (const sPass& pass : kPasses) {
        u16* a = Line(s, pass.lineA);
        u16* b = Line(s, pass.lineB);
        sFujiGradient* even = s->even[pass.group];
        sFujiGradient* odd = s->odd[pass.group];
        i32 e = 0, o = 1;
        // A failed sample fails the line group, so decoding stops at the
        // first error.
        while (e < p.lineWidth || o < p.lineWidth) {
            // Even samples run ahead: positions 0 to 8 of both lines come before the first odd
            // one, then even and odd alternate until the evens run out and the remaining odds
            // follow. This is the order of the codes in the stream, so it can't be changed.
            if (e < p.lineWidth) {
                if (TreatEven(s, p, a, pass.evenA, e, even) || TreatEven(s, p, b, pass.evenB, e, even))
                    return false;
                e += 2;
            }
            if (e > 8 && o < p.lineWidth) {
                if (FujiDecodeSampleOdd(s, p, a, o, odd) || FujiDecodeSampleOdd(s, p, b, o, odd))
                    return false;
                o += 2;
            }
        }
        // The next line of a colour takes its borders from the line just decoded, and its last odd
        // sample reads the right one, so this must happen before the next pass.
        if (pass.blue) {
            FujiExtendLines(s->lines.data, p.lineWidth, kG2, kG7);
            FujiExtendLines(s->lines.data, p.lineWidth, kB2, kB4);
        } else {
            FujiExtendLines(s->lines.data, p.lineWidth, kR2, kR4);
            FujiExtendLines(s->lines.data, p.lineWidth, kG2, kG7);
        }
    }
    return true;
}

bool FujiDecodeBlock(const sFujiDecodeParams& p, u32 blockIndex, u64 blockOffset, u64 blockSize, const sFujiHeader& h,
                     const u8* data, u64 size, u16* samples)
{
    if (blockOffset >= size)
        return RefuseInThread(kFujiBlockPastEnd, "a compressed block starts past the data end");
    sFujiBlockState s;
    if (!s.lines.ResizeByteBuffer((i64)kFujiLineCount * kFujiLineStride))
        return RefuseInThread(kFujiNoMemory, "no memory for the compressed block's lines");
    // Each block starts with fresh statistics; count begins at 1, so the search for k in
    // DecodeValue always ends on a usable mean.
    for (u32 g = 0; g < 3; ++g)
        for (u32 i = 0; i < kFujiGradients; ++i)
            s.even[g][i] = s.odd[g][i] = sFujiGradient{p.minValue, 1};
    const u64 rest = size - blockOffset;
    s.bytes = data + blockOffset;
    s.byteCount = blockSize + 16 < rest ? blockSize + 16 : rest;
    s.bitPos = 0;

    // The last block holds what is left of the rounded width: at 6048 columns and 8 blocks that is
    // 6048 - 5376 = 672. Its lines are still decoded at all 512 samples, and the surplus is not
    // copied.
    const u32 columns = blockIndex + 1 < h.blocksPerLine ? kFujiBlockColumns
                                                         : h.roundedWidth - kFujiBlockColumns * blockIndex;
    const u64 stride = h.roundedWidth;
    const u32 lineBytes = kFujiLineStride * sizeof(u16);
    for (u32 g = 0; g < h.lineGroups; ++g) {
        if (!FujiDecodeLineGroup(&s, p))
            return false;
        // The last two lines of each colour become the two lines above the next group, borders
        // included.
        memcpy(Line(&s, kR0), Line(&s, kR3), lineBytes);
        memcpy(Line(&s, kR1), Line(&s, kR4), lineBytes);
        memcpy(Line(&s, kG0), Line(&s, kG6), lineBytes);
        memcpy(Line(&s, kG1), Line(&s, kG7), lineBytes);
        memcpy(Line(&s, kB0), Line(&s, kB3), lineBytes);
        memcpy(Line(&s, kB1), Line(&s, kB4), lineBytes);
        for (u32 r = 0; r < 6; ++r) {
            u16* out = samples + (u64)(6 * g + r) * stride + (u64)kFujiBlockColumns * blockIndex;
            const u16* source[3] = {Line(&s, kR2 + (i32)r / 2) + 1, Line(&s, kG2 + (i32)r) + 1,
                                    Line(&s, kB2 + (i32)r / 2) + 1};
            for (u32 c = 0; c < columns; ++c) {
                // Three columns take two entries: columns 0 to 5 read entries 0, 1, 1, 2, 3, 3.
                // The two columns that share an entry number differ in colour, so they read
                // different lines. Column 767 reads entry 511.
                const u32 entry = 2 * (c / 3) + (c % 3 != 0 ? 1 : 0);
                out[c] = source[kXTrans[r][c % 6]][entry];
            }
        }
        memset(Line(&s, kR2), 0, (size_t)lineBytes * 3);
        memset(Line(&s, kG2), 0, (size_t)lineBytes * 6);
        memset(Line(&s, kB2), 0, (size_t)lineBytes * 3);
        // Sets the borders of each colour's first line for the next group. It must follow both the
        // copies above, which supply the line before, and the clearing, which would wipe the
        // borders.
        const i32 firsts[3] = {kR2, kG2, kB2};
        for (i32 f : firsts)
            FujiExtendLines(s.lines.data, p.lineWidth, f, f);
    }
    return true;
}

bool FujiReadHeader(const u8* data, i64 size, sFujiHeader* h)
{
    if (!data || size < (i64)kFujiHeaderBytes)
        return RefuseInThread(kFujiShortHeader, "compressed data is shorter than its header");
    ReadFields(data, h);
    if (h->signature != kFujiSignature)
        return RefuseInThread(kFujiBadSignature, "compressed data lacks its signature");
    if (h->version != 1)
        return RefuseInThread(kFujiBadVersion, "compressed data has an unknown version");
    if (h->rawHeight < 6 || h->rawHeight > kFujiMaxSide || h->rawHeight % 6)
        return RefuseInThread(kFujiBadHeight, "compressed raw height is not a multiple of 6 up to 12288");
    if (h->roundedWidth < kFujiBlockColumns || h->roundedWidth > kFujiMaxSide || h->roundedWidth % 24)
        return RefuseInThread(kFujiBadRoundedWidth, "compressed rounded width is not a multiple of 24 in range");
    if (h->rawWidth < h->blockSize || h->rawWidth > kFujiMaxSide)
        return RefuseInThread(kFujiBadRawWidth, "compressed raw width is out of range");
    // Must precede the division by blockSize below, which a zero would break.
    if (h->blockSize != kFujiBlockColumns)
        return RefuseInThread(kFujiBadBlockSize, "compressed block size is not 768");
    if (h->rawWidth % h->blockSize)
        return RefuseInThread(kFujiBadRawWidth, "compressed raw width is not a multiple of the block size");
    // The padding up to whole blocks is less than one block, so the last block has at least one
    // column.
    if (h->roundedWidth > h->rawWidth || h->rawWidth - h->roundedWidth >= h->blockSize)
        return RefuseInThread(kFujiBadRoundedWidth, "compressed rounded width does not fit the raw width");
    if (h->blocksPerLine < 1 || h->blocksPerLine > kFujiMaxBlocks || h->blocksPerLine != h->rawWidth / h->blockSize)
        return RefuseInThread(kFujiBadBlocks, "compressed block count does not match the raw width");
    if (h->lineGroups < 1 || h->lineGroups > kFujiMaxLineGroups || h->lineGroups != h->rawHeight / 6)
        return RefuseInThread(kFujiBadLineGroups, "compressed line group count does not match the raw height");
    if (h->rawBits != 12 && h->rawBits != 14)
        return RefuseInThread(kFujiBadBits, "compressed data is neither 12 nor 14 bits");
    if (h->rawType != 16)
        return RefuseInThread(kFujiBadRawType, "compressed data has an unknown raw type");
    return true;
}

bool FujiDecompress(u16* samples, i64 sampleCount, const u8* data, i64 size)
{
    sFujiHeader h;
    if (!FujiReadHeader(data, size, &h))
        return false;
    if (!samples || sampleCount < (i64)h.roundedWidth * h.rawHeight)
        return RefuseInThread(kFujiSamplesTooSmall, "the sample buffer is smaller than the compressed picture");

    // For 14 bits: maxValue 16383, totalValues 16384, maxBits 56.
    sFujiDecodeParams p;
    p.rawBits = (i32)h.rawBits;
    p.maxValue = (1 << p.rawBits) - 1;
    p.totalValues = 1 << p.rawBits;
    p.maxBits = 4 * p.rawBits;
    p.minValue = h.rawBits == 14 ? 256 : 64;
    p.q1 = 18;
    p.q2 = 67;
    p.q3 = 276;
    p.maxCount = kFujiMaxCount;
    p.lineWidth = (i32)kFujiLineWidth;
    if (!p.quant.ResizeByteBuffer(32768))
        return RefuseInThread(kFujiNoMemory, "no memory for the quantisation table");
    // The steps are symmetric around 0: 17 gives 1, 18 gives 2 and -18 gives -2. The largest index
    // is 2 * 16383 = 32766, within the table.
    for (i32 d = -p.maxValue; d <= p.maxValue; ++d) {
        i32 q;
        if (d <= -p.q3)
            q = -4;
        else if (d <= -p.q2)
            q = -3;
        else if (d <= -p.q1)
            q = -2;
        else if (d < 0)
            q = -1;
        else if (d == 0)
            q = 0;
        else if (d < p.q1)
            q = 1;
        else if (d < p.q2)
            q = 2;
        else if (d < p.q3)
            q = 3;
        else
            q = 4;
        p.quant[d + p.maxValue] = (i8)q;
    }

    // After the header comes one 32-bit big-endian size per block. The check covers the whole
    // table, so the loop can read it freely.
    const u64 blocks = h.blocksPerLine;
    if (16 + 4 * blocks > (u64)size)
        return RefuseInThread(kFujiBlockTablePastEnd, "the compressed block table lies past the data end");
    // Block data starts at the next multiple of 16: for 7 blocks the table ends at 44 and the data
    // starts at 48.
    u64 offset = (16 + 4 * blocks + 15) & ~(u64)15;
    for (u32 i = 0; i < blocks; ++i) {
        const u64 blockSize = LoadBE32(data + 16 + 4 * i);
        if (!FujiDecodeBlock(p, i, offset, blockSize, h, data, (u64)size, samples))
            return false;
        // Blocks lie back to back, so each start is the sum of the sizes before it;
        // FujiDecodeBlock refuses a start past the end. Columns of blocks already decoded stay in
        // samples when a later one fails.
        offset += blockSize;
    }
    return true;
}
