// ReadStreamBits: the bit reader several camera decoders use for their
// coded sensor data. Bits are taken most significant first from the bytes
// of a stream, with no byte stuffing; past the end of the stream every
// take answers 0 and sets the end-of-data flag. With a look-up table the
// next n bits index it, and the entry says how many of them were used
// (high byte) and what they mean (low byte).
#ifndef KV_PICTURES_RAW_STREAMBITS_H
#define KV_PICTURES_RAW_STREAMBITS_H

#include "base/fileiotarget.h"

// Largest take of one call.
const u32 kStreamBitsMaxTake = 25;
// The stream is read this many bytes at a time.
const u32 kStreamBitsChunk = 4096;

struct StreamBitState {
    u32 bitBuffer;
    // Bits of the buffer not yet used.
    i32 bitCount;
    cFileIOTarget* stream;
    u8 endOfData;
    // Bytes moved into the bit buffer.
    u64 bytesRead;
    // Bytes read ahead from the stream and not yet moved into the bit
    // buffer: chunk[next .. filled).
    u32 next;
    u32 filled;
    u8 chunk[kStreamBitsChunk];
};

// A fresh reader on the stream at its current position.
void StreamBitStateInit(StreamBitState* state, cFileIOTarget* stream);

// The next n bits (1 to 25); 0 for other counts, for a negative bit count
// and once the stream has ended. table (null: none) has 2^n entries.
u32 ReadStreamBits(u32 n, const u16* table, StreamBitState* state);

#endif
