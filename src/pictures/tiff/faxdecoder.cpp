#include "pictures/tiff/faxdecoder.h"

#include <string.h>

namespace {

#include "pictures/tiff/faxtables.inc"

enum {
    kModePass = 1,
    kModeHorizontal = 2,
    kModeUncompressed = 10,
    kModeExtension = 11,
    kModeEolZeros = 12,
    kModeExtensionCode = 13,
};

// Results of a run decode besides the run.
enum {
    kRunInvalid = -1,
    kRunEol = -3,
    kRunEnd = -4,
};

// The reader state of one strip: a window of up to 64 bits, refilled a
// byte at a time through the fill-order table, most significant first.
// Rows are kept with 1 for black while decoding and turned to the
// photometric's bit values when a row is done.
class cFaxReader {
public:
    cFaxReader(const u8* input, i64 length, const sFaxParams& p)
        : in(input), left(length), window(0), bits(0), width(p.width), resync(false), reverse(p.lsbFirst), ended(false)
    {
    }

    const u8* in;
    i64 left;
    u64 window;
    u32 bits;
    u32 width;
    bool resync;
    bool reverse;
    // Set when a code was cut off by the end of the input.
    bool ended;

    void Fill()
    {
        const u8* table = reverse ? kFaxBitReverse : kFaxIdentity;
        while (bits <= 56 && left > 0) {
            u8 b = table[*in];
            in++;
            left--;
            window |= (u64)b << (56 - bits);
            bits += 8;
        }
    }
    u32 Peek(u32 n) const { return (u32)(window >> (64 - n)); }
    void Take(u32 n)
    {
        window = n >= 64 ? 0 : window << n;
        bits -= n;
    }
    // One bit, or -1 at the end of the input.
    int ReadBit()
    {
        if (bits == 0)
            Fill();
        if (bits == 0) {
            ended = true;
            return -1;
        }
        int b = (int)(window >> 63);
        Take(1);
        return b;
    }

    // Reads until a 1 bit that follows at least eleven 0 bits (zeros of
    // them already read) and stands after it. False at the end of input.
    bool SkipEol(u32 zeros)
    {
        for (;;) {
            if (bits == 0)
                Fill();
            if (bits == 0)
                return false;
            // Whole 0 bits of the window at once.
            if (window == 0) {
                zeros = zeros + bits > 64 ? 64 : zeros + bits;
                Take(bits);
                continue;
            }
            u32 lead = (u32)__builtin_clzll(window);
            if (lead >= bits) {
                zeros = zeros + bits > 64 ? 64 : zeros + bits;
                Take(bits);
                continue;
            }
            zeros = zeros + lead > 64 ? 64 : zeros + lead;
            Take(lead + 1);
            if (zeros >= 11)
                return true;
            zeros = 0;
        }
    }

    // A run of one colour: make-up codes summed up to the terminating
    // code. The sum stops growing once it passes the width.
    i32 DecodeRun(bool black)
    {
        const u16* table = black ? kFaxBlackTable : kFaxWhiteTable;
        const u32 peekBits = black ? kFaxBlackBits : kFaxWhiteBits;
        u32 total = 0;
        for (;;) {
            if (bits < peekBits)
                Fill();
            if (bits == 0) {
                ended = true;
                return kRunEnd;
            }
            u32 e = table[Peek(peekBits)];
            u32 n = e & 15, run = e >> 4;
            if (n == 0)
                return kRunInvalid;
            if (n > bits) {
                ended = true;
                return kRunEnd;
            }
            Take(n);
            if (run == kFaxEol) {
                SkipEol(11);
                return kRunEol;
            }
            total += run;
            if (total > width)
                total = width + 1;
            if (run < 64)
                return (i32)total;
        }
    }

