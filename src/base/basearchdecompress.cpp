#include "basearchdecompress.h"

#include <string.h>
#include <time.h>

namespace {

u64 NowMicroseconds()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (u64)ts.tv_sec * 1000000u + (u64)ts.tv_nsec / 1000u;
}

inline void CpuRelax()
{
#if defined(__i386__) || defined(__x86_64__)
    __asm__ __volatile__("pause");
#endif
}

// Before blocking on one of the hand-over events, a side watches the
// event's state for a short while: the other side usually answers within
// microseconds, and waking a sleeping thread costs far more than that
// (most of all on virtual machines). Only where another processor can
// run the other side meanwhile.
bool SpinUntilSet(const cEvent& ev, u32 microseconds)
{
    static const bool multi = GetCpuCount() > 1;
    if (!multi)
        return false;
    u64 start = 0;
    for (u32 n = 0; !__atomic_load_n(&ev.signalled, __ATOMIC_ACQUIRE); ++n) {
        CpuRelax();
        if ((n & 63) == 63) {
            u64 now = NowMicroseconds();
            if (!start)
                start = now;
            else if (now - start >= microseconds)
                return false;
        }
    }
    return true;
}

// How long each side watches. The reader: a few times what decoding the
// request takes at a few hundred MB/s, at most 2 ms. The decoder waits for
// a reader that is busy elsewhere and watches less.
u32 ReaderSpinMicroseconds(u32 requestBytes)
{
    u32 us = 100 + requestBytes / 100;
    return us < 2000 ? us : 2000;
}
const u32 kDecoderSpinUs = 100;

} // namespace

cBaseArchDecompress::cBaseArchDecompress()
    : cJob(0), inputBuffer(0), decodedOffset(0), requestBuffer(0), requestRemaining(0), requestFilled(0),
      requestOffset(0), inputOffset(0)
{
    pendingEvent.MarkUninitialised();
    pendingEvent.Init(false, true);
    doneEvent.MarkUninitialised();
    doneEvent.Init(false, false);
}

cBaseArchDecompress::~cBaseArchDecompress()
{
    StopDecoder();
    doneEvent.Destroy();
    pendingEvent.Destroy();
    delete[] inputBuffer;
    inputBuffer = 0;
}

void cBaseArchDecompress::Close()
{
    StopDecoder();
    cDecompressIOTarget::Close();
}

bool cBaseArchDecompress::FillWindow(i64 offset)
{
    i64 need = WindowNeed(offset);
    windowValid = 0;
    if (offset < 0 || need <= 0)
        return false;
    windowValid = RequestInto((u64)offset, window, (u32)need);
    return windowValid > 0;
}

bool cBaseArchDecompress::Restart(i64)
{
    StopDecoder();
    return true;
}

u32 cBaseArchDecompress::Read(void* buffer, u32 n)
{
    if (!source || !buffer || position >= unpackedSize)
        return 0;
    if ((u64)n > (u64)(unpackedSize - position))
        n = (u32)(unpackedSize - position);
    unsigned char* out = (unsigned char*)buffer;
    u32 done = 0;
    while (done < n) {
        u32 want = n - done;
        if (InWindow(position)) {
            done += CopyFromWindow(out + done, want);
            continue;
        }
        if ((i64)want >= windowSize) {
            u32 got = RequestInto((u64)position, out + done, want);
            done += got;
            position += got;
            if (got < want)
                break;
            continue;
        }
        if (!Seek(position))
            break;
    }
    return done;
}

bool cBaseArchDecompress::RequestData(u64 offset, void* buffer, u32 size)
{
    return RequestInto(offset, buffer, size) > 0;
}

u32 cBaseArchDecompress::RequestInto(u64 offset, void* buffer, u32 size)
{
    if (!buffer || !source || !size || !source->IsOpen())
        return 0;
    cSafeCriticalSectionAccess guard(&requestLock);
    if (decodedOffset > offset)
        StopDecoder();
    // Reset before looking at the stop flag: a decoder that ends on its own
    // after this point sets the done event again and wakes the wait below;
    // one that ended before it has its stop flag set.
    if (__atomic_load_n(&doneEvent.signalled, __ATOMIC_ACQUIRE))
        doneEvent.Reset();
    if (IsRunning() && IsStopRequested()) {
        StopDecoder();
        doneEvent.Reset();
    }
    requestBuffer = (unsigned char*)buffer;
    requestRemaining = size;
    requestFilled = 0;
    requestOffset = offset;
    if (!IsRunning()) {
        source->Seek(0);
        inputOffset = 0;
        decodedOffset = 0;
        if (!Start())
            return 0;
    }
    pendingEvent.Set();
    if (SpinUntilSet(doneEvent, ReaderSpinMicroseconds(size)) && doneEvent.TryWait()) {
        u32 filled = requestFilled;
        requestBuffer = 0;
        return filled;
    }
    for (;;) {
        int r = doneEvent.TimedWait(1000);
        if (r == cEvent::kWaitSignalled)
            break;
        // The decoder always sets the done event as it ends; this only
        // guards against waiting on a decoder that is gone.
        if (r == cEvent::kWaitFailed || !IsRunning())
            break;
    }
    u32 filled = requestFilled;
    requestBuffer = 0;
    return filled;
}

void cBaseArchDecompress::StopDecoder()
{
    if (IsRunning()) {
        RequestStop();
        pendingEvent.Set();
        doneEvent.Set();
        // The decoder looks at the stop flag before every step and the
        // events wake it from every wait: the job ends without sleeps.
        while (!Stop(kDefaultStopTimeoutMs)) {
            pendingEvent.Set();
            doneEvent.Set();
        }
    }
    pendingEvent.Reset();
    decodedOffset = 0;
}

bool cBaseArchDecompress::Deliver(u64 o, const unsigned char* d, u32 count)
{
    if (!count || IsStopRequested())
        return false;
    for (;;) {
        // Seen set while watching: the request is posted (the state is
        // published after the request fields), no wait is needed.
        if (!SpinUntilSet(pendingEvent, kDecoderSpinUs) && !pendingEvent.Wait())
            return false;
        if (IsStopRequested())
            return false;
        if (o < requestOffset) {
            u64 skip = requestOffset - o;
            if (skip >= count) {
                decodedOffset = o + count;
                return true;
            }
            d += skip;
            count -= (u32)skip;
            o += skip;
            decodedOffset = o;
        }
        if (o > requestOffset)
            return false;
        if (requestRemaining > count) {
            memcpy(requestBuffer + requestFilled, d, count);
            requestFilled += count;
            requestRemaining -= count;
            requestOffset += count;
            decodedOffset = o + count;
            return true;
        }
        u32 take = requestRemaining;
        memcpy(requestBuffer + requestFilled, d, take);
        requestFilled += take;
        requestRemaining = 0;
        requestOffset += take;
        d += take;
        count -= take;
        o += take;
        decodedOffset = o;
        pendingEvent.Reset();
        doneEvent.Set();
        if (!count)
            return true;
        if (IsStopRequested())
            return false;
    }
}

void cBaseArchDecompress::EndOfRun()
{
    RequestStop();
    pendingEvent.Set();
    doneEvent.Set();
}
