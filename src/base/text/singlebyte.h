// Single-byte code pages: a table of 256 UTF-16 units per page in constant
// data, and per page a reverse map from UTF-16 back to bytes, built the
// first time text is written in that page.
#ifndef KV_BASE_TEXT_SINGLEBYTE_H
#define KV_BASE_TEXT_SINGLEBYTE_H

#include "base/types.h"

// The page's table (entry i is the unit of byte i); the ISO 8859-1 table
// for 0, 28591 and every number without a table of its own.
const wchar16* SingleByteTable(i32 codePage);

wchar16 SingleByteToWide(u8 byte, i32 codePage);

// The lowest byte that decodes to the unit; 0 when none does.
u8 SingleByteFromWide(wchar16 unit, i32 codePage);

// Bytes to UTF-16 through the table. A zero byte ends the text with either
// kind of length and is written as a terminator when there is room, not
// counted. Answers the units written; 0 for a null source or output, a
// length of 0 or a capacity below 1.
i64 SingleByteDecode(wchar16* out, i64 cap, const char* src, i64 len, i32 codePage);

// UTF-16 to bytes; a unit without a byte becomes "?" (0x3F). A zero unit
// ends the text as above. Answers the bytes written.
i64 SingleByteEncode(const wchar16* text, i64 len, char* out, i64 size, i32 codePage);

// Elements before the first zero element within len (len -1: the whole
// terminated text): what SingleByteDecode and SingleByteEncode convert.
i64 SingleByteTextLength(const char* src, i64 len);
i64 SingleByteTextLength(const wchar16* text, i64 len);

#endif
