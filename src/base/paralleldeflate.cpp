#include "paralleldeflate.h"

#include "byteorder.h"
#include "critsect.h"
#include "event.h"
#include "job.h"
#include "zcompress.h"
#include "zstream.h"

#include <new>
#include <stdint.h>
#include <string.h>
#include <zlib.h>

namespace {

enum : u32 {
    // CMF 0x78 (deflate, 32 KiB window) and FLG 0xDA (level 9, no preset
    // dictionary), the header zlib itself writes at level 9.
    kZlibCmf = 0x78,
    kZlibFlgLevel9 = 0xDA,
    kZlibHeaderSize = 2,
    kZlibTrailerSize = 4,
    // Room beyond deflateBound for the empty stored block of a sync flush.
    kSyncFlushSlack = 64,
};

// Every block after the first is primed from the block before it.
static_assert(kParallelDeflateDictionarySize <= kParallelDeflateBlockSize, "a dictionary lies within one block");

struct sDeflateEnd {
    z_stream* stream;
    ~sDeflateEnd() { deflateEnd(stream); }
};

struct sBlockResult {
    u8* data;
    u32 size;
    u32 adler;
    bool done;
    sBlockResult() : data(0), size(0), adler(1), done(false) {}
    ~sBlockResult() { delete[] data; }
    sBlockResult(const sBlockResult&) = delete;
    sBlockResult& operator=(const sBlockResult&) = delete;
};

// One block: raw deflate primed with the 32 KiB of input before it (none
// for the first), ended with a sync flush, or with the final block for the
// last. A fresh compressor per block: one reused after deflateReset may
// still hold bytes of an earlier block behind the current input, which its
// match search reads at the block's end, and the output would then depend
// on which thread compressed what before.
bool CompressPiece(const u8* dictionary, const u8* in, u32 length, bool last, sBlockResult& result)
{
    z_stream z;
    memset(&z, 0, sizeof z);
    if (deflateInit2_(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY, KV_ZLIB_VERSION, (int)sizeof(z_stream)) != Z_OK)
        return false;
    sDeflateEnd end = {&z};
    if (dictionary && deflateSetDictionary(&z, dictionary, kParallelDeflateDictionarySize) != Z_OK)
        return false;
    const u64 bound = (u64)deflateBound(&z, length) + kSyncFlushSlack;
    if (bound > 0xFFFFFFFFu || bound > (u64)SIZE_MAX)
        return false;
    delete[] result.data;
    result.data = new (std::nothrow) u8[(size_t)bound];
    if (!result.data)
        return false;
    z.next_in = (Bytef*)in;
    z.avail_in = length;
    z.next_out = result.data;
    z.avail_out = (uInt)bound;
    const int rc = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
    // A sync flush is complete only when it left room in the output.
    if (last ? rc != Z_STREAM_END : (rc != Z_OK || z.avail_in != 0 || z.avail_out == 0))
        return false;
    result.size = (u32)z.total_out;
    result.adler = (u32)adler32(adler32(0, 0, 0), in, length);
    result.done = true;
    return true;
}

// Block index of blocks in all, within the whole input.
bool CompressBlock(const u8* data, u32 size, u32 index, u32 blocks, sBlockResult& result)
{
    const u64 start = (u64)index * kParallelDeflateBlockSize;
    const bool last = index + 1 == blocks;
    const u32 length = last ? (u32)(size - start) : (u32)kParallelDeflateBlockSize;
    const u8* in = data + start;
    return CompressPiece(index > 0 ? in - kParallelDeflateDictionarySize : 0, in, length, last, result);
}

// The blocks of one call, handed out one at a time to whichever thread
// asks next.
struct sDeflateWork {
    const u8* data;
    u32 size;
    u32 blocks;
    sBlockResult* results;
    cCriticalSection lock;
    u32 next;
    bool failed;

    sDeflateWork(const u8* d, u32 s, u32 b, sBlockResult* r)
        : data(d), size(s), blocks(b), results(r), next(0), failed(false)
    {
    }

    bool Take(u32& index)
    {
        cSafeCriticalSectionAccess guard(&lock);
        if (failed || next >= blocks)
            return false;
        index = next++;
        return true;
    }

    void Fail()
    {
        cSafeCriticalSectionAccess guard(&lock);
        failed = true;
    }

