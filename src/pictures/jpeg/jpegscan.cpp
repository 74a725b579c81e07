#include "jpegscan.h"

#include "base/byteorder.h"
#include "jpegsimd.h"
#include "jpegtables.h"
#include "pictures/pictsimd.h"

#include <string.h>

namespace {

// The typical tables as Huffman tables, made once.
struct sStdTables {
    sJPEGHuffmanTable dc[2];
    sJPEGHuffmanTable ac[2];
    static void Fill(sJPEGHuffmanTable* t, const sJpegStdHuffman& s)
    {
        memset(t, 0, sizeof(*t));
        memcpy(t->counts, s.bits, 17);
        memcpy(t->symbols, s.symbols, s.count);
        t->defined = 1;
    }
    sStdTables()
    {
        Fill(&dc[0], kJpegStdDcLuminance);
        Fill(&dc[1], kJpegStdDcChrominance);
        Fill(&ac[0], kJpegStdAcLuminance);
        Fill(&ac[1], kJpegStdAcChrominance);
    }
};

const sStdTables& StdTables()
{
    static const sStdTables tables;
    return tables;
}

// T.81 EXTEND: an s-bit value v below 2^(s-1) stands for v - (2^s - 1).
inline i32 Extend(u32 v, i32 s)
{
    return v < (1u << (s - 1)) ? (i32)v - (i32)((1u << s) - 1) : (i32)v;
}

// The whole-coefficient lookahead of an AC table whose codes were
// accepted (every code fits its length).
void FillFastAc(const sJPEGHuffmanTable* src, sJPEGDecodeTable* t)
{
    const u32 bits = kJpegFastAcBits;
    u32 code = 0;
    i32 index = 0;
    for (u32 l = 1; l <= 16; ++l, code <<= 1)
        for (i32 i = 0; i < src->counts[l]; ++i, ++code, ++index) {
            if (l > bits)
                continue;
            const u32 rs = src->symbols[index], r = rs >> 4, size = rs & 15;
            if (size == 0) {
                if (r == 15)
                    continue;
                const sJPEGFastAc e = {0, (u8)kJpegFastEndOfBlock, (u8)l};
                for (u32 f = 0; f < (1u << (bits - l)); ++f)
                    t->fastAc[(code << (bits - l)) | f] = e;
                continue;
            }
            if (l + size > bits)
                continue;
            const u32 rest = bits - l - size;
            for (u32 v = 0; v < (1u << size); ++v) {
                const sJPEGFastAc e = {(i16)Extend(v, (i32)size), (u8)r, (u8)(l + size)};
                for (u32 f = 0; f < (1u << rest); ++f)
                    t->fastAc[(code << (bits - l)) | (v << rest) | f] = e;
            }
        }
}

// Row r's byte of non-zero flags (natural order) as zig-zag bits: the
// blocks of a run of ends of band read a correction bit for each non-zero
// coefficient only.
struct sZigZagBits {
    u64 row[8][256];
    sZigZagBits()
    {
        u8 zigzagOf[64];
        for (i32 k = 0; k < 64; ++k)
            zigzagOf[kJpegZigZag8[k]] = (u8)k;
        for (i32 r = 0; r < 8; ++r)
            for (u32 b = 0; b < 256; ++b) {
                u64 m = 0;
                for (i32 c = 0; c < 8; ++c)
                    if (b & (1u << c))
                        m |= (u64)1 << zigzagOf[r * 8 + c];
                row[r][b] = m;
            }
    }
};

// Bit k set for each non-zero coefficient at zig-zag position k.
u64 NonZeroZigZag(const i16* coef)
{
    static const sZigZagBits table;
    u64 natural = 0;
    if (PictUseSse2()) {
        natural = JpegNonZeroSse2(coef);
    } else {
        for (i32 i = 0; i < 64; ++i)
            natural |= (u64)(coef[i] != 0) << i;
    }
    u64 m = 0;
    for (i32 r = 0; r < 8; ++r)
        m |= table.row[r][(natural >> (8 * r)) & 0xFF];
    return m;
}

// Zig-zag positions from..to as bits (from at most 63).
inline u64 ZigZagRange(i32 from, i32 to)
{
    const u64 upTo = to >= 63 ? ~(u64)0 : ((u64)1 << (to + 1)) - 1;
    return upTo & (~(u64)0 << from);
}

} // namespace

