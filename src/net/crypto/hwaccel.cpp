#include "hwaccel.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

namespace {

u32 Detect()
{
    u32 found = 0;
#if defined(__i386__) || defined(__x86_64__)
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d))
        return 0;
    // SSSE3 (byte shuffles) and SSE4.1 come with every processor that has
    // the newer instructions, but the paths use them, so check.
    bool ssse3 = c & (1u << 9), sse41 = c & (1u << 19);
    if (!ssse3 || !sse41)
        return 0;
    if (c & (1u << 25))
        found |= kCryptoHwAES;
    if (c & (1u << 1))
        found |= kCryptoHwCLMUL;
    if (__get_cpuid_max(0, 0) >= 7) {
        __cpuid_count(7, 0, a, b, c, d);
        if (b & (1u << 29))
            found |= kCryptoHwSHA;
    }
#endif
    return found;
}

u32 gLimit = ~0u;

} // namespace

u32 CryptoHardwareAvailable()
{
    static const u32 available = Detect();
    return available;
}

u32 CryptoHardwareFeatures()
{
    return CryptoHardwareAvailable() & __atomic_load_n(&gLimit, __ATOMIC_RELAXED);
}

void CryptoLimitHardware(u32 mask)
{
    __atomic_store_n(&gLimit, mask, __ATOMIC_RELAXED);
}
