#include "zstream.h"

#include "buffers"

#include <string.h>

cBaseZStream::cBaseZStream() : windowBits(0) {}

cBaseZStream::~cBaseZStream()
{
    StopDecoder();
}

i32 cBaseZStream::Run()
{
    return RunDecoder();
}

i32 cBaseZStream::RunDecoder()
{
    sRunEnd end = {this};
    if (!inputBuffer)
        inputBuffer = new (std::nothrow) unsigned char[kInputBufferSize];
    if (!inputBuffer)
        return 0;
    u32 bits = windowBits ? windowBits : (u32)kDefaultWindowBits;
    if (bits < 8 || bits > 15)
        return 0;
    _typebuf<unsigned char> decoderWindow;
    if (!decoderWindow.ResizeByteBuffer((i64)1 << bits))
        return 0;
    decodedOffset = 0;
    Inflate(decoderWindow.data);
    return 0;
}

cZStream::cZStream() {}

cZStream::~cZStream()
{
    StopDecoder();
}

namespace {

// Ends zlib's call-back decoder on every way out, unwinding included.
struct sInflateBackEnd {
    z_stream* stream;
    ~sInflateBackEnd() { inflateBackEnd(stream); }
};

} // namespace

bool cZStream::Inflate(unsigned char* decoderWindow)
{
    u32 bits = windowBits ? windowBits : (u32)kDefaultWindowBits;
    z_stream stream;
    memset(&stream, 0, sizeof stream);
    if (inflateBackInit_(&stream, (int)bits, decoderWindow, KV_ZLIB_VERSION, (int)sizeof(z_stream)) != Z_OK)
        return false;
    sInflateBackEnd end = {&stream};
    cBaseZStream* self = this;
    // Damaged or truncated data ends the run early; the request that was
    // waiting then holds fewer bytes than it asked for, which fails it.
    inflateBack(&stream, ZStreamIn, self, ZStreamOut, self);
    return true;
}

unsigned ZStreamIn(void* object, z_const unsigned char** input)
{
    cBaseZStream* z = (cBaseZStream*)object;
    *input = z->inputBuffer;
    if (z->IsStopRequested() || !z->source)
        return 0;
    // The source is placed for every read, so that it may be shared with
    // other readers that take turns with this one.
    if ((i64)z->inputOffset < 0 || !z->source->Seek((i64)z->inputOffset))
        return 0;
    u32 n = z->source->Read(z->inputBuffer, cBaseArchDecompress::kInputBufferSize);
    z->inputOffset += n;
    return n;
}

int ZStreamOut(void* object, unsigned char* bytes, unsigned count)
{
    cBaseZStream* z = (cBaseZStream*)object;
    if (!count)
        return 1;
    return z->Deliver(z->decodedOffset, bytes, count) ? 0 : 2;
}

cFileIOTarget* cZStream::Clone(bool deep)
{
    cZStream* copy = new (std::nothrow) cZStream();
    if (!copy)
        return 0;
    CopyStateTo(copy, deep);
    copy->windowBits = windowBits;
    if ((source && !copy->source) || (windowSize && !copy->window)) {
        delete copy;
        return 0;
    }
    return copy;
}

bool cZStream::Open(cFileIOTarget* src, i64 size, i64 wsize, bool owned, u32 bits)
{
    // Opening again over the source this stream owns must not free it.
    if (src && src == ownedSource)
        ownedSource = 0;
    Close();
    if (!src) {
        return false;
    }
    windowBits = bits ? bits : (u32)kDefaultWindowBits;
    return cDecompressIOTarget::Open(src, size, wsize, owned);
}
