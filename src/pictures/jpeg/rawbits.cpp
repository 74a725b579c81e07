/*
 * Reads bit fields, most significant bit first, and decodes Huffman codes with one table look-up.
 * BuildRawHuffmanTable leaves the index width m in entry 0, so a caller passes that as n and the
 * table from entry 1 on to ReadRawBits. The bit state and the byte position belong to the caller
 * and go together from call to call.
 */
#include "rawbits.h"

u32 ReadRawBits(sRawBitState* state, i32 n, const u16* table, const sRawBytes& bytes, i64* position)
{
    if (!state)
        return 0;
    if (n == -1) {
        state->bitBuffer = 0;
        state->validBits = 0;
        state->spare = 0;
        return 0;
    }
    if (n <= 0 || n > kRawBitsMax || state->validBits < 0 || !position)
        return 0;
    i64 pos = *position;
    // A byte is added only while fewer than n bits, at most 24, are valid. validBits therefore
    // ends at 31 or less, and the 32-bit buffer loses no unread bit.
    while (n > state->validBits && pos >= 0 && pos < bytes.size && bytes.data) {
        state->bitBuffer = (state->bitBuffer << 8) | bytes.data[pos];
        state->validBits += 8;
        ++pos;
    }
    *position = pos;
    // The top n of the valid bits; past the end of the data the missing
    // bits read as 0.
    const i32 valid = state->validBits;
    u32 value = 0;
    // The left shift drops the bits already used. With valid = 3 and n = 5 the shifts are 29 and
    // 27, which leaves the 3 bits followed by two zeros.
    if (valid > 0)
        value = (u32)(state->bitBuffer << (32 - valid)) >> (32 - n);
    if (!table) {
        state->validBits -= n;
        return value;
    }
    const u16 entry = table[value];
    state->validBits -= entry >> 8;
    return entry & 255;
}

bool BuildRawHuffmanTable(const u8** cursor, const u8* end, _typebuf<u16>* table)
{
    if (!table)
        return false;
    table->BufFree();
    if (!cursor || !*cursor || !end || end - *cursor < kRawHuffmanMaxLength)
        return false;
    const u8* p = *cursor;
    u8 counts[kRawHuffmanMaxLength + 1] = {0};
    i32 m = 0;
    i64 symbols = 0;
    for (i32 l = 1; l <= kRawHuffmanMaxLength; ++l) {
        counts[l] = *p++;
        if (counts[l]) {
            m = l;
            symbols += counts[l];
        }
    }
    *cursor = p;
    // The codes of length l fill 2^(m - l) entries each; together at most
    // the 2^m entries of the table.
    i64 filled = 0;
    // One code of length 1 and two of length 3 give m = 3 and fill 4 + 1 + 1 = 6 of 8 entries; the
    // last two stay invalid.
    for (i32 l = 1; l <= m; ++l)
        filled += (i64)counts[l] << (m - l);
    if (filled > ((i64)1 << m) || end - p < symbols)
        return false;
    if (!table->ResizeByteBuffer(((i64)1 << m) + 1))
        return false;
    u16* t = table->data;
    t[0] = (u16)m;
    for (i64 i = 1; i < table->count; ++i)
        t[i] = kRawHuffmanInvalid;
    i64 at = 1;
    for (i32 l = 1; l <= m; ++l)
        for (i32 k = 0; k < counts[l]; ++k) {
            const u16 entry = (u16)((l << 8) | *p++);
            for (i64 r = (i64)1 << (m - l); r > 0; --r)
                t[at++] = entry;
        }
    *cursor = p;
    return true;
}