bool JpegBuildDecodeTable(const sJPEGHuffmanTable* defined, bool ac, i32 id, sJPEGDecodeTable* target)
{
    if (id < 0 || id > 3)
        return false;
    memset(target, 0, sizeof(*target));
    const sJPEGHuffmanTable* src = defined;
    if (!src || !src->defined) {
        const sStdTables& std = StdTables();
        src = ac ? &std.ac[id == 1 ? 1 : 0] : &std.dc[id == 1 ? 1 : 0];
    }
    i32 total = 0;
    for (i32 l = 1; l <= 16; ++l)
        total += src->counts[l];
    if (total > kJpegMaxHuffmanCodes)
        return false;
    // Codes in the order of the code-generation procedure; a set whose
    // codes do not fit their lengths is refused.
    u32 code = 0;
    i32 index = 0;
    for (i32 l = 1; l <= 16; ++l) {
        const i32 n = src->counts[l];
        if (n) {
            target->valueOffset[l] = index - (i32)code;
            for (i32 i = 0; i < n; ++i) {
                if (code >= (1u << l)) {
                    memset(target, 0, sizeof(*target));
                    return false;
                }
                if (l <= 8) {
                    const u32 first = code << (8 - l), span = 1u << (8 - l);
                    for (u32 e = 0; e < span; ++e) {
                        target->lookLength[first + e] = (u32)l;
                        target->lookSymbol[first + e] = src->symbols[index];
                    }
                }
                ++code;
                ++index;
            }
            target->maxcode[l] = (i32)code - 1;
        } else {
            target->maxcode[l] = -1;
        }
        code <<= 1;
    }
    target->maxcode[17] = 0xFFFFF;
    target->source = src;
    if (ac)
        FillFastAc(src, target);
    return true;
}

void JPEGScanDecoder::Reset()
{
    scanCode = 0;
    bitBuffer = 0;
    wordBuffer = 0;
    bits = 0;
    endOfBandRun = 0;
    restartCountdown = 0;
    currentAc = 0;
    memset(progressiveTables, 0, sizeof(progressiveTables));
    memset(dcTables, 0, sizeof(dcTables));
    memset(acTables, 0, sizeof(acTables));
    parser = 0;
    predictors.BufInit();
    coefficientLimits.BufInit();
    componentDcTable.BufInit();
    noByteStuffing = 0;
    scanDcTables.BufInit();
    scanAcTables.BufInit();
    restartPredictor = 0;
}

JPEGScanDecoder::~JPEGScanDecoder()
{
    CodecBufferFree(&scanAcTables);
    CodecBufferFree(&scanDcTables);
    CodecBufferFree(&componentDcTable);
    CodecBufferFree(&coefficientLimits);
    CodecBufferFree(&predictors);
}

bool JPEGScanDecoder::SetPredictor(i32 index, u32 value)
{
    if (index < 0 || index >= predictors.count)
        return false;
    predictors.data[index] = value;
    return true;
}