    void RunBlocks()
    {
        u32 index;
        while (Take(index))
            if (!CompressBlock(data, size, index, blocks, results[index]))
                Fail();
    }
};

class cDeflateJob : public cJob {
public:
    sDeflateWork* work;
    cDeflateJob() : cJob(0), work(0) {}
    i32 Run() override
    {
        work->RunBlocks();
        return 0;
    }
};

u32 ThreadCount(u32 asked, u32 blocks)
{
    u32 n = asked;
    if (n == 0) {
        const long cpus = GetCpuCount();
        n = cpus < 1 ? 1 : cpus > (long)kParallelDeflateMaxThreads ? (u32)kParallelDeflateMaxThreads : (u32)cpus;
    }
    return n < blocks ? n : blocks;
}

} // namespace

bool ParallelDeflate(const u8* data, u32 size, _typebuf<u8>& out, u32 threads)
{
    out.BufFree();
    if (!data && size)
        return false;
    if (size <= kParallelDeflateBlockSize)
        return ZDeflateWhole(data, size, 9, out);

    const u32 blocks = (size - 1) / kParallelDeflateBlockSize + 1;
    _classbuf<sBlockResult> results;
    if (!results.Alloc(blocks))
        return false;
    sDeflateWork work(data, size, blocks, results.data);
    {
        // The calling thread takes blocks too, so the work gets done even
        // when no job starts.
        const u32 n = ThreadCount(threads, blocks);
        _classbuf<cDeflateJob> jobs;
        u32 started = 0;
        if (n > 1 && jobs.Alloc(n - 1)) {
            for (i64 i = 0; i < jobs.count; ++i) {
                jobs.data[i].work = &work;
                if (!jobs.data[i].Start())
                    break;
                ++started;
            }
        }
        work.RunBlocks();
        for (u32 i = 0; i < started; ++i)
            jobs.data[i].Join();
    }
    if (work.failed)
        return false;

    u64 total = kZlibHeaderSize + kZlibTrailerSize;
    for (u32 i = 0; i < blocks; ++i) {
        if (!results.data[i].done)
            return false;
        total += results.data[i].size;
    }
    if (total > (u64)SIZE_MAX || !out.ResizeByteBuffer((i64)total))
        return false;
    u8* at = out.data;
    *at++ = (u8)kZlibCmf;
    *at++ = (u8)kZlibFlgLevel9;
    uLong adler = results.data[0].adler;
    for (u32 i = 0; i < blocks; ++i) {
        sBlockResult& r = results.data[i];
        memcpy(at, r.data, r.size);
        at += r.size;
        // Each piece goes as soon as it is copied, which keeps the peak low.
        delete[] r.data;
        r.data = 0;
        if (i > 0) {
            const u64 start = (u64)i * kParallelDeflateBlockSize;
            const u32 length = i + 1 == blocks ? (u32)(size - start) : (u32)kParallelDeflateBlockSize;
            adler = adler32_combine(adler, r.adler, (z_off_t)length);
        }
    }
    StoreBE32(at, (u32)adler);
    return true;
}

// The streaming form. Slots form a ring: the caller fills the newest one,
// workers compress the ready ones, and the caller writes the oldest one
// out once it is done and reuses it.
namespace {

enum eSlotState {
    kSlotFree,
    kSlotFilling,
    kSlotReady,
    kSlotCompressing,
    kSlotDone,
};

// Slots per worker: enough that workers never wait for the writer while
// the caller fills the next blocks.
const u32 kSlotsPerThread = 4;

struct sStreamSlot {
    // The 32 KiB before the block, then the block.
    u8* buffer;
    u32 length;
    bool primed;
    bool last;
    eSlotState state;
    sBlockResult result;
    bool failed;
    sStreamSlot() : buffer(0), length(0), primed(false), last(false), state(kSlotFree), failed(false) {}
    ~sStreamSlot() { delete[] buffer; }
    sStreamSlot(const sStreamSlot&) = delete;
    sStreamSlot& operator=(const sStreamSlot&) = delete;
    u8* Block() { return buffer + kParallelDeflateDictionarySize; }
};

class cStreamJob : public cJob {
public:
    sDeflateStreamState* state;
    cStreamJob() : cJob(0), state(0) {}
    i32 Run() override;
};

} // namespace

struct sDeflateStreamState {
    cFileIOTarget* target;
    u32 threads;
    _classbuf<sStreamSlot> slots;
    _classbuf<cStreamJob> jobs;
    u32 started;
    // Guards the slot states and the flags below.
    cCriticalSection lock;
    // Work for the jobs; a finished block for the caller.
    cEvent work;
    cEvent finished;
    bool stopping;
    // The slot being filled, the oldest slot not yet written, and the
    // number of the next block handed to a job, all as ring positions.
    u32 filling;
    u32 oldest;
    u32 nextToCompress;
    u32 dispatched;
    u64 blocksWritten;
    u64 input;
    u64 output;
    uLong adler;
    bool failed;
    bool finishedStream;

