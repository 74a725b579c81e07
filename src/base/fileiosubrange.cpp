/*
 * Maps positions counted from the start of a window to positions in an inner stream and cuts
 * transfers at the window's end. Take sets the window for the constructor and both attach calls.
 * Read and Write seek the inner stream before each transfer, because other users of that stream
 * may have moved it. The position advances by the count the inner stream reports, so a short
 * transfer leaves it in step.
 */
#include "fileiosubrange.h"

#include <new>

cFileIOSubRange::cFileIOSubRange() : position(0), start(0), length(0), owned(0), inner(0) {}

cFileIOSubRange::cFileIOSubRange(cFileIOTarget* t, i64 s, i64 l) : position(0), start(0), length(0), owned(0), inner(0)
{
    Take(t, s, l, false);
}

cFileIOSubRange::~cFileIOSubRange()
{
    delete owned;
}

bool cFileIOSubRange::Take(cFileIOTarget* t, i64 s, i64 l, bool own)
{
    // Taking the stream that is already owned must not delete it, as inner is about to point to it
    // again.
    if (owned && owned != t)
        delete owned;
    owned = own ? t : 0;
    inner = t;
    position = 0;
    if (!t) {
        start = length = 0;
        return false;
    }
    // Unsigned comparisons: a length of all ones runs to the end.
    u64 total = (u64)t->GetSize();
    if ((i64)total < 0)
        total = 0;
    // A negative s becomes a huge unsigned value and is cut to total, which leaves an empty
    // window. With total 100, s 90 and l -1, us is 90 and ul is cut first to 100, then to the 10
    // bytes that remain.
    u64 us = (u64)s < total ? (u64)s : total;
    u64 ul = (u64)l < total ? (u64)l : total;
    if (ul > total - us)
        ul = total - us;
    start = (i64)us;
    length = (i64)ul;
    // An empty window answers false but keeps its stream, so after a false AttachOwned the stream
    // still belongs to this object.
    return IsOpen();
}

bool cFileIOSubRange::Attach(cFileIOTarget* t, i64 s, i64 l)
{
    return Take(t, s, l, false);
}

bool cFileIOSubRange::AttachOwned(cFileIOTarget* t, i64 s, i64 l)
{
    return Take(t, s, l, true);
}

i64 cFileIOSubRange::GetSize()
{
    return length;
}

u32 cFileIOSubRange::Read(void* buffer, u32 n)
{
    if (!inner || position >= length)
        return 0;
    if ((u64)n > (u64)(length - position))
        n = (u32)(length - position);
    // A window that cannot be placed reads nothing rather than bytes from
    // elsewhere in the inner stream.
    if (!n || !inner->Seek(start + position))
        return 0;
    u32 got = inner->Read(buffer, n);
    position += got;
    return got;
}

u32 cFileIOSubRange::Write(const void* buffer, u32 n)
{
    if (!inner || position >= length)
        return 0;
    if ((u64)n > (u64)(length - position))
        n = (u32)(length - position);
    if (!n || !inner->Seek(start + position))
        return 0;
    u32 put = inner->Write(buffer, n);
    position += put;
    return put;
}

bool cFileIOSubRange::Seek(i64 p)
{
    if (!inner)
        return false;
    // A negative p also compares as huge and ends at the window's end. p equal to length is
    // accepted.
    if ((u64)p > (u64)length) {
        position = length;
        inner->Seek(start + length);
        return false;
    }
    position = p;
    return inner->Seek(start + p);
}

bool cFileIOSubRange::SeekFromEnd(i64 d)
{
    if (!inner)
        return false;
    // d counts back from the end: with length 100, d 30 gives position 70. A d that is negative or
    // too large goes to the start and answers false.
    if ((u64)d > (u64)length) {
        position = 0;
        inner->Seek(start);
        return false;
    }
    position = length - d;
    return inner->Seek(start + position);
}

bool cFileIOSubRange::SetSize(i64)
{
    return false;
}

void cFileIOSubRange::Close() {}

bool cFileIOSubRange::IsOpen()
{
    return inner && length != 0;
}

cFileIOTarget* cFileIOSubRange::Clone(bool deep)
{
    // A shallow copy of a borrowed stream shares inner, which must outlive both windows. An owned
    // stream is cloned instead, so that two destructors do not delete the same object.
    if (!owned && !deep) {
        cFileIOSubRange* copy = new (std::nothrow) cFileIOSubRange();
        if (copy)
            copy->Attach(inner, start, length);
        return copy;
    }
    if (!inner)
        return 0;
    cFileIOTarget* innerCopy = inner->Clone(deep);
    if (!innerCopy)
        return 0;
    cFileIOSubRange* copy = new (std::nothrow) cFileIOSubRange();
    if (!copy) {
        delete innerCopy;
        return 0;
    }
    copy->AttachOwned(innerCopy, start, length);
    return copy;
}

u32 cFileIOSubRange::IsStore()
{
    return kStoreNone;
}
