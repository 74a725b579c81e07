/*
 * Keeps a package's file contents as a numbered list of blobs and moves that list to and from its
 * record form. In a record each blob is two 32-bit sizes (unpacked, stored), a 32-byte digest and
 * the stored bytes; a pair of zero sizes ends it. Blobs enter from a stream, from a file path, or
 * from an existing record, and a blob's number is its place in the list. Write, Open and GetDigest
 * then choose their path by where the bytes lie: in memory, in the record stream or in a file.
 * Streams handed out by Open may lean on memory or a record stream that the list owns, so the list
 * has to outlive them.
 */
#include "blobs.h"

#include "blobprefetch.h"

#include "base/bufwrapperio.h"
#include "base/byteorder.h"
#include "base/fileio.h"
#include "base/memiotarget.h"
#include "base/ownptr.h"
#include "base/zstream.h"
#include "net/crypto/sha2.h"

#include <errno.h>
#include <new>
#include <string.h>
#include <zlib.h>

namespace {

// Gives zero-length reads and hashes a valid address; the length passed along with it is 0.
const u8 kNoBytes[1] = {0};

// Stored low byte first whatever the host's byte order: 0x00000102 goes out as 02 01 00 00.
bool PutU32(cFileIOTarget* target, u32 v)
{
    u8 b[4];
    StoreLE32(b, v);
    return target->WriteExact(b, 4);
}

// On a short read v keeps its old value, so callers test the result before using it.
bool GetU32(cFileIOTarget* stream, u32& v)
{
    u8 b[4];
    if (!stream->ReadExact(b, 4))
        return false;
    v = LoadLE32(b);
    return true;
}

// Ends a deflate stream on every path.
struct sDeflateEnd {
    z_stream* stream;
    ~sDeflateEnd() { deflateEnd(stream); }
};

} // namespace

// Forgets the blobs without deleting them, which is why DropBlobs calls it last. Freeing byIndex
// matters too: a new list of the same length would otherwise be looked up in the old table.
void sPkgBlobList::Init()
{
    first = 0;
    last = 0;
    count = 0;
    byIndex.BufFree();
}

// Leaves held and recordStream alone, so that Read and ReadIndex can start afresh on a list whose
// bytes or stream are already in place.
void sPkgBlobList::DropBlobs()
{
    sPkgBlob* b = first;
    while (b) {
        sPkgBlob* next = b->next;
        delete b;
        b = next;
    }
    Init();
}

bool sPkgBlobList::Clear()
{
    DropBlobs();
    held.BufFree();
    recordStream.Reset();
    return true;
}

// Takes ownership of the blob. Its index is the value of count before the increment, and the
// changed count is what tells Find that byIndex is out of date.
void sPkgBlobList::Append(sPkgBlob* blob)
{
    blob->next = 0;
    if (last)
        last->next = blob;
    else
        first = blob;
    last = blob;
    ++count;
}

// Gives null for an index past the end, which covers kPkgEmptyBlob as well, since the adding and
// reading methods stop at 0x7FFFFFFF blobs.
sPkgBlob* sPkgBlobList::Find(u32 index)
{
    if (index >= count)
        return 0;
    // The table is refilled on demand: with three blobs indexed and a fourth appended, the counts
    // are 3 and 4, and the next lookup fills it again. Comparing counts is enough because blobs
    // are added at the end or dropped all together.
    if (byIndex.count != (i64)count) {
        if (byIndex.ResizeByteBuffer(count)) {
            i64 i = 0;
            for (sPkgBlob* b = first; b && i < byIndex.count; b = b->next)
                byIndex.data[i++] = b;
        } else {
            // Without the index the list is walked.
            sPkgBlob* b = first;
            for (u32 i = 0; b && i < index; ++i)
                b = b->next;
            return b;
        }
    }
    return byIndex.data[index];
}

