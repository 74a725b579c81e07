/*
 * Decides at run time whether the vector paths may run, and copies pixels with stores that bypass
 * the caches. Each test function combines a processor check, made once, with a shared switch that
 * PictAllowSse2 sets. The copy and the fence ask that switch again on each call and fall back to
 * memcpy or to nothing.
 */
#include "pictsimd.h"

#include <stdint.h>
#include <string.h>

#if defined(__i386__)
#include <cpuid.h>
#endif
#if KV_PICT_SSE2
#include <emmintrin.h>
#endif

namespace {

bool Detect()
{
#if defined(__x86_64__)
    return true;
#elif defined(__i386__)
    unsigned a, b, c, d;
    // CPUID leaf 1 reports SSE2 in bit 26 of EDX.
    return __get_cpuid(1, &a, &b, &c, &d) && (d & (1u << 26));
#else
    return false;
#endif
}

u32 gAllowed = 1;

} // namespace

bool PictUseSse2()
{
    static const bool available = Detect();
    return available && __atomic_load_n(&gAllowed, __ATOMIC_RELAXED);
}

bool PictUseAvx2()
{
#if KV_PICT_SSE2
    static const bool available = Detect() && __builtin_cpu_supports("avx2");
    return available && __atomic_load_n(&gAllowed, __ATOMIC_RELAXED);
#else
    return false;
#endif
}

void PictAllowSse2(bool on)
{
    __atomic_store_n(&gAllowed, on ? 1u : 0u, __ATOMIC_RELAXED);
}

namespace {

#if KV_PICT_SSE2
KV_TARGET_SSE2 void StreamCopySse2(u32* dst, const u32* src, i64 count)
{
    i64 i = 0;
    // The streaming store faults on an address that is not a multiple of 16, so up to three pixels
    // are copied singly first; a target ending in hex 4 needs all three. The source may stay
    // unaligned.
    for (; i < count && ((uintptr_t)(dst + i) & 15); ++i)
        dst[i] = src[i];
    for (; i + 16 <= count; i += 16) {
        const __m128i a = _mm_loadu_si128((const __m128i*)(src + i));
        const __m128i b = _mm_loadu_si128((const __m128i*)(src + i + 4));
        const __m128i c = _mm_loadu_si128((const __m128i*)(src + i + 8));
        const __m128i d = _mm_loadu_si128((const __m128i*)(src + i + 12));
        _mm_stream_si128((__m128i*)(dst + i), a);
        _mm_stream_si128((__m128i*)(dst + i + 4), b);
        _mm_stream_si128((__m128i*)(dst + i + 8), c);
        _mm_stream_si128((__m128i*)(dst + i + 12), d);
    }
    for (; i < count; ++i)
        dst[i] = src[i];
}

KV_TARGET_SSE2 void FenceSse2()
{
    _mm_sfence();
}
#endif

} // namespace

void PictStreamCopy32(u32* dst, const u32* src, i64 count)
{
    if (count <= 0)
        return;
#if KV_PICT_SSE2
    if (PictUseSse2()) {
        StreamCopySse2(dst, src, count);
        return;
    }
#endif
    memcpy(dst, src, (size_t)count * sizeof(u32));
}

void PictStreamFence()
{
#if KV_PICT_SSE2
    if (PictUseSse2())
        FenceSse2();
#endif
}
