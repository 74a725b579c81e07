/*
 * Turns one strip of raw sensor data into 16-bit machine-order samples, with a routine for each
 * storage form: packed words, two fields, ready 16-bit values, byte-packed groups, 16-byte blocks,
 * two fixed 12-bit layouts and Huffman-coded differences. Each routine derives the samples per row
 * from the strip record's row bytes and bit depth, checks the sizes and then fills a new buffer,
 * except that the ready 16-bit form keeps the input buffer. The record is changed only after the
 * work has succeeded, so a refusal leaves it as it came. Success rewrites the row bytes, so a
 * strip must go through one routine, once. The Huffman decoder also needs the linearization blob,
 * which supplies its start predictors, its curve and the row where the code tree changes.
 */
#include "nefunpack.h"

#include "base/byteorder.h"
#include "pictures/jpeg/rawbits.h"

#include <string.h>

namespace {

// The six code trees: 16 counts of codes of lengths 1 to 16, then the
// symbols in code order. A symbol's low four bits are the length of the
// difference that follows, its high four bits a shift.
const u8 kTrees[kNefHuffmanTrees][32] = {
    {0, 1,    5,    1,    1,    1,    1,    1,    1,    2,    0,    0,    0,    0,    0,
     0, 0x05, 0x04, 0x03, 0x06, 0x02, 0x07, 0x01, 0x00, 0x08, 0x09, 0x0B, 0x0A, 0x0C, 0x00},
    {0, 1,    5,    1,    1,    1,    1,    1,    1,    2,    0,    0,    0,    0,    0,
     0, 0x39, 0x5A, 0x38, 0x27, 0x16, 0x05, 0x04, 0x03, 0x02, 0x01, 0x00, 0x0B, 0x0C, 0x0C},
    {0, 1,    4,    2,    3,    1,    2,    0,    0,    0,    0,    0,    0,    0,   0,
     0, 0x05, 0x04, 0x06, 0x03, 0x07, 0x02, 0x08, 0x01, 0x09, 0x00, 0x0A, 0x0B, 0x0C},
    {0,    1,    4,    3,    1,    1,    1,    1,    1,    2,    0,    0,    0,    0,    0,   0,
     0x05, 0x06, 0x04, 0x07, 0x08, 0x03, 0x09, 0x02, 0x01, 0x00, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E},
    {0,    1,    5,    1,    1,    1,    1,    1,    1,    1,    2,    0,    0,    0,    0,   0,
     0x08, 0x5C, 0x4B, 0x3A, 0x29, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01, 0x00, 0x0D, 0x0E},
    {0,    1,    4,    2,    2,    3,    1,    2,    0,    0,    0,    0,    0,    0,    0,   0,
     0x07, 0x06, 0x08, 0x05, 0x09, 0x04, 0x0A, 0x03, 0x0B, 0x0C, 0x02, 0x00, 0x01, 0x0D, 0x0E},
};

// 32-bit words of four bytes in the strip's byte order, samples taken from
// the most significant bit on; bytes past the end read as 0.
struct sWordBits {
    const u8* data;
    i64 size;
    // Byte offset of the next word to load; it may run past size, and Word then supplies zeros.
    i64 next;
    bool bigEndian;
    // Only the low count bits are still unread; the bits above them are left over from earlier
    // samples and are masked off in Take.
    u64 acc;
    u32 count;

