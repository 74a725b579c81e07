/*
 * Hands out a package's inflated records in order, hashing them on the way when asked. Open and
 * Restart set the file and the decoder to the beginning; reads and forward moves then go through
 * Take, which calls Inflate itself or empties the ring of an sRecordAhead job. While that job
 * runs, the file, z, consumed, inflated, ended and failure are its own, and produced, the digest
 * and the ring's head are the reader's. Code that changes the job's share must call StopAhead
 * first.
 */
#include "recordstream.h"

#include "base/critsect.h"
#include "base/event.h"
#include "base/job.h"
#include "base/zstream.h"
#include "package/packagefile.h"

#include <new>
#include <string.h>

// The job that inflates ahead and the ring of pieces it fills. The job
// alone touches the stream's file and decoder while it runs; the reader
// takes the pieces in order. A piece shorter than kPkgRecordAheadPiece is
// the last one (the end of the stream or a failure, which the stream then
// holds).
struct sRecordAhead : public cJob {
    cPkgRecordStream& stream;
    cCriticalSection lock;
    cEvent filled;
    cEvent freed;
    _ownptr<u8[]> bytes;
    u32 count[kPkgRecordAheadPieces];
    u32 head;  // the piece the reader takes next
    u32 taken; // bytes of it the reader has taken
    u32 held;  // pieces filled and not yet taken
    bool done; // the job filled its last piece
    bool stopping;

    explicit sRecordAhead(cPkgRecordStream& s)
        : cJob(0), stream(s), head(0), taken(0), held(0), done(false), stopping(false)
    {
        filled.Init(false, false);
        freed.Init(false, false);
        memset(count, 0, sizeof count);
    }
    ~sRecordAhead() override
    {
        filled.Destroy();
        freed.Destroy();
    }

    u8* Piece(u32 i) { return bytes.Get() + (u64)i * kPkgRecordAheadPiece; }

    // Fills one piece after another and waits on freed while all four are held. tail is known to
    // the job alone and head is moved by the reader alone, so the lock guards only the counts and
    // flags. A stream of exactly 2 MiB gives two full pieces and then an empty one, which is the
    // short piece that ends the job.
    i32 Run() override
    {
        for (u32 tail = 0;;) {
            for (;;) {
                {
                    cSafeCriticalSectionAccess guard(&lock);
                    if (stopping)
                        return 0;
                    if (held < kPkgRecordAheadPieces)
                        break;
                }
                freed.Wait();
            }
            // Inflating needs no lock: this piece is not counted in held yet, so the reader leaves
            // it alone.
            const u32 n = stream.Inflate(Piece(tail), kPkgRecordAheadPiece);
            {
                cSafeCriticalSectionAccess guard(&lock);
                count[tail] = n;
                ++held;
                done = n < kPkgRecordAheadPiece;
            }
            filled.Set();
            if (n < kPkgRecordAheadPiece)
                return 0;
            tail = (tail + 1) % kPkgRecordAheadPieces;
        }
    }
};

cPkgRecordStream::cPkgRecordStream()
    : file(0), ownsFile(false), start(0), packed(0), unpacked(0), consumed(0), inflated(0), produced(0),
      zlibReady(false), ended(false), digesting(false), failure(0)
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
    // The job uses z and the file, so it must have ended before either goes.
    StopAhead();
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
    // From here a failure leaves the file with the stream; an owned one is deleted by the next
    // Close, at the latest in the destructor.
    if (!file)
        return false;
    in.Reset(new (std::nothrow) u8[kPkgRecordInPiece]);
    if (!in)
        return false;
    memset(&z, 0, sizeof z);
    if (inflateInit_(&z, KV_ZLIB_VERSION, (int)sizeof(z_stream)) != Z_OK)
        return false;
    zlibReady = true;
    if (!Restart())
        return false;
    StartAhead();
    return true;
}

void cPkgRecordStream::StartAhead()
{
    if (unpacked < (u32)kPkgRecordAheadMin || GetCpuCount() < 2)
        return;
    _ownptr<sRecordAhead> job(new (std::nothrow) sRecordAhead(*this));
    if (!job)
        return;
    job->bytes.Reset(new (std::nothrow) u8[(size_t)kPkgRecordAheadPiece * kPkgRecordAheadPieces]);
    // Without the room or a thread the reader inflates for itself.
    if (!job->bytes || !job->Start())
        return;
    ahead.Reset(job.Release());
}

void cPkgRecordStream::StopAhead()
{
    if (!ahead)
        return;
    {
        cSafeCriticalSectionAccess guard(&ahead->lock);
        // stopping is set before freed, so a job woken from its wait for room finds it and
        // returns. Pieces not yet read are lost with the ring, which leaves the file and the
        // decoder ahead of produced; Restart and Close, the callers, reset or drop both.
        ahead->stopping = true;
    }
    ahead->freed.Set();
    ahead->Join();
    ahead.Reset();
}

bool cPkgRecordStream::Restart()
{
    StopAhead();
    if (!zlibReady || !file->Seek(start))
        return false;
    // inflateReset keeps the memory zlib already holds. With avail_in at 0 the next Inflate reads
    // from the file, not from what the buffer still holds of the old place.
    inflateReset(&z);
    z.next_in = in.Get();
    z.avail_in = 0;
    consumed = 0;
    inflated = 0;
    produced = 0;
    ended = false;
    failure = 0;
    SHA256Init(&sha);
    return true;
}