bool JPEGScanDecoder::StartScan(cJPEGParser* p)
{
    const u32 stuffing = noByteStuffing;
    CodecBufferFree(&scanAcTables);
    CodecBufferFree(&scanDcTables);
    CodecBufferFree(&componentDcTable);
    CodecBufferFree(&coefficientLimits);
    CodecBufferFree(&predictors);
    Reset();
    noByteStuffing = stuffing;
    parser = p;
    if (!p)
        return false;
    const i32 nf = (i32)p->components.count;
    if (!U32ArrayResize(&predictors, nf) || !U32ArrayResize(&coefficientLimits, nf) ||
        !U32ArrayResize(&componentDcTable, nf) || !scanDcTables.ResizeByteBuffer(nf) ||
        !scanAcTables.ResizeByteBuffer(nf))
        return false;
    // Lossless predictors start at half the range of the point-transformed
    // samples.
    restartPredictor = 0;
    if (p->coding == kJpegLossless) {
        const i32 bitsLeft = p->precision - p->al;
        if (bitsLeft < 1)
            return false;
        restartPredictor = 1u << (bitsLeft - 1);
    }
    for (i32 i = 0; i < nf; ++i)
        predictors.data[i] = restartPredictor;
    restartCountdown = (i32)p->restartInterval;
    for (i32 i = 0; i < p->scanComponents; ++i)
        if (p->scanIndexes[i] >= nf)
            return false;

    if (p->process == kJpegProgressive) {
        for (i32 i = 0; i < nf; ++i)
            componentDcTable.data[i] = 0xFFFFFFFFu;
        const u32 ss = p->ss, se = p->se, ah = p->ah, al = p->al;
        if (ss != 0) {
            if (ss > se || (i32)se > p->lastCoefficient || p->scanComponents != 1)
                return false;
        } else if (se != 0) {
            return false;
        }
        if (ah != 0) {
            if (al != ah - 1 || al > 13)
                return false;
        } else if (al > 13) {
            return false;
        }
        scanCode = ah == 0 ? (ss == 0 ? kJpegScanDcFirst : kJpegScanAcFirst)
                           : (ss == 0 ? kJpegScanDcRefine : kJpegScanAcRefine);
        for (i32 i = 0; i < p->scanComponents; ++i) {
            const sJPEGComponent& c = p->components.data[p->scanIndexes[i]];
            componentDcTable.data[c.index] = (u32)c.td;
            if (scanCode == kJpegScanAcFirst || scanCode == kJpegScanAcRefine) {
                if (c.ta >= 0 && c.ta <= 3) {
                    JpegBuildDecodeTable(&p->acTables[c.ta], true, c.ta, &progressiveTables[c.ta]);
                    currentAc = &progressiveTables[c.ta];
                }
            } else if (scanCode == kJpegScanDcFirst && c.td >= 0 && c.td <= 3) {
                JpegBuildDecodeTable(&p->dcTables[c.td], false, c.td, &progressiveTables[c.td]);
            }
        }
        return true;
    }

    if (p->coding == kJpegLossless)
        scanCode = kJpegScanLossless;
    else if (p->coding == kJpegHuffmanDCT)
        scanCode = p->lastCoefficient == 63 ? kJpegScanSequential : kJpegScanSequentialSmall;
    else
        return false;
    for (i32 i = 0; i < p->scanComponents; ++i) {
        const sJPEGComponent& c = p->components.data[p->scanIndexes[i]];
        if (c.td >= 0 && c.td <= 3) {
            JpegBuildDecodeTable(&p->dcTables[c.td], false, c.td, &dcTables[c.td]);
            scanDcTables.data[c.index] = dcTables[c.td];
        }
        if (p->lastCoefficient != 0 && c.ta >= 0 && c.ta <= 3) {
            JpegBuildDecodeTable(&p->acTables[c.ta], true, c.ta, &acTables[c.ta]);
            scanAcTables.data[c.index] = acTables[c.ta];
        }
        // The limit is one past the zig-zag position of the block's last
        // natural coefficient: 64 for 8 x 8 blocks.
        u32 limit = 0;
        if (c.needed) {
            const i32 last = (c.blockHeight - 1) * 8 + (c.blockWidth - 1);
            for (i32 k = 0; k < 64; ++k)
                if (p->naturalOrder[k] == last) {
                    limit = (u32)k + 1;
                    break;
                }
            if (c.blockWidth == 8 && c.blockHeight == 8)
                limit = 64;
        }
        coefficientLimits.data[c.index] = limit;
    }
    return true;
}

// Byte reader: fills the buffer while there is room, taking FF 00 as a
// data byte FF and stopping at a marker, which becomes the parser's
// pending marker. The answer is whether need bits are there. Eight bytes
// of the input without an FF among them go in at once.
bool JPEGScanDecoder::Fill(i32 need)
{
    if (parser->pendingMarker)
        return bits >= need;
    if (TakeWord(&bitBuffer, &bits) && bits >= need)
        return true;
    return FillSlow() || bits >= need;
}

