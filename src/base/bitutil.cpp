/*
 * Turns hexadecimal pairs and percent escapes into bytes and answers small questions about 64-bit
 * numbers. The text routines rest on one digit lookup that gives -1 for anything else, terminator
 * included, which keeps them from reading past the end of a short text. Narrow and wide decoding
 * share one template that picks its pair reader by overload; the string variants measure the text,
 * decode into a new array and hand that over.
 */
#include "bitutil.h"

#include <errno.h>

static int HexDigitValue(unsigned c)
{
    if (c >= '0' && c <= '9')
        return int(c - '0');
    if (c >= 'a' && c <= 'f')
        return int(c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
        return int(c - 'A' + 10);
    return -1;
}

int BitCount(u64 value)
{
    return __builtin_popcountll(value);
}

int HighestSetBit(u64 value)
{
    // The builtin counts leading zeros and is undefined for 0, hence the test. For 40 (binary
    // 101000) it counts 58, and 63 - 58 gives index 5.
    return value ? 63 - __builtin_clzll(value) : 0;
}

int LowestSetBit(u64 value)
{
    return value ? __builtin_ctzll(value) : 64;
}

i64 SmallerMagnitude(i64 a, i64 b)
{
    // Magnitudes as unsigned values, so that the smallest i64 has one.
    u64 ma = a < 0 ? 0 - (u64)a : (u64)a;
    u64 mb = b < 0 ? 0 - (u64)b : (u64)b;
    // Equal magnitudes answer b: for -5 and 5 the result is 5.
    return ma < mb ? a : b;
}

int LastErrno()
{
    return errno;
}

int HexPairToByte(const char* text)
{
    if (!text)
        return -1;
    int hi = HexDigitValue((unsigned char)text[0]);
    if (hi < 0)
        return -1;
    int lo = HexDigitValue((unsigned char)text[1]);
    if (lo < 0)
        return -1;
    return hi * 16 + lo;
}

int HexPairToByteW(const wchar16* text)
{
    if (!text)
        return -1;
    int hi = HexDigitValue(text[0]);
    if (hi < 0)
        return -1;
    int lo = HexDigitValue(text[1]);
    if (lo < 0)
        return -1;
    return hi * 16 + lo;
}

namespace {

inline int HexPair(const char* t)
{
    return HexPairToByte(t);
}

inline int HexPair(const wchar16* t)
{
    return HexPairToByteW(t);
}

// The destination index never passes the source index, so both may be
// the same array.
template <class C>
int Decode(const C* src, C* dst)
{
    if (!src || !dst)
        return 0;
    u64 i = 0, o = 0;
    while (src[i]) {
        if (src[i] != '%') {
            dst[o++] = src[i++];
            continue;
        }
        // Reads the two units after the percent sign. In "%4" the second one is the terminator,
        // which is no digit, so the scan stays inside the text.
        int b = HexPair(src + i + 1);
        if (b < 0) {
            dst[o] = 0;
            return 0;
        }
        // "%00" stores a zero unit and decoding goes on, so a reader that stops at the first
        // terminator sees a shorter text.
        dst[o++] = C(b);
        i += 3;
    }
    dst[o] = 0;
    return 1;
}

template <class C>
int DecodeToString(const C* text, _guardchar<C>& out)
{
    if (!text)
        return 0;
    u64 n = GuardTextLength(text);
    if (n == 0) {
        out.Free();
        return 1;
    }
    C* work = GuardAllocUnits<C>(n + 1);
    if (!work)
        return 0;
    int r = Decode(text, work);
    out.Adopt(work);
    return r;
}

} // namespace

int PercentDecode(const char* source, char* destination)
{
    return Decode(source, destination);
}

int PercentDecodeW(const wchar16* source, wchar16* destination)
{
    return Decode(source, destination);
}

int UrlDecode(const char* source, char* destination)
{
    if (!source || !destination)
        return 0;
    return PercentDecode(source, destination);
}

int UrlDecodeW(const wchar16* source, wchar16* destination)
{
    if (!source || !destination)
        return 0;
    return PercentDecodeW(source, destination);
}

int UrlDecodeToString(const char* text, _guardchar<char>& out)
{
    return DecodeToString(text, out);
}

int UrlDecodeToStringW(const wchar16* text, _guardchar<wchar16>& out)
{
    return DecodeToString(text, out);
}

int GuidTextToBytes(const char* text, u8* out)
{
    if (!text || !out)
        return 0;
    // Groups of 4, 2, 2, 2 and 6 bytes; each "-" is checked when reading
    // reaches it, so a short text fails at its terminator.
    static const int kGroupBytes[5] = {4, 2, 2, 2, 6};
    int pos = 0, stored = 0;
    for (int g = 0; g < 5; ++g) {
        if (g > 0) {
            if (text[pos] != '-')
                return 0;
            ++pos;
        }
        for (int k = 0; k < kGroupBytes[g]; ++k) {
            // pos walks the text and stored the output: after the first group they stand at 8 and
            // 4, and the dash moves pos to 9. After the last pair pos is 36, and what follows
            // there is not looked at.
            int b = HexPairToByte(text + pos);
            if (b < 0)
                return 0;
            out[stored++] = u8(b);
            pos += 2;
        }
    }
    return 1;
}
