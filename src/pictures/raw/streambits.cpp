/*
 * Bits enter a 32-bit buffer a byte at a time and leave from its unread top. A refill starts with
 * at most 24 bits held, as a take is at most 25, so 8 more still fit.
 */
#include "streambits.h"

void StreamBitStateInit(StreamBitState* s, cFileIOTarget* stream)
{
    s->bitBuffer = 0;
    s->bitCount = 0;
    s->stream = stream;
    s->endOfData = 0;
    s->bytesRead = 0;
    s->next = s->filled = 0;
}

u32 ReadStreamBits(u32 n, const u16* table, StreamBitState* s)
{
    if (n == 0 || n > kStreamBitsMaxTake || s->bitCount < 0)
        return 0;
    while ((i32)n > s->bitCount) {
        if (s->next == s->filled) {
            const u32 got = s->stream ? s->stream->Read(s->chunk, kStreamBitsChunk) : 0;
            if (got == 0 || got > kStreamBitsChunk) {
                s->endOfData = 1;
                return 0;
            }
            s->next = 0;
            s->filled = got;
        }
        s->bitBuffer = (s->bitBuffer << 8) + s->chunk[s->next++];
        s->bitCount += 8;
        s->bytesRead += 1;
    }
    // With 12 unread bits in 0xABCD and n = 4, the left shift by 20 gives 0xBCD00000 and the right
    // shift by 28 gives 0xB.
    const u32 x = (s->bitBuffer << ((32 - s->bitCount) & 31)) >> ((32 - n) & 31);
    if (!table) {
        s->bitCount -= (i32)n;
        return x;
    }
    const u16 entry = table[x];
    s->bitCount -= entry >> 8;
    return entry & 0xFF;
}