// Up to 7 bytes into a buffer of n bits (n at most 56) when 8 bytes of
// input are there and none of them is FF (a zero byte of ~w); answers
// whether it took them.
inline bool JPEGScanDecoder::TakeWord(u64* buffer, i32* n)
{
    cJPEGParser* p = parser;
    if (*n > 56 || p->pendingMarker || p->inEnd - p->inPtr < 8)
        return false;
    const u64 w = LoadBE64(p->inPtr), inv = ~w;
    if ((inv - 0x0101010101010101ull) & ~inv & 0x8080808080808080ull)
        return false;
    const i32 take = (63 - *n) >> 3;
    *buffer = (*buffer << (8 * take)) | (w >> (64 - 8 * take));
    *n += 8 * take;
    p->inPtr += take;
    p->position += (u64)take;
    return true;
}

// A byte at a time; true while the input goes on.
bool JPEGScanDecoder::FillSlow()
{
    cJPEGParser* p = parser;
    if (p->pendingMarker)
        return false;
    // Locals, so that the loop does not go back to memory for each byte.
    u64 acc = bitBuffer;
    i32 n = bits;
    u64 pos = p->position;
    const u8* in = p->inPtr;
    const u8* end = p->inEnd;
    bool more = true;
    while (n <= 56) {
        if (in == end) {
            p->inPtr = in;
            if (!p->RefillInput()) {
                more = false;
                break;
            }
            in = p->inPtr;
            end = p->inEnd;
        }
        const u8 b = *in++;
        if (b == 0xFF && !noByteStuffing) {
            p->inPtr = in;
            u8 c;
            do {
                if (!p->ReadByte(&c)) {
                    c = 0xFF;
                    break;
                }
            } while (c == 0xFF);
            in = p->inPtr;
            end = p->inEnd;
            if (c == 0xFF) {
                more = false;
                break;
            }
            if (c != 0) {
                p->pendingMarker = c;
                more = false;
                break;
            }
            pos += 2;
        } else {
            pos += 1;
        }
        acc = (acc << 8) | b;
        n += 8;
    }
    p->inPtr = in;
    p->position = pos;
    bitBuffer = acc;
    bits = n;
    return more;
}

inline bool JPEGScanDecoder::TakeBits(i32 n, u32* value)
{
    if (n == 0) {
        *value = 0;
        return true;
    }
    if (bits < n && !Fill(n))
        return false;
    bits -= n;
    *value = (u32)(bitBuffer >> bits) & ((1u << n) - 1);
    return true;
}

inline bool JPEGScanDecoder::TakeBit(u32* value)
{
    return TakeBits(1, value);
}

i32 JPEGScanDecoder::SlowSymbol(const sJPEGDecodeTable* t, i32 l)
{
    u32 code;
    if (!TakeBits(l, &code))
        return -1;
    while ((i32)code > t->maxcode[l]) {
        u32 bit;
        if (!TakeBit(&bit))
            return -1;
        code = (code << 1) | bit;
        ++l;
        if (l > 16)
            return -1;
    }
    const i32 index = (i32)code + t->valueOffset[l];
    if (index < 0 || index > 255)
        return -1;
    return t->source->symbols[index];
}

// The table's source is checked by the caller.
inline i32 JPEGScanDecoder::DecodeSymbol(const sJPEGDecodeTable* t)
{
    if (bits < 8 && (!Fill(8) || bits < 8))
        return SlowSymbol(t, 1);
    const u32 look = (u32)(bitBuffer >> (bits - 8)) & 0xFF;
    const u32 n = t->lookLength[look];
    if (n) {
        bits -= (i32)n;
        return t->lookSymbol[look];
    }
    return SlowSymbol(t, 9);
}

