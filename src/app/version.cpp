/*
 * Converts between a dotted version text and one 64-bit number. The first field lies on top, so
 * comparing two packed versions as plain integers orders them field by field.
 */
#include "version.h"

#include <stdio.h>

u64 PackVersionText(const char* text)
{
    int f[4] = {0, 0, 0, 0};
    if (text)
        sscanf(text, "%d.%d.%d.%d", &f[0], &f[1], &f[2], &f[3]);
    u64 v = 0;
    // "1.8" becomes 0001000800000000: each round moves the earlier fields up by 16 bits.
    for (int i = 0; i < 4; ++i)
        v = (v << 16) | (u64)(u16)f[i];
    return v;
}

u64 GetProgramVersion()
{
    return PackVersionText(KV_PROGRAM_VERSION_TEXT);
}

void FormatVersion(u64 version, _guardchar<char>& out)
{
    const int f[4] = {(int)(u16)(version >> 48), (int)(u16)(version >> 32), (int)(u16)(version >> 16),
                      (int)(u16)version};
    char text[32];
    // A zero third field is still written when the fourth is set, as in 1.8.0.3.
    if (f[3])
        snprintf(text, sizeof text, "%d.%d.%d.%d", f[0], f[1], f[2], f[3]);
    else if (f[2])
        snprintf(text, sizeof text, "%d.%d.%d", f[0], f[1], f[2]);
    else
        snprintf(text, sizeof text, "%d.%d", f[0], f[1]);
    out.Assign(text);
}

int RunVersionVerb()
{
    printf("%016llX\n", (unsigned long long)GetProgramVersion());
    fflush(stdout);
    return 0;
}