    // The bounds are tested for each byte, so a final word that is cut short keeps the bytes it
    // has. In little-endian data the first byte of a word holds its lowest bits, which are
    // therefore handed out last.
    u32 Word()
    {
        u8 b[4] = {0, 0, 0, 0};
        for (i32 i = 0; i < 4; ++i)
            if (next + i >= 0 && next + i < size)
                b[i] = data[next + i];
        next += 4;
        return bigEndian ? LoadBE32(b) : LoadLE32(b);
    }
    // n from 1 to 32.
    u32 Take(u32 n)
    {
        // At most 31 bits are left over between calls, so one more word always covers a request of
        // up to 32 and the 64-bit accumulator cannot overflow. Example with 12-bit samples and the
        // word 0x12345678: the first two calls give 0x123 and 0x456, and the third joins the
        // remaining 0x78 to the top four bits of the next word.
        if (count < n) {
            acc = acc << 32 | Word();
            count += 32;
        }
        count -= n;
        return (u32)((acc >> count) & (n == 32 ? 0xFFFFFFFFu : ((1u << n) - 1)));
    }
    // Any width; wider than 16 bits saturates at 65535.
    u16 Sample(u32 bits)
    {
        // Builds the value from pieces of up to 32 bits. Bits about to be shifted out of the 64
        // are noted in over, so a very wide sample still saturates instead of wrapping to a small
        // value.
        u64 v = 0;
        bool over = false;
        for (u32 left = bits; left;) {
            const u32 n = left > 32 ? 32 : left;
            const u32 part = Take(n);
            if (v >> (64 - n))
                over = true;
            v = n == 64 ? part : (v << n | part);
            left -= n;
        }
        return over || v > 65535 ? 65535 : (u16)v;
    }
};

// The reader starts with an empty accumulator at byte offset start. A new reader for each row or
// block is what drops the padding bits left at the end of the previous one.
sWordBits Reader(const _typebuf<u8>& b, i64 start, bool bigEndian)
{
    sWordBits r = {b.data, b.count, start, bigEndian, 0, 0};
    return r;
}

// spr, checked with the row count against the picture's pixel cap.
bool Prepare(const sTiffStripData& strip, i64* spr, sRefusal* why)
{
    if (strip.bitsPerSample == 0)
        return why->Set(kNefUnpackNoBits, "the raw strip has 0 bits per sample");
    *spr = (i64)strip.rowBytes * 8 / strip.bitsPerSample;
    // The samples per row are rounded down: 4 row bytes at 12 bits give 32 / 12 = 2 samples, and
    // the last 8 bits count as padding.
    if (*spr * (i64)strip.rows > kPictMaxPixels)
        return why->Set(kNefUnpackTooLarge, "the raw strip has more samples than a picture may hold");
    return true;
}

// The new sample buffer, made once the strip's size rule has held.
bool Allocate(const sTiffStripData& strip, i64 spr, _typebuf<u8>* out, sRefusal* why)
{
    return out->ResizeByteBuffer(spr * (i64)strip.rows * 2) ||
           why->Set(kNefUnpackNoMemory, "out of memory for the raw samples");
}

// The record after a variant: its new buffer of 16-bit machine-order
// samples.
void Finish(sTiffStripData* strip, i64 spr, _typebuf<u8>* out)
{
    // The old strip data ends up in the caller's local buffer and is released with it. The bit
    // depth is left alone, because the values keep their range although they now occupy 16 bits;
    // the fixed 12-bit variants set it themselves afterwards.
    strip->data.Swap(*out);
    strip->rowBytes = (u32)(spr * 2);
    strip->sampleFormat = kTiffSampleUnsigned;
    strip->bigEndian = 0;
}

inline u16* Samples(_typebuf<u8>* b)
{
    return reinterpret_cast<u16*>(b->data);
}

bool NeedBytes(const _typebuf<u8>& b, i64 need, sRefusal* why)
{
    return b.count >= need || why->Set(kNefUnpackShort, "the raw strip holds fewer bytes than its rows need");
}

// Decodes rows of packed samples that each begin at a multiple of rowBytes. With fields set, the
// strip stores the even picture rows first and the odd ones after them.
bool UnpackRows(_typebuf<u8>* bytes, sTiffStripData* strip, bool fields, sRefusal* why)
{
    i64 spr = 0;
    _typebuf<u8> out;
    const i64 rows = strip->rows, rowBytes = strip->rowBytes;
    if (!Prepare(*strip, &spr, why) || !NeedBytes(*bytes, rowBytes * rows, why) || !Allocate(*strip, spr, &out, why))
        return false;
    u16* o = Samples(&out);
    for (i64 r = 0; r < rows; ++r) {
        // Maps picture row r to its stored row. With 4 rows, picture rows 0, 1, 2, 3 come from
        // stored rows 0, 2, 1, 3.
        const i64 from = !fields ? r : (r % 2 == 0 ? r / 2 : r / 2 + rows / 2);
        sWordBits rd = Reader(*bytes, from * rowBytes, strip->bigEndian != 0);
        for (i64 c = 0; c < spr; ++c)
            o[r * spr + c] = rd.Sample(strip->bitsPerSample);
    }
    Finish(strip, spr, &out);
    return true;
}

} // namespace

