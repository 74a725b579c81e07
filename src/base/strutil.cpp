/*
 * Handles terminated and counted text through small templates that serve both character widths,
 * with thin public functions over them. UTF-16 printing, scanning and number parsing convert to
 * UTF-8 work buffers and then run the 8-bit code, so a work buffer that cannot be had ends the
 * call with 0. Case-insensitive routines fold one unit at a time, so a letter spread over several
 * UTF-8 bytes is not folded as a whole. Nothing is kept between calls: callers own the fixed
 * destinations, while the owned-string functions fill a new block and hand it to the guard object.
 */
#include "strutil.h"

#include "buffers"
#include "casemap.h"
#include "codepage.h"

#include <stdio.h>
#include <string.h>

namespace {

// Counts units, not characters; a null text counts as empty, which lets callers measure before
// they test for null.
template <class T>
i64 TextLength(const T* text)
{
    i64 n = 0;
    if (text)
        while (text[n])
            ++n;
    return n;
}

// UTF-16 text as UTF-8 in a buffer of three bytes per unit plus one,
// terminated; false when the buffer cannot be had.
bool WideToWork(const wchar16* text, _typebuf<char>& work)
{
    i64 units = TextLength(text);
    // Three bytes per unit always suffice: a unit outside the surrogates needs at most three, and
    // a surrogate pair needs four for its two units. The division keeps units * 3 + 1 from
    // overflowing.
    if (units > (INT64_MAX - 1) / 3 || !work.ResizeByteBuffer(units * 3 + 1))
        return false;
    i64 n = WideToMultiByteBuf(text, units, work.data, work.count - 1, kCodePageUtf8);
    // A failed conversion becomes an empty text, not a failure of the function; false is kept for
    // the buffer.
    if (n < 0)
        n = 0;
    work.data[n] = 0;
    return true;
}

inline u8 LowByte8(char c)
{
    return (u8)ToLowerChar(c);
}

inline bool IsHexPrefix(const char* s)
{
    // s[1] is read only after s[0] proved to be '0', so at worst it is the terminator. Folding
    // lets "0X" pass as well.
    return s[0] == '0' && (u8)LowByte8(s[1]) == 'x';
}

template <class T>
i32 FirstNonSpaceT(const T* text, i32 length)
{
    if (!text || (length < 1 && length != -1))
        return -1;
    // With length -1 the terminator ends the loop; with a given length a zero unit counts as an
    // ordinary character that is not white space, and its index is returned.
    for (i32 i = 0; length == -1 || i < length; ++i) {
        if (length == -1 && !text[i])
            break;
        T c = text[i];
        if (!(c == 9 || c == 10 || c == 13 || c == 32))
            return i;
    }
    return -1;
}

template <class T>
u32 TrimmedLengthT(const T* text, u32 length)
{
    if (!text)
        return 0;
    // Widened to 64 bits so that the marker 0xFFFFFFFF is replaced by the measured length before
    // the backward walk. For "ab \n" the walk goes from 4 to 2.
    u64 n = length == 0xFFFFFFFFu ? (u64)TextLength(text) : length;
    while (n > 0) {
        T c = text[n - 1];
        if (!(c == 9 || c == 10 || c == 13 || c == 32))
            break;
        --n;
    }
    return (u32)n;
}

// Takes the sign off itself, so any negative answer of parse means failure or a value outside the
// signed range. "-5" parses "5" and gives -5; "--5" parses "-5" and gives the error marker, as
// does text that does not scan. A lone "-" leaves empty text and gives 0.
i64 SignedFromRest(i64 (*parse)(const char*), const char* text)
{
    while (IsSpaceChar(*text))
        ++text;
    if (!*text)
        return 0;
    if (*text == '-') {
        i64 v = parse(text + 1);
        return v < 0 ? kParseSignedError : -v;
    }
    i64 v = parse(text);
    return v < 0 ? kParseSignedError : v;
}

} // namespace

