// Code pages and the conversions between them, UTF-8 and UTF-16.
// Encodings are named by Windows code-page numbers; 0 and 65001 are UTF-8.
// Every conversion of the program goes through MultiByteToWide and
// WideToMultiByteBuf, which hand single-byte pages to text/singlebyte.h
// and the East Asian pages to text/doublebyte.h and text/stateful.h.
//
// The program's UTF-8 is lenient on purpose: every UTF-16 unit is encoded
// by itself (no 4-byte sequences), and a byte that starts no valid
// sequence decodes as the Latin-1 character of the same value. Stored
// files depend on both rules.
//
// Lengths are counts of source elements, -1 meaning up to the terminator;
// capacities and sizes count destination elements. Every function answers
// 0 for a null source or a length of 0.
#ifndef KV_BASE_CODEPAGE_H
#define KV_BASE_CODEPAGE_H

#include "types.h"
#include "text/singlebyte.h"

enum {
    kCodePageDefault = 0,
    kCodePageUtf8 = 65001,
    kCodePageLatin1 = 28591,
};

bool IsSingleByteCodePage(i32 codePage);
bool IsDoubleByteCodePage(i32 codePage);
bool IsStatefulCodePage(i32 codePage);

// The display name, or "Unknown" (also for 0).
const char* CodePageName(i32 codePage);
i32 DefaultCodePage();

// The code page of a charset name as MIME headers give it; -1 when the
// name is not known. The name is compared as a prefix of at most len
// characters, case-insensitively.
i32 CodePageFromName(const char* name, i64 len);
i32 CodePageFromNameW(const wchar16* name, i64 len);

// Number of UTF-16 units the text converts to; with len -1 it includes one
// unit for the terminator. 0 for an unsupported code page.
i64 MultiByteToWideLen(const char* text, i64 len, i32 codePage);

// Converts into out (at most cap units) and answers the units written,
// a terminator not counted. A null out answers MultiByteToWideLen.
i64 MultiByteToWide(const char* text, i64 len, wchar16* out, i64 cap, i32 codePage);

// Number of bytes the conversion needs; with len -1 it includes one byte
// for the terminator. 0 for a page that cannot be written.
i64 WideToMultiByteLen(const wchar16* text, i64 len, i32 codePage);

// Converts into out (at most size bytes) and answers the bytes written, a
// terminator written for len -1 not counted. A null out answers
// WideToMultiByteLen. Only UTF-8 and the single-byte pages are written.
i64 WideToMultiByteBuf(const wchar16* text, i64 len, char* out, i64 size, i32 codePage);

// UTF-8 shorthands.
i64 Utf8LengthOfWide(const wchar16* text, i64 len);
i64 WideLengthOfUtf8(const char* text, i64 len);
// 0 for a null out; a null text writes an empty string and answers 0.
i64 WideToUtf8Buf(const wchar16* text, i64 len, char* out, i64 size);
i64 Utf8ToWideBuf(const char* text, i64 len, wchar16* out, i64 cap);

// 8-bit text re-encoded between a code page and UTF-8 through UTF-16. For
// 65001 the bytes are copied as they are (at most min(len, size), stopping
// after a copied zero byte, no terminator added). Answers the bytes
// written, a zero byte not counted.
i64 CodePageToUtf8Buf(const char* src, i64 len, char* out, i64 size, i32 codePage);
i64 Utf8ToCodePageBuf(const char* src, i64 len, char* out, i64 size, i32 codePage);
// Their byte counts (with len -1 one more for the terminator, except for
// 65001, where the count is the text's own length).
i64 CodePageToUtf8Length(const char* src, i64 len, i32 codePage);
i64 Utf8ToCodePageLength(const char* src, i64 len, i32 codePage);

// UTF-8 conversions that also record positions, one 32-bit entry per
// source element (map may be null). Decoding: entry i is one more than the
// units complete once byte i is consumed; it stops at the first malformed
// sequence. Encoding: entry i is the bytes written up to and including
// unit i.
i64 Utf8ToWideWithMap(const char* text, i64 len, wchar16* out, i64 cap, u32* map);
i64 WideToUtf8WithMap(const wchar16* text, i64 len, char* out, i64 size, u32* map);

#endif
