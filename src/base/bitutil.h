// Small routines on numbers and hexadecimal text.
#ifndef KV_BASE_BITUTIL_H
#define KV_BASE_BITUTIL_H

#include "types.h"

// The byte given by the first two characters as hexadecimal digits
// (high digit first); -1 for a null text or a character that is no digit.
int HexPairToByte(const char* text);
int HexPairToByteW(const wchar16* text);

#endif
