#include "codepage.h"

#include "buffers"
#include "casemap.h"
#include "text/doublebyte.h"
#include "text/stateful.h"

#include <stdint.h>
#include <string.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

bool IsUtf8(i32 codePage)
{
    return codePage == kCodePageDefault || codePage == kCodePageUtf8;
}

bool IsContinuation(u8 b)
{
    return (b & 0xC0) == 0x80;
}

// The lenient UTF-8 decoder over a counted text, from byte *pos; answers
// the units and leaves *pos after the last byte consumed. Store says
// whether units are written, Bounded whether cap can be reached before the
// text ends. A sequence that would run past len ends the conversion.
#ifdef __SSE2__
inline int Popcount32(u32 v)
{
    v = v - ((v >> 1) & 0x55555555u);
    v = (v & 0x33333333u) + ((v >> 2) & 0x33333333u);
    return int((((v + (v >> 4)) & 0x0F0F0F0Fu) * 0x01010101u) >> 24);
}

// Counts units sixteen bytes at a time from *pos, a sequence boundary,
// while every sequence is whole: each lead byte has exactly the
// continuation bytes it needs and no byte is a stray continuation or 0xF0
// and above. Each byte that is no continuation then gives one unit, as in
// the byte-wise decoder. Blocks follow at a fixed stride; a sequence that
// runs over a block's end is carried into the next block's check. Stops
// before the first block that needs the byte-wise decoder, and leaves *pos
// at a sequence boundary.
i64 CountWholeBlocks(const u8* s, i64 len, i64* pos)
{
    const __m128i c0 = _mm_set1_epi8((char)0xC0), e0 = _mm_set1_epi8((char)0xE0);
    const __m128i f0 = _mm_set1_epi8((char)0xF0), x80 = _mm_set1_epi8((char)0x80);
    i64 i = *pos;
    i64 units = 0;
    u32 carry = 0;     // continuation bytes the last block's sequences expect here
    int carryLead = 0; // how far back the sequence that carries over starts
    while (i + 16 <= len) {
        const __m128i v = _mm_loadu_si128((const __m128i*)(s + i));
        u32 nonAscii = (u32)_mm_movemask_epi8(v);
        if (!nonAscii && !carry) {
            units += 16;
            i += 16;
            continue;
        }
        u32 cont = (u32)_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(v, c0), x80));
        u32 lead2 = (u32)_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(v, e0), c0));
        u32 lead3 = (u32)_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(v, f0), e0));
        u32 high = (u32)_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(v, f0), f0));
        u32 expected = ((lead2 | lead3) << 1) | (lead3 << 2) | carry;
        if (high || cont != (expected & 0xFFFF))
            break;
        units += 16 - Popcount32(cont);
        carry = expected >> 16;
        carryLead = ((lead2 | lead3) & 0x8000) ? 1 : (lead3 & 0x4000) ? 2 : 0;
        i += 16;
    }
    if (carry) {
        // Back to the start of the sequence that runs into the next block.
        i -= carryLead;
        --units;
    }
    *pos = i;
    return units;
}
#endif

