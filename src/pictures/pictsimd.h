// Whether the picture decoders may use their SSE2 paths. Every such path
// gives the same pixels as the plain code it stands for; the plain code
// runs where the processor lacks SSE2 (an i386 build asks at run time,
// x86-64 always has it) or when the paths are switched off, as tests and
// benchmarks do to compare both.
#ifndef KV_PICTURES_PICTSIMD_H
#define KV_PICTURES_PICTSIMD_H

#include "base/types.h"

#if defined(__x86_64__) || defined(__i386__)
#define KV_PICT_SSE2 1
// Marks a function built for SSE2 whatever the build's own target is; an
// i386 build calls it only after PictUseSse2 said yes.
#define KV_TARGET_SSE2 __attribute__((target("sse2")))
// The same for the AVX2 forms, called only after PictUseAvx2 said yes.
#define KV_TARGET_AVX2 __attribute__((target("avx2")))
#else
#define KV_PICT_SSE2 0
#define KV_TARGET_SSE2
#define KV_TARGET_AVX2
#endif

// The processor has SSE2 and the paths are switched on.
bool PictUseSse2();
// The SSE2 paths are on and the processor and the system also run AVX2
// (asked at run time on both architectures); PictAllowSse2 switches
// these paths with the SSE2 ones.
bool PictUseAvx2();
// Switches the SSE2 paths on or off (on by default) for every thread.
void PictAllowSse2(bool on);

// Copies count pixels into a picture larger than the caches: with SSE2,
// by stores that bypass them (no line is read in only to be overwritten),
// else by memcpy. PictStreamFence orders those stores before whatever is
// written after it; call it once a run of copies is done.
void PictStreamCopy32(u32* dst, const u32* src, i64 count);
void PictStreamFence();

#endif