// The digest is taken over the source's own bytes, before any compression, so the same content has
// the same digest in either form. The blob joins the list as the last step, and a failure on the
// way leaves the list as it was.
i32 sPkgBlobList::AddBlob(cFileIOTarget* source, bool compress)
{
    if (!source)
        return -1;
    const i64 size = source->GetSize();
    // Both sizes are 32-bit fields in the record, and a stored size of 0 would read as its end.
    // The limit on count keeps the returned index within a positive i32.
    if (size <= 0 || size > (i64)0xFFFFFFFFu || count >= 0x7FFFFFFFu)
        return -1;
    if (!source->Seek(0))
        return -1;
    sSHA256Ctx sha;
    SHA256Init(&sha);
    _ownptr<sPkgBlob> blob(new (std::nothrow) sPkgBlob());
    if (!blob)
        return -1;
    if (!compress) {
        if ((u64)size > (u64)SIZE_MAX || !(blob->data = new (std::nothrow) u8[(size_t)size])) {
            return -1;
        }
        u64 have = 0;
        while (have < (u64)size) {
            u64 left = (u64)size - have;
            u32 piece = left < kPkgBlobReadPiece ? (u32)left : (u32)kPkgBlobReadPiece;
            u32 n = source->Read(blob->data + have, piece);
            if (n == 0)
                break;
            SHA256Update(&sha, blob->data + have, n);
            have += n;
        }
        // A source that yields fewer bytes than it announced is not taken
        // with a tail of zeros.
        if (have != (u64)size) {
            return -1;
        }
        blob->unpackedSize = 0;
        blob->storedSize = (u32)size;
    } else {
        u8 in[kPkgBlobReadPiece];
        u8 out[kPkgBlobDeflateOut];
        z_stream z;
        memset(&z, 0, sizeof z);
        // Negative window bits make zlib write raw deflate data, without its header and checksum,
        // over a 32 KiB window.
        if (deflateInit2_(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY, KV_ZLIB_VERSION, (int)sizeof(z_stream)) !=
            Z_OK) {
            return -1;
        }
        // Set up after deflateInit2_ has succeeded, so that deflateEnd runs on an initialized
        // stream.
        sDeflateEnd end = {&z};
        deflateReset(&z);
        cMemIOTarget packed(65536);
        u64 total = 0;
        bool finished = false;
        while (!finished) {
            u32 n = source->Read(in, kPkgBlobReadPiece);
            if (n == 0)
                break;
            SHA256Update(&sha, in, n);
            total += n;
            // The last piece must be known before it is compressed, as it goes in with Z_FINISH. A
            // source of 10000 bytes comes as 4096, 4096 and 1808, the last one short; one of 8192
            // bytes ends on a full piece, which the total catches.
            finished = n < kPkgBlobReadPiece || total >= (u64)size;
            z.next_in = in;
            z.avail_in = n;
            // The output buffer is emptied into the memory file as often as
            // the compressor fills it.
            do {
                const uLong before = z.total_out;
                z.next_out = out;
                z.avail_out = sizeof out;
                // The partial flush makes the first piece give output at once, which the total_out
                // test below relies on; with Z_NO_FLUSH zlib may hold the input back. Z_BUF_ERROR
                // is let through: it can come when the previous call filled the buffer exactly and
                // nothing is left to do.
                int rc = deflate(&z, finished ? Z_FINISH : Z_PARTIAL_FLUSH);
                if (rc == Z_STREAM_ERROR || z.total_out == 0) {
                    return -1;
                }
                u32 produced = (u32)(z.total_out - before);
                if (produced && packed.Write(out, produced) != produced) {
                    return -1;
                }
            } while (z.avail_out == 0);
        }
        // Refuses a source that ended early as well as one that gave more than it announced: with
        // a size of 5000 and two full pieces read, total is 8192.
        if (!finished || total != (u64)size) {
            return -1;
        }
        _typebuf<unsigned char> data;
        if (!packed.GetData(data) || data.count <= 0 || data.count > (i64)0xFFFFFFFFu) {
            return -1;
        }
        blob->storedSize = (u32)data.count;
        blob->data = data.data;
        // The blob has taken over the array and deletes it; emptying data keeps it from being
        // freed twice.
        data.data = 0;
        data.count = 0;
        // Not zero here, which marks the blob as deflated for Open and GetSize. The deflated form
        // is kept even if it came out longer than the source.
        blob->unpackedSize = (u32)size;
    }
    SHA256Final(&sha, blob->digest);
    const i32 index = (i32)count;
    Append(blob.Release());
    return index;
}

