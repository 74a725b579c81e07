// Heap accounting for the benchmarks that report peak memory: every
// allocation of the process passes through these hooks, which keep the
// bytes in use and the highest count seen. Included by one source file of
// a benchmark program; the C library's declarations come first, so that
// the hooks below are their definitions.
#ifndef KV_BENCH_HEAPCOUNT_H
#define KV_BENCH_HEAPCOUNT_H

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <malloc.h>

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);
}

static std::atomic<long long> gHeap{0}, gPeak{0};

static void Counted(void* p)
{
    if (!p)
        return;
    long long now = gHeap += (long long)malloc_usable_size(p);
    long long peak = gPeak.load();
    while (now > peak && !gPeak.compare_exchange_weak(peak, now)) {
    }
}

extern "C" void* malloc(size_t n)
{
    void* p = __libc_malloc(n);
    Counted(p);
    return p;
}

extern "C" void* calloc(size_t a, size_t b)
{
    void* p = __libc_calloc(a, b);
    Counted(p);
    return p;
}

extern "C" void* realloc(void* old, size_t n)
{
    long long before = old ? (long long)malloc_usable_size(old) : 0;
    void* p = __libc_realloc(old, n);
    if (p || n == 0) {
        gHeap -= before;
        Counted(p);
    }
    return p;
}

extern "C" void free(void* p)
{
    if (p)
        gHeap -= (long long)malloc_usable_size(p);
    __libc_free(p);
}

extern "C" void* memalign(size_t align, size_t n)
{
    void* p = __libc_memalign(align, n);
    Counted(p);
    return p;
}

extern "C" void* aligned_alloc(size_t align, size_t n)
{
    return memalign(align, n);
}

extern "C" int posix_memalign(void** out, size_t align, size_t n)
{
    void* p = memalign(align, n);
    if (!p)
        return ENOMEM;
    *out = p;
    return 0;
}

// The bytes in use now, and the peak since the last reset.
inline long long HeapInUse()
{
    return gHeap.load();
}
inline void HeapResetPeak()
{
    gPeak = gHeap.load();
}
inline long long HeapPeak()
{
    return gPeak.load();
}

#endif