int StrVPrintf(char* buffer, i64 size, const char* format, va_list args)
{
    if (!format)
        return 0;
    // A null buffer or negative size turns the call into a pure measurement: vsnprintf with size 0
    // writes nothing and still returns the full length.
    if (!buffer || size < 0)
        size = 0;
    // Matters where size_t is narrower than 64 bits: the cast below would otherwise drop the high
    // bits and pass a wrong size.
    if ((u64)size > (u64)SIZE_MAX)
        size = (i64)SIZE_MAX;
    return vsnprintf(size ? buffer : 0, (size_t)size, format, args);
}

int StrPrintf(char* buffer, i64 size, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int r = StrVPrintf(buffer, size, format, args);
    va_end(args);
    return r;
}

int StrVScanf(const char* text, const char* format, va_list args)
{
    if (!text || !format)
        return 0;
    return vsscanf(text, format, args);
}

int StrScanf(const char* text, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int r = StrVScanf(text, format, args);
    va_end(args);
    return r;
}

int WStrVPrintf(wchar16* out, i64 capacity, const wchar16* format, va_list args)
{
    if (!out || !format || capacity < 1)
        return 0;
    // Terminated before anything can fail, so the early returns below leave an empty text rather
    // than old contents.
    out[0] = 0;
    _typebuf<char> fmt, text;
    if (!WideToWork(format, fmt))
        return 0;
    if (capacity > (INT64_MAX - 1) / 3 || !text.ResizeByteBuffer(capacity * 3 + 1))
        return 0;
    // r counts UTF-8 bytes of the whole result, not units stored in out: a lone "é" gives 2 for
    // one unit, and a cut text gives more than fits.
    int r = StrVPrintf(text.data, text.count, fmt.data, args);
    // Every unit takes at most three bytes, so the first capacity units of
    // the text are whole even where the formatter cut a sequence.
    i64 n = MultiByteToWide(text.data, TextLength(text.data), out, capacity - 1, kCodePageUtf8);
    if (n < 0)
        n = 0;
    out[n] = 0;
    return r;
}

int WStrPrintf(wchar16* out, i64 capacity, const wchar16* format, ...)
{
    if (!out || !format || capacity == 0)
        return 0;
    va_list args;
    va_start(args, format);
    int r = WStrVPrintf(out, capacity, format, args);
    va_end(args);
    return r;
}

int WStrVScanf(const wchar16* text, const wchar16* format, va_list args)
{
    if (!text || !format)
        return 0;
    _typebuf<char> t, f;
    // Both texts must be converted before scanning; the targets in args then receive what the
    // 8-bit scanner stores.
    if (!WideToWork(text, t) || !WideToWork(format, f))
        return 0;
    return vsscanf(t.data, f.data, args);
}

int WStrScanf(const wchar16* text, const wchar16* format, ...)
{
    va_list args;
    va_start(args, format);
    int r = WStrVScanf(text, format, args);
    va_end(args);
    return r;
}

u64 WStrLen(const wchar16* text)
{
    return (u64)TextLength(text);
}

namespace {

template <class T>
void CopyN(T* out, i64 size, const T* text)
{
    if (!out || !text || size < 1)
        return;
    // Returns as soon as the terminator itself is copied. With size 4, "hello" fills three
    // elements and the line after the loop ends it as "hel".
    for (i64 i = 0; i < size - 1; ++i) {
        out[i] = text[i];
        if (!text[i])
            return;
    }
    out[size - 1] = 0;
}

template <class T>
void CopyMax(T* out, i64 size, const T* text, i64 count)
{
    if (!out || !text || size < 1)
        return;
    if (count < 0)
        count = 0;
    i64 limit = count < size - 1 ? count : size - 1;
    for (i64 i = 0; i < limit; ++i) {
        out[i] = text[i];
        if (!text[i])
            break;
    }
    // Written at a fixed index, not behind the copied text. With size 10 and count 5, "ab" is
    // copied with its own terminator and element 5 is zeroed too, while elements 3 and 4 keep
    // their old values.
    out[size > count ? count : size - 1] = 0;
}

} // namespace

void StrCopyN(char* out, i64 size, const char* text)
{
    CopyN(out, size, text);
}

void WStrCopyN(wchar16* out, i64 size, const wchar16* text)
{
    CopyN(out, size, text);
}

void StrCopyMax(char* out, i64 size, const char* text, i64 count)
{
    CopyMax(out, size, text, count);
}

