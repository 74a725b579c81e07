/*
 * Gathers writes in a buffer and hands them to the inner stream in order, through PassOn, when the
 * next one does not fit, on Seek, Flush and Close, and before another stream is attached. The
 * inner stream's own position is the write position; nothing here tracks it, so it must not be
 * moved from outside while bytes are pending. Reading, seeking from the end and resizing are
 * refused.
 */
#include "membufferedlinearwriterio.h"

#include <new>
#include <stdint.h>
#include <string.h>

cMemBufferedLinearWriterIO::cMemBufferedLinearWriterIO() : inner(0), owned(0), buffer(0), bufferSize(0), pending(0) {}

cMemBufferedLinearWriterIO::cMemBufferedLinearWriterIO(cFileIOTarget* t, i64 bs)
    : inner(0), owned(0), buffer(0), bufferSize(0), pending(0)
{
    if (t)
        Attach(t, bs);
}

cMemBufferedLinearWriterIO::~cMemBufferedLinearWriterIO()
{
    Close();
}

bool cMemBufferedLinearWriterIO::PassOn()
{
    if (pending <= 0)
        return true;
    u32 put = inner->Write(buffer, (u32)pending);
    if ((i64)put == pending) {
        pending = 0;
        return true;
    }
    // Keep what did not go, so that a later attempt neither repeats nor
    // loses bytes.
    memmove(buffer, buffer + put, (size_t)(pending - put));
    pending -= put;
    return false;
}

bool cMemBufferedLinearWriterIO::Take(cFileIOTarget* t, i64 bs, bool own)
{
    cSafeCriticalSectionAccess guard(&lock);
    if (t && t == owned) {
        // Attaching again to the owned stream keeps it alive.
        if (inner && buffer)
            PassOn();
        // With owned and inner cleared, Close below neither deletes the stream nor writes to it
        // again.
        owned = 0;
        inner = 0;
    }
    Close();
    if (!t)
        return false;
    inner = t;
    owned = own ? t : 0;
    inner->Seek(0);
    // PassOn sends the whole buffer with one u32 length, hence the upper bound. If no buffer
    // results, the stream stays attached and Write passes each block on directly, but Seek and
    // Flush answer false.
    bool ok = bs > 0 && (u64)bs <= (u64)SIZE_MAX && bs <= (i64)UINT32_MAX;
    if (ok) {
        buffer = new (std::nothrow) unsigned char[(size_t)bs];
        ok = buffer != 0;
    }
    bufferSize = ok ? bs : 0;
    pending = 0;
    return ok;
}

bool cMemBufferedLinearWriterIO::Attach(cFileIOTarget* t, i64 bs)
{
    return Take(t, bs, false);
}

bool cMemBufferedLinearWriterIO::AttachOwned(cFileIOTarget* t, i64 bs)
{
    return Take(t, bs, true);
}

i64 cMemBufferedLinearWriterIO::GetSize()
{
    return inner ? inner->GetSize() + pending : 0;
}

u32 cMemBufferedLinearWriterIO::Read(void*, u32)
{
    return 0;
}

u32 cMemBufferedLinearWriterIO::Write(const void* in, u32 n)
{
    if (!n || !in || !inner)
        return 0;
    // With bufferSize 8 and 6 bytes pending, n = 2 fills the buffer exactly; n = 3 empties it
    // first and is then buffered; n = 8 empties it and goes directly to the inner stream. If
    // emptying fails, none of the new bytes are taken.
    if (!((i64)n < bufferSize && pending + n <= bufferSize)) {
        if (!PassOn())
            return 0;
        if ((i64)n >= bufferSize)
            return inner->Write(in, n);
    }
    unsigned char* at = buffer + pending;
    switch (n) {
    case 1:
        *at = *(const unsigned char*)in;
        break;
    case 2:
        memcpy(at, in, 2);
        break;
    case 4:
        memcpy(at, in, 4);
        break;
    case 8:
        memcpy(at, in, 8);
        break;
    default:
        memcpy(at, in, n);
        break;
    }
    pending += n;
    return n;
}

bool cMemBufferedLinearWriterIO::Seek(i64 p)
{
    if (!inner || !buffer)
        return false;
    if (!PassOn())
        return false;
    return inner->Seek(p);
}

bool cMemBufferedLinearWriterIO::SeekFromEnd(i64)
{
    return false;
}

bool cMemBufferedLinearWriterIO::SetSize(i64)
{
    return false;
}

bool cMemBufferedLinearWriterIO::Flush()
{
    if (!inner || !buffer)
        return false;
    return PassOn();
}

void cMemBufferedLinearWriterIO::Close()
{
    // Bytes the inner stream refuses here are dropped with the buffer; a caller that must know
    // calls Flush first.
    if (inner && buffer)
        PassOn();
    inner = 0;
    delete owned;
    owned = 0;
    delete[] buffer;
    buffer = 0;
    bufferSize = 0;
    pending = 0;
}

bool cMemBufferedLinearWriterIO::IsOpen()
{
    return inner && inner->IsOpen();
}

cFileIOTarget* cMemBufferedLinearWriterIO::Clone(bool deep)
{
    if (!owned && !deep) {
        cMemBufferedLinearWriterIO* copy = new (std::nothrow) cMemBufferedLinearWriterIO();
        if (copy && inner)
            copy->Attach(inner, bufferSize);
        return copy;
    }
    if (!inner)
        return 0;
    cFileIOTarget* innerCopy = inner->Clone(deep);
    if (!innerCopy)
        return 0;
    cMemBufferedLinearWriterIO* copy = new (std::nothrow) cMemBufferedLinearWriterIO();
    if (!copy) {
        delete innerCopy;
        return 0;
    }
    // AttachOwned takes over innerCopy even when it answers false, so it must not be deleted here.
    copy->AttachOwned(innerCopy, bufferSize);
    return copy;
}

u32 cMemBufferedLinearWriterIO::IsStore()
{
    return kStoreNone;
}
