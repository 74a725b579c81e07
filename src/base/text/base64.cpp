/*
 * Converts between bytes and Base64 text by packing each group of 24 bits into one integer and
 * cutting it into 8-bit or 6-bit pieces. Decoding first measures the usable run of characters,
 * which fixes the output size before anything is written, and both text widths share that one
 * template through the overloads of Value.
 */
#include "base64.h"

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const u8 kNotInAlphabet = 64;

// The 6-bit value of each byte, 64 for a byte outside the alphabet.
struct sDecodeTable {
    u8 value[256];
    // Runs at compile time, so the table is ready before any code uses it. Every entry is first
    // marked as outside, then the 64 letters overwrite theirs.
    constexpr sDecodeTable() : value()
    {
        for (int i = 0; i < 256; ++i)
            value[i] = kNotInAlphabet;
        for (int i = 0; i < 64; ++i)
            value[(u8)kAlphabet[i]] = u8(i);
    }
};
constexpr sDecodeTable kDecode;

inline u8 Value(char c)
{
    // Without the cast a char of 0x80 or more could be a negative index.
    return kDecode.value[(u8)c];
}

inline u8 Value(wchar16 c)
{
    return c < 256 ? kDecode.value[c] : kNotInAlphabet;
}

template <class C>
bool Decode(const C* text, i64 len, _typebuf<u8>& out, bool terminate)
{
    if (!text || len == 0)
        return false;
    i64 run = 0;
    // With a negative len the terminator ends the run, since zero is outside the alphabet.
    while ((len < 0 || run < len) && Value(text[run]) != kNotInAlphabet)
        ++run;
    const i64 tail = run % 4;
    // A run of 11 characters has two full groups and a tail of 3, giving 2 * 3 + 2 = 8 bytes.
    const i64 bytes = run / 4 * 3 + (tail == 2 ? 1 : tail == 3 ? 2 : 0);
    if (bytes == 0)
        return false;
    if (!out.ResizeByteBuffer(bytes + (terminate ? 1 : 0)))
        return false;
    u8* o = out.data;
    i64 i = 0;
    for (; i + 4 <= run; i += 4) {
        u32 v = (u32(Value(text[i])) << 18) | (u32(Value(text[i + 1])) << 12) | (u32(Value(text[i + 2])) << 6) |
                u32(Value(text[i + 3]));
        *o++ = u8(v >> 16);
        *o++ = u8(v >> 8);
        *o++ = u8(v);
    }
    // Bits of the last character that do not fill a byte are dropped unchecked.
    if (tail >= 2) {
        u32 v = (u32(Value(text[i])) << 18) | (u32(Value(text[i + 1])) << 12);
        if (tail == 3)
            v |= u32(Value(text[i + 2])) << 6;
        *o++ = u8(v >> 16);
        if (tail == 3)
            *o++ = u8(v >> 8);
    }
    if (terminate)
        *o = 0;
    return true;
}

} // namespace

bool Base64Encode(const void* bytes, i64 len, _typebuf<u8>& out, bool terminate)
{
    if (!bytes || len < 1)
        return false;
    // Keeps the character count, plus the terminator, within 64 bits.
    if (len > INT64_MAX / 4 * 3 - 3)
        return false;
    const i64 chars = (len + 2) / 3 * 4;
    if (!out.ResizeByteBuffer(chars + (terminate ? 1 : 0)))
        return false;
    const u8* p = (const u8*)bytes;
    u8* o = out.data;
    i64 i = 0;
    for (; i + 3 <= len; i += 3) {
        u32 v = (u32(p[i]) << 16) | (u32(p[i + 1]) << 8) | p[i + 2];
        *o++ = (u8)kAlphabet[v >> 18];
        *o++ = (u8)kAlphabet[(v >> 12) & 63];
        *o++ = (u8)kAlphabet[(v >> 6) & 63];
        *o++ = (u8)kAlphabet[v & 63];
    }
    // One or two bytes are left over, padded with zero bits: the single byte "M" (0x4D) becomes
    // "TQ==".
    if (i < len) {
        u32 v = u32(p[i]) << 16;
        if (i + 1 < len)
            v |= u32(p[i + 1]) << 8;
        *o++ = (u8)kAlphabet[v >> 18];
        *o++ = (u8)kAlphabet[(v >> 12) & 63];
        *o++ = i + 1 < len ? (u8)kAlphabet[(v >> 6) & 63] : u8('=');
        *o++ = u8('=');
    }
    if (terminate)
        *o = 0;
    return true;
}

bool Base64Decode(const char* text, i64 len, _typebuf<u8>& out, bool terminate)
{
    return Decode(text, len, out, terminate);
}

bool Base64DecodeW(const wchar16* text, i64 len, _typebuf<u8>& out, bool terminate)
{
    return Decode(text, len, out, terminate);
}