bool JPEGScanDecoder::ProcessRestart()
{
    cJPEGParser* p = parser;
    bits = 0;
    const u8 expected = (u8)(0xD0 + p->expectedRestart);
    if (p->pendingMarker) {
        if (p->pendingMarker != expected)
            return false;
        p->pendingMarker = 0;
    } else {
        u8 b;
        if (!p->ReadByte(&b) || b != 0xFF)
            return false;
        p->position += 1;
        do {
            if (!p->ReadByte(&b))
                return false;
            p->position += 1;
        } while (b == 0xFF || b == 0x00);
        if (b != expected)
            return false;
    }
    p->expectedRestart = (p->expectedRestart + 1) & 7;
    endOfBandRun = 0;
    for (i64 i = 0; i < predictors.count; ++i)
        predictors.data[i] = restartPredictor;
    restartCountdown = (i32)p->restartInterval;
    return true;
}

void JPEGScanDecoder::Record(sJPEGBlock* b) const
{
    b->position = parser->position;
    b->bitBuffer = (u32)bitBuffer;
    b->bits = (u8)bits;
}

bool JPEGScanDecoder::DecodeBlock(sJPEGBlock* block)
{
    if (!parser || !block || block->component < 0 || block->component >= predictors.count)
        return false;
    if (RestartDue() && !ProcessRestart())
        return false;
    bool ok;
    switch (scanCode) {
    case kJpegScanSequential:
    case kJpegScanSequentialSmall:
        ok = DecodeSequential(block);
        break;
    case kJpegScanDcFirst:
        ok = DecodeDcFirst(block);
        break;
    case kJpegScanAcFirst:
        ok = DecodeAcFirst(block);
        break;
    case kJpegScanDcRefine:
        ok = DecodeDcRefine(block);
        break;
    case kJpegScanAcRefine:
        ok = DecodeAcRefine(block);
        break;
    default:
        ok = false;
        break;
    }
    Record(block);
    return ok;
}

// A symbol from at least 16 valid bits: the lookahead, else the search
// from length 9 on the bits at hand. -1 for no code.
inline i32 JPEGScanDecoder::FastSymbol(const sJPEGDecodeTable* t)
{
    const u32 look = (u32)(bitBuffer >> (bits - 8)) & 0xFF;
    const u32 n = t->lookLength[look];
    if (n) {
        bits -= (i32)n;
        return t->lookSymbol[look];
    }
    i32 l = 9;
    u32 code = (u32)(bitBuffer >> (bits - 9)) & 0x1FF;
    while ((i32)code > t->maxcode[l]) {
        if (++l > 16)
            return -1;
        code = (u32)(bitBuffer >> (bits - l)) & ((1u << l) - 1);
    }
    bits -= l;
    const i32 index = (i32)code + t->valueOffset[l];
    if (index < 0 || index > 255)
        return -1;
    return t->source->symbols[index];
}

// The AC coefficients of an 8 x 8 block kept whole, from position *at on,
// with the bit buffer in locals: a whole coefficient through the 9-bit
// lookahead, else its code through the 8-bit one or the search. Stops at
// the end of the block (*at past 63) or where 31 bits cannot be had (the
// end of the scan data), where the bit-by-bit loop goes on. False for a
// code that no length holds.
bool JPEGScanDecoder::FastAc(const sJPEGDecodeTable* ac, i16* coef, i32* at)
{
    const u32 fastMask = (1u << kJpegFastAcBits) - 1;
    u64 buf = bitBuffer;
    i32 n = bits, k = *at;
    bool ok = true;
    while (k <= 63) {
        if (n < 31 && !TakeWord(&buf, &n)) {
            bitBuffer = buf;
            bits = n;
            const bool filled = Fill(31) && bits >= 31;
            buf = bitBuffer;
            n = bits;
            if (!filled)
                break;
        }
        const sJPEGFastAc e = ac->fastAc[(u32)(buf >> (n - kJpegFastAcBits)) & fastMask];
        if (e.length) {
            n -= e.length;
            if (e.run == kJpegFastEndOfBlock) {
                k = 64;
                break;
            }
            k += e.run;
            coef[kJpegZigZag8[k]] = e.value;
            ++k;
            continue;
        }
        i32 rs;
        const u32 look = (u32)(buf >> (n - 8)) & 0xFF;
        if (const u32 l8 = ac->lookLength[look]) {
            n -= (i32)l8;
            rs = ac->lookSymbol[look];
        } else {
            i32 l = 9;
            u32 code = (u32)(buf >> (n - 9)) & 0x1FF;
            while ((i32)code > ac->maxcode[l]) {
                if (++l > 16)
                    break;
                code = (u32)(buf >> (n - l)) & ((1u << l) - 1);
            }
            const i32 index = l > 16 ? -1 : (i32)code + ac->valueOffset[l];
            if (index < 0 || index > 255) {
                ok = false;
                break;
            }
            n -= l;
            rs = ac->source->symbols[index];
        }
        const i32 r = rs >> 4, size = rs & 15;
        if (size) {
            k += r;
            n -= size;
            coef[kJpegZigZag8[k]] = (i16)Extend((u32)(buf >> n) & ((1u << size) - 1), size);
            ++k;
        } else if (r == 15) {
            k += 16;
        } else {
            k = 64;
        }
    }
    bitBuffer = buf;
    bits = n;
    *at = k;
    return ok;
}

