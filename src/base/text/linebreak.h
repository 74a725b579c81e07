// Where a line of text may break without a space: Chinese, Japanese and
// Korean text runs its words together, and breaks between any two
// ideographs, kana or Hangul syllables, but never before closing
// punctuation (a full stop, a closing bracket) nor after opening
// punctuation. Used by the wrapped labels and the documents' layout.
#ifndef KV_BASE_TEXT_LINEBREAK_H
#define KV_BASE_TEXT_LINEBREAK_H

#include "base/types.h"

// An ideograph, kana, Hangul syllable or other character of the CJK
// scripts that a line may start or end with.
bool IsCjkLetter(u16 c);
// Punctuation a line never starts with, and punctuation it never ends with.
bool IsClosingPunctuation(u16 c);
bool IsOpeningPunctuation(u16 c);
// Whether a line may break between two adjacent characters with no space
// between them.
bool CjkBreakBetween(u16 before, u16 after);

#endif