    // A two-dimensional mode code: the results of the mode table with
    // the extension resolved (10 uncompressed, 11 another), or -1 at the
    // end of the input.
    int ReadMode()
    {
        if (bits < kFaxModeBits + 3)
            Fill();
        u32 e = kFaxModeTable[Peek(kFaxModeBits)];
        u32 n = e & 15, result = e >> 4;
        if (bits == 0 || n > bits) {
            ended = true;
            return -1;
        }
        Take(n);
        if (result == kModeExtensionCode) {
            if (bits < 3) {
                ended = true;
                return -1;
            }
            u32 x = Peek(3);
            Take(3);
            return x == 7 ? kModeUncompressed : kModeExtension;
        }
        return (int)result;
    }
};

// Sets bits [from, to) of a row, a byte at a time with edge masks.
void SetRun(u8* row, u32 from, u32 to)
{
    if (from >= to)
        return;
    u32 a = from >> 3, b = (to - 1) >> 3;
    u8 first = (u8)(0xFF >> (from & 7));
    u8 last = (u8)(0xFF << (7 - ((to - 1) & 7)));
    if (a == b) {
        row[a] |= first & last;
        return;
    }
    row[a] |= first;
    if (b > a + 1)
        memset(row + a + 1, 0xFF, b - a - 1);
    row[b] |= last;
}

// The first changing element at or after from: a pixel whose colour
// differs from the one before it (white before the row), or width.
u32 NextChange(const u8* row, u32 from, u32 width)
{
    if (from >= width)
        return width;
    bool prev = from > 0 && ((row[(from - 1) >> 3] >> (7 - ((from - 1) & 7))) & 1);
    u32 x = from;
    u8 mask = (u8)(0xFF >> (x & 7));
    while (x < width) {
        u8 byte = row[x >> 3];
        if (prev)
            byte = (u8)~byte;
        byte &= mask;
        if (byte) {
            x = (x & ~7u) + kFaxLeadingZeros[byte];
            return x < width ? x : width;
        }
        x = (x & ~7u) + 8;
        mask = 0xFF;
    }
    return width;
}

bool Bit(const u8* row, u32 x)
{
    return (row[x >> 3] >> (7 - (x & 7))) & 1;
}

// b1: the first changing element of the reference line after a0 (at or
// after 0 at the start of the line) whose colour is the opposite of
// black. b2, the next one after it, is found only for a pass code: a
// search for it in every vertical code would run to the end of a long
// white line each time.
u32 FindB1(const u8* ref, u32 a0, bool start, bool black, u32 width)
{
    u32 x = NextChange(ref, start ? 0 : a0 + 1, width);
    if (x < width && Bit(ref, x) == black)
        x = NextChange(ref, x + 1, width);
    return x;
}

// One two-dimensional line into cur (cleared first) against ref.
bool DecodeLine2D(cFaxReader* r, u8* cur, const u8* ref, u32 rowBytes)
{
    const u32 width = r->width;
    memset(cur, 0, rowBytes);
    u32 a0 = 0;
    bool black = false, start = true;
    while (a0 < width || (start && width == 0)) {
        int mode = r->ReadMode();
        if (mode < 0)
            return false;
        switch (mode) {
        case kModePass: {
            const u32 b1 = FindB1(ref, a0, start, black, width);
            const u32 b2 = b1 < width ? NextChange(ref, b1 + 1, width) : width;
            if (black)
                SetRun(cur, a0, b2);
            a0 = b2;
            break;
        }
        case kModeHorizontal: {
            i32 r1 = r->DecodeRun(black);
            if (r1 < 0)
                return false;
            i32 r2 = r->DecodeRun(!black);
            if (r2 < 0)
                return false;
            u32 e1 = (u64)a0 + (u32)r1 < width ? a0 + (u32)r1 : width;
            u32 e2 = (u64)e1 + (u32)r2 < width ? e1 + (u32)r2 : width;
            SetRun(cur, black ? a0 : e1, black ? e1 : e2);
            a0 = e2;
            break;
        }
        case kModeUncompressed:
            for (;;) {
                u32 zeros = 0;
                int bit;
                while ((bit = r->ReadBit()) == 0 && zeros < 11)
                    zeros++;
                if (bit < 0)
                    return false;
                if (bit == 0 || zeros >= 11) {
                    // An EOL: it ends the line.
                    if (r->resync)
                        return bit == 1 || r->SkipEol(zeros + 1);
                    return a0 >= width;
                }
                if (zeros <= 4) {
                    u32 p = a0 + zeros;
                    if (p < width)
                        SetRun(cur, p, p + 1);
                    a0 = p + 1 < width ? p + 1 : width;
                } else if (zeros == 5) {
                    a0 = a0 + 5 < width ? a0 + 5 : width;
                } else {
                    a0 = a0 + (zeros - 6) < width ? a0 + (zeros - 6) : width;
                    int t = r->ReadBit();
                    if (t < 0)
                        return false;
                    black = t == 1;
                    break;
                }
            }
            break;
        case kModeExtension:
            return a0 >= width;
        case kModeEolZeros:
            if (r->resync)
                return r->SkipEol(7);
            return a0 >= width;
        default: {
            // Vertical: a1 = b1 + (mode - 6).
            i64 a1 = (i64)FindB1(ref, a0, start, black, width) + (mode - 6);
            if (a1 < 0)
                a1 = 0;
            if (a1 > width)
                a1 = width;
            if (a1 < a0 && !start)
                return false;
            if (a1 < a0)
                a1 = a0;
            if (black)
                SetRun(cur, a0, (u32)a1);
            a0 = (u32)a1;
            black = !black;
            break;
        }
        }
        start = false;
    }
    if (r->resync)
        r->SkipEol(0);
    return true;
}

// One one-dimensional line: alternating runs from white. 1 decoded, 0
// failed, -1 end of input inside the line.
int DecodeLine1D(cFaxReader* r, u8* cur, u32 rowBytes)
{
    const u32 width = r->width;
    memset(cur, 0, rowBytes);
    u32 x = 0;
    bool black = false;
    while (x < width) {
        i32 run = r->DecodeRun(black);
        if (run == kRunEol)
            return 1;
        if (run == kRunEnd)
            return -1;
        if (run == kRunInvalid)
            break;
        u32 end = (u64)x + (u32)run < width ? x + (u32)run : width;
        if (black)
            SetRun(cur, x, end);
        x = end;
        black = !black;
    }
    if (r->resync)
        r->SkipEol(0);
    return x == width ? 1 : 0;
}

// Turns a finished row (1 for black) into the photometric's bit values.
void StoreRow(const u8* cur, u8* out, const sFaxParams& p)
{
    if (!p.whiteIsOne) {
        memcpy(out, cur, p.rowBytes);
        return;
    }
    const u32 used = (p.width + 7) / 8;
    for (u32 i = 0; i < used; i++)
        out[i] = (u8)~cur[i];
    if (p.width & 7)
        out[used - 1] &= (u8)(0xFF << (8 - (p.width & 7)));
    for (u32 i = used; i < p.rowBytes; i++)
        out[i] = 0;
}

bool Prepare(const sFaxParams& p, _typebuf<u8>* output, _typebuf<u8>* cur, _typebuf<u8>* ref)
{
    if ((u64)p.rowBytes * 8 < p.width || p.rowBytes == 0)
        return false;
    const i64 total = (i64)p.rows * p.rowBytes;
    return output->ResizeByteBuffer(total) && cur->ResizeByteBuffer(p.rowBytes) && ref->ResizeByteBuffer(p.rowBytes);
}

} // namespace