bool NikonUnpackBits(_typebuf<u8>* bytes, sTiffStripData* strip, sRefusal* why)
{
    return UnpackRows(bytes, strip, false, why);
}

bool NikonUnpackFields(_typebuf<u8>* bytes, sTiffStripData* strip, sRefusal* why)
{
    return UnpackRows(bytes, strip, true, why);
}

// Takes over data that already has two bytes per sample, least significant byte first whatever the
// strip's byte order says. The row length still comes from the recorded bit depth, so 6 row bytes
// at 12 bits mean 4 samples and need 8 input bytes.
bool NikonTakeRaw16(_typebuf<u8>* bytes, sTiffStripData* strip, sRefusal* why)
{
    if (strip->bitsPerSample == 0)
        return why->Set(kNefUnpackNoBits, "the raw strip has 0 bits per sample");
    const i64 spr = (i64)strip->rowBytes * 8 / strip->bitsPerSample;
    if (spr * (i64)strip->rows > kPictMaxPixels)
        return why->Set(kNefUnpackTooLarge, "the raw strip has more samples than a picture may hold");
    if (!NeedBytes(*bytes, (i64)strip->rows * spr * 2, why))
        return false;
    // No copy is made: the caller's buffer becomes the strip's data, and the caller is left
    // holding what the strip had before.
    strip->data.Swap(*bytes);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    // The stored order is little-endian, so a big-endian machine has to exchange the two bytes of
    // each sample.
    for (i64 i = 0; i + 1 < strip->data.count; i += 2) {
        const u8 t = strip->data.data[i];
        strip->data.data[i] = strip->data.data[i + 1];
        strip->data.data[i + 1] = t;
    }
#endif
    strip->bitsPerSample = 16;
    strip->rowBytes = (u32)(spr * 2);
    strip->sampleFormat = kTiffSampleUnsigned;
    strip->bigEndian = 0;
    return true;
}