// The DC difference of a block with the bit buffer in locals, its code
// through the 8-bit lookahead: 1 and *diff, 0 with nothing taken when the
// code is longer or 24 bits cannot be had at once (the bytes it read
// stay in the buffer), -1 for a category above 16.
inline i32 JPEGScanDecoder::FastDc(const sJPEGDecodeTable* dc, i32* diff)
{
    if (bits < 24 && (!TakeWord(&bitBuffer, &bits) || bits < 24))
        return 0;
    const u64 buf = bitBuffer;
    i32 n = bits;
    const u32 look = (u32)(buf >> (n - 8)) & 0xFF;
    const u32 length = dc->lookLength[look];
    if (!length)
        return 0;
    const i32 s = dc->lookSymbol[look];
    if (s > 16)
        return -1;
    n -= (i32)length + s;
    *diff = s ? Extend((u32)(buf >> n) & (u32)(((u64)1 << s) - 1), s) : 0;
    bitBuffer = buf;
    bits = n;
    return 1;
}

bool JPEGScanDecoder::DecodeSequential(sJPEGBlock* block)
{
    const i32 ci = block->component;
    const sJPEGDecodeTable* dc = &scanDcTables.data[ci];
    const sJPEGDecodeTable* ac = &scanAcTables.data[ci];
    const u32 limit = coefficientLimits.data[ci];
    const bool keepAll = limit >= 64;
    const bool small = scanCode == kJpegScanSequentialSmall;
    const i32* zz = small ? parser->naturalOrder : kJpegZigZag8;
    const i32 last = small ? parser->lastCoefficient : 63;
    i16* coef = block->coefficients;
    if (!dc->source || (last && !ac->source))
        return false;

    i32 s, diff = 0;
    u32 v = 0;
    const i32 fast = FastDc(dc, &diff);
    if (fast < 0)
        return false;
    if (!fast) {
        s = DecodeSymbol(dc);
        if (s < 0 || s > 16)
            return false;
        if (!TakeBits(s, &v))
            return false;
        diff = s ? Extend(v, s) : 0;
    }
    if (limit) {
        predictors.data[ci] += (u32)diff;
        coef[0] = (i16)(u16)predictors.data[ci];
    }
    i32 k = 1;
    if (keepAll && !small && !FastAc(ac, coef, &k))
        return false;
    for (; k <= last; ++k) {
        // A code of up to 16 bits and its value of up to 15 from the bits
        // at hand when there are 31; else bit by bit with fills.
        i32 rs;
        if (bits >= 31 || (Fill(31) && bits >= 31)) {
            rs = FastSymbol(ac);
            if (rs < 0)
                return false;
            s = rs & 15;
            if (s) {
                bits -= s;
                v = (u32)(bitBuffer >> bits) & ((1u << s) - 1);
            }
        } else {
            rs = DecodeSymbol(ac);
            if (rs < 0)
                return false;
            s = rs & 15;
            if (s && !TakeBits(s, &v))
                return false;
        }
        const i32 r = rs >> 4;
        if (s) {
            k += r;
            if (keepAll || (u32)k < limit)
                coef[zz[k]] = (i16)Extend(v, s);
        } else {
            if (r != 15)
                break;
            k += 15;
        }
    }
    return true;
}