// Succeeds only on reaching the closing pair of zeros. After a failure the blobs read so far are
// still in the list, so callers must go by the result and not by count.
bool sPkgBlobList::Read(cFileIOTarget* stream, i64 available, bool inPlace)
{
    DropBlobs();
    if (!stream)
        return false;
    cBufWrapperIO* memory = inPlace ? dynamic_cast<cBufWrapperIO*>(stream) : 0;
    // Blobs may point only into held, which lives as long as they do. A memory stream over other
    // bytes, or one longer than held, is copied from like any other stream.
    if (memory && (memory->buffer != held.data || memory->size > held.count))
        memory = 0;
    for (;;) {
        u32 unpacked, stored;
        if (!GetU32(stream, unpacked) || !GetU32(stream, stored))
            return false;
        if (available >= 0)
            available -= 8;
        // A stored size of 0 closes the record, but only together with an unpacked size of 0; any
        // other pair is malformed.
        if (stored == 0)
            return unpacked == 0;
        if (available >= 0) {
            // With 100 bytes available, 92 remain after the two sizes and 60 after the digest, so
            // a stored size of 61 is refused. The sum is made in 64 bits, so a size near
            // 0xFFFFFFFF cannot wrap round.
            if ((u64)available < (u64)stored + kPkgDigestSize)
                return false;
            available -= (i64)stored + kPkgDigestSize;
        }
        if (count >= 0x7FFFFFFFu)
            return false;
        _ownptr<sPkgBlob> blob(new (std::nothrow) sPkgBlob());
        if (!blob)
            return false;
        if (memory) {
            // The blob is read where it lies.
            if (!stream->ReadExact(blob->digest, kPkgDigestSize) || memory->size - memory->position < (i64)stored)
                return false;
            blob->data = memory->buffer + memory->position;
            // Keeps the blob's destructor from deleting a pointer into the middle of held.
            blob->ownsData = 0;
            blob->unpackedSize = unpacked;
            blob->storedSize = stored;
            Append(blob.Release());
            if (!memory->Seek(memory->position + (i64)stored))
                return false;
            continue;
        }
        blob->data = new (std::nothrow) u8[(size_t)stored];
        if (!blob->data)
            return false;
        blob->unpackedSize = unpacked;
        blob->storedSize = stored;
        // The list owns the blob before its bytes arrive; if the stream ends early, the blob is
        // freed with the rest of the list.
        sPkgBlob* added = blob.Release();
        Append(added);
        if (!stream->ReadExact(added->digest, kPkgDigestSize) || !stream->ReadExact(added->data, stored))
            return false;
    }
}

// The offsets kept here are looked up later through recordStream, so records must be the stream
// that the list holds. available has to be a real byte count: a negative one refuses the first
// blob.
bool sPkgBlobList::ReadIndex(cPkgRecordStream* records, i64 available)
{
    DropBlobs();
    if (!records)
        return false;
    for (;;) {
        u32 unpacked, stored;
        if (!GetU32(records, unpacked) || !GetU32(records, stored))
            return false;
        available -= 8;
        if (stored == 0)
            return unpacked == 0;
        if (available < 0 || (u64)available < (u64)stored + kPkgDigestSize || count >= 0x7FFFFFFFu)
            return false;
        available -= (i64)stored + kPkgDigestSize;
        _ownptr<sPkgBlob> blob(new (std::nothrow) sPkgBlob());
        if (!blob || !records->ReadExact(blob->digest, kPkgDigestSize))
            return false;
        blob->inStream = 1;
        // The position just after the digest. For a blob whose sizes start at 100, the digest
        // starts at 108 and offset is 140; with 50 stored bytes the next blob's sizes start at
        // 190.
        blob->offset = records->Position();
        blob->unpackedSize = unpacked;
        blob->storedSize = stored;
        Append(blob.Release());
        if (!records->MoveTo(records->Position() + stored))
            return false;
    }
}

i32 sPkgBlobList::AddSourceBlob(const char* path, u32 size)
{
    if (!path || !*path || size == 0 || count >= 0x7FFFFFFFu)
        return -1;
    _ownptr<sPkgBlob> blob(new (std::nothrow) sPkgBlob());
    if (!blob)
        return -1;
    blob->source.Assign(path);
    // Without its path the blob would pass for one held in memory, as Write and Open tell the two
    // apart by source.
    if (!blob->source.Get())
        return -1;
    blob->storedSize = size;
    blob->digestKnown = false;
    const i32 index = (i32)count;
    Append(blob.Release());
    return index;
}

namespace {

// The stored bytes of a blob read as an index, read from the list's record
// stream where they lie. The stream is moved there on each read that does
// not find it in place, so several of these may exist, read one at a time.
class cStreamedBlob : public cFileIOTarget {
public:
    cPkgRecordStream* records;
    u64 offset;
    u32 size;
    u32 position;

