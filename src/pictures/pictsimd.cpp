#include "pictsimd.h"

#if defined(__i386__)
#include <cpuid.h>
#endif

namespace {

bool Detect()
{
#if defined(__x86_64__)
    return true;
#elif defined(__i386__)
    unsigned a, b, c, d;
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

void PictAllowSse2(bool on)
{
    __atomic_store_n(&gAllowed, on ? 1u : 0u, __ATOMIC_RELAXED);
}
