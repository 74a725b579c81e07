/*
 * Decodes ISO-2022 and EUC text to UTF-16 by stepping through the bytes with a small cursor object
 * that checks both bounds. A public function validates its arguments, sets up the cursor with or
 * without an output, and hands it to the loop of its encoding. The loops ask Next before each
 * step, Peek for following bytes and Put to store a unit and advance. The first invalid or cut-off
 * sequence ends the conversion, and the units before it are the result. Shift and character set
 * state lives in the loop's locals, so text split over several calls loses it.
 */
#include "stateful.h"

#include "charsets.h"

namespace {

const u8 kEsc = 0x1B;
const u8 kShiftOut = 0x0E;
const u8 kShiftIn = 0x0F;

// The source and the output of one conversion. With a null out the units
// are only counted, so a decoder and its length function run the same
// steps. Bytes are read only inside the source: within the given length,
// or up to the zero byte for length -1.
struct sDecodeRun {
    const u8* s;
    i64 len;
    i64 i;
    wchar16* out;
    i64 cap;
    i64 n;

    sDecodeRun(const char* src, i64 length, wchar16* o, i64 c)
        : s((const u8*)src), len(length), i(0), out(o), cap(c), n(0)
    {
    }

    // True while there is a byte to read and room to write; at a zero
    // byte the terminator is written (when there is room) and it is false.
    bool Next()
    {
        // The order matters: the length is tested before the byte is read, and the capacity before
        // the terminator is written. A text that ends by its length, a full output or an invalid
        // sequence therefore gets no terminator.
        if (len >= 0 && i >= len)
            return false;
        if (out && n >= cap)
            return false;
        if (s[i] == 0) {
            if (out)
                out[n] = 0;
            return false;
        }
        return true;
    }

    // The byte k places ahead of the current one, when it is inside the
    // source and not the terminating zero.
    bool Peek(i64 k, u8& b) const
    {
        // With a given length only the byte at k is tested for zero, so callers that need several
        // bytes peek at the nearer ones first.
        if (len >= 0) {
            if (i + k >= len)
                return false;
            b = s[i + k];
            return b != 0;
        }
        // Without a length the terminator is the only bound, so the bytes on the way are tested in
        // order and nothing behind a zero is read.
        for (i64 j = 1; j <= k; ++j)
            if (s[i + j] == 0)
                return false;
        b = s[i + k];
        return true;
    }

