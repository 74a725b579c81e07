// cDecompress: turns one whole input buffer into one whole output buffer.
// cZDecompress does it with zlib, cLZWDecompress for LZW.
#ifndef KV_BASE_DECOMPRESS_H
#define KV_BASE_DECOMPRESS_H

#include "buffers"

// What GetMethod answers.
enum {
    kDecompressNone = 0,
    kDecompressLZW = 1,
    kDecompressZlib = 2,
};

class cDecompress {
public:
    virtual u32 GetMethod();
    // The decoded bytes replace what output held; input and output may be
    // the same buffer.
    virtual bool Decompress(_typebuf<unsigned char>& input, _typebuf<unsigned char>& output) = 0;
    virtual ~cDecompress() {}
};

#endif
