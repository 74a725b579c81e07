/*
 * Pool bytes are handed out as they stand, so unpredictability rests on Stir, which every other
 * path leads to: it fills the pool on first use, folds in collected input, a time reading and
 * kernel bytes, then rewinds the read position. RandomByte stirs when that position has left the
 * pool, while Mix and GetRandomBuffer stir around their own work. Add gathers input in a 64-byte
 * block and hashes full blocks in at the read position. Stir reaches Add again through AddTime
 * while holding the lock, so the owning thread must be able to take the lock more than once.
 */
#include "entropy.h"

#include "base/datetime.h"
#include "base/job.h"
#include "sha1.h"
#include "wipe.h"

#include <errno.h>
#include <fcntl.h>
#include <new>
#include <stdlib.h>
#include <string.h>
#include <sys/random.h>
#include <time.h>
#include <unistd.h>

namespace {

// Kernel bytes mixed into the pool at the first fill and at every stir:
// one for every pool byte, so that no byte handed out can be worked out
// from the bytes handed out before it.
const u32 kKernelBytesPerStir = kEntropyPoolSize;

// Writes the least significant byte first whatever the machine's byte order: 0x0102 becomes 02 01
// followed by six zero bytes.
void StoreTime(u8* out, u64 t)
{
    for (int i = 0; i < 8; ++i)
        out[i] = (u8)(t >> (8 * i));
}

class cSystemEntropyInputs : public cEntropyInputs {
public:
    // The leading :: reaches the global function; without it the method would call itself.
    u64 TickUs() override { return ::TickUs(); }

    void SleepMs(u32 ms) override { ::SleepMs(ms); }

