// Decoders to UTF-16 from the encodings that switch character sets inside
// the text (ISO-2022-JP 50221, ISO-2022-CN 50227) or mark their sets by
// byte ranges (EUC-JP 51932, EUC-CN 51936, EUC-KR 51949). Each stops
// before the first byte it cannot decode and answers the units written; a
// zero byte ends the text and is written as a terminator when there is
// room, not counted. Each length function answers the units its decoder
// writes for the same text (one loop serves both).
#ifndef KV_BASE_TEXT_STATEFUL_H
#define KV_BASE_TEXT_STATEFUL_H

#include "base/types.h"

// Dispatch by code page; 0 for any page but the five above.
i64 StatefulDecode(wchar16* out, i64 cap, const char* src, i64 len, i32 codePage);
i64 StatefulLength(const char* src, i64 len, i32 codePage);

i64 Iso2022JpDecode(wchar16* out, i64 cap, const char* src, i64 len);
i64 Iso2022JpLength(const char* src, i64 len);
i64 Iso2022CnDecode(wchar16* out, i64 cap, const char* src, i64 len);
i64 Iso2022CnLength(const char* src, i64 len);
i64 EucJpDecode(wchar16* out, i64 cap, const char* src, i64 len);
i64 EucJpLength(const char* src, i64 len);
i64 EucCnDecode(wchar16* out, i64 cap, const char* src, i64 len);
i64 EucCnLength(const char* src, i64 len);
i64 EucKrDecode(wchar16* out, i64 cap, const char* src, i64 len);
i64 EucKrLength(const char* src, i64 len);

#endif
