#include "blobprefetch.h"

#include "base/critsect.h"
#include "base/event.h"
#include "base/job.h"
#include "net/crypto/sha2.h"

#include <errno.h>
#include <fcntl.h>
#include <new>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

sSourceFile::~sSourceFile()
{
    if (fd >= 0)
        close(fd);
}

bool sSourceFile::Open(const char* path, u32 size, i32& error)
{
    if (fd >= 0)
        close(fd);
    fd = -1;
    error = ENOENT;
    if (!path)
        return false;
    do
        fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        error = errno;
        return false;
    }
    // O_NONBLOCK does not change reads of a regular file; it only keeps the
    // open from waiting on a FIFO, which is refused here.
    struct stat st;
    if (fstat(fd, &st) != 0)
        error = errno;
    else if (!S_ISREG(st.st_mode))
        error = EINVAL;
    else if (st.st_size == (off_t)size)
        return true;
    else
        error = 0;
    close(fd);
    fd = -1;
    return false;
}

bool sSourceFile::Read(u8* into, u32 length, i32& error)
{
    u32 have = 0;
    while (have < length) {
        const ssize_t n = read(fd, into + have, length - have);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = n < 0 ? errno : 0;
            return false;
        }
        have += (u32)n;
    }
    return true;
}

namespace {

// Files a waiting writer lets the jobs read before it is woken.
const u32 kPrefetchBatch = 64;
// Jobs that read at once at most.
const u32 kPrefetchJobs = 4;

// Reads one blob's file: kept bytes for a small one, only the digest for a
// large one (piece is then the room to read it in).
void ReadOne(sPkgBlob* blob, u8* piece, sPrefetchedBlob& out)
{
    out.bytes = 0;
    out.failed = true;
    out.error = 0;
    sSourceFile file;
    const u32 size = blob->storedSize;
    if (!file.Open(blob->source.Get(), size, out.error))
        return;
    u8 digest[kPkgDigestSize];
    if (size <= kPkgSourceKeepMax) {
        _ownptr<u8[]> bytes(new (std::nothrow) u8[size]);
        if (!bytes) {
            out.error = ENOMEM;
            return;
        }
        if (!file.Read(bytes.Get(), size, out.error))
            return;
        SHA256OneShot(bytes.Get(), digest, size);
        out.bytes = bytes.Release();
    } else {
        if (!piece) {
            out.error = ENOMEM;
            return;
        }
        sSHA256Ctx sha;
        SHA256Init(&sha);
        for (u32 left = size; left;) {
            const u32 n = left < (u32)kPkgSourcePiece ? left : (u32)kPkgSourcePiece;
            if (!file.Read(piece, n, out.error))
                return;
            SHA256Update(&sha, piece, n);
            left -= n;
        }
        SHA256Final(&sha, digest);
    }
    // A digest taken before (the blob was hashed when asked for it) must
    // still be the file's: the package would otherwise carry other bytes
    // than the ones it was shown with.
    if (blob->digestKnown && memcmp(blob->digest, digest, sizeof digest) != 0) {
        delete[] out.bytes;
        out.bytes = 0;
        out.error = 0;
        return;
    }
    memcpy(blob->digest, digest, sizeof digest);
    blob->digestKnown = true;
    out.failed = false;
}

class cPrefetchJob : public cJob {
public:
    sBlobPrefetchState* state;
    cPrefetchJob() : cJob(0), state(0) {}
    i32 Run() override;
};

} // namespace

struct sBlobPrefetchState {
    sPkgBlobList& list;
    cCriticalSection lock;
    // The entry a waiting writer wants is there; kept bytes were released
    // (or the jobs must stop). A job woken for space passes the wake-up on
    // while there is more, so one Set reaches every waiting job.
    cEvent ready;
    cEvent space;
    // One entry per file-backed blob, in list order, with the blob it is
    // for and whether it has been read.
    _typebuf<sPrefetchedBlob> found;
    _typebuf<sPkgBlob*> blobs;
    _typebuf<u8> filled;
    // The next entry a job reads; the first entry not read yet (all before
    // it are); the entries the writer took.
    u32 next;
    u32 done;
    u32 taken;
    // The entry count a waiting writer wants before it is woken, so that
    // it wakes once per batch of small files rather than once per file.
    u32 wanted;
    u64 kept;
    bool stopping;
    bool failed;
    _classbuf<cPrefetchJob> jobs;
    u32 running;
    // Room for the calling thread's pieces when no job runs.
    _typebuf<u8> piece;

    explicit sBlobPrefetchState(sPkgBlobList& l)
        : list(l), next(0), done(0), taken(0), wanted(0), kept(0), stopping(false), failed(false), running(0)
    {
        ready.Init(false, false);
        space.Init(false, false);
    }
    ~sBlobPrefetchState()
    {
        ready.Destroy();
        space.Destroy();
    }

    u32 Count() const { return (u32)blobs.count; }