    cStreamedBlob(cPkgRecordStream* r, u64 at, u32 n) : records(r), offset(at), size(n), position(0) {}
    i64 GetSize() override { return (i64)size; }
    u32 Read(void* buffer, u32 length) override
    {
        if (!buffer || position >= size)
            return 0;
        if (length > size - position)
            length = size - position;
        // Another reader may have moved the shared stream since the last call. Reading straight on
        // finds it in place and costs no move.
        if (records->Position() != offset + position && !records->MoveTo(offset + position))
            return 0;
        const u32 n = records->Read(buffer, length);
        position += n;
        return n;
    }
    bool Seek(i64 to) override
    {
        // The end itself is a valid position; a read from there gives 0 bytes.
        if (to < 0 || to > (i64)size)
            return false;
        position = (u32)to;
        return true;
    }
    bool SeekFromEnd(i64 distance) override { return distance >= 0 && Seek((i64)size - distance); }
    bool SetSize(i64 n) override { return n == (i64)size; }
    void Close() override {}
    bool IsOpen() override { return records != 0; }
    cFileIOTarget* Clone(bool) override { return 0; }
};

// A large file-backed blob, read again as it is written: the bytes go to
// the target and are hashed once more, so a file that changed since the
// prefetch hashed it is noticed instead of packed under a wrong digest.
bool WriteLargeSource(sPkgBlob* b, cFileIOTarget* target, u8* piece, i32& error, bool& targetFailed)
{
    sSourceFile file;
    if (!file.Open(b->source.Get(), b->storedSize, error))
        return false;
    sSHA256Ctx sha;
    SHA256Init(&sha);
    for (u32 left = b->storedSize; left;) {
        const u32 n = left < (u32)kPkgSourcePiece ? left : (u32)kPkgSourcePiece;
        if (!file.Read(piece, n, error))
            return false;
        SHA256Update(&sha, piece, n);
        if (!target->WriteExact(piece, n)) {
            // Tells Write that the target failed and not the file, so that the file is not named
            // as the cause.
            targetFailed = true;
            return false;
        }
        left -= n;
    }
    u8 digest[kPkgDigestSize];
    SHA256Final(&sha, digest);
    // A digest that differs is reported with error 0, meaning a changed file. By then the bytes
    // are already in the target, so after a false result the output is not usable.
    error = 0;
    return memcmp(digest, b->digest, sizeof digest) == 0;
}

} // namespace

// A list without blobs is refused, not written as a bare end mark. The blobs must stay as they are
// during the call, since the prefetch works on this list.
bool sPkgBlobList::Write(cFileIOTarget* target)
{
    failedSource.Free();
    failedSourceError = 0;
    if (!target || !count)
        return false;
    cPkgBlobPrefetch prefetch(*this);
    _typebuf<u8> piece;
    for (sPkgBlob* b = first; b; b = b->next) {
        if (b->inStream) {
            // Copied from the record stream it lies in, a piece at a time.
            if (!recordStream || !PutU32(target, b->unpackedSize) || !PutU32(target, b->storedSize) ||
                !target->WriteExact(b->digest, kPkgDigestSize))
                return false;
            // Allocated when first needed and then shared by the blobs that follow, including
            // large source files. Record stream bytes are copied in their stored form, with no
            // inflating.
            if (!piece.count && !piece.ResizeByteBuffer(kPkgSourcePiece))
                return false;
            cStreamedBlob from(recordStream.Get(), b->offset, b->storedSize);
            for (u32 left = b->storedSize; left;) {
                const u32 n = left < (u32)kPkgSourcePiece ? left : (u32)kPkgSourcePiece;
                if (!from.ReadExact(piece.data, n) || !target->WriteExact(piece.data, n))
                    return false;
                left -= n;
            }
            continue;
        }
        if (!b->source.Get()) {
            if (!PutU32(target, b->unpackedSize) || !PutU32(target, b->storedSize) ||
                !target->WriteExact(b->digest, kPkgDigestSize) || !target->WriteExact(b->data, b->storedSize))
                return false;
            continue;
        }
        sPrefetchedBlob got;
        if (!prefetch.Take(b, got))
            return false;
        i32 error = got.error;
        bool written = !got.failed;
        bool targetFailed = false;
        // The digest goes out ahead of the bytes, so a file has to be hashed in full before its
        // first byte is written. The unpacked size is 0 because files are stored as they are.
        if (written &&
            !(PutU32(target, 0) && PutU32(target, b->storedSize) && target->WriteExact(b->digest, kPkgDigestSize))) {
            written = false;
            targetFailed = true;
        }
        // Kept bytes mean a small file read in advance, and they are given back whether or not
        // they were written. Without them the file is a large one and is read again here.
        if (got.bytes) {
            if (written) {
                written = target->WriteExact(got.bytes, b->storedSize);
                targetFailed = !written;
            }
            prefetch.Release(got, b->storedSize);
        } else if (written) {
            if (!piece.count && !piece.ResizeByteBuffer(kPkgSourcePiece)) {
                failedSource.Assign(b->source.Get());
                failedSourceError = ENOMEM;
                return false;
            }
            written = WriteLargeSource(b, target, piece.data, error, targetFailed);
        }
        if (!written) {
            if (!targetFailed) {
                failedSource.Assign(b->source.Get());
                failedSourceError = error;
            }
            return false;
        }
    }
    return PutU32(target, 0) && PutU32(target, 0);
}