    bool KernelRandom(u8* out, u32 length) override
    {
        u32 got = 0;
        while (got < length) {
            // A request above 256 bytes may be cut short by a signal, and a stir asks for 1200, so
            // partial results are added up until the buffer is full.
            ssize_t n = getrandom(out + got, length - got, 0);
            if (n > 0) {
                got += (u32)n;
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            break;
        }
        if (got == length)
            return true;
        // Kernels without getrandom: the device gives the same pool.
        int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        // Continues after whatever getrandom already delivered; end of file or an error other than
        // an interruption ends the loop and leaves got short.
        while (got < length) {
            ssize_t n = read(fd, out + got, length - got);
            if (n > 0)
                got += (u32)n;
            else if (!(n < 0 && errno == EINTR))
                break;
        }
        close(fd);
        return got == length;
    }
};

cEntropyPool& ProcessPool()
{
    // Built on first use and never destroyed, so that threads still drawing
    // while the process ends find it intact.
    alignas(cEntropyPool) static unsigned char storage[sizeof(cEntropyPool)];
    // The static pointer makes construction happen once even when several threads arrive together,
    // and placement new registers no destructor to run at exit.
    static cEntropyPool* pool = new (storage) cEntropyPool(SystemEntropyInputs());
    return *pool;
}

} // namespace

cEntropyInputs::~cEntropyInputs() {}

cEntropyInputs* SystemEntropyInputs()
{
    alignas(cSystemEntropyInputs) static unsigned char storage[sizeof(cSystemEntropyInputs)];
    static cEntropyInputs* inputs = new (storage) cSystemEntropyInputs();
    return inputs;
}

cEntropyPool::cEntropyPool(cEntropyInputs* in) : inputs(in)
{
    memset(&state, 0, sizeof state);
}

cEntropyPool::~cEntropyPool()
{
    CryptoWipe(&state, sizeof state);
}

void cEntropyPool::MixKernel(u32 length)
{
    u8 fresh[kKernelBytesPerStir];
    // The length check keeps the kernel from being asked for more than the local array holds.
    if (length > sizeof fresh || !inputs->KernelRandom(fresh, length))
        abort();
    for (u32 i = 0; i < length; ++i)
        state.pool[i % kEntropyPoolSize] ^= fresh[i];
    CryptoWipe(fresh, sizeof fresh);
}

void cEntropyPool::Fill()
{
    u8* pool = state.pool;
    u64 t0 = inputs->TickUs();
    u8 bytes[8];
    StoreTime(bytes, t0);
    SHA1OneShot(bytes, pool, 8);
    // The address of a local differs between runs.
    u8 key[8];
    StoreTime(key, (u64)(uintptr_t)&t0);
    HMACSHA1(pool, 20, key, 8, pool);
    // Lets the clock move on, so that the next reading differs from t0.
    inputs->SleepMs(1);
    // Each chunk is the hash of the one before it after a new time reading was XORed into its
    // first 8 bytes. 60 chunks of 20 bytes cover the 1200-byte pool exactly.
    for (int i = 1; i < kEntropyChunkCount; ++i) {
        u8* prev = pool + (i - 1) * kEntropyChunkSize;
        StoreTime(bytes, inputs->TickUs());
        for (int k = 0; k < 8; ++k)
            prev[k] ^= bytes[k];
        SHA1OneShot(prev, pool + i * kEntropyChunkSize, kEntropyChunkSize);
    }
    MixKernel(kKernelBytesPerStir);
    state.initialised = 1;
}

void cEntropyPool::XorChunk(u8* chunk, const u8* r)
{
    for (int i = 0; i < kEntropyChunkSize; ++i)
        chunk[i] ^= r[i];
}

void cEntropyPool::Stir()
{
    cSafeCriticalSectionAccess guard(&lock);
    if (!state.initialised)
        Fill();
    // AddTime below may complete an input block and make Add call Stir again. The busy flag turns
    // that inner call into a no-op, so the running stir is not restarted halfway.
    if (state.busy)
        return;
    state.busy = 1;
    AddTime();
    // Hashes all 64 bytes, including those past inputCount, so a partly filled block is used
    // without padding.
    SHA1OneShot(state.input, state.digest, kEntropyInputBlock);
    state.inputCount = 0;
    MixKernel(kKernelBytesPerStir);
    // Two passes of chained XOR from the last chunk to the first: every
    // chunk ends up depending on the digest and on every other chunk.
    u8 r[kEntropyChunkSize];
    memcpy(r, state.digest, sizeof r);
    for (int pass = 0; pass < 2; ++pass)
        for (int c = kEntropyChunkCount - 1; c >= 0; --c) {
            u8* chunk = state.pool + c * kEntropyChunkSize;
            XorChunk(r, chunk);
            memcpy(chunk, r, sizeof r);
        }
    CryptoWipe(r, sizeof r);
    SHA1OneShot(state.pool, state.digest, kEntropyPoolSize);
    // The first 20 bytes are held back, which leaves 1180 bytes for RandomByte before the next
    // stir.
    state.readPosition = kEntropyFirstOut;
    state.busy = 0;
}

u32 cEntropyPool::RandomByte()
{
    cSafeCriticalSectionAccess guard(&lock);
    if (!state.initialised || state.readPosition < 0 || state.readPosition >= kEntropyPoolSize)
        Stir();
    return state.pool[state.readPosition++];
}

void cEntropyPool::Add(const u8* data, i32 length)
{
    if (!data || length <= 0)
        return;
    cSafeCriticalSectionAccess guard(&lock);
    // Keeps inputCount below 64 between calls. With 60 bytes waiting, 8 new ones do not fit: 4
    // complete the block and 4 start the next.
    if (length < kEntropyInputBlock - state.inputCount) {
        memcpy(state.input + state.inputCount, data, (size_t)length);
        state.inputCount += length;
        return;
    }
    do {
        i32 take = kEntropyInputBlock - state.inputCount;
        memcpy(state.input + state.inputCount, data, (size_t)take);
        data += take;
        length -= take;
        SHA1OneShot(state.input, state.digest, kEntropyInputBlock);
        // The digest goes in at the read position, which moves on by 20 and may wrap. From 1190 it
        // covers 1190 to 1199 and 0 to 9, leaving 10; that is below 20, so a stir follows.
        i32 at = state.readPosition;
        for (int i = 0; i < kEntropyChunkSize; ++i) {
            if (at >= kEntropyPoolSize || at < 0)
                at = 0;
            state.pool[at++] ^= state.digest[i];
        }
        if (at >= kEntropyPoolSize)
            at = 0;
        state.readPosition = at;
        // The block is consumed before a stir, which collects its own input.
        state.inputCount = 0;
        if (state.readPosition < kEntropyFirstOut)
            Stir();
        state.inputCount = 0;
    } while (length >= kEntropyInputBlock);
    memcpy(state.input, data, (size_t)length);
    state.inputCount = length;
}

void cEntropyPool::AddTime()
{
    u8 bytes[8];
    StoreTime(bytes, inputs->TickUs());
    Add(bytes, 8);
}

void cEntropyPool::Mix(const u8* data, i32 length)
{
    if (length < 0 || (length > 0 && !data))
        return;
    cSafeCriticalSectionAccess guard(&lock);
    // Mixing into a pool that the first fill would overwrite loses nothing.
    if (!state.initialised)
        Stir();
    // Whole pool lengths are folded in with a stir after each: 2500 bytes give two rounds of 1200
    // and a remainder of 100. Length 0 just stirs.
    while (length > kEntropyPoolSize - 1) {
        for (int i = 0; i < kEntropyPoolSize; ++i)
            state.pool[i] ^= data[i];
        data += kEntropyPoolSize;
        length -= kEntropyPoolSize;
        Stir();
    }
    for (i32 i = 0; i < length; ++i)
        state.pool[i] ^= data[i];
    Stir();
}

void cEntropyPool::GetRandomBuffer(_typebuf<u8>& buffer)
{
    CryptoWipe(buffer.data, (size_t)buffer.count);
    buffer.BufFree();
    if (!buffer.ResizeByteBuffer(kRandomBufferSize))
        return;
    cSafeCriticalSectionAccess guard(&lock);
    Stir();
    // The stir has set the position to 20, so bytes 20 to 619 are copied. The second stir changes
    // the pool so that RandomByte does not hand out the same bytes.
    memcpy(buffer.data, state.pool + state.readPosition, kRandomBufferSize);
    Stir();
}

// ---- the process-wide pool

u32 RandomByte()
{
    return ProcessPool().RandomByte();
}

void EntropyStir()
{
    ProcessPool().Stir();
}

void EntropyAdd(const u8* data, i32 length)
{
    ProcessPool().Add(data, length);
}

void EntropyAddTime(tEntropySink sink)
{
    u8 bytes[8];
    StoreTime(bytes, SystemEntropyInputs()->TickUs());
    // The bytes live on this stack frame, so a sink must use or copy them before it returns.
    // EntropyAdd fits as a sink.
    if (sink)
        sink(bytes, 8);
}

void EntropyMix(const u8* data, i32 length)
{
    ProcessPool().Mix(data, length);
}

void RandomBuffer(_typebuf<u8>& buffer)
{
    ProcessPool().GetRandomBuffer(buffer);
}