// Unpacks samples stored from the least significant bit on, in groups of 3 bytes for two 12-bit
// samples or 7 bytes for four 14-bit ones.
bool NikonUnpackLsb(_typebuf<u8>* bytes, sTiffStripData* strip, sRefusal* why)
{
    const u32 bits = strip->bitsPerSample;
    if (bits != 12 && bits != 14)
        return why->Set(kNefUnpackNoBits, "byte-packed raw data has neither 12 nor 14 bits per sample");
    // The stride below is a division by the row count, so a strip without rows has to be refused
    // first.
    if (strip->rows == 0)
        return why->Set(kNefUnpackSize, "the raw strip has no rows");
    i64 spr = 0;
    _typebuf<u8> out;
    if (!Prepare(*strip, &spr, why))
        return false;
    // The distance between rows comes from the real byte count, not from rowBytes, so rows may
    // carry padding: 16 bytes in 2 rows give a stride of 8 even if only 6 bytes of each row are
    // samples.
    const i64 rows = strip->rows, rowBytes = strip->rowBytes, stride = bytes->count / rows;
    if (rowBytes > stride || bytes->count < rowBytes * rows)
        return why->Set(kNefUnpackShort, "the raw strip holds fewer bytes than its rows need");
    if (!Allocate(*strip, spr, &out, why))
        return false;
    u16* o = Samples(&out);
    for (i64 r = 0; r < rows; ++r) {
        const u8* p = bytes->data + r * stride;
        u16* row = o + r * spr;
        i64 c = 0;
        if (bits == 12) {
            for (i64 g = 0; g < rowBytes / 3; ++g, p += 3) {
                // The middle byte is shared: its low half tops the first sample, its high half
                // starts the second. The bytes 0x34 0x12 0x56 give 0x234 and 0x561.
                const u16 s[2] = {(u16)(p[0] | (p[1] & 0x0F) << 8), (u16)(p[1] >> 4 | p[2] << 4)};
                for (i32 k = 0; k < 2 && c < spr; ++k)
                    row[c++] = s[k];
            }
        } else {
            for (i64 g = 0; g < rowBytes / 7; ++g, p += 7) {
                // The four samples take their bits, lowest first, as 8 + 6, 2 + 8 + 4, 4 + 8 + 2
                // and 6 + 8 from the seven bytes.
                const u16 s[4] = {(u16)(p[0] | (p[1] & 0x3F) << 8), (u16)(p[1] >> 6 | p[2] << 2 | (p[3] & 0x0F) << 10),
                                  (u16)(p[3] >> 4 | p[4] << 4 | (p[5] & 0x03) << 12), (u16)(p[5] >> 2 | p[6] << 6)};
                for (i32 k = 0; k < 4 && c < spr; ++k)
                    row[c++] = s[k];
            }
        }
    }
    Finish(strip, spr, &out);
    return true;
}

// Unpacks rows made of whole 16-byte blocks. No sample crosses a block's end, so each block is
// read by itself.
bool NikonUnpackBlocks(_typebuf<u8>* bytes, sTiffStripData* strip, sRefusal* why)
{
    i64 spr = 0;
    _typebuf<u8> out;
    if (!Prepare(*strip, &spr, why))
        return false;
    // Eight bits of a block are kept out of the sample space, leaving 120: 10 samples at 12 bits,
    // 8 at 14 bits. More than 120 bits per sample gives 0, which must be refused before the
    // division that follows.
    const i64 k = (i64)(kNefBlockBytes * 8 - 8) / strip->bitsPerSample;
    if (k == 0)
        return why->Set(kNefUnpackNoBits, "a 16-byte block cannot hold a sample of that many bits");
    // Rounded up, since a row's last block may be partly used: 25 samples at 10 per block take 3
    // blocks. The inner loop stops at spr and leaves the rest of that block unread.
    const i64 blocks = (spr + k - 1) / k, rows = strip->rows;
    if (!NeedBytes(*bytes, rows * blocks * kNefBlockBytes, why) || !Allocate(*strip, spr, &out, why))
        return false;
    u16* o = Samples(&out);
    for (i64 r = 0; r < rows; ++r)
        for (i64 b = 0; b < blocks; ++b) {
            sWordBits rd = Reader(*bytes, (r * blocks + b) * kNefBlockBytes, strip->bigEndian != 0);
            for (i64 c = b * k; c < (b + 1) * k && c < spr; ++c)
                o[r * spr + c] = rd.Sample(strip->bitsPerSample);
        }
    Finish(strip, spr, &out);
    return true;
}

