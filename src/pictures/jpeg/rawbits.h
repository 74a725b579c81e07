// The bit reader and Huffman table builder of camera sensor data that is
// not stored as JPEG scans: bytes taken most significant bit first, as
// they stand (no byte stuffing), and look-up tables indexed by the next
// m bits of the stream.
#ifndef KV_PICTURES_JPEG_RAWBITS_H
#define KV_PICTURES_JPEG_RAWBITS_H

#include "base/buffers"

// The most bits one ReadRawBits call takes; callers keep n from 1 to it.
const i32 kRawBitsMax = 24;
// The longest code BuildRawHuffmanTable accepts (16 counts, codes of 1 to
// 16 bits) and the entry of a table position that no code fills: its
// length (255) exhausts the reader's state, so a stream that reaches it
// reads as ended.
const i32 kRawHuffmanMaxLength = 16;
const u16 kRawHuffmanInvalid = 0xFFFF;

// The reader's state: bits taken from the buffer and not yet used, and how
// many of them are valid (below 0 once the data has run out).
struct sRawBitState {
    u32 bitBuffer;
    i32 validBits;
    u32 spare;
};

// The bytes the reader takes from.
struct sRawBytes {
    const u8* data;
    i64 size;
};

// n = -1 clears the state (answer 0); n = 0, n above kRawBitsMax and a
// state whose data ran out answer 0. Otherwise the next n bits, taking
// bytes from position (advanced) while they are needed and there. With a
// table (2^n entries of (length << 8) | symbol, as BuildRawHuffmanTable
// makes them from entry 1 on) the n bits index it: the answer is the
// symbol, and only the code's length is used up.
u32 ReadRawBits(sRawBitState* state, i32 n, const u16* table, const sRawBytes& bytes, i64* position);

// Whether the state's data has run out (every later read answers 0).
inline bool RawBitsExhausted(const sRawBitState& state)
{
    return state.validBits < 0;
}

// A decode table from 16 counts (codes of length 1 to 16) followed by the
// symbols in code order, read at *cursor (moved past what was read, never
// beyond end). The table gets (1 << m) + 1 entries, m the longest length
// with codes: entry 0 = m, then 2^(m - l) entries (l << 8) | symbol for
// each code of length l, and kRawHuffmanInvalid where no code reaches.
// False, with the table empty, when the source ends early or the counts
// make more codes than 2^m entries hold.
bool BuildRawHuffmanTable(const u8** cursor, const u8* end, _typebuf<u16>* table);

#endif
