// Small routines on numbers and encoded text: bit counts and positions,
// hexadecimal byte pairs, percent escapes (as in URLs) and GUID text.
#ifndef KV_BASE_BITUTIL_H
#define KV_BASE_BITUTIL_H

#include "guardchar.h"
#include "types.h"

int BitCount(u64 value);
// The index of the highest set bit; 0 for 0 (as for 1).
int HighestSetBit(u64 value);
// The index of the lowest set bit; 64 for 0.
int LowestSetBit(u64 value);
// a when its absolute value is smaller than b's, else b.
i64 SmallerMagnitude(i64 a, i64 b);
// The calling thread's errno.
int LastErrno();

// The byte given by the first two characters as hexadecimal digits
// (high digit first); -1 for a null text or a character that is no digit.
// The second character is read only when the first is a digit.
int HexPairToByte(const char* text);
int HexPairToByteW(const wchar16* text);

// Copies source to destination turning each "%" and two hexadecimal digits
// into that byte (unit); "+" stays "+". The destination needs room for the
// source with its terminator and may be the source itself. At an invalid
// escape the destination is terminated there and the result is 0; else
// the result is 1. 0 for a null argument.
int PercentDecode(const char* source, char* destination);
int PercentDecodeW(const wchar16* source, wchar16* destination);
int UrlDecode(const char* source, char* destination);
int UrlDecodeW(const wchar16* source, wchar16* destination);

// Decodes text into the string: 0 for null text (string untouched); empty
// text empties the string and answers 1; otherwise the string holds the
// decoded text (up to an invalid escape) and the answer is the decode
// result.
int UrlDecodeToString(const char* text, _guardchar<char>& out);
int UrlDecodeToStringW(const wchar16* text, _guardchar<wchar16>& out);

// Reads the 16 bytes of GUID text "00112233-4455-6677-8899-aabbccddeeff"
// in text order (no byte swapping of the first groups). 1 on success; 0 on
// a missing "-", a character that is no digit or a text that ends early,
// read no further than its terminator (bytes already stored stay).
int GuidTextToBytes(const char* text, u8* out);

#endif