bool JPEGScanDecoder::DecodeDcFirst(sJPEGBlock* block)
{
    const i32 ci = block->component;
    const u32 id = componentDcTable.data[ci];
    if (id > 3 || !progressiveTables[id].source)
        return false;
    const i32 s = DecodeSymbol(&progressiveTables[id]);
    if (s < 0 || s > 16)
        return false;
    u32 v = 0;
    if (!TakeBits(s, &v))
        return false;
    predictors.data[ci] += (u32)(s ? Extend(v, s) : 0);
    block->coefficients[0] = (i16)(u16)(predictors.data[ci] << parser->al);
    return true;
}

bool JPEGScanDecoder::DecodeAcFirst(sJPEGBlock* block)
{
    if (endOfBandRun > 0) {
        --endOfBandRun;
        return true;
    }
    if (!currentAc || !currentAc->source)
        return false;
    const i32 se = parser->se, al = parser->al;
    i16* coef = block->coefficients;
    for (i32 k = parser->ss; k <= se; ++k) {
        const i32 rs = DecodeSymbol(currentAc);
        if (rs < 0)
            return false;
        const i32 r = rs >> 4, s = rs & 15;
        if (s) {
            k += r;
            u32 v;
            if (!TakeBits(s, &v))
                return false;
            coef[kJpegZigZag8[k]] = (i16)(u16)((u32)Extend(v, s) << al);
        } else if (r == 15) {
            k += 15;
        } else {
            u32 extra = 0;
            if (r && !TakeBits(r, &extra))
                return false;
            endOfBandRun = (1u << r) - 1 + extra;
            break;
        }
    }
    return true;
}

bool JPEGScanDecoder::DecodeDcRefine(sJPEGBlock* block)
{
    u32 bit;
    if (!TakeBit(&bit))
        return false;
    if (bit)
        block->coefficients[0] = (i16)(u16)((u16)block->coefficients[0] | (1u << parser->al));
    return true;
}

// A correction bit for each coefficient at the zig-zag positions of mask,
// in order: a set bit adds p1 to the magnitude of a coefficient that does
// not have it yet.
inline bool JPEGScanDecoder::Correct(i16* coef, u64 mask, i32 p1)
{
    for (; mask; mask &= mask - 1) {
        i16* c = coef + kJpegZigZag8[__builtin_ctzll(mask)];
        u32 bit;
        if (!TakeBit(&bit))
            return false;
        if (bit && (*c & p1) == 0)
            *c = (i16)(*c >= 0 ? *c + p1 : *c - p1);
    }
    return true;
}

// Successive approximation of AC coefficients: a correction bit for each
// coefficient already non-zero, new coefficients of magnitude 1 << Al.
// A block inside a run of ends of band finds its non-zero coefficients
// from their zig-zag bits instead of visiting every position.
bool JPEGScanDecoder::DecodeAcRefine(sJPEGBlock* block)
{
    if (!currentAc || !currentAc->source)
        return false;
    const i32 se = parser->se;
    const i32 p1 = 1 << parser->al, m1 = -p1;
    i16* coef = block->coefficients;
    i32 k = parser->ss;
    u32 bit;
    if (endOfBandRun == 0) {
        for (; k <= se; ++k) {
            const i32 rs = DecodeSymbol(currentAc);
            if (rs < 0)
                return false;
            i32 r = rs >> 4, s = rs & 15;
            if (s) {
                if (s != 1)
                    return false;
                if (!TakeBit(&bit))
                    return false;
                s = bit ? p1 : m1;
            } else if (r != 15) {
                u32 extra = 0;
                if (r && !TakeBits(r, &extra))
                    return false;
                endOfBandRun = (1u << r) + extra;
                break;
            }
            do {
                i16* c = coef + kJpegZigZag8[k];
                if (*c != 0) {
                    if (!TakeBit(&bit))
                        return false;
                    if (bit && (*c & p1) == 0)
                        *c = (i16)(*c >= 0 ? *c + p1 : *c + m1);
                } else if (--r < 0) {
                    break;
                }
                ++k;
            } while (k <= se);
            if (s)
                coef[kJpegZigZag8[k]] = (i16)s;
        }
    }
    if (endOfBandRun > 0) {
        // Positions k to se, as the loop above left them.
        if (k <= se && !Correct(coef, NonZeroZigZag(coef) & ZigZagRange(k, se), p1))
            return false;
        --endOfBandRun;
    }
    return true;
}

