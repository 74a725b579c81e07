#include "wipe.h"

#include <string.h>

void CryptoWipe(void* data, size_t length)
{
    if (!data || !length)
        return;
    memset(data, 0, length);
    // The empty assembly statement claims to read the memory, so the stores
    // above stay even when the buffer is never read again.
    __asm__ __volatile__("" : : "r"(data) : "memory");
}