eFaxResult FaxDecodeT6(const u8* input, i64 length, const sFaxParams& p, _typebuf<u8>* output)
{
    _typebuf<u8> cur, ref;
    if (!Prepare(p, output, &cur, &ref))
        return kFaxNoMemory;
    cFaxReader r(input, length, p);
    for (u32 y = 0; y < p.rows; y++) {
        if (!DecodeLine2D(&r, cur.data, ref.data, p.rowBytes))
            return r.ended ? kFaxEndOfData : kFaxBadLine;
        StoreRow(cur.data, output->data + (i64)y * p.rowBytes, p);
        cur.Swap(ref);
    }
    return kFaxOk;
}

eFaxResult FaxDecodeT4(const u8* input, i64 length, const sFaxParams& p, _typebuf<u8>* output)
{
    _typebuf<u8> cur, ref;
    if (!Prepare(p, output, &cur, &ref))
        return kFaxNoMemory;
    cFaxReader r(input, length, p);
    r.resync = p.resync;
    r.SkipEol(0);
    bool oneD = true;
    if (p.twoDimensional)
        oneD = r.ReadBit() != 0;
    for (u32 y = 0; y < p.rows; y++) {
        if (oneD) {
            int got = DecodeLine1D(&r, cur.data, p.rowBytes);
            if (got < 0)
                return kFaxEndOfData;
            if (got == 0)
                return kFaxBadLine;
        } else if (!DecodeLine2D(&r, cur.data, ref.data, p.rowBytes)) {
            return r.ended ? kFaxEndOfData : kFaxBadLine;
        }
        StoreRow(cur.data, output->data + (i64)y * p.rowBytes, p);
        if (p.twoDimensional && y + 1 < p.rows) {
            oneD = r.ReadBit() != 0;
            if (!oneD)
                cur.Swap(ref);
        }
    }
    return kFaxOk;
}

u32 FaxLookupRun(bool black, u32 window, u32* bits)
{
    u32 e = black ? kFaxBlackTable[window & 0x1FFF] : kFaxWhiteTable[(window >> 1) & 0xFFF];
    *bits = e & 15;
    return e >> 4;
}

u32 FaxEolRun()
{
    return kFaxEol;
}

u32 FaxLookupMode(u32 window, u32* bits)
{
    u32 e = kFaxModeTable[window & 0x7F];
    *bits = e & 15;
    return e >> 4;
}
