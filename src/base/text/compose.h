// Folds text for glyph look-up: a base character and a following combining
// mark become the precomposed character, conjoining jamo become Hangul
// syllables, and control characters become a visible dot. The composition
// map is filled once, under its lock, on first use.
#ifndef KV_BASE_TEXT_COMPOSE_H
#define KV_BASE_TEXT_COMPOSE_H

#include "base/guardchar.h"
#include "base/types.h"

// Composes srcLen units into out (at most cap units) and answers the units
// written; 0 for a null pointer, a length below 1 or a capacity below 1.
// out may be src itself. With swapped set each source unit is read with
// its bytes exchanged (big-endian text); the output is in native order.
i64 UnicodeCompose(const wchar16* src, i64 srcLen, wchar16* out, i64 cap, bool swapped);

// Composes like UnicodeCompose but without the Hangul rule and stores the
// result as UTF-8; out is emptied first, and stays empty for a null source
// or a length below 1.
void UnicodeComposeToUtf8(const wchar16* src, i64 srcLen, _guardchar<char>& out, bool swapped);

// Decodes UTF-8 text (len -1: up to its terminator, which takes no part),
// composes it and stores the result as UTF-8. Text that decodes to nothing
// leaves out as it was.
void ComposeUtf8(const char* text, i64 len, _guardchar<char>& out);

// The precomposed character of the two units at pair, or 0 (also for a
// null pointer or a first unit of 0). No Hangul rule.
wchar16 ComposePair(const wchar16* pair);

#endif
