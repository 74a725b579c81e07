// The program's string and number routines over 8-bit (UTF-8) and 16-bit
// (UTF-16) text: bounded copies, searches, case-insensitive compares,
// formatted print and scan, white-space trimming and 64-bit numbers.
// Lengths of -1 mean "up to the terminator"; destination sizes count
// elements including the terminator. Null arguments give the documented
// results and never touch memory.
#ifndef KV_BASE_STRUTIL_H
#define KV_BASE_STRUTIL_H

#include "guardchar.h"
#include "types.h"

#include <stdarg.h>

// Error marker of the signed parsers: the smallest 64-bit value plus one.
const i64 kParseSignedError = (i64)0x8000000000000001ULL;

// Formatted print and scan of 8-bit text (vsnprintf, vsscanf).
int StrPrintf(char* buffer, i64 size, const char* format, ...) __attribute__((format(printf, 3, 4)));
int StrVPrintf(char* buffer, i64 size, const char* format, va_list args);
int StrScanf(const char* text, const char* format, ...) __attribute__((format(scanf, 2, 3)));
int StrVScanf(const char* text, const char* format, va_list args);
// Formatted print into an owned string, of whatever length; no text when
// the format fails or memory cannot be had.
void StrFormat(_guardchar<char>& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void StrVFormat(_guardchar<char>& out, const char* format, va_list args);
// out = a, b and c one after the other (a null text counts as empty; a
// text may be out's own). On false memory could not be had and out holds
// no text.
bool JoinText(_guardchar<char>& out, const char* a, const char* b, const char* c = "");

// UTF-16 print and scan through UTF-8: "%s" arguments and string targets
// are 8-bit UTF-8 strings. The output is always terminated; the answer is
// the 8-bit formatter's.
int WStrVPrintf(wchar16* out, i64 capacity, const wchar16* format, va_list args);
int WStrPrintf(wchar16* out, i64 capacity, const wchar16* format, ...);
int WStrVScanf(const wchar16* text, const wchar16* format, va_list args);
int WStrScanf(const wchar16* text, const wchar16* format, ...);

// Units before the first zero unit; 0 for a null text.
u64 WStrLen(const wchar16* text);

// Copies at most size - 1 elements and always terminates (size >= 1).
void StrCopyN(char* out, i64 size, const char* text);
void WStrCopyN(wchar16* out, i64 size, const wchar16* text);

// Copies at most min(count, size - 1) elements, stopping early at the
// source's terminator, and terminates at index count (size > count) or
// size - 1.
void StrCopyMax(char* out, i64 size, const char* text, i64 count);
void WStrCopyMax(wchar16* out, i64 size, const wchar16* text, i64 count);

// Appends text behind out's text within size units; a text that does not
// fit is cut and unit size - 1 becomes the terminator.
void WStrCat(wchar16* out, i64 size, const wchar16* text);

// 0 for a null text, the text's length for length -1, else length.
i64 StrLenOrGiven(const char* text, i64 length);

// Copies min(length, size - 1) bytes as they are (zero bytes included),
// terminates and answers the count copied; length -1 is the source's
// length. The caller gives size >= 1.
i64 StrCopyCounted(const char* text, i64 length, char* out, i64 size);

// True when every one of length bytes is zero (also for length 0); false
// for a null buffer.
bool IsAllZero(const void* buffer, i64 length);

// Searches. The non-const forms answer into the caller's own text.
const wchar16* WStrChr(const wchar16* text, wchar16 unit);
const wchar16* WStrRChr(const wchar16* text, wchar16 unit);
const wchar16* WStrFind(const wchar16* haystack, i64 haystackLength, const wchar16* needle, i64 needleLength);
const char* StrFindNoCase(const char* haystack, const char* needle, i64 haystackLength, i64 needleLength);
const wchar16* WStrFindNoCase(const wchar16* haystack, const wchar16* needle, i64 haystackLength, i64 needleLength);
const char* StrFindN(const char* text, const char* needle, i64 count);
const void* MemFindChar(const void* buffer, int byte, i64 count);

inline wchar16* WStrChr(wchar16* text, wchar16 unit)
{
    return (wchar16*)WStrChr((const wchar16*)text, unit);
}
inline wchar16* WStrRChr(wchar16* text, wchar16 unit)
{
    return (wchar16*)WStrRChr((const wchar16*)text, unit);
}
inline char* StrFindN(char* text, const char* needle, i64 count)
{
    return (char*)StrFindN((const char*)text, needle, count);
}

// Compares; each answers -1, 0 or 1.
int StrCmpNoCase(const char* a, const char* b);
int StrCmpNoCaseN(const char* a, const char* b, i64 count);
int MemCmpNoCase(const void* a, const void* b, i64 count);
int WStrCmpNoCase(const wchar16* a, const wchar16* b);
int WStrCmpNoCaseN(const wchar16* a, const wchar16* b, i64 count);
int WStrCmp(const wchar16* a, const wchar16* b);

// Index of the first character that is not white space; -1 when there is
// none, the length is below 1 or the text is null (length -1: up to the
// terminator).
i32 FirstNonSpace(const char* text, i32 length);
i32 FirstNonSpaceW(const wchar16* text, i32 length);

// Length up to and including the last character that is not white space
// (length 0xFFFFFFFF: up to the terminator).
u32 TrimmedLength(const char* text, u32 length);
u32 TrimmedLengthW(const wchar16* text, u32 length);

// Decimal, or hexadecimal after "0x", after leading white space. Empty
// text gives 0, text that does not scan -1.
i64 ParseInt64(const char* text);
i64 ParseInt64W(const wchar16* text);

// As ParseInt64 with a leading "-" negating; a negative intermediate value
// gives kParseSignedError.
i64 ParseSignedInt64(const char* text);
i64 ParseSignedInt64W(const wchar16* text);

// Formats value as "%lld" or "0x%llX"; with a separator character the
// digits are grouped by three from the right (sign and "0x" stay outside
// the groups) and nothing at all is written when the grouped text does not
// fit. Answers the length of the full text.
int FormatInt64(i64 value, char* buffer, i64 size, bool hexadecimal, char separator);

#endif
