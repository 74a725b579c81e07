// cZDecompress: inflates whole zlib streams (with header and trailer) held
// in memory, and feeds one stream chunk by chunk for the PNG decoder
// (ZInflateChunk). A damaged or truncated stream is a failure; the output
// then holds what was inflated before the damage. ZInflateInto fills a
// buffer whose size is stored beside the stream.
#ifndef KV_BASE_ZDECOMPRESS_H
#define KV_BASE_ZDECOMPRESS_H

#include "decompress.h"

#include <zlib.h>

class cZDecompress : public cDecompress {
public:
    enum { kChunkSize = 65536 };

    u8 initialised;
    z_stream stream;

    cZDecompress();
    ~cZDecompress() override;
    cZDecompress(const cZDecompress&) = delete;
    cZDecompress& operator=(const cZDecompress&) = delete;

    u32 GetMethod() override;
    // With a zlib stream of its own; bytes after the end of the stream are
    // not looked at.
    bool Decompress(_typebuf<unsigned char>& input, _typebuf<unsigned char>& output) override;
    bool Decompress(const unsigned char* input, i64 length, _typebuf<unsigned char>& output);
};

// Inflates one whole zlib stream with a stream of its own, as Decompress
// does, but refuses it once the output would pass limit bytes (a negative
// limit is none): false with tooLarge set and output empty.
bool ZInflateLimited(const unsigned char* input, i64 length, i64 limit, _typebuf<unsigned char>& output,
                     bool& tooLarge);

// Inflates one zlib stream into a buffer of known size (language packs,
// packed pictures, built-in fonts). Answers the bytes that came out, at
// most size, or -1 when the decoder cannot be set up. A stream that is
// damaged, cut short or longer than the buffer gives what came out before
// that; what a short result means is the caller's to decide.
i64 ZInflateInto(const unsigned char* input, i64 length, unsigned char* output, i64 size);

// Initialises the object's stream on its first use.
bool ZInflateInit(cZDecompress* z);
bool ZInflateReset(cZDecompress* z);
// Inflates one whole zlib stream with the object's own stream (used on
// without a reset once it was used). False on damaged or truncated data.
bool ZInflateToTarget(cZDecompress* z, const unsigned char* input, i64 length, _typebuf<unsigned char>& output);
// One inflate with full flushing. input null and no input left: both
// lengths 0, true. Otherwise the lengths become the bytes consumed and
// produced (input null goes on with what the last call left); true for
// zlib's plain success and for the end of the stream, which sets *ended.
bool ZInflateChunk(cZDecompress* z, const unsigned char* input, u32& inputLength, unsigned char* output,
                   u32& outputLength, bool* ended = 0);

#endif