    // Does not check the capacity itself: it relies on a Next that answered true, and on being
    // called once for each such answer.
    void Put(wchar16 u, i64 consumed)
    {
        if (out)
            out[n] = u;
        ++n;
        i += consumed;
    }
};

bool IsEucByte(u8 b)
{
    return b >= 0xA1 && b <= 0xFE;
}

enum eJpSet { kJpAscii, kJpRoman, kJpKatakana, kJp0208, kJp0212 };

// The chosen set holds until the next escape sequence; a line end does not bring ASCII back.
i64 RunIso2022Jp(sDecodeRun& r)
{
    eJpSet set = kJpAscii;
    while (r.Next()) {
        u8 b = r.s[r.i];
        if (b == kEsc) {
            u8 c1, c2, c3;
            if (!r.Peek(1, c1) || !r.Peek(2, c2))
                break;
            i64 used = 3;
            if (c1 == '(' && c2 == 'B')
                set = kJpAscii;
            else if (c1 == '(' && c2 == 'J')
                set = kJpRoman;
            else if (c1 == '(' && c2 == 'I')
                set = kJpKatakana;
            else if (c1 == '$' && (c2 == '@' || c2 == 'B'))
                set = kJp0208;
            else if (c1 == '$' && c2 == '(' && r.Peek(3, c3) && c3 == 'D') {
                // This is the one designation of four bytes, ESC $ ( D, so the default of three is
                // overridden.
                set = kJp0212;
                used = 4;
            } else
                break;
            r.i += used;
            continue;
        }
        if (b >= 0x80)
            break;
        wchar16 u;
        if (set == kJpAscii) {
            r.Put(b, 1);
        } else if (set == kJpRoman) {
            JisX0201ToWide(&u, b);
            r.Put(u, 1);
        } else if (set == kJpKatakana) {
            if (b < 0x21 || b > 0x5F)
                break;
            // The 63 codes map in order: 0x21 gives U+FF61 and 0x5F gives U+FF9F.
            r.Put(wchar16(0xFF61 + (b - 0x21)), 1);
        } else {
            u8 t;
            if (!r.Peek(1, t) || t >= 0x80)
                break;
            bool found = set == kJp0208 ? JisX0208ToWide(&u, b, t) : JisX0212ToWide(&u, b, t);
            if (!found)
                break;
            r.Put(u, 2);
        }
    }
    return r.n;
}

enum eCnG1 { kCnNone, kCnGb2312, kCnCns1 };

// Designating and shifting are separate: an escape sequence chooses what G1 or G2 holds, while
// shift-out and shift-in choose whether plain bytes are read from G1 or as ASCII. A new G1
// designation while shifted applies from the next pair.
i64 RunIso2022Cn(sDecodeRun& r)
{
    eCnG1 g1 = kCnNone;
    bool g2 = false;
    bool shifted = false;
    while (r.Next()) {
        u8 b = r.s[r.i];
        if (b == kEsc) {
            u8 c1, c2, c3;
            if (!r.Peek(1, c1))
                break;
            if (c1 == 'N') {
                // One character of the G2 set (CNS 11643 plane 2).
                wchar16 u;
                if (!g2 || !r.Peek(2, c2) || !r.Peek(3, c3) || c2 >= 0x80 || c3 >= 0x80)
                    break;
                if (!Cns11643Plane2ToWide(&u, c2, c3))
                    break;
                // The four bytes are ESC, N and the pair. The shift state is untouched, so G2
                // applies to this character alone.
                r.Put(u, 4);
                continue;
            }
            if (!r.Peek(2, c2) || !r.Peek(3, c3))
                break;
            if (c1 == '$' && c2 == ')' && c3 == 'A')
                g1 = kCnGb2312;
            else if (c1 == '$' && c2 == ')' && c3 == 'G')
                g1 = kCnCns1;
            else if (c1 == '$' && c2 == '*' && c3 == 'H')
                g2 = true;
            else
                break;
            r.i += 4;
            continue;
        }
        if (b == kShiftOut) {
            // Shifting out needs a designated G1. As g1 never returns to kCnNone, the pair look-up
            // below can take anything other than GB 2312 to be CNS plane 1.
            if (g1 == kCnNone)
                break;
            shifted = true;
            ++r.i;
            continue;
        }
        if (b == kShiftIn) {
            shifted = false;
            ++r.i;
            continue;
        }
        if (b >= 0x80)
            break;
        if (!shifted) {
            r.Put(b, 1);
            continue;
        }
        u8 t;
        wchar16 u;
        if (!r.Peek(1, t) || t >= 0x80)
            break;
        bool found = g1 == kCnGb2312 ? Gb2312ToWide(&u, b, t) : Cns11643Plane1ToWide(&u, b, t);
        if (!found)
            break;
        r.Put(u, 2);
    }
    return r.n;
}

i64 RunEucJp(sDecodeRun& r)
{
    while (r.Next()) {
        u8 b = r.s[r.i];
        u8 t, t2;
        wchar16 u;
        if (b < 0x80) {
            r.Put(b, 1);
        } else if (IsEucByte(b)) {
            if (!r.Peek(1, t) || !IsEucByte(t))
                break;
            // Lead bytes 0xF5 to 0xFE are rows of 94 user-defined characters, placed in the
            // private use area: F5 A1 gives U+E000 and FE FE gives 0xE000 + 9 * 94 + 93, U+E3AB.
            if (b >= 0xF5)
                u = wchar16(0xE000 + (b - 0xF5) * 94 + (t - 0xA1));
            else if (!JisX0208ToWide(&u, u8(b - 0x80), u8(t - 0x80)))
                break;
            r.Put(u, 2);
        } else if (b == 0x8E) {
            // The limit is 0xDF and not 0xFE because half-width katakana ends there, at U+FF9F.
            if (!r.Peek(1, t) || t < 0xA1 || t > 0xDF)
                break;
            r.Put(wchar16(0xFF61 + (t - 0xA1)), 2);
        } else if (b == 0x8F) {
            if (!r.Peek(1, t) || !r.Peek(2, t2) || !IsEucByte(t) || !IsEucByte(t2))
                break;
            // The ten user-defined rows behind 0x8F continue where the two-byte ones stop: 10 * 94
            // is 0x3AC, so 8F F5 A1 gives U+E3AC.
            if (t >= 0xF5)
                u = wchar16(0xE3AC + (t - 0xF5) * 94 + (t2 - 0xA1));
            else if (!JisX0212ToWide(&u, u8(t - 0x80), u8(t2 - 0x80)))
                break;
            r.Put(u, 3);
        } else {
            break;
        }
    }
    return r.n;
}

// Serves the EUC encodings that have just ASCII and one two-byte set. Clearing the high bits turns
// a pair into the set's own code, so B0 A1 is looked up as 30 21. The tests run left to right: t
// has a value only once Peek has succeeded.
i64 RunEuc(sDecodeRun& r, bool (*lookup)(wchar16*, u8, u8))
{
    while (r.Next()) {
        u8 b = r.s[r.i];
        if (b < 0x80) {
            r.Put(b, 1);
            continue;
        }
        u8 t;
        wchar16 u;
        if (!IsEucByte(b) || !r.Peek(1, t) || !IsEucByte(t) || !lookup(&u, u8(b - 0x80), u8(t - 0x80)))
            break;
        r.Put(u, 2);
    }
    return r.n;
}

bool ValidOutput(const char* src, i64 len, wchar16* out, i64 cap)
{
    // A negative length passes, since it means text up to its zero byte.
    return src && out && len != 0 && cap >= 1;
}

bool ValidSource(const char* src, i64 len)
{
    return src && len != 0;
}

} // namespace

