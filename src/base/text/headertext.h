// Text from mail-style headers and markup turned into UTF-8: encoded words
// ("=?charset?B|Q?text?="), decimal character references and HTML
// character references by number and by name (the entities of HTML 4.01).
// Charsets resolve through CodePageFromName and decode through
// MultiByteToWide, so every readable code page can appear in a word.
#ifndef KV_BASE_TEXT_HEADERTEXT_H
#define KV_BASE_TEXT_HEADERTEXT_H

#include "base/guardchar.h"
#include "base/types.h"

// Decodes encoded words and "&#digits;" references; the rest of the text
// is in codePage. Leading white space is dropped; white space between
// words stays. A null text or a length of 0 empties out and answers false;
// otherwise out holds the UTF-8 result (up to a decoded zero) and the
// answer is true. len -1: up to the terminator.
bool DecodeHeaderText(const char* text, i64 len, _guardchar<char>& out, i32 codePage);

// Converts text from codePage and replaces "&#digits;" and "&name;"; an
// "&" that begins no complete reference stays as it is. True when out then
// holds a non-empty text.
bool DecodeHtmlRefs(const char* text, i64 len, _guardchar<char>& out, i32 codePage);

// The character of an entity name (without "&" and ";"), case-sensitive;
// -1 when there is none.
i32 HtmlEntityValue(const char* name, i64 len);
i32 HtmlEntityValueW(const wchar16* name, i64 len);

#endif