    sDeflateStreamState(cFileIOTarget* t, u32 n)
        : target(t), threads(n), started(0), stopping(false), filling(0), oldest(0), nextToCompress(0), dispatched(0),
          blocksWritten(0), input(0), output(0), adler(1), failed(false), finishedStream(false)
    {
        work.Init(false, false);
        finished.Init(false, false);
    }
    ~sDeflateStreamState()
    {
        work.Destroy();
        finished.Destroy();
    }

    u32 Count() const { return (u32)slots.count; }
    u32 Next(u32 i) const { return (i + 1) % Count(); }

    // A job's loop: the next ready slot in block order, compressed outside
    // the lock.
    void RunJobs()
    {
        for (;;) {
            sStreamSlot* slot = 0;
            {
                cSafeCriticalSectionAccess guard(&lock);
                if (slots.data[nextToCompress].state == kSlotReady) {
                    slot = &slots.data[nextToCompress];
                    slot->state = kSlotCompressing;
                    nextToCompress = Next(nextToCompress);
                    // More ready blocks wake another job.
                    if (slots.data[nextToCompress].state == kSlotReady)
                        work.Set();
                } else if (stopping) {
                    work.Set();
                    return;
                }
            }
            if (!slot) {
                work.Wait();
                continue;
            }
            Compress(*slot);
        }
    }

    void Compress(sStreamSlot& slot)
    {
        const bool ok = CompressPiece(slot.primed ? slot.buffer : 0, slot.Block(), slot.length, slot.last, slot.result);
        cSafeCriticalSectionAccess guard(&lock);
        slot.failed = !ok;
        slot.state = kSlotDone;
        finished.Set();
    }

    bool WriteOut(const void* data, u32 n)
    {
        if (!failed && n && !target->WriteExact(data, n))
            failed = true;
        output += failed ? 0 : n;
        return !failed;
    }

    // Writes the oldest slot once its block is done; with wait, waits for
    // it. False when there was nothing to write.
    bool WriteOldest(bool wait)
    {
        sStreamSlot& slot = slots.data[oldest];
        for (;;) {
            bool here = false;
            {
                cSafeCriticalSectionAccess guard(&lock);
                if (slot.state == kSlotDone)
                    break;
                if (slot.state != kSlotReady && slot.state != kSlotCompressing)
                    return false;
                if (!started && slot.state == kSlotReady) {
                    // No job runs: the caller compresses, in block order.
                    slot.state = kSlotCompressing;
                    nextToCompress = Next(nextToCompress);
                    here = true;
                } else if (!wait) {
                    return false;
                }
            }
            if (here)
                Compress(slot);
            else
                finished.Wait();
        }
        if (slot.failed)
            failed = true;
        if (blocksWritten == 0) {
            const u8 head[kZlibHeaderSize] = {(u8)kZlibCmf, (u8)kZlibFlgLevel9};
            WriteOut(head, sizeof head);
        }
        adler = blocksWritten == 0 ? slot.result.adler
                                   : adler32_combine(adler, slot.result.adler, (z_off_t)slot.length);
        WriteOut(slot.result.data, slot.result.size);
        ++blocksWritten;
        delete[] slot.result.data;
        slot.result.data = 0;
        slot.result.done = false;
        {
            cSafeCriticalSectionAccess guard(&lock);
            slot.state = kSlotFree;
        }
        oldest = Next(oldest);
        return true;
    }

    // Hands the filling slot to the jobs and starts the next block, primed
    // with the end of this one.
    bool Dispatch(bool last)
    {
        sStreamSlot& slot = slots.data[filling];
        slot.last = last;
        {
            cSafeCriticalSectionAccess guard(&lock);
            slot.state = kSlotReady;
        }
        work.Set();
        ++dispatched;
        if (last)
            return true;
        const u32 next = Next(filling);
        // The ring is full: the oldest block is written out first.
        while (slots.data[next].state != kSlotFree)
            if (!WriteOldest(true))
                return false;
        sStreamSlot& fresh = slots.data[next];
        if (!fresh.buffer)
            fresh.buffer = new (std::nothrow) u8[kParallelDeflateDictionarySize + kParallelDeflateBlockSize];
        if (!fresh.buffer)
            return false;
        memcpy(fresh.buffer, slot.Block() + slot.length - kParallelDeflateDictionarySize,
               kParallelDeflateDictionarySize);
        fresh.primed = true;
        fresh.length = 0;
        fresh.state = kSlotFilling;
        filling = next;
        // Blocks done meanwhile go out now, which keeps the ring moving.
        while (oldest != filling && WriteOldest(false)) {
        }
        return !failed;
    }