    // The next entry for a job within the read-ahead budget, counted in;
    // false when the jobs are to end.
    bool Claim(u32& index)
    {
        for (;;) {
            {
                cSafeCriticalSectionAccess guard(&lock);
                if (stopping || failed || next >= Count())
                    return false;
                const u32 size = blobs.data[next]->storedSize;
                // At least one file is always read, however large.
                if (size > kPkgSourceKeepMax || kept == 0 || kept + size <= (u64)kPkgSourceReadAhead) {
                    if (size <= kPkgSourceKeepMax)
                        kept += size;
                    index = next++;
                    break;
                }
            }
            // The writer gets what is done before the job waits for room.
            ready.Set();
            space.Wait();
        }
        // Another waiting job may find room too.
        space.Set();
        return true;
    }

    void Finished(u32 index, const sPrefetchedBlob& r)
    {
        bool wake;
        {
            cSafeCriticalSectionAccess guard(&lock);
            const u32 size = blobs.data[index]->storedSize;
            if (!r.bytes && size <= kPkgSourceKeepMax)
                kept -= size;
            found.data[index] = r;
            filled.data[index] = 1;
            while (done < Count() && filled.data[done])
                ++done;
            if (r.failed)
                failed = true;
            wake = done > taken && (done >= wanted || failed || size > kPkgSourceKeepMax);
        }
        if (wake)
            ready.Set();
    }

    void Run(u8* piece)
    {
        u32 i;
        while (Claim(i)) {
            sPkgBlob* b = blobs.data[i];
            sPrefetchedBlob r;
            ReadOne(b, b->storedSize > kPkgSourceKeepMax ? piece : 0, r);
            Finished(i, r);
        }
        // A writer waiting for an entry nobody will read wakes to see it.
        ready.Set();
    }
};

i32 cPrefetchJob::Run()
{
    _typebuf<u8> piece;
    piece.ResizeByteBuffer(kPkgSourcePiece);
    state->Run(piece.data);
    return 0;
}

cPkgBlobPrefetch::cPkgBlobPrefetch(sPkgBlobList& list) : state(new (std::nothrow) sBlobPrefetchState(list))
{
    if (!state)
        return;
    u32 n = 0;
    for (sPkgBlob* b = list.first; b; b = b->next)
        n += b->source.Get() ? 1 : 0;
    if (!n)
        return;
    if (!state->found.ResizeByteBuffer(n) || !state->blobs.ResizeByteBuffer(n) || !state->filled.ResizeByteBuffer(n)) {
        state.Reset();
        return;
    }
    n = 0;
    for (sPkgBlob* b = list.first; b; b = b->next)
        if (b->source.Get())
            state->blobs.data[n++] = b;
    // Small files cost their system calls more than their bytes, so a few
    // jobs read at once; never more than the files or half the processors.
    const long cpus = GetCpuCount();
    u32 jobs = cpus >= 2 * (long)kPrefetchJobs ? (u32)kPrefetchJobs : cpus >= 4 ? (u32)(cpus / 2) : 1;
    if (jobs > n)
        jobs = n;
    if (!state->jobs.Alloc(jobs))
        return;
    for (u32 i = 0; i < jobs; ++i) {
        state->jobs.data[i].state = state.Get();
        if (!state->jobs.data[i].Start())
            break;
        ++state->running;
    }
}

cPkgBlobPrefetch::~cPkgBlobPrefetch()
{
    if (!state)
        return;
    if (state->running) {
        {
            cSafeCriticalSectionAccess guard(&state->lock);
            state->stopping = true;
        }
        state->space.Set();
        for (u32 i = 0; i < state->running; ++i)
            state->jobs.data[i].Join();
    }
    for (u32 i = state->taken; i < state->Count(); ++i)
        if (state->filled.data[i])
            delete[] state->found.data[i].bytes;
}

bool cPkgBlobPrefetch::Take(sPkgBlob* blob, sPrefetchedBlob& out)
{
    if (!state || state->taken >= state->Count() || state->blobs.data[state->taken] != blob)
        return false;
    const u32 i = state->taken;
    if (!state->running) {
        // No job: the calling thread reads the file itself.
        if (!state->piece.count && !state->piece.ResizeByteBuffer(kPkgSourcePiece))
            return false;
        ReadOne(blob, state->piece.data, out);
        if (out.bytes)
            state->kept += blob->storedSize;
        ++state->taken;
        return true;
    }
    for (;;) {
        {
            cSafeCriticalSectionAccess guard(&state->lock);
            if (state->filled.data[i]) {
                out = state->found.data[i];
                state->found.data[i].bytes = 0;
                ++state->taken;
                return true;
            }
            // Every job has ended without reading it: it failed before.
            if (state->failed && state->next <= i)
                return false;
            const u32 batch = i + kPrefetchBatch;
            state->wanted = batch < state->Count() ? batch : state->Count();
        }
        state->ready.Wait();
    }
}

void cPkgBlobPrefetch::Release(sPrefetchedBlob& taken, u32 size)
{
    if (!state || !taken.bytes)
        return;
    delete[] taken.bytes;
    taken.bytes = 0;
    bool wake;
    {
        cSafeCriticalSectionAccess guard(&state->lock);
        state->kept -= size;
        // Jobs held back by the budget go on once half of it is free.
        wake = state->kept <= (u64)kPkgSourceReadAhead / 2;
    }
    if (wake)
        state->space.Set();
}
