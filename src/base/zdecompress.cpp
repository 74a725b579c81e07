#include "zdecompress.h"

#include "memiotarget.h"
#include "zstream.h"

#include <string.h>

namespace {

// Inflates a whole stream with an initialised z_stream into output.
// True only when the end of the stream was reached. With a limit of 0 or
// more, output that would grow past it stops the work: tooLarge is set and
// output is left empty.
bool InflateWhole(z_stream& s, const unsigned char* input, i64 length, _typebuf<unsigned char>& output, i64 limit = -1,
                  bool* tooLarge = 0)
{
    cMemIOTarget collected(cMemIOTarget::kDefaultPageSize);
    _typebuf<unsigned char> chunk;
    bool ended = false;
    bool failed = !chunk.ResizeByteBuffer(cZDecompress::kChunkSize);
    const unsigned char* next = input;
    i64 left = length > 0 && input ? length : 0;
    while (!failed) {
        // Input in pieces that fit zlib's 32-bit counts.
        if (s.avail_in == 0 && left > 0) {
            u32 piece = left > 0x40000000 ? 0x40000000u : (u32)left;
            s.next_in = (Bytef*)next;
            s.avail_in = piece;
            next += piece;
            left -= piece;
        }
        s.next_out = chunk.data;
        s.avail_out = cZDecompress::kChunkSize;
        int rc = inflate(&s, Z_PARTIAL_FLUSH);
        u32 produced = cZDecompress::kChunkSize - s.avail_out;
        if (limit >= 0 && collected.GetSize() + produced > limit) {
            *tooLarge = true;
            output.BufFree();
            return false;
        }
        if (produced && collected.Write(chunk.data, produced) != produced)
            failed = true;
        if (rc == Z_STREAM_END) {
            ended = true;
            break;
        }
        if (rc != Z_OK)
            break;
        // Output may still be held inside zlib while the input is used up:
        // go on while the chunk came back full.
        if (s.avail_in == 0 && left == 0 && s.avail_out != 0)
            break;
    }
    bool got = collected.GetData(output);
    return ended && !failed && got;
}

} // namespace

cZDecompress::cZDecompress() : initialised(0)
{
    // A zeroed record is safe to end even when it was never initialised.
    memset(&stream, 0, sizeof stream);
}

cZDecompress::~cZDecompress()
{
    inflateEnd(&stream);
}

u32 cZDecompress::GetMethod()
{
    return kDecompressZlib;
}

bool cZDecompress::Decompress(_typebuf<unsigned char>& input, _typebuf<unsigned char>& output)
{
    return Decompress(input.data, input.count, output);
}

bool cZDecompress::Decompress(const unsigned char* input, i64 length, _typebuf<unsigned char>& output)
{
    bool tooLarge;
    return ZInflateLimited(input, length, -1, output, tooLarge);
}

bool ZInflateLimited(const unsigned char* input, i64 length, i64 limit, _typebuf<unsigned char>& output, bool& tooLarge)
{
    tooLarge = false;
    z_stream s;
    memset(&s, 0, sizeof s);
    if (inflateInit_(&s, KV_ZLIB_VERSION, (int)sizeof(z_stream)) != Z_OK)
        return false;
    if (inflateReset(&s) != Z_OK) {
        inflateEnd(&s);
        return false;
    }
    bool ok = InflateWhole(s, input, length, output, limit, &tooLarge);
    inflateEnd(&s);
    return ok;
}

i64 ZInflateInto(const unsigned char* input, i64 length, unsigned char* output, i64 size)
{
    z_stream s;
    memset(&s, 0, sizeof s);
    if (inflateInit_(&s, KV_ZLIB_VERSION, (int)sizeof(z_stream)) != Z_OK)
        return -1;
    if (inflateReset(&s) != Z_OK) {
        inflateEnd(&s);
        return -1;
    }
    // Input and output in pieces that fit zlib's 32-bit counts; a buffer
    // below the piece size takes the stream in one call.
    const i64 kPiece = 0x40000000;
    const unsigned char* next = input;
    i64 left = length > 0 && input ? length : 0;
    i64 room = size > 0 && output ? size : 0;
    i64 produced = 0;
    for (;;) {
        if (s.avail_in == 0 && left > 0) {
            const u32 piece = left > kPiece ? (u32)kPiece : (u32)left;
            s.next_in = (Bytef*)next;
            s.avail_in = piece;
            next += piece;
            left -= piece;
        }
        if (s.avail_out == 0) {
            if (room == 0)
                break;
            const u32 piece = room > kPiece ? (u32)kPiece : (u32)room;
            s.next_out = output + produced;
            s.avail_out = piece;
            room -= piece;
        }
        const uInt inBefore = s.avail_in, outBefore = s.avail_out;
        const int rc = inflate(&s, left == 0 ? Z_FINISH : Z_NO_FLUSH);
        produced += outBefore - s.avail_out;
        if (rc == Z_STREAM_END || (rc != Z_OK && rc != Z_BUF_ERROR))
            break;
        if (inBefore == s.avail_in && outBefore == s.avail_out)
            break;
    }
    inflateEnd(&s);
    return produced;
}

bool ZInflateInit(cZDecompress* z)
{
    if (!z)
        return false;
    if (z->initialised)
        return true;
    memset(&z->stream, 0, sizeof z->stream);
    if (inflateInit_(&z->stream, KV_ZLIB_VERSION, (int)sizeof(z_stream)) != Z_OK) {
        memset(&z->stream, 0, sizeof z->stream);
        return false;
    }
    z->initialised = 1;
    return true;
}

bool ZInflateReset(cZDecompress* z)
{
    return z && inflateReset(&z->stream) == Z_OK;
}

// A stream used for the first time is initialised and reset.
static bool PrepareFirstUse(cZDecompress* z)
{
    if (z->initialised)
        return true;
    return ZInflateInit(z) && ZInflateReset(z);
}

bool ZInflateToTarget(cZDecompress* z, const unsigned char* input, i64 length, _typebuf<unsigned char>& output)
{
    if (!z || !PrepareFirstUse(z))
        return false;
    z->stream.avail_in = 0;
    return InflateWhole(z->stream, input, length, output);
}

bool ZInflateChunk(cZDecompress* z, const unsigned char* input, u32& inputLength, unsigned char* output,
                   u32& outputLength, bool* ended)
{
    if (ended)
        *ended = false;
    if (!z || !PrepareFirstUse(z))
        return false;
    z_stream& s = z->stream;
    if (input) {
        s.next_in = (Bytef*)input;
        s.avail_in = inputLength;
    } else if (s.avail_in == 0) {
        inputLength = 0;
        outputLength = 0;
        return true;
    }
    u32 inBefore = s.avail_in;
    s.next_out = output;
    s.avail_out = outputLength;
    int rc = inflate(&s, Z_FULL_FLUSH);
    inputLength = inBefore - s.avail_in;
    outputLength = outputLength - s.avail_out;
    if (ended && rc == Z_STREAM_END)
        *ended = true;
    return rc == Z_OK || rc == Z_STREAM_END;
}
