#include "lzwdecompress.h"

#include "byteorder.h"

#include <string.h>

cLZWDecompress::cLZWDecompress(bool msb, u32 codeWidth, bool early)
    : input(0), inputLength(0), msbFirst(msb ? 1 : 0), earlyChange(early ? 1 : 0),
      initialWidth(codeWidth >= 1 && codeWidth <= 9 ? codeWidth : (u32)kDefaultWidth), readOffset(0), bitBuffer(0),
      bitCount(0), outputLimit(-1), limitReached(0), entryCount(0)
{
    clearCode = (u16)(1u << (initialWidth - 1));
    endCode = (u16)(clearCode + 1);
    firstFree = (u16)(clearCode + 2);
    width = (u8)initialWidth;
    lead[0] = lead[1] = 0;
    memset(table, 0, sizeof table);
}

cLZWDecompress::~cLZWDecompress()
{
    output.Free();
}

u32 cLZWDecompress::GetMethod()
{
    return kDecompressLZW;
}

namespace {

// Eight bytes of input into a bit buffer holding fewer than 12 bits: the
// bytes past those taken are the input's next bytes too, so taking them
// again later sets the same bits. TIFF keeps its bits at the top of the
// buffer, GIF at the bottom.
inline void TakeEight(bool msb, const unsigned char* at, u64* buffer, u32* have, i64* pos)
{
    const u32 take = (63 - *have) >> 3;
    if (msb)
        *buffer |= LoadBE64(at) >> *have;
    else
        *buffer |= LoadLE64(at) << *have;
    *pos += take;
    *have += 8 * take;
}

// The next code of width w from a buffer holding at least w bits.
inline u32 TakeCode(bool msb, u64* buffer, u32* have, u32 w)
{
    u32 code;
    if (msb) {
        code = (u32)(*buffer >> (64 - w));
        *buffer <<= w;
    } else {
        code = (u32)*buffer & ((1u << w) - 1);
        *buffer >>= w;
    }
    *have -= w;
    return code;
}

} // namespace

// Eight input bytes at a time while there are eight; no byte beyond the
// input is read.
__attribute__((always_inline)) inline i32 cLZWDecompress::ReadCode()
{
    if (bitCount < width) {
        if (inputLength - readOffset >= 8) {
            TakeEight(msbFirst != 0, input + readOffset, &bitBuffer, &bitCount, &readOffset);
        } else {
            while (bitCount <= 56 && readOffset < inputLength) {
                const u64 b = input[readOffset++];
                bitBuffer |= msbFirst ? b << (56 - bitCount) : b << bitCount;
                bitCount += 8;
            }
            if (bitCount < width)
                return -1;
        }
    }
    return (i32)TakeCode(msbFirst != 0, &bitBuffer, &bitCount, width);
}

__attribute__((always_inline)) inline bool cLZWDecompress::EmitFrom(i64 offset, i64 length)
{
    i64 n = length;
    if (outputLimit >= 0 && n > outputLimit - output.count) {
        n = outputLimit - output.count;
        limitReached = 1;
    }
    if (n > 0) {
        if (output.count + n > output.Capacity() && !output.Reserve(output.count + n))
            return false;
        // The source lies wholly before the new bytes (the pointer is taken
        // after a reallocation). Strings are mostly a few bytes long: with
        // room for it, one 16-byte move takes a short one (the bytes past
        // it are written again by what follows).
        const unsigned char* src = offset < 0 ? lead : output.data + offset;
        unsigned char* dst = output.data + output.count;
        if (n <= 16 && offset >= 0 && output.Capacity() - output.count >= 16)
            memmove(dst, src, 16);
        else
            memcpy(dst, src, (size_t)n);
        output.count += n;
    }
    return n == length;
}

inline bool cLZWDecompress::EmitByte(unsigned char byte)
{
    if (outputLimit >= 0 && output.count >= outputLimit) {
        limitReached = 1;
        return false;
    }
    if (output.count == output.Capacity() && !output.Reserve(output.count + 1))
        return false;
    output.data[output.count++] = byte;
    return true;
}

inline void cLZWDecompress::AddEntry(i64 offset, i64 length)
{
    if (entryCount >= kTableEntries)
        return;
    table[entryCount].offset = offset;
    table[entryCount].length = length;
    ++entryCount;
    u32 next = (u32)firstFree + entryCount + (earlyChange ? 1 : 0);
    if ((next & (next - 1)) == 0 && width <= kMaxWidth - 1)
        ++width;
}

// A decoded string is at most the longest entry (each is one byte longer
// than an earlier string) and one byte more.
static const i64 kLongestString = cLZWDecompress::kTableEntries + 8;

