#include "codepage.h"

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

struct sIdentityTable {
    wchar16 units[256];
    constexpr sIdentityTable() : units()
    {
        for (int i = 0; i < 256; ++i)
            units[i] = wchar16(i);
    }
};
constexpr sIdentityTable g_latin1Table;

// Decodes single-byte text through its table; a zero byte ends the text
// with either kind of length and is written as a terminator, not counted.
i64 SingleByteDecode(wchar16* out, i64 cap, const u8* s, i64 len, i32 codePage)
{
    const wchar16* table = SingleByteTable(codePage);
    i64 n = 0;
    for (; (len < 0 || n < len); ++n) {
        if (n >= cap)
            return n;
        if (s[n] == 0) {
            out[n] = 0;
            return n;
        }
        out[n] = table[s[n]];
    }
    return n;
}

// Latin-1 has the identity table: a unit above 0xFF has no byte and
// becomes "?".
i64 SingleByteEncode(const wchar16* w, i64 len, u8* out, i64 size, i32 codePage)
{
    (void)codePage;
    i64 n = 0;
    for (; (len < 0 || n < len); ++n) {
        if (n >= size)
            return n;
        if (w[n] == 0) {
            out[n] = 0;
            return n;
        }
        out[n] = w[n] <= 0xFF ? u8(w[n]) : u8('?');
    }
    return n;
}

} // namespace

const wchar16* SingleByteTable(i32 codePage)
{
    (void)codePage;
    return g_latin1Table.units;
}

bool IsSingleByteCodePage(i32 codePage)
{
    return codePage == kCodePageDefault || codePage == kCodePageLatin1;
}

i64 MultiByteToWideLen(const char* text, i64 len, i32 codePage)
{
    if (!text || len == 0)
        return 0;
    const u8* s = (const u8*)text;
    if (IsUtf8(codePage)) {
        i64 n = DecodeUtf8(s, len, 0, 0);
        return len < 0 ? n + 1 : n;
    }
    if (IsSingleByteCodePage(codePage)) {
        if (len >= 0)
            return len;
        i64 n = 0;
        while (s[n])
            ++n;
        return n + 1;
    }
    return 0;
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
        return SingleByteDecode(out, cap, s, len, codePage);
    return 0;
}

i64 WideToMultiByteLen(const wchar16* text, i64 len, i32 codePage)
{
    if (!text || len == 0)
        return 0;
    if (IsUtf8(codePage)) {
        i64 n = 0;
        i64 i = 0;
        for (; len < 0 ? text[i] != 0 : i < len; ++i)
            n += Utf8Size(text[i]);
        return len < 0 ? n + 1 : n;
    }
    if (IsSingleByteCodePage(codePage)) {
        if (len >= 0)
            return len;
        i64 n = 0;
        while (text[n])
            ++n;
        return n + 1;
    }
    return 0;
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
        return SingleByteEncode(text, len, (u8*)out, size, codePage);
    return 0;
}