    void StopJobs()
    {
        {
            cSafeCriticalSectionAccess guard(&lock);
            stopping = true;
        }
        work.Set();
        for (u32 i = 0; i < started; ++i)
            jobs.data[i].Join();
        started = 0;
    }
};

i32 cStreamJob::Run()
{
    state->RunJobs();
    return 0;
}

cParallelDeflateWriter::cParallelDeflateWriter(cFileIOTarget* target, u32 threads)
    : state(new (std::nothrow) sDeflateStreamState(target, ThreadCount(threads, kParallelDeflateMaxThreads)))
{
    if (!state)
        return;
    if (!target || !state->slots.Alloc(state->threads * kSlotsPerThread + 1)) {
        state->failed = true;
        return;
    }
    sStreamSlot& first = state->slots.data[0];
    first.buffer = new (std::nothrow) u8[kParallelDeflateDictionarySize + kParallelDeflateBlockSize];
    if (!first.buffer) {
        state->failed = true;
        return;
    }
    first.state = kSlotFilling;
}

cParallelDeflateWriter::~cParallelDeflateWriter()
{
    if (state)
        state->StopJobs();
    delete state;
}

u32 cParallelDeflateWriter::Write(const void* buffer, u32 length)
{
    if (!state || state->failed || state->finishedStream || (!buffer && length))
        return 0;
    sDeflateStreamState& s = *state;
    const u8* in = (const u8*)buffer;
    u32 left = length;
    while (left) {
        sStreamSlot* slot = &s.slots.data[s.filling];
        if (slot->length == kParallelDeflateBlockSize) {
            // More input after a full block: the jobs start on first need.
            if (!s.started && !s.jobs.count && s.threads > 1 && s.jobs.Alloc(s.threads)) {
                for (i64 i = 0; i < s.jobs.count; ++i) {
                    s.jobs.data[i].state = &s;
                    if (!s.jobs.data[i].Start())
                        break;
                    ++s.started;
                }
            }
            if (!s.Dispatch(false)) {
                s.failed = true;
                return 0;
            }
            slot = &s.slots.data[s.filling];
        }
        const u32 room = kParallelDeflateBlockSize - slot->length;
        const u32 n = left < room ? left : room;
        memcpy(slot->Block() + slot->length, in, n);
        slot->length += n;
        in += n;
        left -= n;
        s.input += n;
    }
    return length;
}

bool cParallelDeflateWriter::Finish()
{
    if (!state || state->finishedStream)
        return false;
    sDeflateStreamState& s = *state;
    s.finishedStream = true;
    if (s.failed) {
        s.StopJobs();
        return false;
    }
    sStreamSlot& slot = s.slots.data[s.filling];
    if (s.dispatched == 0) {
        // Input of at most one block: the single call of ParallelDeflate.
        s.StopJobs();
        _typebuf<u8> out;
        if (!ZDeflateWhole(slot.Block(), slot.length, 9, out))
            return false;
        return s.WriteOut(out.data, (u32)out.count);
    }
    if (!s.Dispatch(true))
        s.failed = true;
    while (!s.failed && s.WriteOldest(true)) {
    }
    s.StopJobs();
    if (s.failed)
        return false;
    u8 tail[kZlibTrailerSize];
    StoreBE32(tail, (u32)s.adler);
    return s.WriteOut(tail, sizeof tail);
}

u64 cParallelDeflateWriter::InputSize() const
{
    return state ? state->input : 0;
}

u64 cParallelDeflateWriter::OutputSize() const
{
    return state ? state->output : 0;
}

i64 cParallelDeflateWriter::GetSize()
{
    return (i64)InputSize();
}

u32 cParallelDeflateWriter::Read(void*, u32)
{
    return 0;
}

bool cParallelDeflateWriter::Seek(i64)
{
    return false;
}

bool cParallelDeflateWriter::SeekFromEnd(i64)
{
    return false;
}

bool cParallelDeflateWriter::SetSize(i64)
{
    return false;
}

void cParallelDeflateWriter::Close() {}

cFileIOTarget* cParallelDeflateWriter::Clone(bool)
{
    return 0;
}