const char* cPkgRecordStream::FailureText() const
{
    switch (Failure()) {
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

i32 cPkgRecordStream::Failure() const
{
    if (!ahead)
        return failure;
    // The job's failure counts once the reader has come to it.
    cSafeCriticalSectionAccess guard(&ahead->lock);
    return ahead->done && ahead->held == 0 ? failure : 0;
}

// Inflates up to length bytes into into; fewer only at the end of the
// stream or at a failure, which is then recorded.
u32 cPkgRecordStream::Inflate(u8* into, u32 length)
{
    if (!zlibReady || failure)
        return 0;
    const u64 left = (u64)unpacked - inflated;
    if ((u64)length > left)
        length = (u32)left;
    u32 have = 0;
    while (have < length) {
        // length was cut to what the header announces, so wanting more after the zlib stream's end
        // means that the stream was shorter than announced.
        if (ended) {
            failure = kPkgRefusedWrongSize;
            break;
        }
        if (z.avail_in == 0 && consumed < packed) {
            // Reading stops after packed bytes, since other data may follow in the file. For
            // packed = 2,500,000 the reads ask for 1,048,576, 1,048,576 and 402,848 bytes.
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
            // The loop's test decides: with length reached this is the regular end, else the next
            // round records the wrong size.
            ended = true;
            continue;
        }
        // Input all given and still output room: more packed bytes are
        // read, unless there are none.
        if (rc != Z_OK && !(rc == Z_BUF_ERROR && made == 0 && z.avail_in == 0 && consumed < packed)) {
            failure = rc == Z_MEM_ERROR ? (i32)kPkgRefusedNoMemory : (i32)kPkgRefusedBadZlib;
            break;
        }
        if (made == 0 && z.avail_in == 0 && consumed >= packed) {
            failure = kPkgRefusedBadZlib;
            break;
        }
    }
    inflated += have;
    return have;
}

u32 cPkgRecordStream::Take(u8* into, u32 length)
{
    const u64 left = (u64)unpacked - produced;
    if ((u64)length > left)
        length = (u32)left;
    u32 have = 0;
    if (!ahead) {
        while (have < length) {
            // Dropped bytes still need room while they are inflated and hashed, so they pass
            // through skip in steps of 64 KiB; MoveTo allocates it before it calls with a null
            // into.
            u8* at = into ? into + have : skip.Get();
            u32 want = length - have;
            if (!into && want > (u32)kPkgRecordSkipPiece)
                want = kPkgRecordSkipPiece;
            const u32 n = Inflate(at, want);
            if (digesting && n)
                SHA256Update(&sha, at, n);
            have += n;
            if (n < want)
                break;
        }
        produced += have;
        return have;
    }
    while (have < length) {
        u32 count;
        bool done;
        for (;;) {
            {
                cSafeCriticalSectionAccess guard(&ahead->lock);
                count = ahead->held ? ahead->count[ahead->head] : 0;
                done = ahead->done;
                if (ahead->held)
                    break;
                if (done)
                    break;
            }
            ahead->filled.Wait();
        }
        if (!count && done) {
            // The last piece was empty, or taken: nothing more comes.
            cSafeCriticalSectionAccess guard(&ahead->lock);
            if (ahead->held) {
                ahead->held = 0;
                ahead->taken = 0;
            }
            break;
        }
        // The piece is read without the lock: held still counts it, so the job cannot refill it
        // before the reader gives it back below.
        const u8* piece = ahead->Piece(ahead->head) + ahead->taken;
        u32 n = count - ahead->taken;
        if (n > length - have)
            n = length - have;
        if (into)
            memcpy(into + have, piece, n);
        if (digesting)
            SHA256Update(&sha, piece, n);
        have += n;
        ahead->taken += n;
        if (ahead->taken == count) {
            // The piece goes back to the job; a short one was the last.
            const bool last = count < kPkgRecordAheadPiece;
            {
                cSafeCriticalSectionAccess guard(&ahead->lock);
                ahead->head = (ahead->head + 1) % kPkgRecordAheadPieces;
                ahead->taken = 0;
                --ahead->held;
            }
            ahead->freed.Set();
            if (last)
                break;
        }
    }
    produced += have;
    return have;
}

u32 cPkgRecordStream::Read(void* buffer, u32 length)
{
    if (!buffer)
        return 0;
    return Take((u8*)buffer, length);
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
        StartAhead();
    }
    if (offset > produced && !ahead && !skip) {
        skip.Reset(new (std::nothrow) u8[kPkgRecordSkipPiece]);
        if (!skip)
            return false;
    }
    // Take counts in 32 bits, hence steps of at most 1 GiB. A step that comes back short means
    // that the stream failed or ended, and produced then shows how far it got.
    while (produced < offset) {
        const u64 left = offset - produced;
        const u32 n = left < 0x40000000u ? (u32)left : 0x40000000u;
        if (Take(0, n) != n)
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
    // A stream cut short or only partly read gets no digest. SHA256Final ends the context, so a
    // second call answers false.
    if (!digesting || Failure() || produced != unpacked)
        return false;
    SHA256Final(&sha, out);
    digesting = false;
    return true;
}