void WStrCopyMax(wchar16* out, i64 size, const wchar16* text, i64 count)
{
    CopyMax(out, size, text, count);
}

void WStrCat(wchar16* out, i64 size, const wchar16* text)
{
    if (!out || !text || size < 1)
        return;
    i64 used = 0;
    // The search for the end stays within size, so an unterminated destination is not overrun; it
    // gets its last unit zeroed and nothing is appended.
    while (used < size && out[used])
        ++used;
    if (used >= size) {
        out[size - 1] = 0;
        return;
    }
    i64 i = 0;
    while (text[i] && used + i < size - 1) {
        out[used + i] = text[i];
        ++i;
    }
    out[used + i] = 0;
}

i64 StrLenOrGiven(const char* text, i64 length)
{
    if (!text)
        return 0;
    return length == -1 ? TextLength(text) : length;
}

i64 StrCopyCounted(const char* text, i64 length, char* out, i64 size)
{
    if (!out || size < 1)
        return 0;
    if (length == -1)
        length = TextLength(text);
    // Lengths below -1 count as 0, as does any length given with a null text, so memcpy is never
    // reached with either.
    if (!text || length < 0)
        length = 0;
    i64 n = length < size - 1 ? length : size - 1;
    if (n > 0)
        memcpy(out, text, (size_t)n);
    out[n] = 0;
    return n;
}

bool IsAllZero(const void* buffer, i64 length)
{
    if (!buffer)
        return false;
    const u8* p = (const u8*)buffer;
    for (i64 i = 0; i < length; ++i)
        if (p[i])
            return false;
    return true;
}

const wchar16* WStrChr(const wchar16* text, wchar16 unit)
{
    // The terminator cannot be searched for here, unlike in WStrRChr, where unit 0 finds it.
    if (!text || !unit)
        return 0;
    for (; *text; ++text)
        if (*text == unit)
            return text;
    return 0;
}

const wchar16* WStrRChr(const wchar16* text, wchar16 unit)
{
    if (!text)
        return 0;
    const wchar16* found = 0;
    // The comparison comes before the end test, so the terminator takes part in the search and a
    // unit of 0 answers its position.
    for (;; ++text) {
        if (*text == unit)
            found = text;
        if (!*text)
            return found;
    }
}

namespace {

template <class T, class Eq>
const T* FindT(const T* haystack, i64 hayLength, const T* needle, i64 needleLength, Eq eq)
{
    // A null text is measured as empty whatever length came with it, so a stray length cannot lead
    // to a read through null.
    if (hayLength == -1 || !haystack)
        hayLength = TextLength(haystack);
    if (needleLength == -1 || !needle)
        needleLength = TextLength(needle);
    if (hayLength < 0 || needleLength < 0 || needleLength > hayLength)
        return 0;
    // An empty needle matches at the very start, in contrast to StrFindN, which finds nothing for
    // one.
    if (needleLength == 0)
        return haystack;
    // Given lengths rule here: zero units inside the haystack do not stop the search.
    for (i64 i = 0; i + needleLength <= hayLength; ++i) {
        i64 k = 0;
        while (k < needleLength && eq(haystack[i + k], needle[k]))
            ++k;
        if (k == needleLength)
            return haystack + i;
    }
    return 0;
}

} // namespace

const wchar16* WStrFind(const wchar16* haystack, i64 haystackLength, const wchar16* needle, i64 needleLength)
{
    return FindT(haystack, haystackLength, needle, needleLength, [](wchar16 a, wchar16 b) { return a == b; });
}

const char* StrFindNoCase(const char* haystack, const char* needle, i64 haystackLength, i64 needleLength)
{
    if (!haystack || !needle)
        return 0;
    return FindT(haystack, haystackLength, needle, needleLength,
                 [](char a, char b) { return ToLowerChar(a) == ToLowerChar(b); });
}

const wchar16* WStrFindNoCase(const wchar16* haystack, const wchar16* needle, i64 haystackLength, i64 needleLength)
{
    if (!haystack || !needle)
        return 0;
    return FindT(haystack, haystackLength, needle, needleLength,
                 [](wchar16 a, wchar16 b) { return ToLowerWChar(a) == ToLowerWChar(b); });
}