cFileIOTarget* sPkgBlobList::Open(u32 index)
{
    if (index == kPkgEmptyBlob)
        return new (std::nothrow) cBufWrapperIO(kNoBytes, 0, false);
    sPkgBlob* b = Find(index);
    if (b && b->source.Get()) {
        _ownptr<cFileIO> file(new (std::nothrow) cFileIO());
        // A file whose size no longer matches is refused; a change that keeps the size is not
        // noticed here.
        if (file && (!file->OpenRegular(b->source.Get()) || file->GetSize() != (i64)b->storedSize))
            return 0;
        return file.Release();
    }
    if (b && b->inStream) {
        if (!recordStream)
            return 0;
        _ownptr<cStreamedBlob> bytes(new (std::nothrow) cStreamedBlob(recordStream.Get(), b->offset, b->storedSize));
        // Bytes stored as they are need no inflating, so the plain stream is returned; if its
        // allocation failed, this returns null.
        if (!bytes || b->unpackedSize == 0)
            return bytes.Release();
        _ownptr<cZStream> z(new (std::nothrow) cZStream());
        if (!z || !z->Open(bytes.Release(), b->unpackedSize, 4096, true, 0))
            return 0;
        return z.Release();
    }
    if (!b || !b->data)
        return 0;
    _ownptr<cBufWrapperIO> wrapper(new (std::nothrow) cBufWrapperIO(b->data, b->storedSize, false));
    if (!wrapper || b->unpackedSize == 0)
        return wrapper.Release();
    _ownptr<cZStream> z(new (std::nothrow) cZStream());
    if (!z)
        return 0;
    // The decompressing stream owns the wrapper from here on.
    if (!z->Open(wrapper.Release(), b->unpackedSize, 4096, true, 0))
        return 0;
    return z.Release();
}

// The length after inflating: a blob of 10000 bytes deflated to 3000 gives 10000, one of 500
// stored as is gives 500. An unknown index gives 0, and so does kPkgEmptyBlob.
i64 sPkgBlobList::GetSize(u32 index)
{
    sPkgBlob* b = Find(index);
    if (!b)
        return 0;
    return b->unpackedSize ? (i64)b->unpackedSize : (i64)b->storedSize;
}

bool sPkgBlobList::GetDigest(u32 index, u8* digest)
{
    if (!digest)
        return false;
    if (index == kPkgEmptyBlob) {
        SHA256OneShot(kNoBytes, digest, 0);
        return true;
    }
    sPkgBlob* b = Find(index);
    if (!b)
        return false;
    // The result is kept in the blob, so the file is hashed once and later changes to it do not
    // show here. If reading fails, digestKnown stays false and the next call tries again.
    if (!b->digestKnown) {
        // A file-backed blob not written yet: its file is hashed now.
        sSourceFile file;
        i32 error = 0;
        if (!file.Open(b->source.Get(), b->storedSize, error))
            return false;
        u8 piece[kPkgBlobReadPiece];
        sSHA256Ctx sha;
        SHA256Init(&sha);
        for (u32 left = b->storedSize; left;) {
            const u32 n = left < (u32)sizeof piece ? left : (u32)sizeof piece;
            if (!file.Read(piece, n, error))
                return false;
            SHA256Update(&sha, piece, n);
            left -= n;
        }
        SHA256Final(&sha, b->digest);
        b->digestKnown = true;
    }
    memcpy(digest, b->digest, kPkgDigestSize);
    return true;
}

// A read of 0 bytes counts as the end. The stream is not rewound, so a caller who wants the whole
// of it seeks to the start first; a stream with nothing left gives the digest of no bytes.
bool HashStreamSha256(cFileIOTarget* stream, u8* digest)
{
    if (!stream || !digest)
        return false;
    sSHA256Ctx sha;
    SHA256Init(&sha);
    u8 piece[kPkgBlobReadPiece];
    for (;;) {
        u32 n = stream->Read(piece, sizeof piece);
        if (n == 0)
            break;
        SHA256Update(&sha, piece, n);
    }
    SHA256Final(&sha, digest);
    return true;
}