template <bool Store, bool Bounded>
i64 DecodeUtf8Run(const u8* s, i64 len, wchar16* out, i64 cap, i64* pos)
{
    i64 i = *pos;
    i64 w = 0;
    while (i < len && (!Bounded || w < cap)) {
#ifdef __SSE2__
        if (!Store && i + 16 <= len) {
            // Counting only: whole blocks at once, then at least one
            // sequence byte by byte.
            w += CountWholeBlocks(s, len, &i);
            if (i >= len)
                break;
        }
#endif
        u8 b = s[i];
        if (b < 0x80) {
            // Runs of ASCII go sixteen or eight bytes at a time.
#ifdef __SSE2__
            while (i + 16 <= len && (!Bounded || w + 16 <= cap)) {
                __m128i v = _mm_loadu_si128((const __m128i*)(s + i));
                if (_mm_movemask_epi8(v))
                    break;
                if (Store) {
                    const __m128i zero = _mm_setzero_si128();
                    _mm_storeu_si128((__m128i*)(out + w), _mm_unpacklo_epi8(v, zero));
                    _mm_storeu_si128((__m128i*)(out + w + 8), _mm_unpackhi_epi8(v, zero));
                }
                i += 16;
                w += 16;
            }
#endif
            while (i + 8 <= len && (!Bounded || w + 8 <= cap)) {
                u64 v;
                memcpy(&v, s + i, 8);
                if (v & 0x8080808080808080ull)
                    break;
                if (Store)
                    for (int k = 0; k < 8; ++k)
                        out[w + k] = s[i + k];
                i += 8;
                w += 8;
            }
            // Then ASCII byte by byte up to the next other byte.
            while (i < len && (!Bounded || w < cap) && s[i] < 0x80) {
                if (Store)
                    out[w] = s[i];
                ++i;
                ++w;
            }
            continue;
        }
        wchar16 unit = b;
        i64 used = 1;
        if (b >= 0xE0) {
            if (b <= 0xEF) {
                if (i + 2 >= len)
                    break;
                u8 c1 = s[i + 1], c2 = s[i + 2];
                if (IsContinuation(c1) && IsContinuation(c2)) {
                    unit = wchar16(((b & 0x0F) << 12) | ((c1 & 0x3F) << 6) | (c2 & 0x3F));
                    used = 3;
                }
            }
        } else if (b >= 0xC0) {
            if (i + 1 >= len)
                break;
            u8 c1 = s[i + 1];
            if (IsContinuation(c1)) {
                unit = wchar16(((b & 0x1F) << 6) | (c1 & 0x3F));
                used = 2;
            }
        }
        if (Store)
            out[w] = unit;
        ++w;
        i += used;
    }
    *pos = i;
    return w;
}

// With a null out the units are only counted (cap is ignored).
i64 DecodeUtf8Counted(const u8* s, i64 len, wchar16* out, i64 cap, i64* pos)
{
    if (!out)
        return DecodeUtf8Run<false, false>(s, len, out, cap, pos);
    // Each byte gives at most one unit: with room for one unit a byte the
    // capacity cannot be reached.
    if (cap >= len - *pos)
        return DecodeUtf8Run<true, false>(s, len, out, cap, pos);
    return DecodeUtf8Run<true, true>(s, len, out, cap, pos);
}