const char* StrFindN(const char* text, const char* needle, i64 count)
{
    if (!text || !needle || !*needle)
        return 0;
    i64 n = TextLength(needle);
    if (n > count)
        return 0;
    // The last start is count - n, so a match lies wholly within count: with count 5 and a needle
    // of 2 that is index 3. The terminator also ends the search, and the inner loop cannot pass it
    // because the needle's first n bytes are not zero.
    for (i64 i = 0; i <= count - n && text[i]; ++i) {
        i64 k = 0;
        while (k < n && text[i + k] == needle[k])
            ++k;
        if (k == n)
            return text + i;
    }
    return 0;
}

const void* MemFindChar(const void* buffer, int byte, i64 count)
{
    if (!buffer || count < 1)
        return 0;
    const u8* p = (const u8*)buffer;
    for (i64 i = 0; i < count; ++i)
        if (p[i] == (u8)byte)
            return p + i;
    return 0;
}

int StrCmpNoCase(const char* a, const char* b)
{
    if (!a || !b)
        return -1;
    for (i64 i = 0;; ++i) {
        // Bytes are compared as signed values, so a folded byte of 0xC3 counts as -61 and sorts
        // before ASCII. StrCmpNoCaseN compares unsigned, where it counts as 195 and sorts after;
        // the two orders must not be mixed in one sorted list.
        i8 ca = (i8)LowByte8(a[i]), cb = (i8)LowByte8(b[i]);
        if (ca != cb)
            return ca < cb ? -1 : 1;
        if (!ca)
            return 0;
    }
}

int StrCmpNoCaseN(const char* a, const char* b, i64 count)
{
    // Tested before the pointers, so a negative count answers 0 even for null texts, whereas a
    // count of 0 answers -1.
    if (count < 0)
        return 0;
    if (!a || !b || count == 0)
        return -1;
    for (i64 i = 0; i < count; ++i) {
        u8 ca = LowByte8(a[i]), cb = LowByte8(b[i]);
        if (ca != cb)
            return ca < cb ? -1 : 1;
        if (!ca)
            return 0;
    }
    return 0;
}

