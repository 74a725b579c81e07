#include "codepage.h"

#include "buffers"
#include "casemap.h"
#include "text/doublebyte.h"
#include "text/stateful.h"

namespace {

bool IsUtf8(i32 codePage)
{
    return codePage == kCodePageDefault || codePage == kCodePageUtf8;
}

bool IsContinuation(u8 b)
{
    return (b & 0xC0) == 0x80;
}

// One pass of the lenient UTF-8 decoder. With a null out the units are
// only counted (and cap is ignored). With len -1 the zero byte ends the
// text and is written as a terminator when there is room, not counted.
i64 DecodeUtf8(const u8* s, i64 len, wchar16* out, i64 cap)
{
    const bool measured = len < 0;
    i64 written = 0;
    i64 i = 0;
    for (;;) {
        if (!measured && i >= len)
            break;
        if (out && written >= cap)
            return written;
        u8 b = s[i];
        if (measured && b == 0) {
            if (out && written < cap)
                out[written] = 0;
            return written;
        }
        wchar16 unit = b;
        i64 used = 1;
        if (b >= 0xC0 && b <= 0xDF) {
            if (!measured && i + 1 >= len)
                break;
            if (IsContinuation(s[i + 1])) {
                unit = wchar16(((b & 0x1F) << 6) | (s[i + 1] & 0x3F));
                used = 2;
            }
        } else if (b >= 0xE0 && b <= 0xEF) {
            if (!measured && i + 2 >= len)
                break;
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
    return written;
}

int Utf8Size(wchar16 u)
{
    return u < 0x80 ? 1 : u < 0x800 ? 2 : 3;
}

// Encodes each unit by itself. With len -1 the zero unit ends the text and
// is written when there is room, not counted.
i64 EncodeUtf8(const wchar16* w, i64 len, u8* out, i64 size)
{
    const bool measured = len < 0;
    i64 written = 0;
    for (i64 i = 0; measured || i < len; ++i) {
        wchar16 u = w[i];
        if (measured && u == 0) {
            if (written < size)
                out[written] = 0;
            return written;
        }
        u8 bytes[3];
        int n = Utf8Size(u);
        if (n == 1) {
            bytes[0] = u8(u);
        } else if (n == 2) {
            bytes[0] = u8(0xC0 | (u >> 6));
            bytes[1] = u8(0x80 | (u & 0x3F));
        } else {
            bytes[0] = u8(0xE0 | (u >> 12));
            bytes[1] = u8(0x80 | ((u >> 6) & 0x3F));
            bytes[2] = u8(0x80 | (u & 0x3F));
        }
        for (int k = 0; k < n; ++k) {
            if (written >= size)
                return written;
            out[written++] = bytes[k];
        }
    }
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
    0, 37, 437, 500, 737, 850, 852, 855, 857, 858, 862, 866, 870, 1250, 1251, 1252,
    1254, 1255, 1256, 10007, 10029, 20866, 21866, 28591, 28592, 28593, 28595,
    28596, 28597, 28598, 28599, 28605,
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
    return codePage == 50221 || codePage == 50227 || codePage == 51932 || codePage == 51936 ||
           codePage == 51949;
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
        for (i64 i = 0; len < 0 ? text[i] != 0 : i < len; ++i)
            n += Utf8Size(text[i]);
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
