/*
 * Holds the out-of-line parts behind the buffer templates: the exception and its bounds errors,
 * the clearing of large arrays, and conversions that fill a buffer from text. The conversions
 * between wide text and UTF-8 measure the result, resize the target and then write, giving up when
 * the resize fails. Where a pointer and a length are passed, a null pointer leaves the target as
 * it was, and a length of -1 means that the text is terminated and gets measured.
 */
#include "buffers"

#include "bitutil.h"
#include "casemap.h"
#include "codepage.h"
#include "strutil.h"

#include <stdint.h>
#include <sys/mman.h>
#include <unistd.h>

cException::cException(const char* path_, i32 line_, i32 code_, const char* message_) : code(code_), line(line_)
{
    path.Assign(path_);
    message.Assign(message_);
    // Build both case maps no later than the first exception, so that a
    // handler never meets a half-built map.
    (void)ToLowerWChar(0);
    (void)ToUpperWChar(0);
}

cException::cException(const cException& other)
    : message(other.message), code(other.code), path(other.path), line(other.line)
{
}

cException::~cException()
{
    path.Free();
    message.Free();
}

// The array is private anonymous memory (the allocator's): pages given
// back with MADV_DONTNEED read as zero afterwards. Only the whole 2 MiB
// pages inside it are advised as huge, so that pages it shares with its
// neighbours keep their kind. Where the kernel refuses, the array is
// cleared by hand.
void BufClearLarge(void* data, size_t bytes)
{
    u8* const p = (u8*)data;
    const uintptr_t small = (uintptr_t)sysconf(_SC_PAGESIZE), huge = (uintptr_t)2 << 20;
    // Rounds the start up and the end down to whole pages. With 4096-byte pages, an array at
    // 0x1100 of 0x3000 bytes gives first 0x2000 and end 0x4000: two pages go back to the kernel,
    // and the 0xF00 bytes before and 0x100 bytes after them are cleared by memset.
    const uintptr_t first = ((uintptr_t)p + small - 1) & ~(small - 1);
    const uintptr_t end = ((uintptr_t)p + bytes) & ~(small - 1);
    // A failed sysconf gives -1, which is no power of two as an unsigned value and so ends in the
    // memset too, as does an array with no whole page inside.
    if (small == 0 || (small & (small - 1)) || end <= first || madvise((void*)first, end - first, MADV_DONTNEED)) {
        memset(p, 0, bytes);
        return;
    }
    memset(p, 0, first - (uintptr_t)p);
    memset((void*)end, 0, (uintptr_t)p + bytes - end);
#ifdef MADV_HUGEPAGE
    const uintptr_t hugeFirst = ((uintptr_t)p + huge - 1) & ~(huge - 1);
    const uintptr_t hugeEnd = ((uintptr_t)p + bytes) & ~(huge - 1);
    // This is advice only: the contents are zero by now, so the result is not needed.
    if (hugeEnd > hugeFirst)
        madvise((void*)hugeFirst, hugeEnd - hugeFirst, MADV_HUGEPAGE);
#endif
}

void ThrowTypeBufOutOfBounds()
{
    throw cException(KV_BUFFERS_PATH, kTypeBufExceptionLine, 0, "_typebuf::Out of bounds");
}

void ThrowClassBufOutOfBounds()
{
    throw cException(KV_BUFFERS_PATH, kClassBufExceptionLine, 0, "_classbuf::Out of bounds");
}

_typebuf<u32>& BufAssignU32(_typebuf<u32>& target, const _typebuf<u32>& source)
{
    if (&target != &source)
        BufAssignBuf(source, target);
    return target;
}

template <class B>
static void AssignBytes(const char* s, i64 len, _typebuf<B>& target)
{
    if (!s)
        return;
    // The measured length leaves out the terminator, so the target gets none. An explicit length
    // may span zero bytes.
    if (len == -1)
        len = (i64)strlen(s);
    if (!target.ResizeByteBuffer(len))
        return;
    if (target.count)
        memcpy(target.data, s, (size_t)target.count);
}

void BufAssignStr(const char* s, i64 len, _typebuf<char>& target)
{
    AssignBytes(s, len, target);
}

void BufAssignStr(const char* s, i64 len, _typebuf<u8>& target)
{
    AssignBytes(s, len, target);
}

void BufAssignWideToMulti(const wchar16* w, i64 len, _typebuf<char>& target)
{
    if (!w)
        return;
    if (len == -1)
        len = (i64)WStrLen(w);
    // Units and bytes differ: the single unit U+20AC takes three bytes in UTF-8. The measuring and
    // the writing call must get the same text, length and code page, or the size will not match
    // the output.
    i64 bytes = WideToMultiByteLen(w, len, kCodePageUtf8);
    if (!target.ResizeByteBuffer(bytes))
        return;
    if (bytes)
        WideToMultiByteBuf(w, len, target.data, target.count, kCodePageUtf8);
}

void BufAssignStrToWide(const char* s, i64 len, _typebuf<wchar16>& target)
{
    if (!s)
        return;
    if (len == -1)
        len = (i64)strlen(s);
    i64 units = MultiByteToWideLen(s, len, kCodePageUtf8);
    if (!target.ResizeByteBuffer(units))
        return;
    if (units)
        MultiByteToWide(s, len, target.data, target.count, kCodePageUtf8);
}

void BufWideToUtf8(const _typebuf<wchar16>& source, _typebuf<char>& target)
{
    i64 bytes = WideToMultiByteLen(source.data, source.count, kCodePageUtf8);
    if (!target.ResizeByteBuffer(bytes))
        return;
    if (bytes)
        WideToMultiByteBuf(source.data, source.count, target.data, target.count, kCodePageUtf8);
}

void BufUtf8ToWide(const _typebuf<char>& source, _typebuf<wchar16>& target)
{
    i64 units = MultiByteToWideLen(source.data, source.count, kCodePageUtf8);
    if (!target.ResizeByteBuffer(units))
        return;
    if (units)
        MultiByteToWide(source.data, source.count, target.data, target.count, kCodePageUtf8);
}

template <class C, int (*Pair)(const C*)>
static i32 FromHex(const C* text, _typebuf<u8>& target)
{
    u64 len = GuardTextLength(text);
    // Two digits make one byte, so an odd length is refused before the target is touched.
    if (!text || len == 0 || (len & 1))
        return 0;
    if (!target.ResizeByteBuffer((i64)(len / 2)))
        return 0;
    for (i64 i = 0; i < target.count; ++i) {
        int b = Pair(text + 2 * i);
        // "4f7g" sizes the target for 2 bytes, stores 79 and fails at the second pair, so after a
        // 0 the target may be partly written.
        if (b < 0)
            return 0;
        target.data[i] = (u8)b;
    }
    return 1;
}

i32 BufFromHex(const char* text, _typebuf<u8>& target)
{
    return FromHex<char, HexPairToByte>(text, target);
}

i32 BufFromHexW(const wchar16* text, _typebuf<u8>& target)
{
    return FromHex<wchar16, HexPairToByteW>(text, target);
}