int MemCmpNoCase(const void* a, const void* b, i64 count)
{
    if (!a || !b)
        return 1;
    const char* pa = (const char*)a;
    const char* pb = (const char*)b;
    // Zero bytes are compared like others and do not end the loop, so both buffers must hold count
    // bytes unless a difference comes earlier.
    for (i64 i = 0; i < count; ++i) {
        i8 ca = (i8)LowByte8(pa[i]), cb = (i8)LowByte8(pb[i]);
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    return 0;
}

int WStrCmpNoCase(const wchar16* a, const wchar16* b)
{
    if (!a || !b)
        return -1;
    for (i64 i = 0;; ++i) {
        wchar16 ca = ToLowerWChar(a[i]), cb = ToLowerWChar(b[i]);
        if (ca != cb)
            return ca < cb ? -1 : 1;
        if (!ca)
            return 0;
    }
}

int WStrCmpNoCaseN(const wchar16* a, const wchar16* b, i64 count)
{
    if (count < 0)
        return 0;
    if (!a || !b || count == 0)
        return -1;
    for (i64 i = 0; i < count; ++i) {
        wchar16 ca = ToLowerWChar(a[i]), cb = ToLowerWChar(b[i]);
        if (ca != cb)
            return ca < cb ? -1 : 1;
        if (!ca)
            return 0;
    }
    return 0;
}

int WStrCmp(const wchar16* a, const wchar16* b)
{
    // A null text answers 1 here, but -1 in the case-insensitive text compares.
    if (!a || !b)
        return 1;
    for (i64 i = 0;; ++i) {
        if (a[i] != b[i])
            return a[i] < b[i] ? -1 : 1;
        if (!a[i])
            return 0;
    }
}

i32 FirstNonSpace(const char* text, i32 length)
{
    return FirstNonSpaceT(text, length);
}

i32 FirstNonSpaceW(const wchar16* text, i32 length)
{
    return FirstNonSpaceT(text, length);
}

u32 TrimmedLength(const char* text, u32 length)
{
    return TrimmedLengthT(text, length);
}

u32 TrimmedLengthW(const wchar16* text, u32 length)
{
    return TrimmedLengthT(text, length);
}

i64 ParseInt64(const char* text)
{
    if (!text)
        return 0;
    while (IsSpaceChar(*text))
        ++text;
    if (!*text)
        return 0;
    // Preset to -1 because sscanf leaves its target alone when nothing matches; the hexadecimal
    // branch presets all bits for the same result. Characters after the number are ignored: "12ab"
    // gives 12. A valid "-1" cannot be told from a failure.
    long long v = -1;
    if (IsHexPrefix(text)) {
        unsigned long long u = (unsigned long long)-1;
        sscanf(text + 2, "%llx", &u);
        v = (long long)u;
    } else {
        sscanf(text, "%lld", &v);
    }
    return (i64)v;
}

i64 ParseInt64W(const wchar16* text)
{
    if (!text)
        return 0;
    _typebuf<char> work;
    if (!WideToWork(text, work))
        return 0;
    return ParseInt64(work.data);
}

i64 ParseSignedInt64(const char* text)
{
    if (!text)
        return 0;
    return SignedFromRest(ParseInt64, text);
}

i64 ParseSignedInt64W(const wchar16* text)
{
    if (!text)
        return 0;
    _typebuf<char> work;
    if (!WideToWork(text, work))
        return 0;
    return ParseSignedInt64(work.data);
}

int FormatInt64(i64 value, char* buffer, i64 size, bool hexadecimal, char separator)
{
    const char* format = hexadecimal ? "0x%llX" : "%lld";
    if (!separator)
        return StrPrintf(buffer, size, format, (long long)value);
    char work[60];
    int len = snprintf(work, sizeof work, format, (long long)value);
    if (len <= 0)
        return 0;
    // The sign and the "0x" prefix stand before the groups of digits.
    int lead = hexadecimal ? 2 : (work[0] == '-' ? 1 : 0);
    int digits = len - lead;
    // One separator stands before every full group of three except the first group: 1234567 has 7
    // digits, so 7 + 6 / 3 = 9 for "1,234,567". For -1234 the sign is left out of the digits: 5 +
    // 3 / 3 = 6.
    int full = len + (digits - 1) / 3;
    if (!buffer || (i64)full + 1 > size)
        return full;
    // Filled from the end backwards, so the groups count from the right. The test i > lead stops a
    // separator before the first digit, as 123456 would otherwise get one.
    char* out = buffer + full;
    *out = 0;
    int counted = 0;
    for (int i = len - 1; i >= lead; --i) {
        *--out = work[i];
        if (++counted % 3 == 0 && i > lead)
            *--out = separator;
    }
    memcpy(buffer, work, (size_t)lead);
    return full;
}

void StrVFormat(_guardchar<char>& out, const char* format, va_list args)
{
    // out is emptied before formatting, so no argument may point into its old text.
    out.Free();
    if (!format)
        return;
    va_list copy;
    // The measuring pass uses up its argument list, so it works on a copy and leaves args for the
    // real pass.
    va_copy(copy, args);
    const int n = vsnprintf(0, 0, format, copy);
    va_end(copy);
    if (n < 0)
        return;
    char* block = GuardAllocUnits<char>((u64)n + 1);
    if (!block)
        return;
    vsnprintf(block, (size_t)n + 1, format, args);
    out.Adopt(block);
}

void StrFormat(_guardchar<char>& out, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    StrVFormat(out, format, args);
    va_end(args);
}

bool JoinText(_guardchar<char>& out, const char* a, const char* b, const char* c)
{
    a = a ? a : "";
    b = b ? b : "";
    c = c ? c : "";
    const u64 na = GuardTextLength(a), nb = GuardTextLength(b), nc = GuardTextLength(c);
    // The joined text is built in a separate block and adopted only after the last copy, which is
    // what allows a, b or c to point into out.
    char* block = GuardAllocUnits<char>(na + nb + nc + 1);
    if (!block) {
        out.Free();
        return false;
    }
    memcpy(block, a, (size_t)na);
    memcpy(block + na, b, (size_t)nb);
    memcpy(block + na + nb, c, (size_t)nc);
    out.Adopt(block);
    return true;
}
