// UTF-8 as other programs read and write it, for text that crosses to them
// (the clipboard, typed characters): a surrogate pair is one four-byte
// sequence and a four-byte sequence becomes a pair. The program's own
// UTF-8 (codepage.h) stays lenient for stored data. A byte that starts no
// valid sequence (also an overlong form or one past U+10FFFF) decodes as
// the Latin-1 character of its value, as there. Both conversions measure
// first and write into one block of the exact size, leaving no copies.
#ifndef KV_BASE_UTF8EXACT_H
#define KV_BASE_UTF8EXACT_H

#include "buffers"
#include "guardchar.h"

// The empty text for no units; false (and no text) when memory runs out.
bool WideToUtf8Exact(const wchar16* units, i64 n, _guardchar<char>& out);
// n -1: up to the terminator; no units for a null or empty text. False
// (and no units) when memory runs out.
bool Utf8ExactToWide(const char* text, i64 n, _typebuf<wchar16>& out);

#endif
