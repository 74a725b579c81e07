/*
 * Serves reads at any offset of a decoded stream from one window of decoded bytes. Read copies
 * from the window and calls Seek when the position leaves it; Seek keeps the window, refills it
 * further on, or calls Restart first to go back. An empty window has windowStart at unpackedSize,
 * so the next Seek below the end restarts the decoder. Open must succeed before reads return
 * bytes.
 */
#include "decompressiotarget.h"

#include <new>
#include <stdint.h>
#include <string.h>

cDecompressIOTarget::cDecompressIOTarget()
    : window(0), windowSize(0), windowStart(0), windowValid(0), position(0), unpackedSize(0), source(0), ownedSource(0)
{
}

cDecompressIOTarget::~cDecompressIOTarget()
{
    delete ownedSource;
    ownedSource = 0;
    delete[] window;
    window = 0;
}

i64 cDecompressIOTarget::GetSize()
{
    return unpackedSize;
}

i64 cDecompressIOTarget::WindowNeed(i64 offset) const
{
    // Near the end less than a full window is left: size 100, window 40, offset 80 gives 20.
    i64 left = unpackedSize - offset;
    return left < windowSize ? left : windowSize;
}

u32 cDecompressIOTarget::CopyFromWindow(unsigned char* out, u32 want)
{
    const i64 in = position - windowStart;
    if (want == 1) {
        *out = window[in];
        ++position;
        return 1;
    }
    const i64 have = windowValid - in;
    // Compared in 64 bits; the piece never exceeds want, so it fits u32.
    const u32 piece = (u64)want < (u64)have ? want : (u32)have;
    memcpy(out, window + in, piece);
    position += piece;
    return piece;
}

u32 cDecompressIOTarget::Read(void* buffer, u32 n)
{
    if (!source || !buffer || position >= unpackedSize)
        return 0;
    if ((u64)n > (u64)(unpackedSize - position))
        n = (u32)(unpackedSize - position);
    unsigned char* out = (unsigned char*)buffer;
    u32 done = 0;
    while (done < n) {
        // With size 100 and window 40, reading 60 bytes at 30 copies 10, refills at 40 and copies
        // 40, then refills at 80 and copies 10.
        if (!InWindow(position) && !Seek(position))
            return done;
        done += CopyFromWindow(out + done, n - done);
    }
    return done;
}

bool cDecompressIOTarget::Seek(i64 p)
{
    if (!source || p < 0)
        return false;
    i64 q = p < unpackedSize ? p : unpackedSize;
    if (InWindow(q)) {
        position = q;
        return true;
    }
    // The end needs no decoded bytes.
    if (q == unpackedSize) {
        position = q;
        return true;
    }
    // Only going back needs a restart; a forward seek leaves the decoder to FillWindow.
    if (q < windowStart && !Restart(q)) {
        ForgetWindow();
        return false;
    }
    // The fill overwrites the buffer, so the old bytes stop counting before it starts.
    windowValid = 0;
    if (!FillWindow(q) || windowValid <= 0) {
        // The window may hold part of the new bytes now: it holds nothing.
        ForgetWindow();
        return false;
    }
    windowStart = q;
    position = q;
    return true;
}

bool cDecompressIOTarget::SeekFromEnd(i64 d)
{
    if (d >= unpackedSize)
        return Seek(0);
    // The distance counts back from the end: 10 of 100 gives 90. A negative one lands past the
    // end, which Seek clamps.
    return Seek(unpackedSize - d);
}

bool cDecompressIOTarget::SetSize(i64)
{
    return false;
}

void cDecompressIOTarget::Close()
{
    source = 0;
    delete[] window;
    window = 0;
    windowSize = 0;
    unpackedSize = 0;
    windowStart = 0;
    windowValid = 0;
    position = 0;
    delete ownedSource;
    ownedSource = 0;
}

bool cDecompressIOTarget::IsOpen()
{
    return source && unpackedSize != 0;
}

u32 cDecompressIOTarget::IsStore()
{
    return kStoreNone;
}

bool cDecompressIOTarget::QueryUnpackedSize(cFileIOTarget*)
{
    return false;
}

void cDecompressIOTarget::CopyStateTo(cDecompressIOTarget* other, bool deep)
{
    if (!other || other == this)
        return;
    // other's decoder must be idle before its source changes.
    other->Restart(0);
    cFileIOTarget* oldOwned = other->ownedSource;
    other->ownedSource = 0;
    if (ownedSource || deep) {
        other->source = source ? source->Clone(deep) : 0;
        other->ownedSource = other->source;
    } else {
        other->source = source;
    }
    if (oldOwned != other->source)
        delete oldOwned;
    delete[] other->window;
    other->window = 0;
    other->windowSize = 0;
    if (windowSize > 0) {
        other->window = new (std::nothrow) unsigned char[(size_t)windowSize];
        if (other->window)
            other->windowSize = windowSize;
    }
    other->unpackedSize = unpackedSize;
    // Marks the copy's window empty, so its first Seek below the end restarts its decoder.
    other->windowStart = unpackedSize;
    other->windowValid = 0;
    other->position = unpackedSize;
}

bool cDecompressIOTarget::Open(cFileIOTarget* src, i64 size, i64 wsize, bool owned)
{
    if (owned) {
        if (ownedSource && ownedSource != src)
            delete ownedSource;
        ownedSource = src;
    }
    if (!src || wsize <= 0 || (u64)wsize > (u64)UINT32_MAX || (u64)wsize > (u64)SIZE_MAX || size < 0)
        return false;
    if (size == 0) {
        unpackedSize = 0;
        // Size 0 means unknown; the base QueryUnpackedSize answers false, so such an open fails
        // unless a descendant supplies the size.
        if (!QueryUnpackedSize(src) || unpackedSize <= 0)
            return false;
        size = unpackedSize;
    }
    delete[] window;
    window = new (std::nothrow) unsigned char[(size_t)wsize];
    windowSize = window ? wsize : 0;
    if (!window)
        return false;
    source = src;
    unpackedSize = size;
    // Starting at the end forces Seek(0) through Restart and a first fill, so undecodable data
    // fails here.
    windowStart = size;
    windowValid = 0;
    position = size;
    return Seek(0);
}
