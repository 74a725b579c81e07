/*
 * Serves reads of another stream from a buffer that each refill loads from the current position
 * onward. The object keeps its own position and moves the inner stream to it just before each
 * transfer, so Seek merely adjusts numbers and a shallow Clone can borrow the same inner stream.
 * While readIndex is below bufferSize, buffer[0] holds the byte at position - readIndex; setting
 * readIndex to bufferSize marks the buffer as stale. Writes go straight through and leave the
 * buffer stale.
 */
#include "membufferedio.h"

#include <new>
#include <stdint.h>
#include <string.h>

cMemBufferedIO::cMemBufferedIO()
    : inner(0), owned(0), buffer(0), bufferSize(0), readIndex(0), valid(0), position(0), size(0)
{
}

cMemBufferedIO::cMemBufferedIO(cFileIOTarget* t, i64 bs)
    : inner(0), owned(0), buffer(0), bufferSize(0), readIndex(0), valid(0), position(0), size(0)
{
    if (t)
        Attach(t, bs);
}

cMemBufferedIO::~cMemBufferedIO()
{
    delete[] buffer;
    buffer = 0;
    delete owned;
    owned = 0;
}

void cMemBufferedIO::Release()
{
    delete owned;
    owned = 0;
    inner = 0;
}

bool cMemBufferedIO::Take(cFileIOTarget* t, i64 bs, bool own)
{
    cSafeCriticalSectionAccess guard(&lock);
    // Attaching the stream that is already owned must not delete it; with own false it simply
    // stops being owned.
    if (owned && owned != t)
        delete owned;
    owned = 0;
    inner = 0;
    if (!t)
        return false;
    inner = t;
    owned = own ? t : 0;
    inner->Seek(0);
    delete[] buffer;
    buffer = 0;
    bufferSize = 0;
    // Without a buffer the stream still stays attached, and owned if asked, although the answer is
    // false: bufferSize 0 then sends reads straight to the inner stream.
    bool ok = bs > 0 && (u64)bs <= (u64)SIZE_MAX;
    if (ok) {
        buffer = new (std::nothrow) unsigned char[(size_t)bs];
        ok = buffer != 0;
        bufferSize = ok ? bs : 0;
    }
    readIndex = bufferSize;
    valid = 0;
    position = 0;
    size = inner->GetSize();
    return ok;
}

bool cMemBufferedIO::Attach(cFileIOTarget* t, i64 bs)
{
    return Take(t, bs, false);
}

bool cMemBufferedIO::AttachOwned(cFileIOTarget* t, i64 bs)
{
    return Take(t, bs, true);
}

i64 cMemBufferedIO::GetSize()
{
    cSafeCriticalSectionAccess guard(&lock);
    return inner ? size : 0;
}

u32 cMemBufferedIO::Read(void* out, u32 n)
{
    cSafeCriticalSectionAccess guard(&lock);
    if (!n || !inner || !out)
        return 0;
    unsigned char* dst = (unsigned char*)out;
    u32 done = 0;
    // A request can be met in two parts: with 30 unread bytes in a 4096-byte buffer and n = 100,
    // 30 come from here, then a full refill supplies 70 and leaves readIndex at 70.
    if (readIndex < valid) {
        if (n == 1) {
            *dst = buffer[readIndex++];
            ++position;
            return 1;
        }
        i64 have = valid - readIndex;
        u32 piece = (u64)n < (u64)have ? n : (u32)have;
        memcpy(dst, buffer + readIndex, piece);
        readIndex += piece;
        position += piece;
        done = piece;
        if (done == n)
            return done;
    }
    u32 rest = n - done;
    if ((i64)rest > bufferSize) {
        // Larger than the buffer: straight into the caller's memory.
        readIndex = bufferSize;
        if (!inner->Seek(position))
            return done;
        u32 got = inner->Read(dst + done, rest);
        position += got;
        return done + got;
    }
    if (!inner->Seek(position)) {
        readIndex = bufferSize;
        return done;
    }
    valid = inner->Read(buffer, (u32)bufferSize);
    u32 piece = (i64)rest < valid ? rest : (u32)valid;
    memcpy(dst + done, buffer, piece);
    readIndex = piece;
    position += piece;
    return done + piece;
}

u32 cMemBufferedIO::Write(const void* in, u32 n)
{
    cSafeCriticalSectionAccess guard(&lock);
    if (!inner)
        return 0;
    readIndex = bufferSize;
    if (!inner->Seek(position))
        return 0;
    u32 put = inner->Write(in, n);
    position += put;
    return put;
}

bool cMemBufferedIO::Seek(i64 p)
{
    cSafeCriticalSectionAccess guard(&lock);
    if (!inner)
        return false;
    // The bound is bufferSize, not valid, so readIndex may land past the bytes filled; Read then
    // refills, while a seek back can make them usable again. Distances are taken unsigned so that
    // positions far apart do not overflow.
    i64 c = position;
    if (p > c) {
        u64 step = (u64)p - (u64)c;
        if (readIndex >= bufferSize || step >= (u64)(bufferSize - readIndex))
            readIndex = bufferSize;
        else
            readIndex += (i64)step;
    } else if (p < c) {
        u64 back = (u64)c - (u64)p;
        if (readIndex < bufferSize && back <= (u64)readIndex)
            readIndex -= (i64)back;
        else
            readIndex = bufferSize;
    }
    position = p;
    return true;
}

bool cMemBufferedIO::SeekFromEnd(i64 d)
{
    cSafeCriticalSectionAccess guard(&lock);
    if (!inner)
        return false;
    position = (i64)((u64)size - (u64)d);
    readIndex = bufferSize;
    return true;
}

bool cMemBufferedIO::SetSize(i64 s)
{
    cSafeCriticalSectionAccess guard(&lock);
    if (!inner)
        return false;
    readIndex = bufferSize;
    return inner->SetSize(s);
}

void cMemBufferedIO::Close()
{
    cSafeCriticalSectionAccess guard(&lock);
    Release();
    delete[] buffer;
    buffer = 0;
    bufferSize = 0;
    readIndex = 0;
    valid = 0;
    position = 0;
}

bool cMemBufferedIO::IsOpen()
{
    cSafeCriticalSectionAccess guard(&lock);
    return inner && inner->IsOpen();
}

cFileIOTarget* cMemBufferedIO::Clone(bool deep)
{
    cSafeCriticalSectionAccess guard(&lock);
    // A shallow copy of a borrowing reader borrows the same inner stream. Attach rewinds that
    // stream, which this object tolerates because it seeks before each transfer. Either kind of
    // copy starts at position 0 with an empty buffer.
    if (!owned && !deep) {
        cMemBufferedIO* copy = new (std::nothrow) cMemBufferedIO();
        if (copy && inner)
            copy->Attach(inner, bufferSize);
        return copy;
    }
    if (!inner)
        return 0;
    cFileIOTarget* innerCopy = inner->Clone(deep);
    if (!innerCopy)
        return 0;
    cMemBufferedIO* copy = new (std::nothrow) cMemBufferedIO();
    if (!copy) {
        delete innerCopy;
        return 0;
    }
    copy->AttachOwned(innerCopy, bufferSize);
    return copy;
}

u32 cMemBufferedIO::IsStore()
{
    return kStoreNone;
}