bool JPEGScanDecoder::DecodeSample(sJPEGSample* sample)
{
    if (!parser || !sample || scanCode != kJpegScanLossless || sample->component < 0 ||
        sample->component >= predictors.count)
        return false;
    if (RestartDue() && !ProcessRestart())
        return false;
    const i32 ci = sample->component;
    bool ok = false;
    const i32 s = scanDcTables.data[ci].source ? DecodeSymbol(&scanDcTables.data[ci]) : -1;
    if (s >= 0 && s <= 16) {
        i32 diff = 0;
        u32 v = 0;
        ok = true;
        if (s == 16 && !parser->lossless16BitRead)
            diff = 32768;
        else if (s && (ok = TakeBits(s, &v)))
            diff = Extend(v, s);
        if (ok) {
            const u32 value = (predictors.data[ci] + (u32)diff) & 0xFFFF;
            predictors.data[ci] = value;
            sample->sample = (u16)value;
        }
    }
    sample->position = parser->position;
    sample->bitBuffer = (u32)bitBuffer;
    sample->bits = (u8)bits;
    return ok;
}

bool JPEGScanDecoder::CheckPadding() const
{
    if (bits == 0)
        return true;
    if (bits > 8)
        return false;
    const u32 left = (u32)bitBuffer & ((1u << bits) - 1);
    return left == 0 || left == (1u << bits) - 1;
}

// Word reader: whole little-endian 32-bit words, no byte stuffing.
bool JPEGScanDecoder::FillWords()
{
    while (bits <= 32) {
        u8 w[4];
        if (!parser->ReadExact(w, 4))
            return false;
        parser->position += 4;
        wordBuffer = (wordBuffer << 32) | LoadLE32(w);
        bits += 32;
    }
    return true;
}

u32 JPEGScanDecoder::GetBits(i32 n)
{
    if (!parser || n <= 0 || n > 32)
        return 0;
    if (bits < n && (!FillWords() || bits < n))
        return 0;
    bits -= n;
    return (u32)(wordBuffer >> bits) & (u32)(((u64)1 << n) - 1);
}

i32 JPEGScanDecoder::DecodeHuffmanSymbol()
{
    if (!parser || scanDcTables.count < 1 || !scanDcTables.data[0].source)
        return -1;
    const sJPEGDecodeTable* t = &scanDcTables.data[0];
    // Codes of up to 8 bits through the lookahead; the bit-by-bit search
    // below gives the same symbols.
    if (bits < 8)
        FillWords();
    if (bits >= 8) {
        const u32 look = (u32)(wordBuffer >> (bits - 8)) & 0xFF;
        if (const u32 n = t->lookLength[look]) {
            bits -= (i32)n;
            return t->lookSymbol[look];
        }
    }
    if (bits < 1 && (!FillWords() || bits < 1))
        return -1;
    i32 l = 1;
    u32 code = GetBits(1);
    while ((i32)code > t->maxcode[l]) {
        if (bits < 1 && (!FillWords() || bits < 1))
            return -1;
        code = (code << 1) | GetBits(1);
        if (++l > 16)
            return -1;
    }
    const i32 index = (i32)code + t->valueOffset[l];
    if (index < 0 || index > 255)
        return -1;
    return t->source->symbols[index];
}