// Reads 12-bit samples held in the upper bits of big-endian byte pairs, whatever the strip's byte
// order says: 0xAB 0xCD becomes 0xABC, and the low four bits are dropped.
bool NikonUnpack12High(_typebuf<u8>* bytes, sTiffStripData* strip, sRefusal* why)
{
    i64 spr = 0;
    _typebuf<u8> out;
    if (!Prepare(*strip, &spr, why))
        return false;
    const i64 n = spr * (i64)strip->rows;
    // An exact match is asked for, not just enough bytes, so a strip of another layout is turned
    // down here.
    if (bytes->count != n * 2)
        return why->Set(kNefUnpackSize, "the raw strip is not two bytes for every sample");
    if (!Allocate(*strip, spr, &out, why))
        return false;
    u16* o = Samples(&out);
    for (i64 i = 0; i < n; ++i)
        o[i] = (u16)(LoadBE16(bytes->data + 2 * i) >> 4);
    Finish(strip, spr, &out);
    strip->bitsPerSample = 12;
    return true;
}

// Reads two 12-bit samples from three bytes, most significant bit first: 0x12 0x34 0x56 becomes
// 0x123 and 0x456. The pairs run through the strip as a whole, so rows must follow each other
// without padding.
bool NikonUnpack12Pairs(_typebuf<u8>* bytes, sTiffStripData* strip, sRefusal* why)
{
    i64 spr = 0;
    _typebuf<u8> out;
    if (!Prepare(*strip, &spr, why))
        return false;
    const i64 n = spr * (i64)strip->rows;
    if (bytes->count != n / 2 * 3)
        return why->Set(kNefUnpackSize, "the raw strip is not three bytes for every two samples");
    if (!Allocate(*strip, spr, &out, why))
        return false;
    u16* o = Samples(&out);
    for (i64 i = 0; i + 1 < n; i += 2) {
        const u8* p = bytes->data + i / 2 * 3;
        const u32 w = (u32)p[0] << 16 | (u32)p[1] << 8 | p[2];
        o[i] = (u16)(w >> 12);
        o[i + 1] = (u16)(w & 0xFFF);
    }
    Finish(strip, spr, &out);
    strip->bitsPerSample = 12;
    return true;
}

// Builds the table that maps a decoded value to its linear one, from points spread evenly and
// interpolated, from a plain list of points, or, when neither form fits, as the identity. The
// length of the result matters to the decoder, which takes its range limit from it.
bool NikonLinearizationCurve(const _typebuf<u8>& blob, u32 bits, bool be, _typebuf<u16>* curve)
{
    curve->BufFree();
    // 12 bits give 4096 entries and 14 bits 16384; the mask turns 15 bits and more into 0. The
    // test for 64 avoids a shift as wide as the type.
    const i64 size = bits >= 64 ? 0 : (i64)(((u64)1 << bits) & 0x7FFF);
    auto identity = [&]() {
        if (!curve->ResizeByteBuffer(size))
            return false;
        for (i64 i = 0; i < size; ++i)
            curve->data[i] = (u16)i;
        return true;
    };
    if (blob.count < (i64)kNefCurveHeader)
        return identity();
    const u8* b = blob.data;
    const i64 n = Load16(b + 10, be);
    // Points that lie inside the blob.
    const i64 inside = (blob.count - (i64)kNefCurveHeader) / 2;
    // Distance between neighbouring points: 257 points over 4096 entries lie 16 apart. More than
    // size + 1 points give 0, and the spread form is then not used.
    const i64 step = n >= 2 ? size / (n - 1) : 0;
    if (n >= 2 && b[0] == kNefCurveVersion44 && b[1] == kNefCurveVersion20 && step != 0) {
        if (!curve->ResizeByteBuffer(size))
            return false;
        u16* t = curve->data;
        i64 points = 0;
        // Stops at the first of several ends: the announced count, the table or the blob. With 257
        // points 16 apart the last would land on entry 4096, just outside the table, and is not
        // stored.
        for (i64 k = 0; k < n && k * step < size && k < size && k < inside; ++k, ++points)
            t[k * step] = Load16(b + kNefCurveHeader + 2 * k, be);
        const u16 last = points ? t[(points - 1) * step] : 0;
        // Entries without a point of their own get the last point read. This gives the
        // interpolation a right-hand neighbour where the blob ended early, and it sets the final
        // stretch, which the interpolation does not reach.
        for (i64 i = 0; i < size; ++i)
            if (i % step != 0 || i / step >= points)
                t[i] = last;
        // Working in place is possible because entries on a point are never rewritten. With points
        // 16 apart holding 100 and 132, the entry 4 past the first becomes (132 * 4 + 100 * 12) /
        // 16 = 108. Ending at size - step keeps the right-hand point inside the table.
        for (i64 i = 0; i < size - step; ++i) {
            const i64 f = i % step, base = i - f;
            if (f)
                t[i] = (u16)(((i64)t[base + step] * f + (i64)t[base] * (step - f)) / step);
        }
        return true;
    }
    if (n <= (i64)kNefMaxCurvePoints && b[0] != kNefCurveVersion46) {
        // A blob shorter than its announced count gives a shorter curve, not a failure.
        const i64 count = n < inside ? n : inside;
        if (!curve->ResizeByteBuffer(count))
            return count == 0;
        for (i64 k = 0; k < count; ++k)
            curve->data[k] = Load16(b + kNefCurveHeader + 2 * k, be);
        return true;
    }
    return identity();
}

