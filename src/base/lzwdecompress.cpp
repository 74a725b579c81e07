#include "lzwdecompress.h"

#include <string.h>

namespace {

// The strings of the single-byte codes: byte c is code c.
struct sByteValues {
    unsigned char bytes[256];
    sByteValues()
    {
        for (int i = 0; i < 256; ++i)
            bytes[i] = (unsigned char)i;
    }
};

const unsigned char* ByteValues()
{
    static const sByteValues values;
    return values.bytes;
}

} // namespace

cLZWDecompress::cLZWDecompress(bool msb, u32 codeWidth, bool early)
    : input(0), inputLength(0), msbFirst(msb ? 1 : 0), earlyChange(early ? 1 : 0),
      initialWidth(codeWidth >= 1 && codeWidth <= 9 ? codeWidth : (u32)kDefaultWidth), readOffset(0), bitOffset(0),
      outputPosition(0), outputLimit(-1), limitReached(0), entryCount(0), output(cMemIOTarget::kDefaultPageSize)
{
    clearCode = (u16)(1u << (initialWidth - 1));
    endCode = (u16)(clearCode + 1);
    firstFree = (u16)(clearCode + 2);
    width = (u8)initialWidth;
    memset(table, 0, sizeof table);
}

cLZWDecompress::~cLZWDecompress()
{
    output.Clear();
    pool.ReleaseAll();
}

u32 cLZWDecompress::GetMethod()
{
    return kDecompressLZW;
}

i32 cLZWDecompress::ReadCode()
{
    i64 bitsLeft = (inputLength - readOffset) * 8 - bitOffset;
    if (bitsLeft < width)
        return -1;
    // Only the bytes that hold the code are read (at most three).
    u32 need = (bitOffset + width + 7) / 8;
    u32 value = 0;
    const unsigned char* p = input + readOffset;
    u32 code;
    if (msbFirst) {
        for (u32 i = 0; i < need; ++i)
            value = (value << 8) | p[i];
        code = (value >> (need * 8 - bitOffset - width)) & ((1u << width) - 1);
    } else {
        for (u32 i = 0; i < need; ++i)
            value |= (u32)p[i] << (8 * i);
        code = (value >> bitOffset) & ((1u << width) - 1);
    }
    u32 bits = bitOffset + width;
    readOffset += bits / 8;
    bitOffset = (u8)(bits % 8);
    return (i32)code;
}

bool cLZWDecompress::StringOf(u32 code, const unsigned char*& text, i64& length) const
{
    if (code < clearCode) {
        text = ByteValues() + code;
        length = 1;
        return true;
    }
    if (code >= firstFree && code < (u32)firstFree + entryCount) {
        text = table[code - firstFree].text;
        length = table[code - firstFree].length;
        return true;
    }
    return false;
}

bool cLZWDecompress::AddEntry(const unsigned char* prefix, i64 length, unsigned char byte)
{
    if (entryCount >= kTableEntries)
        return true;
    unsigned char* text = (unsigned char*)pool.Alloc(length + 1);
    if (!text)
        return false;
    memcpy(text, prefix, (size_t)length);
    text[length] = byte;
    table[entryCount].text = text;
    table[entryCount].length = length + 1;
    ++entryCount;
    u32 next = (u32)firstFree + entryCount + (earlyChange ? 1 : 0);
    if ((next & (next - 1)) == 0 && width <= kMaxWidth - 1)
        ++width;
    return true;
}

bool cLZWDecompress::Emit(const unsigned char* text, i64 length)
{
    // Strings are at most a few thousand bytes: one transfer each.
    i64 n = length;
    if (outputLimit >= 0 && n > outputLimit - outputPosition) {
        n = outputLimit - outputPosition;
        limitReached = 1;
    }
    output.Seek(outputPosition);
    u32 put = n > 0 ? output.Write(text, (u32)n) : 0;
    outputPosition += put;
    return put == (u32)length;
}

bool cLZWDecompress::Decompress(_typebuf<unsigned char>& in, _typebuf<unsigned char>& out)
{
    limitReached = 0;
    if (!in.data || in.count <= 0)
        return false;
    output.Clear();
    outputPosition = 0;
    entryCount = 0;
    width = (u8)initialWidth;
    pool.ReleaseAll();
    input = in.data;
    inputLength = in.count;
    readOffset = 0;
    bitOffset = 0;

    static const unsigned char kZero = 0;
    const unsigned char* prev = &kZero;
    i64 prevLength = 1;
    bool ok = true;
    for (;;) {
        i32 c = ReadCode();
        if (c < 0 || c == endCode)
            break;
        if (c == clearCode) {
            // Consecutive clear codes are allowed; the first other code
            // after them must be a single byte.
            do {
                entryCount = 0;
                width = (u8)initialWidth;
                pool.ReleaseAll();
                c = ReadCode();
            } while (c == clearCode);
            if (c < 0 || c == endCode)
                break;
            const unsigned char* text;
            i64 length;
            if (!StringOf((u32)c, text, length)) {
                ok = false;
                break;
            }
            if (!Emit(text, length)) {
                ok = false;
                break;
            }
            prev = text;
            prevLength = length;
            continue;
        }
        const unsigned char* text;
        i64 length;
        if (StringOf((u32)c, text, length)) {
            if (!Emit(text, length) || !AddEntry(prev, prevLength, text[0])) {
                ok = false;
                break;
            }
            prev = text;
            prevLength = length;
            continue;
        }
        u32 next = (u32)firstFree + entryCount;
        if ((u32)c != next) {
            // Neither in the table nor the next code to be made.
            ok = false;
            break;
        }
        // The string that repeats its own first byte: previous + its first.
        unsigned char first = prev[0];
        if (!Emit(prev, prevLength) || !Emit(&first, 1)) {
            ok = false;
            break;
        }
        u16 before = entryCount;
        if (!AddEntry(prev, prevLength, first)) {
            ok = false;
            break;
        }
        if (entryCount == before) {
            // Only a full table adds nothing, and its next code does not
            // fit in 12 bits: not reached by any stream.
            ok = false;
            break;
        }
        prev = table[entryCount - 1].text;
        prevLength = table[entryCount - 1].length;
    }
    input = 0;
    inputLength = 0;
    bool got = output.GetData(out);
    output.Clear();
    pool.ReleaseAll();
    entryCount = 0;
    return ok && got;
}
