// Bounded copies and lengths of 8-bit and UTF-16 text.
#ifndef KV_BASE_STRUTIL_H
#define KV_BASE_STRUTIL_H

#include "types.h"

// Units before the first zero unit; 0 for a null text.
u64 WStrLen(const wchar16* text);

// Copies text into out, at most n - 1 bytes, and always terminates out
// (n >= 1). A null out or text does nothing. Returns 0.
int StrCopyN(char* out, u64 n, const char* text);

#endif