i32 cLZWDecompress::FastCodes(i64* prevOffsetIO, i64* prevLengthIO)
{
    i64 stop = output.Capacity() - kLongestString - 16;
    if (outputLimit >= 0 && outputLimit - kLongestString < stop)
        stop = outputLimit - kLongestString;
    unsigned char* const out = output.data;
    const unsigned char* const in = input;
    const i64 length = inputLength;
    const u32 clear = clearCode, first = firstFree, grow = earlyChange ? 1 : 0;
    const bool msb = msbFirst != 0;
    i64 count = output.count, pos = readOffset, prevOffset = *prevOffsetIO, prevLength = *prevLengthIO;
    u64 buffer = bitBuffer;
    u32 have = bitCount, w = width, entries = entryCount;
    i32 result = -2;
    while (count <= stop) {
        if (have < w) {
            if (length - pos < 8)
                break;
            TakeEight(msb, in + pos, &buffer, &have, &pos);
        }
        const u32 c = TakeCode(msb, &buffer, &have, w);
        i64 n;
        if (c < clear) {
            out[count] = (unsigned char)c;
            n = 1;
        } else if (c >= first && c < first + entries && table[c - first].offset >= 0) {
            const sEntry e = table[c - first];
            n = e.length;
            if (n <= 16)
                memmove(out + count, out + e.offset, 16);
            else
                memcpy(out + count, out + e.offset, (size_t)n);
        } else if (c == first + entries && entries < kTableEntries) {
            // The previous string and its own first byte; it ends where
            // the new one starts.
            n = prevLength + 1;
            if (prevLength <= 16)
                memmove(out + count, out + prevOffset, 16);
            else
                memcpy(out + count, out + prevOffset, (size_t)prevLength);
            out[count + prevLength] = out[prevOffset];
        } else {
            result = (i32)c;
            break;
        }
        if (entries < kTableEntries) {
            table[entries].offset = prevOffset;
            table[entries].length = prevLength + 1;
            ++entries;
            const u32 next = first + entries + grow;
            if ((next & (next - 1)) == 0 && w <= kMaxWidth - 1)
                ++w;
        }
        prevOffset = count;
        prevLength = n;
        count += n;
    }
    output.count = count;
    readOffset = pos;
    bitBuffer = buffer;
    bitCount = have;
    width = (u8)w;
    entryCount = (u16)entries;
    *prevOffsetIO = prevOffset;
    *prevLengthIO = prevLength;
    return result;
}

bool cLZWDecompress::Decompress(_typebuf<unsigned char>& in, _typebuf<unsigned char>& out)
{
    limitReached = 0;
    if (!in.data || in.count <= 0)
        return false;
    output.Free();
    // Room for what such input most often gives at once (up to 64 MiB),
    // within the limit; the block grows beyond when it must.
    i64 room = in.count < ((i64)1 << 23) ? in.count * 8 + 4096 : ((i64)1 << 26);
    if (outputLimit >= 0 && room > outputLimit)
        room = outputLimit;
    output.Reserve(room);
    entryCount = 0;
    width = (u8)initialWidth;
    input = in.data;
    inputLength = in.count;
    readOffset = 0;
    bitBuffer = 0;
    bitCount = 0;

    // The previous string: where it stands in the output and how long it
    // is. Before the first code it is the single byte 0, which stands in
    // no output (offset -1, `lead`).
    i64 prevOffset = -1, prevLength = 1;
    lead[0] = 0;
    bool leadUsed = false;
    bool ok = true;
    // A new entry is the previous string and one byte more. Made from the
    // byte 0 before the first code, it is kept in `lead`.
    auto addAfterPrevious = [&](unsigned char first) {
        if (prevOffset < 0) {
            if (leadUsed)
                return;
            lead[1] = first;
            leadUsed = true;
            AddEntry(-1, 2);
        } else {
            AddEntry(prevOffset, prevLength + 1);
        }
    };
    for (;;) {
        i32 c = prevOffset >= 0 ? FastCodes(&prevOffset, &prevLength) : -2;
        if (c == -2)
            c = ReadCode();
        if (c < 0 || c == endCode)
            break;
        if (c == clearCode) {
            // Consecutive clear codes are allowed; the first other code
            // after them must be a single byte.
            do {
                entryCount = 0;
                width = (u8)initialWidth;
                c = ReadCode();
            } while (c == clearCode);
            if (c < 0 || c == endCode)
                break;
            if ((u32)c >= clearCode) {
                ok = false;
                break;
            }
            const i64 at = output.count;
            if (!EmitByte((unsigned char)c)) {
                ok = false;
                break;
            }
            prevOffset = at;
            prevLength = 1;
            continue;
        }
        const i64 at = output.count;
        if ((u32)c < clearCode) {
            if (!EmitByte((unsigned char)c)) {
                ok = false;
                break;
            }
            addAfterPrevious((unsigned char)c);
            prevOffset = at;
            prevLength = 1;
            continue;
        }
        if ((u32)c >= firstFree && (u32)c < (u32)firstFree + entryCount) {
            const sEntry e = table[c - firstFree];
            if (!EmitFrom(e.offset, e.length)) {
                ok = false;
                break;
            }
            addAfterPrevious(output.data[at]);
            prevOffset = at;
            prevLength = e.length;
            continue;
        }
        u32 next = (u32)firstFree + entryCount;
        if ((u32)c != next || entryCount >= kTableEntries) {
            // Neither in the table nor the next code to be made (a full
            // table makes none, and its next code does not fit 12 bits).
            ok = false;
            break;
        }
        // The string that repeats its own first byte: previous + its first.
        const unsigned char first = prevOffset < 0 ? lead[0] : output.data[prevOffset];
        if (!EmitFrom(prevOffset, prevLength) || !EmitByte(first)) {
            ok = false;
            break;
        }
        addAfterPrevious(first);
        prevOffset = at;
        prevLength = prevLength + 1;
    }
    input = 0;
    inputLength = 0;
    bool got = output.MoveTo(&out);
    output.Free();
    entryCount = 0;
    return ok && got;
}
