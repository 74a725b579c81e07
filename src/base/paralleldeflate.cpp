#include "paralleldeflate.h"

#include "byteorder.h"
#include "critsect.h"
#include "job.h"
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

// Input that fits one block: deflateInit, deflateReset and one deflate
// call with Z_FINISH into a buffer of deflateBound bytes.
bool DeflateInOneCall(const u8* data, u32 size, _typebuf<u8>& out)
{
    z_stream z;
    memset(&z, 0, sizeof z);
    if (deflateInit_(&z, 9, KV_ZLIB_VERSION, (int)sizeof(z_stream)) != Z_OK)
        return false;
    sDeflateEnd end = {&z};
    deflateReset(&z);
    const u64 bound = deflateBound(&z, size);
    if (bound > 0xFFFFFFFFu || bound > (u64)SIZE_MAX || !out.ResizeByteBuffer((i64)bound))
        return false;
    z.next_in = (Bytef*)data;
    z.avail_in = size;
    z.next_out = out.data;
    z.avail_out = (uInt)bound;
    if (deflate(&z, Z_FINISH) != Z_STREAM_END || z.total_out == 0) {
        out.BufFree();
        return false;
    }
    // The buffer stays as allocated; only its first total_out bytes count.
    out.count = (i64)z.total_out;
    return true;
}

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

// Block index of blocks in all: raw deflate primed with the preceding
// 32 KiB of input. A fresh compressor per block: one reused after
// deflateReset may still hold bytes of an earlier block behind the
// current input, which its match search reads at the block's end, and the
// output would then depend on which thread compressed what before.
bool CompressBlock(const u8* data, u32 size, u32 index, u32 blocks, sBlockResult& result)
{
    const u64 start = (u64)index * kParallelDeflateBlockSize;
    const bool last = index + 1 == blocks;
    const u32 length = last ? (u32)(size - start) : (u32)kParallelDeflateBlockSize;
    const u8* in = data + start;
    z_stream z;
    memset(&z, 0, sizeof z);
    if (deflateInit2_(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY, KV_ZLIB_VERSION, (int)sizeof(z_stream)) != Z_OK)
        return false;
    sDeflateEnd end = {&z};
    if (index > 0 && deflateSetDictionary(&z, in - kParallelDeflateDictionarySize, kParallelDeflateDictionarySize) != Z_OK)
        return false;
    const u64 bound = (u64)deflateBound(&z, length) + kSyncFlushSlack;
    if (bound > 0xFFFFFFFFu || bound > (u64)SIZE_MAX)
        return false;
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

    sDeflateWork(const u8* d, u32 s, u32 b, sBlockResult* r) : data(d), size(s), blocks(b), results(r), next(0), failed(false) {}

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
        return DeflateInOneCall(data, size, out);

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
    at += 4;
    return true;
}
