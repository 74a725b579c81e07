// Decoders from the double-byte code pages 932 (Shift-JIS), 936 (GBK),
// 949 (Unified Hangul Code) and 950 (Big5) to UTF-16. The program reads
// these pages but never writes them.
#ifndef KV_BASE_TEXT_DOUBLEBYTE_H
#define KV_BASE_TEXT_DOUBLEBYTE_H

#include "base/types.h"

// Converts at most cap units and answers the units written. A zero byte
// ends the text (with either kind of length) and is written as a
// terminator when there is room, not counted; a lead byte that is the last
// byte of the text is not converted. A lead byte without a row, and a
// pair whose trail byte is below 0x40, give "?" for the lead byte alone.
// 0 for another code page, a null source or a length of 0.
i64 DoubleByteDecode(wchar16* out, i64 cap, const char* src, i64 len, i32 codePage);

// The units DoubleByteDecode writes for the same text, the terminator not
// counted.
i64 DoubleByteLength(const char* src, i64 len, i32 codePage);

#endif