i64 Iso2022JpDecode(wchar16* out, i64 cap, const char* src, i64 len)
{
    if (!ValidOutput(src, len, out, cap))
        return 0;
    sDecodeRun r(src, len, out, cap);
    return RunIso2022Jp(r);
}

// Counts the whole text without its terminator. An output of exactly this many units is full
// before Next reaches the zero byte, so a caller that wants the terminator needs one unit more.
i64 Iso2022JpLength(const char* src, i64 len)
{
    if (!ValidSource(src, len))
        return 0;
    sDecodeRun r(src, len, 0, 0);
    return RunIso2022Jp(r);
}

i64 Iso2022CnDecode(wchar16* out, i64 cap, const char* src, i64 len)
{
    if (!ValidOutput(src, len, out, cap))
        return 0;
    sDecodeRun r(src, len, out, cap);
    return RunIso2022Cn(r);
}

i64 Iso2022CnLength(const char* src, i64 len)
{
    if (!ValidSource(src, len))
        return 0;
    sDecodeRun r(src, len, 0, 0);
    return RunIso2022Cn(r);
}

i64 EucJpDecode(wchar16* out, i64 cap, const char* src, i64 len)
{
    if (!ValidOutput(src, len, out, cap))
        return 0;
    sDecodeRun r(src, len, out, cap);
    return RunEucJp(r);
}

i64 EucJpLength(const char* src, i64 len)
{
    if (!ValidSource(src, len))
        return 0;
    sDecodeRun r(src, len, 0, 0);
    return RunEucJp(r);
}

i64 EucCnDecode(wchar16* out, i64 cap, const char* src, i64 len)
{
    if (!ValidOutput(src, len, out, cap))
        return 0;
    sDecodeRun r(src, len, out, cap);
    return RunEuc(r, Gb2312ToWide);
}

i64 EucCnLength(const char* src, i64 len)
{
    if (!ValidSource(src, len))
        return 0;
    sDecodeRun r(src, len, 0, 0);
    return RunEuc(r, Gb2312ToWide);
}

i64 EucKrDecode(wchar16* out, i64 cap, const char* src, i64 len)
{
    if (!ValidOutput(src, len, out, cap))
        return 0;
    sDecodeRun r(src, len, out, cap);
    return RunEuc(r, Ksc5601ToWide);
}

i64 EucKrLength(const char* src, i64 len)
{
    if (!ValidSource(src, len))
        return 0;
    sDecodeRun r(src, len, 0, 0);
    return RunEuc(r, Ksc5601ToWide);
}

// An unlisted code page gives 0, the same answer as text that decodes to nothing. The pages here
// and in StatefulLength must stay the same, or a caller that measures first gets a size that does
// not fit the decoder.
i64 StatefulDecode(wchar16* out, i64 cap, const char* src, i64 len, i32 codePage)
{
    switch (codePage) {
    case 50221:
        return Iso2022JpDecode(out, cap, src, len);
    case 50227:
        return Iso2022CnDecode(out, cap, src, len);
    case 51932:
        return EucJpDecode(out, cap, src, len);
    case 51936:
        return EucCnDecode(out, cap, src, len);
    case 51949:
        return EucKrDecode(out, cap, src, len);
    }
    return 0;
}

i64 StatefulLength(const char* src, i64 len, i32 codePage)
{
    switch (codePage) {
    case 50221:
        return Iso2022JpLength(src, len);
    case 50227:
        return Iso2022CnLength(src, len);
    case 51932:
        return EucJpLength(src, len);
    case 51936:
        return EucCnLength(src, len);
    case 51949:
        return EucKrLength(src, len);
    }
    return 0;
}