// Returns false for a tree number outside the table as well as for a failed build.
bool NikonHuffmanTable(i32 tree, _typebuf<u16>* table)
{
    if (tree < 0 || tree >= (i32)kNefHuffmanTrees)
        return false;
    const u8* p = kTrees[tree];
    return BuildRawHuffmanTable(&p, kTrees[tree] + sizeof(kTrees[tree]), table);
}

// Decodes differences against samples two rows up or two columns to the left, which have the same
// place in a 2 x 2 filter pattern, and sends each result through the curve. Needs a blob of at
// least 12 bytes: two version bytes, four predictors, the point count and then the points.
bool NikonDecodeHuffman(_typebuf<u8>* bytes, sTiffStripData* strip, const _typebuf<u8>& blob, bool be,
                        u16 compressionType, sRefusal* why)
{
    i64 spr = 0;
    _typebuf<u8> out;
    if (!Prepare(*strip, &spr, why))
        return false;
    // No code is shorter than 2 bits: a strip of n bytes runs out before
    // 4n samples, so a larger picture is refused before its buffer is made.
    if (spr * (i64)strip->rows > bytes->count * 4)
        return why->Set(kNefUnpackEnded, "the Huffman-coded raw data ends before the last row");
    if (!Allocate(*strip, spr, &out, why))
        return false;
    if (blob.count < (i64)kNefCurveHeader)
        return why->Set(kNefUnpackCurve, "the linearization table is shorter than 12 bytes");
    const u8* b = blob.data;
    const u32 bits = strip->bitsPerSample;
    // 0 means that the tree stays the same for the whole strip.
    i64 split = 0;
    if (compressionType == kNefSplitCompressionType && b[0] == kNefCurveVersion44 && b[1] == kNefCurveVersion20) {
        if (blob.count < (i64)kNefSplitBlobMin)
            return why->Set(kNefUnpackCurve, "the linearization table ends before its split row");
        split = Load16(b + kNefSplitRowAt, be);
    }
    u16 vpred[2][2];
    // The start values are stored by row parity and then column: bytes 2 and 4 for even rows, 6
    // and 8 for odd ones.
    for (i32 i = 0; i < 4; ++i)
        vpred[i / 2][i % 2] = Load16(b + 2 + 2 * i, be);
    _typebuf<u16> curve, table;
    if (!NikonLinearizationCurve(blob, bits, be, &curve))
        return why->Set(kNefUnpackNoMemory, "out of memory for the linearization curve");
    i64 limit = curve.count, offset = 0;
    // 12-bit data starts with trees 0 to 2 and 14-bit data with 3 to 5. Trees 1 and 4 are never
    // chosen here; they are reached by the increment at the split row.
    i32 tree = (b[0] == kNefCurveVersion46 ? 2 : 0) + (bits == 14 ? 3 : 0);
    if (!NikonHuffmanTable(tree, &table))
        return why->Set(kNefUnpackNoMemory, "out of memory for a decode table");
    // The largest value of the bit depth, 4095 for 12 bits; the test for 16 keeps the shift count
    // from going negative.
    const u32 max = bits >= 16 ? 0xFFFF : 0xFFFFu >> (16 - bits);
    sRawBitState st;
    const sRawBytes in = {bytes->data, bytes->count};
    i64 pos = 0;
    ReadRawBits(&st, -1, 0, in, &pos);
    u16* o = Samples(&out);
    const i64 rows = strip->rows;
    for (i64 r = 0; r < rows; ++r) {
        // Happens at most once. The new tree comes with a changed range check, while the vertical
        // predictors carry on from the rows above.
        if (r == split && split != 0) {
            if (!NikonHuffmanTable(++tree, &table))
                return why->Set(kNefUnpackNoMemory, "out of memory for a decode table");
            limit += kNefSplitLimitGrowth;
            offset = kNefSplitOffset;
        }
        // Fetched again for each row because the split may have rebuilt the table, which would
        // leave an older lookup pointer stale.
        const i32 m = table.data[0];
        const u16* lookup = table.data + 1;
        u16 hpred[2] = {0, 0};
        for (i64 c = 0; c < spr; ++c) {
            const u32 symbol = ReadRawBits(&st, m, lookup, in, &pos);
            const i32 len = symbol & 15, shl = symbol >> 4;
            const u32 raw = len - shl > 0 ? ReadRawBits(&st, len - shl, 0, in, &pos) : 0;
            // An unfilled code, or codes and bits past the end of the data,
            // leave the reader exhausted.
            if (RawBitsExhausted(st))
                return why->Set(kNefUnpackEnded, "the Huffman-coded raw data ends before the last row");
            i32 diff = 0;
            if (len) {
                // Rebuilds the difference, putting half a step in place of the shl low bits that
                // were not stored. For symbol 0x05, raw 22 gives 22. For symbol 0x39, six bits are
                // read, and raw 32 gives (65 << 3) >> 1 = 260.
                u32 d = ((raw * 2 + 1) << shl) >> 1;
                // A clear top bit marks a negative difference. Symbol 0x05 with raw 9 gives 9 - 32
                // + 1 = -22; symbol 0x39 with raw 1 gives 12 - 512 = -500, without the added 1
                // because of the shift. The unsigned wrap becomes the negative number in the cast.
                if ((d & (1u << (len - 1))) == 0)
                    d = d - (1u << len) + (shl == 0 ? 1 : 0);
                diff = (i32)d;
            }
            u16 value;
            // The first two columns continue from the row two above and also seed hpred, which the
            // rest of the row builds on.
            if (c < 2) {
                vpred[r & 1][c] = (u16)(vpred[r & 1][c] + diff);
                value = hpred[c] = vpred[r & 1][c];
            } else {
                value = hpred[c & 1] = (u16)(hpred[c & 1] + diff);
            }
            // Sums wrap at 16 bits and are then read as signed, so 0xFFFE counts as -2 and is
            // clamped to 0 below instead of failing the range check.
            const i32 v = (i16)value;
            if (v + offset >= limit)
                return why->Set(kNefUnpackRange, "a Huffman-coded value lies beyond the linearization curve");
            const u32 clamped = v < 0 ? 0 : ((u32)v > max ? max : (u32)v);
            // After the split the limit exceeds the curve's length, so a value can pass the check
            // and still have no entry; it becomes 0xFFFF.
            o[r * spr + c] = clamped < (u64)curve.count ? curve.data[clamped] : 0xFFFF;
        }
    }
    Finish(strip, spr, &out);
    return true;
}
