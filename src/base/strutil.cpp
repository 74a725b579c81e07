#include "strutil.h"

u64 WStrLen(const wchar16* text)
{
    if (!text)
        return 0;
    u64 n = 0;
    while (text[n])
        ++n;
    return n;
}

int StrCopyN(char* out, u64 n, const char* text)
{
    if (!out || !text || n == 0)
        return 0;
    for (u64 i = 0; i < n; ++i) {
        out[i] = text[i];
        if (!text[i])
            return 0;
    }
    out[n - 1] = 0;
    return 0;
}
