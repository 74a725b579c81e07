// cZStream: reads raw deflate data (no zlib header or trailer) as a
// seekable stream of a known unpacked size. zlib's call-back decoder runs
// on the stream's own job; only the window, zlib's own window and a
// 64 KiB input buffer exist at a time. Moving forward decodes the skipped
// bytes; moving back restarts decoding from the beginning.
//
// cBaseZStream: the part shared by inflating streams (window bits and the
// decoder run).
#ifndef KV_BASE_ZSTREAM_H
#define KV_BASE_ZSTREAM_H

#include "basearchdecompress.h"

#include <zlib.h>

// Every zlib initialisation is made with this version text.
#define KV_ZLIB_VERSION "1.2.5"

class cBaseZStream : public cBaseArchDecompress {
public:
    enum { kDefaultWindowBits = 15 };

    // 8 to 15; 0 stands for 15.
    u32 windowBits;

    cBaseZStream();
    ~cBaseZStream() override;

    // Inflates the whole source with a decoder window of 2^windowBits
    // bytes; false only when the decoder cannot be set up.
    virtual bool Inflate(unsigned char* decoderWindow) = 0;
    virtual i32 RunDecoder();
    i32 Run() override;
};

class cZStream : public cBaseZStream {
public:
    cZStream();
    ~cZStream() override;

    bool Inflate(unsigned char* decoderWindow) override;
    cFileIOTarget* Clone(bool deep) override;

    using cDecompressIOTarget::Open;
    // Window bits 0 stand for 15. Package blobs are opened with a
    // 4096-byte window, an owned source and window bits 0.
    virtual bool Open(cFileIOTarget* source, i64 unpackedSize, i64 windowSize, bool owned, u32 windowBits);
};

// zlib's input and output call-backs; object is the cBaseZStream.
unsigned ZStreamIn(void* object, z_const unsigned char** input);
int ZStreamOut(void* object, unsigned char* bytes, unsigned count);

#endif
