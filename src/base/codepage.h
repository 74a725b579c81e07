// Code pages and the conversions between them, UTF-8 and UTF-16.
// The program's UTF-8 is lenient on purpose: every UTF-16 unit is encoded
// by itself (no 4-byte sequences), and a byte that starts no valid
// sequence decodes as the Latin-1 character of the same value. Stored
// files depend on both rules.
#ifndef KV_BASE_CODEPAGE_H
#define KV_BASE_CODEPAGE_H

#include "types.h"

enum {
    kCodePageDefault = 0,
    kCodePageUtf8 = 65001,
    kCodePageLatin1 = 28591,
};

bool IsSingleByteCodePage(i32 codePage);

// Number of UTF-16 units the text converts to; with len -1 the count
// stops at the first zero byte and includes one unit for the terminator.
i64 MultiByteToWideLen(const char* text, i64 len, i32 codePage);

// Converts into out (at most cap units) and answers the units written,
// a terminator not counted. A null out answers MultiByteToWideLen.
i64 MultiByteToWide(const char* text, i64 len, wchar16* out, i64 cap, i32 codePage);

// Number of bytes the conversion needs; with len -1 it includes one byte
// for the terminator.
i64 WideToMultiByteLen(const wchar16* text, i64 len, i32 codePage);

// Converts into out (at most size bytes) and answers the bytes written, a
// terminator written for len -1 not counted. A null out answers
// WideToMultiByteLen.
i64 WideToMultiByteBuf(const wchar16* text, i64 len, char* out, i64 size, i32 codePage);

// Single-byte tables: entry i is the UTF-16 unit of byte i.
const wchar16* SingleByteTable(i32 codePage);

#endif
