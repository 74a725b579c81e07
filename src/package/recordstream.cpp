#include "recordstream.h"

#include "base/zstream.h"
#include "package/packagefile.h"

#include <new>
#include <string.h>

cPkgRecordStream::cPkgRecordStream()
    : file(0), ownsFile(false), start(0), packed(0), unpacked(0), consumed(0), produced(0), zlibReady(false),
      ended(false), digesting(false), failure(0)
{
    memset(&z, 0, sizeof z);
    SHA256Init(&sha);
}

cPkgRecordStream::~cPkgRecordStream()
{
    Close();
}

void cPkgRecordStream::Close()
{
    if (zlibReady)
        inflateEnd(&z);
    zlibReady = false;
    if (ownsFile)
        delete file;
    file = 0;
    ownsFile = false;
}

bool cPkgRecordStream::Open(cFileIOTarget* from, bool owned, i64 at, u32 packedSize, u32 unpackedSize, bool digest)
{
    Close();
    file = from;
    ownsFile = owned;
    start = at;
    packed = packedSize;
    unpacked = unpackedSize;
    digesting = digest;
    if (!file)
        return false;
    in.Reset(new (std::nothrow) u8[kPkgRecordInPiece]);
    if (!in)
        return false;
    memset(&z, 0, sizeof z);
    if (inflateInit_(&z, KV_ZLIB_VERSION, (int)sizeof(z_stream)) != Z_OK)
        return false;
    zlibReady = true;
    return Restart();
}

bool cPkgRecordStream::Restart()
{
    if (!zlibReady || !file->Seek(start))
        return false;
    inflateReset(&z);
    z.next_in = in.Get();
    z.avail_in = 0;
    consumed = 0;
    produced = 0;
    ended = false;
    failure = 0;
    SHA256Init(&sha);
    return true;
}

const char* cPkgRecordStream::FailureText() const
{
    switch (failure) {
    case kPkgRefusedCutData:
        return "the file ends inside the packed records";
    case kPkgRefusedBadZlib:
        return "the packed records are not a valid zlib stream";
    case kPkgRefusedWrongSize:
        return "the records are shorter than the header announces";
    case kPkgRefusedNoMemory:
        return "out of memory";
    default:
        return "";
    }
}

// Inflates up to length bytes into into; fewer only at the end of the
// stream or at a failure, which is then recorded.
u32 cPkgRecordStream::Inflate(u8* into, u32 length)
{
    if (!zlibReady || failure)
        return 0;
    const u64 left = (u64)unpacked - produced;
    if ((u64)length > left)
        length = (u32)left;
    u32 have = 0;
    while (have < length) {
        if (ended) {
            failure = kPkgRefusedWrongSize;
            break;
        }
        if (z.avail_in == 0 && consumed < packed) {
            const u32 want = packed - (u32)consumed < (u32)kPkgRecordInPiece ? packed - (u32)consumed
                                                                             : (u32)kPkgRecordInPiece;
            const u32 got = file->Read(in.Get(), want);
            if (got == 0) {
                failure = kPkgRefusedCutData;
                break;
            }
            consumed += got;
            z.next_in = in.Get();
            z.avail_in = got;
        }
        z.next_out = into + have;
        z.avail_out = length - have;
        const int rc = inflate(&z, Z_NO_FLUSH);
        const u32 made = (length - have) - z.avail_out;
        have += made;
        if (rc == Z_STREAM_END) {
            ended = true;
            continue;
        }
        // Input all given and still output room: the packed bytes end
        // inside the stream.
        if (rc != Z_OK && !(rc == Z_BUF_ERROR && made == 0 && z.avail_in == 0 && consumed < packed)) {
            failure = rc == Z_MEM_ERROR ? (i32)kPkgRefusedNoMemory : (i32)kPkgRefusedBadZlib;
            break;
        }
        if (made == 0 && z.avail_in == 0 && consumed >= packed) {
            failure = kPkgRefusedBadZlib;
            break;
        }
    }
    if (digesting && have)
        SHA256Update(&sha, into, have);
    produced += have;
    return have;
}

u32 cPkgRecordStream::Read(void* buffer, u32 length)
{
    if (!buffer)
        return 0;
    return Inflate((u8*)buffer, length);
}

bool cPkgRecordStream::MoveTo(u64 offset)
{
    if (offset > unpacked || !zlibReady)
        return false;
    if (offset < produced) {
        // A move back: the digest no longer covers one pass.
        digesting = false;
        if (!Restart())
            return false;
    }
    if (offset > produced && !skip) {
        skip.Reset(new (std::nothrow) u8[kPkgRecordSkipPiece]);
        if (!skip)
            return false;
    }
    while (produced < offset) {
        const u64 left = offset - produced;
        const u32 n = left < kPkgRecordSkipPiece ? (u32)left : (u32)kPkgRecordSkipPiece;
        if (Inflate(skip.Get(), n) != n)
            return false;
    }
    return true;
}

bool cPkgRecordStream::Drain()
{
    return MoveTo(unpacked);
}

bool cPkgRecordStream::Digest(u8* out)
{
    if (!digesting || failure || produced != unpacked)
        return false;
    SHA256Final(&sha, out);
    digesting = false;
    return true;
}
