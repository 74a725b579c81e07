// The coded character sets behind the ISO-2022 and EUC decoders. A two-byte
// look-up takes both bytes in 0x21 to 0x7E and answers whether the set has
// a character there, storing it in *out (when out is not null).
#ifndef KV_BASE_TEXT_CHARSETS_H
#define KV_BASE_TEXT_CHARSETS_H

#include "base/types.h"

// Single bytes: ASCII with U+00A5 at 0x5C and U+203E at 0x7E, half-width
// katakana U+FF61 to U+FF9F at 0xA1 to 0xDF.
bool JisX0201ToWide(wchar16* out, u8 byte);

bool JisX0208ToWide(wchar16* out, u8 first, u8 second);
bool JisX0212ToWide(wchar16* out, u8 first, u8 second);
bool Gb2312ToWide(wchar16* out, u8 first, u8 second);
bool Ksc5601ToWide(wchar16* out, u8 first, u8 second);
bool Cns11643Plane1ToWide(wchar16* out, u8 first, u8 second);
bool Cns11643Plane2ToWide(wchar16* out, u8 first, u8 second);

#endif
