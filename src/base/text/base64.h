// Base64 with the standard alphabet, in both directions, without line
// breaks. Results go into a byte buffer that is replaced as a whole.
#ifndef KV_BASE_TEXT_BASE64_H
#define KV_BASE_TEXT_BASE64_H

#include "base/buffers"

// The encoding of len bytes: 4 characters for every 3 bytes begun, "="
// padding the last group, and a terminating zero byte when terminate is
// set. False for null data, a length below 1, or when the buffer cannot
// be had (it is then empty).
bool Base64Encode(const void* bytes, i64 len, _typebuf<u8>& out, bool terminate);

// Decodes the longest run of alphabet characters at the start of text
// (len -1: up to its terminator); the run ends at "=", white space or any
// other character (in UTF-16 text also at a unit above 255). A last group
// of two characters gives one byte, of three two bytes, of one nothing.
// With terminate set a zero byte follows the bytes (not counted in the
// text, but in the buffer's count). False, the buffer left as it was, when
// the run gives no byte; false with an empty buffer when it cannot be had.
bool Base64Decode(const char* text, i64 len, _typebuf<u8>& out, bool terminate);
bool Base64DecodeW(const wchar16* text, i64 len, _typebuf<u8>& out, bool terminate);

#endif
