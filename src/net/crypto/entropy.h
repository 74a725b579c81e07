// The entropy pool: the source of every random byte the program uses. A
// pool of 1200 bytes, filled on first use from time readings chained
// through SHA-1 and from the kernel's random source, handed out byte by
// byte and stirred again (with fresh kernel randomness) whenever it has
// been read through. One process-wide pool serves RandomByte and the other
// free functions; it is locked, so any thread may draw from it.
#ifndef KV_NET_CRYPTO_ENTROPY_H
#define KV_NET_CRYPTO_ENTROPY_H

#include "base/buffers"
#include "base/critsect.h"

enum {
    kEntropyPoolSize = 1200,
    kEntropyChunkSize = 20,
    kEntropyChunkCount = 60,
    kEntropyInputBlock = 64,
    // Bytes handed out directly after a stir start here.
    kEntropyFirstOut = 20,
    kRandomBufferSize = 600,
};

// Receives bytes collected for the pool.
typedef void (*tEntropySink)(const u8* data, i32 length);

// The next random byte (0..255).
u32 RandomByte();
// Fills the pool on first use, then stirs it.
void EntropyStir();
// Collects input bytes; each full 64-byte block is hashed into the pool.
void EntropyAdd(const u8* data, i32 length);
// Passes one time reading (8 bytes, least significant first) to the sink.
void EntropyAddTime(tEntropySink sink);
// XORs the bytes into the pool and stirs.
void EntropyMix(const u8* data, i32 length);
// Replaces the buffer's contents by 600 random bytes (count 0 when they
// cannot be allocated).
void RandomBuffer(_typebuf<u8>& buffer);

// What the pool draws on: the clock, a short sleep and the kernel's random
// source. The process-wide pool uses the system's; tests give their own.
class cEntropyInputs {
public:
    virtual ~cEntropyInputs();
    // Microseconds since 1970.
    virtual u64 TickUs() = 0;
    virtual void SleepMs(u32 milliseconds) = 0;
    // Fills out with bytes from the kernel's random source; false when the
    // kernel cannot give them.
    virtual bool KernelRandom(u8* out, u32 length) = 0;
};

// The system's clock, sleep and kernel random source (getrandom, falling
// back to /dev/urandom).
cEntropyInputs* SystemEntropyInputs();

// One pool: the state below and its lock. Every operation takes the lock.
// When the kernel gives no randomness at a fill or stir, the process is
// ended rather than hand out predictable bytes.
class cEntropyPool {
public:
    explicit cEntropyPool(cEntropyInputs* inputs);
    ~cEntropyPool();
    cEntropyPool(const cEntropyPool&) = delete;
    cEntropyPool& operator=(const cEntropyPool&) = delete;

    u32 RandomByte();
    void Stir();
    void Add(const u8* data, i32 length);
    void AddTime();
    void Mix(const u8* data, i32 length);
    void GetRandomBuffer(_typebuf<u8>& buffer);

    struct sState {
        u8 initialised;
        u8 pool[kEntropyPoolSize];
        i32 readPosition;
        u8 digest[20];
        u8 input[kEntropyInputBlock];
        i32 inputCount;
        i32 busy;
    };
    // For tests: the state as it stands.
    const sState& State() const { return state; }

private:
    void Fill();
    void MixKernel(u32 length);
    void XorChunk(u8* chunk, const u8* r);

    sState state;
    cEntropyInputs* inputs;
    cCriticalSection lock;
};

#endif