// The lenient UTF-8 decoder. With a null out the units are only counted
// (and cap is ignored). With len -1 the zero byte ends the text and is
// written as a terminator when there is room, not counted; a lead byte
// whose continuation bytes are cut by the terminator decodes as Latin-1.
i64 DecodeUtf8(const u8* s, i64 len, wchar16* out, i64 cap)
{
    i64 i = 0;
    if (len >= 0)
        return DecodeUtf8Counted(s, len, out, cap, &i);
    // Measured text: the counted decoder runs over the bytes before the
    // terminator, and stops short only for a sequence cut by it (or when
    // the output is full). What is left goes byte by byte.
    i64 n = (i64)strlen((const char*)s);
    i64 written = DecodeUtf8Counted(s, n, out, cap, &i);
    for (;;) {
        if (out && written >= cap)
            return written;
        u8 b = s[i];
        if (b == 0) {
            if (out)
                out[written] = 0;
            return written;
        }
        wchar16 unit = b;
        i64 used = 1;
        if (b >= 0xC0 && b <= 0xDF) {
            if (IsContinuation(s[i + 1])) {
                unit = wchar16(((b & 0x1F) << 6) | (s[i + 1] & 0x3F));
                used = 2;
            }
        } else if (b >= 0xE0 && b <= 0xEF) {
            if (IsContinuation(s[i + 1]) && IsContinuation(s[i + 2])) {
                unit = wchar16(((b & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F));
                used = 3;
            }
        }
        if (out)
            out[written] = unit;
        ++written;
        i += used;
    }
}

int Utf8Size(wchar16 u)
{
    return u < 0x80 ? 1 : u < 0x800 ? 2 : 3;
}

i64 WideTextLength(const wchar16* w)
{
    i64 n = 0;
    while (w[n])
        ++n;
    return n;
}

// Bytes that the units encode to: 1, 2 or 3 each.
i64 Utf8CountBytes(const wchar16* w, i64 n)
{
    i64 bytes = n;
    i64 i = 0;
#ifdef __SSE2__
    // Eight units at a time; each lane of the sums counts down once per
    // unit of 0x80 or more and once more per unit of 0x800 or more, and is
    // emptied before it can wrap.
    const __m128i zero = _mm_setzero_si128();
    const __m128i above7f = _mm_set1_epi16((short)0xFF80), above7ff = _mm_set1_epi16((short)0xF800);
    while (i + 8 <= n) {
        __m128i sums = zero;
        for (int k = 0; k < 8192 && i + 8 <= n; ++k, i += 8) {
            __m128i v = _mm_loadu_si128((const __m128i*)(w + i));
            sums = _mm_add_epi16(sums, _mm_cmpeq_epi16(_mm_and_si128(v, above7f), zero));
            sums = _mm_add_epi16(sums, _mm_cmpeq_epi16(_mm_and_si128(v, above7ff), zero));
            sums = _mm_sub_epi16(sums, _mm_set1_epi16(-2));
        }
        // Each lane now holds its count of extra bytes.
        u16 lanes[8];
        _mm_storeu_si128((__m128i*)lanes, sums);
        for (int k = 0; k < 8; ++k)
            bytes += lanes[k];
    }
#endif
    for (; i < n; ++i)
        bytes += (w[i] >= 0x80) + (w[i] >= 0x800);
    return bytes;
}

// Encodes each unit by itself. With len -1 the zero unit ends the text and
// is written when there is room, not counted. When the output fills in the
// middle of a sequence, the bytes of it that fit are written and counted.
i64 EncodeUtf8(const wchar16* w, i64 len, u8* out, i64 size)
{
    const bool measured = len < 0;
    const i64 n = measured ? WideTextLength(w) : len;
    i64 written = 0;
    i64 i = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // While four bytes of room are left, each unit is built as all three
    // of its possible forms, the one of its size is picked without a
    // branch (the sizes of mixed text follow no pattern a branch could
    // predict) and stored as four bytes, of which only its own count. The
    // units after it overwrite the rest: the loop leaves at least three
    // units to the byte-wise loop below, which either writes them whole or
    // fills the output to its end.
    while (i + 3 < n && written + 4 <= size) {
#ifdef __SSE2__
        // Runs of ASCII go eight units at a time.
        while (w[i] < 0x80 && i + 8 <= n && written + 8 + 4 <= size) {
            __m128i v = _mm_loadu_si128((const __m128i*)(w + i));
            __m128i wide = _mm_and_si128(v, _mm_set1_epi16((short)0xFF80));
            if (_mm_movemask_epi8(_mm_cmpeq_epi16(wide, _mm_setzero_si128())) != 0xFFFF)
                break;
            _mm_storel_epi64((__m128i*)(out + written), _mm_packus_epi16(v, v));
            i += 8;
            written += 8;
        }
        if (i + 3 >= n)
            break;
#endif
        u32 u = w[i++];
        u32 forms[3] = {
            u,
            (0xC0 | (u >> 6)) | ((0x80 | (u & 0x3F)) << 8),
            (0xE0 | (u >> 12)) | ((0x80 | ((u >> 6) & 0x3F)) << 8) | ((0x80 | (u & 0x3F)) << 16),
        };
        u32 extra = u32(u >= 0x80) + u32(u >= 0x800);
        memcpy(out + written, &forms[extra], 4);
        written += 1 + extra;
    }
#endif
    // Near the end of the output, byte by byte.
    while (i < n) {
        wchar16 u = w[i++];
        u8 bytes[3];
        int k = Utf8Size(u);
        if (k == 1) {
            bytes[0] = u8(u);
        } else if (k == 2) {
            bytes[0] = u8(0xC0 | (u >> 6));
            bytes[1] = u8(0x80 | (u & 0x3F));
        } else {
            bytes[0] = u8(0xE0 | (u >> 12));
            bytes[1] = u8(0x80 | ((u >> 6) & 0x3F));
            bytes[2] = u8(0x80 | (u & 0x3F));
        }
        for (int j = 0; j < k; ++j) {
            if (written >= size)
                return written;
            out[written++] = bytes[j];
        }
    }
    if (measured && written < size)
        out[written] = 0;
    return written;
}

// The strict form of the decoder for Utf8ToWideWithMap: the same sequences,
// but it stops at the first byte that the lenient decoder would pass
// through as Latin-1. map[i] is one more than the units complete once byte
// i is consumed.
i64 DecodeUtf8WithMap(const u8* s, i64 len, wchar16* out, i64 cap, u32* map)
{
    const bool measured = len < 0;
    i64 written = 0;
    i64 i = 0;
    for (;;) {
        if (!measured && i >= len)
            break;
        if (written >= cap)
            break;
        u8 b = s[i];
        if (measured && b == 0) {
            out[written] = 0;
            break;
        }
        wchar16 unit;
        i64 used;
        if (b < 0x80) {
            unit = b;
            used = 1;
        } else if (b >= 0xC0 && b <= 0xDF) {
            if (!measured && i + 1 >= len)
                break;
            if (!IsContinuation(s[i + 1]))
                break;
            unit = wchar16(((b & 0x1F) << 6) | (s[i + 1] & 0x3F));
            used = 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            if (!measured && i + 2 >= len)
                break;
            if (!IsContinuation(s[i + 1]) || !IsContinuation(s[i + 2]))
                break;
            unit = wchar16(((b & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F));
            used = 3;
        } else {
            break;
        }
        out[written] = unit;
        for (i64 k = 0; k < used; ++k)
            map[i + k] = u32(written + (k + 1 == used ? 2 : 1));
        ++written;
        i += used;
    }
    return written;
}

struct sCodePageName {
    i32 codePage;
    const char* name;
};

const sCodePageName kCodePageNames[] = {
    {65001, "UTF-8 Unicode"},
    {1250, "ANSI - Central European / CP-1250"},
    {1251, "ANSI - Cyrillic / CP-1251"},
    {1252, "ANSI - Latin I / CP-1252"},
    {1254, "ANSI - Turkish / CP-1254"},
    {1255, "ANSI - Hebrew / CP-1255"},
    {1256, "ANSI - Arabic / CP-1256"},
    {850, "OEM - Multilingual Latin I / cp850"},
    {858, "OEM - Multilingual Latin I / cp858"},
    {852, "OEM - Latin II / cp852"},
    {855, "OEM - Cyrillic / cp855"},
    {866, "OEM - Russian / cp866"},
    {437, "OEM - United States"},
    {862, "OEM - Hebrew / cp862"},
    {737, "OEM - Greek / 437G"},
    {857, "OEM - Turkish / cp857"},
    {20866, "Russian - KOI8-R"},
    {21866, "Ukrainian - KOI8-U"},
    {28591, "ISO 8859-1 Latin I"},
    {28592, "ISO 8859-2 Central Europe"},
    {28593, "ISO 8859-3 Latin 3"},
    {28595, "ISO 8859-5 Cyrillic"},
    {28596, "ISO 8859-6 Arabic"},
    {28597, "ISO 8859-7 Greek"},
    {28598, "ISO 8859-8 Hebrew"},
    {28599, "ISO 8859-9 Latin 5"},
    {28605, "ISO 8859-15 Latin 9"},
    {10007, "MAC - Cyrillic"},
    {10029, "MAC - Latin II"},
    {37, "IBM EBCDIC - U.S./Canada (037)"},
    {500, "IBM EBCDIC - International (500)"},
    {870, "Multilingual/ROECE (Latin-2) (870)"},
    {932, "ANSI/OEM - Japanese, Shift-JIS"},
    {936, "ANSI/OEM - Simplified Chinese (PRC, Singapore) "},
    {949, "ANSI/OEM - Korean (Unified Hangeul Code) "},
    {950, "ANSI/OEM - Traditional Chinese (Taiwan; Hong Kong SAR, PRC)  "},
    {50221, "ISO 2022 - Japanese"},
    {50227, "ISO 2022 - Chinese"},
    {51932, "EUC - Japanese"},
    {51936, "EUC - Chinese"},
    {51949, "EUC - Korean"},
};

const i32 kSingleBytePages[] = {
    0,    37,   437,  500,   737,   850,   852,   855,   857,   858,   862,   866,   870,   1250,  1251,  1252,
    1254, 1255, 1256, 10007, 10029, 20866, 21866, 28591, 28592, 28593, 28595, 28596, 28597, 28598, 28599, 28605,
};

// Folded characters of a charset name; positions past the length read 0.
template <class C>
struct sNameText {
    const C* text;
    i64 len;

    u32 At(i64 i) const
    {
        if (i >= len)
            return 0;
        if (sizeof(C) == 1)
            return ToLowerChar((char)text[i]) & 0xFF;
        return ToLowerWChar((wchar16)text[i]);
    }
    // The whole literal matches from position 0 (so len covers it).
    bool Is(const char* literal) const
    {
        i64 i = 0;
        for (; literal[i]; ++i)
            if (i >= len || At(i) != (u8)literal[i])
                return false;
        return true;
    }
    // Decimal digits from position from, within the length; none is 0.
    i64 Number(i64 from) const
    {
        i64 v = 0;
        for (i64 i = from; i < len; ++i) {
            u32 c = At(i);
            if (c < '0' || c > '9')
                break;
            if (v < 1000000000)
                v = v * 10 + (c - '0');
        }
        return v;
    }
};

i32 SingleByteOr(i64 number, i32 otherwise)
{
    if (number <= 0x7FFFFFFF && IsSingleByteCodePage((i32)number))
        return (i32)number;
    return otherwise;
}

template <class C>
i32 FromName(const C* name, i64 len)
{
    if (!name || len == 0)
        return -1;
    if (len < 0) {
        len = 0;
        while (name[len])
            ++len;
    }
    sNameText<C> t = {name, len};
    switch (t.At(0)) {
    case 'b':
        return t.Is("big5") ? 950 : -1;
    case 'c':
        if (len < 3 || t.At(1) != 'p')
            return 0;
        return SingleByteOr(t.Number(2), -1);
    case 'e':
        if (t.Is("euc-jp"))
            return 51932;
        if (t.Is("euc-kr"))
            return 51949;
        if (t.Is("euc-cn"))
            return 51936;
        return -1;
    case 'g':
        if (t.Is("gbk"))
            return 51936;
        if (len > 2 && t.Is("gb") && t.Number(2) == 2312)
            return 51936;
        return -1;
    case 'i':
        if (len >= 10 && t.Is("iso-8859-"))
            return SingleByteOr(28590 + t.Number(9), -1);
        if (t.Is("iso-2022-jp"))
            return 50221;
        return -1;
    case 'k':
        if (t.Is("ks_c_5601"))
            return 949;
        if (t.Is("koi8-r"))
            return 20866;
        if (t.Is("koi8-u"))
            return 21866;
        return -1;
    case 's':
        return t.Is("shift_jis") ? 932 : -1;
    case 'u':
        if (t.Is("utf-8"))
            return 65001;
        if (t.Is("us-ascii"))
            return 0;
        return -1;
    case 'w':
        if (len >= 9 && t.Is("windows-"))
            return SingleByteOr(t.Number(8), -1);
        return -1;
    case 'x':
        return t.Is("x-sjis") ? 932 : -1;
    }
    return -1;
}

// Text length up to the terminator, or the given length.
i64 GivenOrTextLength(const char* s, i64 len)
{
    if (len >= 0)
        return len;
    i64 n = 0;
    while (s[n])
        ++n;
    return n;
}

// Copies 8-bit text as it is: at most min(len, size) bytes (len -1: no
// limit but the zero byte), stopping after a copied zero byte. Answers the
// bytes copied, a zero byte not counted.
i64 CopyBytes(const char* src, i64 len, char* out, i64 size)
{
    i64 n = 0;
    for (; n < size && (len < 0 || n < len); ++n) {
        out[n] = src[n];
        if (src[n] == 0)
            return n;
    }
    return n;
}

// Decodes src into a work buffer of UTF-16 units, terminated after the
// units written. Answers the units, -1 when nothing could be decoded or
// the buffer could not be had.
i64 DecodeToWork(const char* src, i64 len, i32 codePage, _typebuf<wchar16>& work)
{
    i64 units = MultiByteToWideLen(src, len, codePage);
    if (units <= 0 || !work.ResizeByteBuffer(units + 1))
        return -1;
    i64 n = MultiByteToWide(src, len, work.data, units, codePage);
    work.data[n] = 0;
    return n;
}

} // namespace

bool IsSingleByteCodePage(i32 codePage)
{
    for (i32 cp : kSingleBytePages)
        if (cp == codePage)
            return true;
    return false;
}

bool IsDoubleByteCodePage(i32 codePage)
{
    return codePage == 932 || codePage == 936 || codePage == 949 || codePage == 950;
}

bool IsStatefulCodePage(i32 codePage)
{
    return codePage == 50221 || codePage == 50227 || codePage == 51932 || codePage == 51936 || codePage == 51949;
}

const char* CodePageName(i32 codePage)
{
    for (const sCodePageName& e : kCodePageNames)
        if (e.codePage == codePage)
            return e.name;
    return "Unknown";
}

i32 DefaultCodePage()
{
    return kCodePageUtf8;
}

i32 CodePageFromName(const char* name, i64 len)
{
    return FromName(name, len);
}

i32 CodePageFromNameW(const wchar16* name, i64 len)
{
    return FromName(name, len);
}

i64 MultiByteToWideLen(const char* text, i64 len, i32 codePage)
{
    if (!text || len == 0)
        return 0;
    const u8* s = (const u8*)text;
    i64 n;
    if (IsUtf8(codePage))
        n = DecodeUtf8(s, len, 0, 0);
    else if (IsSingleByteCodePage(codePage))
        n = SingleByteTextLength(text, len);
    else if (IsDoubleByteCodePage(codePage))
        n = DoubleByteLength(text, len, codePage);
    else if (IsStatefulCodePage(codePage))
        n = StatefulLength(text, len, codePage);
    else
        return 0;
    return len < 0 ? n + 1 : n;
}

i64 MultiByteToWide(const char* text, i64 len, wchar16* out, i64 cap, i32 codePage)
{
    if (!text || len == 0)
        return 0;
    if (!out)
        return MultiByteToWideLen(text, len, codePage);
    if (cap <= 0)
        return 0;
    const u8* s = (const u8*)text;
    if (IsUtf8(codePage))
        return DecodeUtf8(s, len, out, cap);
    if (IsSingleByteCodePage(codePage))
        return SingleByteDecode(out, cap, text, len, codePage);
    if (IsDoubleByteCodePage(codePage))
        return DoubleByteDecode(out, cap, text, len, codePage);
    if (IsStatefulCodePage(codePage))
        return StatefulDecode(out, cap, text, len, codePage);
    return 0;
}

i64 WideToMultiByteLen(const wchar16* text, i64 len, i32 codePage)
{
    if (!text || len == 0)
        return 0;
    i64 n = 0;
    if (IsUtf8(codePage)) {
        n = Utf8CountBytes(text, len < 0 ? WideTextLength(text) : len);
    } else if (IsSingleByteCodePage(codePage)) {
        n = SingleByteTextLength(text, len);
    } else {
        return 0;
    }
    return len < 0 ? n + 1 : n;
}

i64 WideToMultiByteBuf(const wchar16* text, i64 len, char* out, i64 size, i32 codePage)
{
    if (!text || len == 0)
        return 0;
    if (!out)
        return WideToMultiByteLen(text, len, codePage);
    if (size <= 0)
        return 0;
    if (IsUtf8(codePage))
        return EncodeUtf8(text, len, (u8*)out, size);
    if (IsSingleByteCodePage(codePage))
        return SingleByteEncode(text, len, out, size, codePage);
    return 0;
}

i64 Utf8LengthOfWide(const wchar16* text, i64 len)
{
    return WideToMultiByteLen(text, len, kCodePageUtf8);
}

i64 WideLengthOfUtf8(const char* text, i64 len)
{
    return MultiByteToWideLen(text, len, kCodePageUtf8);
}

i64 WideToUtf8Buf(const wchar16* text, i64 len, char* out, i64 size)
{
    if (!out)
        return 0;
    if (!text) {
        if (size >= 1)
            out[0] = 0;
        return 0;
    }
    return WideToMultiByteBuf(text, len, out, size, kCodePageUtf8);
}

i64 Utf8ToWideBuf(const char* text, i64 len, wchar16* out, i64 cap)
{
    if (!out)
        return 0;
    if (!text) {
        if (cap >= 1)
            out[0] = 0;
        return 0;
    }
    return MultiByteToWide(text, len, out, cap, kCodePageUtf8);
}

i64 CodePageToUtf8Buf(const char* src, i64 len, char* out, i64 size, i32 codePage)
{
    if (!src || len == 0 || !out || size < 1)
        return 0;
    if (codePage == kCodePageUtf8)
        return CopyBytes(src, len, out, size);
    _typebuf<wchar16> work;
    i64 n = DecodeToWork(src, len, codePage, work);
    if (n < 0)
        return 0;
    return WideToMultiByteBuf(work.data, len < 0 ? -1 : n, out, size, kCodePageUtf8);
}

i64 Utf8ToCodePageBuf(const char* src, i64 len, char* out, i64 size, i32 codePage)
{
    if (!src || len == 0 || !out || size < 1)
        return 0;
    if (codePage == kCodePageUtf8)
        return CopyBytes(src, len, out, size);
    _typebuf<wchar16> work;
    i64 n = DecodeToWork(src, len, kCodePageUtf8, work);
    if (n < 0)
        return 0;
    return WideToMultiByteBuf(work.data, len < 0 ? -1 : n, out, size, codePage);
}

i64 CodePageToUtf8Length(const char* src, i64 len, i32 codePage)
{
    if (!src || len == 0)
        return 0;
    if (codePage == kCodePageUtf8)
        return GivenOrTextLength(src, len);
    _typebuf<wchar16> work;
    i64 n = DecodeToWork(src, len, codePage, work);
    if (n < 0)
        return 0;
    return WideToMultiByteLen(work.data, len < 0 ? -1 : n, kCodePageUtf8);
}

i64 Utf8ToCodePageLength(const char* src, i64 len, i32 codePage)
{
    if (!src || len == 0)
        return 0;
    if (codePage == kCodePageUtf8)
        return GivenOrTextLength(src, len);
    _typebuf<wchar16> work;
    i64 n = DecodeToWork(src, len, kCodePageUtf8, work);
    if (n < 0)
        return 0;
    return WideToMultiByteLen(work.data, len < 0 ? -1 : n, codePage);
}

i64 Utf8ToWideWithMap(const char* text, i64 len, wchar16* out, i64 cap, u32* map)
{
    if (!map)
        return MultiByteToWide(text, len, out, cap, kCodePageUtf8);
    if (!text || len == 0 || !out || cap < 1)
        return 0;
    return DecodeUtf8WithMap((const u8*)text, len, out, cap, map);
}

i64 WideToUtf8WithMap(const wchar16* text, i64 len, char* out, i64 size, u32* map)
{
    if (!map)
        return WideToMultiByteBuf(text, len, out, size, kCodePageUtf8);
    if (!text || len == 0 || !out || size < 1)
        return 0;
    i64 written = 0;
    for (i64 i = 0; len < 0 || i < len; ++i) {
        if (len < 0 && text[i] == 0) {
            if (written < size)
                out[written] = 0;
            break;
        }
        if (written >= size)
            break;
        i64 n = EncodeUtf8(text + i, 1, (u8*)out + written, size - written);
        written += n;
        map[i] = (u32)written;
    }
    return written;
}
