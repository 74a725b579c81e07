// White space and the case maps every parser, compare and search uses.
// Case mapping is one table of one-to-one letter pairs held in two ordered
// maps built on first use; 8-bit text changes case for ASCII letters only.
#ifndef KV_BASE_CASEMAP_H
#define KV_BASE_CASEMAP_H

#include "types.h"

// Tab, line feed, carriage return and space; nothing else.
bool IsSpaceChar(char c);
bool IsSpaceWChar(wchar16 c);

wchar16 ToUpperWChar(wchar16 c);
wchar16 ToLowerWChar(wchar16 c);

// The character widened with its sign to 16 bits and mapped; callers use
// the low byte.
wchar16 ToUpperChar(char c);
wchar16 ToLowerChar(char c);

#endif
