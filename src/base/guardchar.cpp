/*
 * Fills owned strings from 8-bit or UTF-16 text, converting between encodings and lower-casing on
 * the way. The two general converters measure the result, allocate one unit more, convert, and
 * adopt the block last; the UTF-8 calls are built on them. sCountedStr is a plainer record that
 * frees its old text before it takes a new one.
 */
#include "guardchar.h"

#include "casemap.h"
#include "codepage.h"
#include "strutil.h"

#include <string.h>

i32 StrDupToGuard(const char* s, i64 len, _guardchar<char>& target)
{
    if (len == -1) {
        if (!s)
            target.Free();
        else
            target.Assign(s);
    } else {
        // A negative len other than -1 counts as 0, which gives the empty text when s is not null.
        target.AssignN(s, len < 0 ? 0 : (u64)len);
    }
    return 0;
}


void MultiByteToWideGuard(const char* s, i64 len, _guardchar<wchar16>& target, i32 codePage)
{
    if (len == -1)
        len = s ? (i64)strlen(s) : 0;
    i64 units = MultiByteToWideLen(s, len, codePage);
    // Converted into a fresh block first, so s may be anything the caller
    // holds, then installed in place of the old text.
    wchar16* block = GuardAllocUnits<wchar16>((u64)units + 1);
    // The block comes zero-filled, so with no units to convert it already holds the empty text.
    if (block && units > 0) {
        MultiByteToWide(s, len, block, units + 1, codePage);
        block[units] = 0;
    }
    target.Adopt(block);
}

void WideToMultiByte(const wchar16* w, i64 len, _guardchar<char>& target, i32 codePage)
{
    if (len == -1)
        len = (i64)WStrLen(w);
    i64 bytes = WideToMultiByteLen(w, len, codePage);
    char* block = GuardAllocUnits<char>((u64)bytes + 1);
    if (block && bytes > 0) {
        WideToMultiByteBuf(w, len, block, bytes + 1, codePage);
        block[bytes] = 0;
    }
    // Adopt frees the old text, so it has to come after the conversion in case w points into
    // memory that target holds.
    target.Adopt(block);
}

i32 Utf8ToWide(const char* s, i64 len, _guardchar<wchar16>& target)
{
    MultiByteToWideGuard(s, len, target, kCodePageUtf8);
    return 0;
}

i32 WideToUtf8(const wchar16* w, i64 len, _guardchar<char>& target)
{
    WideToMultiByte(w, len, target, kCodePageUtf8);
    return 0;
}

i32 MultiByteToUtf8Guard(const char* s, i64 len, _guardchar<char>& target, i32 codePage)
{
    // UTF-16 is the middle step between the code page and UTF-8. It has its own block, so s may be
    // target's own text.
    _guardchar<wchar16> wide;
    MultiByteToWideGuard(s, len, wide, codePage);
    WideToMultiByte(wide.Get(), -1, target, kCodePageUtf8);
    return 0;
}

bool GuardToLowerUtf8(const _guardchar<char>& source, _guardchar<char>& target)
{
    // The case map works on UTF-16 units, so the text is widened, mapped in place and converted
    // back. source and target may be the same string.
    _guardchar<wchar16> wide;
    Utf8ToWide(source.Get(), -1, wide);
    if (wchar16* p = wide.Get())
        for (; *p; ++p)
            *p = ToLowerWChar(*p);
    WideToUtf8(wide.Get(), -1, target);
    return true;
}

bool GuardToLowerWide(const _guardchar<wchar16>& source, _guardchar<wchar16>& target)
{
    // The same string is mapped in place, which needs no new block.
    if (&source == &target) {
        if (wchar16* p = target.Get())
            for (; *p; ++p)
                *p = ToLowerWChar(*p);
        return true;
    }
    target.Assign(source.Get());
    if (wchar16* p = target.Get())
        for (; *p; ++p)
            *p = ToLowerWChar(*p);
    return true;
}

void sCountedStr::Clear()
{
    if (!text)
        return;
    length = 0;
    delete[] text;
    text = 0;
}

void sCountedStr::Set(const char* s, i16 len)
{
    // The old text is freed before s is read, so s must not point into this record's own text.
    Clear();
    if (len == -1) {
        if (!s)
            return;
        len = (i16)strlen(s);
    }
    // An empty or null source leaves the record without text rather than with an empty string.
    if (len > 0 && s) {
        char* block = GuardAllocUnits<char>((u64)len + 1);
        if (!block)
            return;
        // Exactly len bytes are read, with no look for a terminator, so s must hold that many. The
        // zero-filled extra unit ends the copy.
        memcpy(block, s, (size_t)len);
        text = block;
        length = len;
    }
}

void sCountedStr::SetFromWide(const wchar16* w, i16 len)
{
    Clear();
    if (len == -1) {
        if (!w)
            return;
        len = (i16)WStrLen(w);
    }
    if (len > 0 && w) {
        // The size is measured first because one UTF-16 unit can take up to three bytes in UTF-8.
        i64 n = WideToMultiByteLen(w, len, kCodePageUtf8);
        if (n <= 0)
            return;
        char* block = GuardAllocUnits<char>((u64)n + 1);
        if (!block)
            return;
        WideToMultiByteBuf(w, len, block, n + 1, kCodePageUtf8);
        block[n] = 0;
        text = block;
        length = len;
    }
}

char* sCountedStr::CopyTo(char* out, u32 size) const
{
    if (!out || size == 0)
        return out;
    if (!text || size == 1) {
        out[0] = 0;
        return out;
    }
    StrCopyN(out, size - 1, text);
    // With size 4, three bytes are left for text and out[3] is the terminator, set here so that a
    // cut copy ends too.
    out[size - 1] = 0;
    return out;
}

wchar16* sCountedStr::CopyToWide(wchar16* out, u32 cap) const
{
    if (!out || cap == 0)
        return out;
    if (!text) {
        out[0] = 0;
        return out;
    }
    i64 n = MultiByteToWide(text, -1, out, cap, kCodePageUtf8);
    // A text longer than the buffer is cut, and the output stays terminated.
    if (n >= (i64)cap)
        out[cap - 1] = 0;
    return out;
}
