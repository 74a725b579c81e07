/*
 * Converts between UTF-16 and UTF-8 with whole code points as the step between. NextCodePoint and
 * EncodedLength serve one direction, DecodeAt the other. Each conversion runs its loop twice,
 * first to count and then to write, so both passes must decode alike or the block would be
 * overrun.
 */
#include "utf8exact.h"

#include <string.h>

namespace {

bool IsHigh(wchar16 u)
{
    return u >= 0xD800 && u < 0xDC00;
}

bool IsLow(wchar16 u)
{
    return u >= 0xDC00 && u < 0xE000;
}

// The code point at units[*i] (a whole pair when there is one); *i moves on.
u32 NextCodePoint(const wchar16* units, i64 n, i64* i)
{
    u32 c = units[*i];
    if (IsHigh(units[*i]) && *i + 1 < n && IsLow(units[*i + 1])) {
        // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A lone surrogate skips this
        // and keeps its own value, which is then encoded in three bytes.
        c = 0x10000 + ((c - 0xD800) << 10) + (units[*i + 1] - 0xDC00u);
        ++*i;
    }
    ++*i;
    return c;
}

int EncodedLength(u32 c)
{
    return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

// The code point of the sequence at s[i] and its length in *used.
u32 DecodeAt(const u8* s, i64 n, i64 i, i64* used)
{
    const u32 b = s[i];
    *used = 1;
    // C0 and C1 could start only overlong forms, so they count as single bytes.
    const int need = b >= 0xF0 && b < 0xF5 ? 3 : b >= 0xE0 && b < 0xF0 ? 2 : b >= 0xC2 && b < 0xE0 ? 1 : 0;
    // A sequence cut off by the end of the text yields its first byte alone, and the next call
    // goes on with the byte after it.
    if (!need || i + need >= n)
        return b;
    // The mask leaves the value bits of the lead byte: E2 82 AC gives 2, then 0x82, then 0x20AC.
    u32 v = b & (0x3Fu >> need);
    for (int k = 1; k <= need; ++k) {
        if ((s[i + k] & 0xC0) != 0x80)
            return b;
        v = (v << 6) | (s[i + k] & 0x3Fu);
    }
    static const u32 least[4] = {0, 0x80, 0x800, 0x10000};
    if (v < least[need] || v > 0x10FFFF)
        return b;
    *used = need + 1;
    return v;
}

} // namespace

bool WideToUtf8Exact(const wchar16* units, i64 n, _guardchar<char>& out)
{
    u64 bytes = 0;
    for (i64 i = 0; units && i < n;)
        bytes += (u64)EncodedLength(NextCodePoint(units, n, &i));
    char* block = GuardAllocUnits<char>(bytes + 1);
    if (!block) {
        out.Free();
        return false;
    }
    u64 o = 0;
    for (i64 i = 0; units && i < n;) {
        const u32 c = NextCodePoint(units, n, &i);
        switch (EncodedLength(c)) {
        case 1:
            block[o++] = (char)c;
            break;
        case 2:
            block[o++] = (char)(0xC0 | (c >> 6));
            block[o++] = (char)(0x80 | (c & 0x3F));
            break;
        case 3:
            block[o++] = (char)(0xE0 | (c >> 12));
            block[o++] = (char)(0x80 | ((c >> 6) & 0x3F));
            block[o++] = (char)(0x80 | (c & 0x3F));
            break;
        default:
            block[o++] = (char)(0xF0 | (c >> 18));
            block[o++] = (char)(0x80 | ((c >> 12) & 0x3F));
            block[o++] = (char)(0x80 | ((c >> 6) & 0x3F));
            block[o++] = (char)(0x80 | (c & 0x3F));
            break;
        }
    }
    block[o] = 0;
    out.Free();
    out.text = block;
    return true;
}

bool Utf8ExactToWide(const char* text, i64 n, _typebuf<wchar16>& out)
{
    out.BufFree();
    if (!text)
        return true;
    // Only a negative n looks for a terminator; with a given length, zero bytes are converted like
    // the others.
    if (n < 0)
        n = (i64)strlen(text);
    const u8* s = (const u8*)text;
    i64 count = 0;
    for (i64 i = 0, used = 0; i < n; i += used)
        count += DecodeAt(s, n, i, &used) >= 0x10000 ? 2 : 1;
    if (count == 0)
        return true;
    if (!out.ResizeByteBuffer(count))
        return false;
    i64 w = 0;
    for (i64 i = 0, used = 0; i < n; i += used) {
        const u32 c = DecodeAt(s, n, i, &used);
        if (c >= 0x10000) {
            // 0x1F600 less 0x10000 is 0xF600, which splits into 0x3D and 0x200 and gives D83D
            // DE00.
            out.data[w++] = (wchar16)(0xD800 + ((c - 0x10000) >> 10));
            out.data[w++] = (wchar16)(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out.data[w++] = (wchar16)c;
        }
    }
    return true;
}
