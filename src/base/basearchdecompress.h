// cBaseArchDecompress: a decompressing stream whose decoder runs on a job
// of its own. The reader posts one request at a time (where the bytes go,
// how many, from which decoded offset), sets the pending event and waits
// for the done event; the decoder copies its output into the request and
// sets the done event when the request is full or the data ends. Going
// back restarts the decoder from the beginning of the source.
#ifndef KV_BASE_BASEARCHDECOMPRESS_H
#define KV_BASE_BASEARCHDECOMPRESS_H

#include "critsect.h"
#include "decompressiotarget.h"
#include "event.h"
#include "job.h"

class cBaseArchDecompress : public cDecompressIOTarget, public cJob {
public:
    enum { kInputBufferSize = 65536 };

    unsigned char* inputBuffer;
    // Decoded bytes that the decoder has produced or skipped so far.
    u64 decodedOffset;
    unsigned char* requestBuffer;
    u32 requestRemaining;
    u32 requestFilled;
    // Decoded offset of the next wanted byte.
    u64 requestOffset;
    cEvent pendingEvent; // manual reset; set by the reader
    cEvent doneEvent;    // automatic reset; set by the decoder
    cCriticalSection requestLock;
    // Source offset of the decoder's next input read.
    u64 inputOffset;

    cBaseArchDecompress();
    ~cBaseArchDecompress() override;

    // Transfers at least as large as the window are delivered by the
    // decoder straight into the caller's memory.
    u32 Read(void* buffer, u32 length) override;
    void Close() override;
    bool FillWindow(i64 offset) override;
    bool Restart(i64 offset) override;

    // One request: true when at least one byte was delivered.
    bool RequestData(u64 offset, void* buffer, u32 size);
    // The same, answering the bytes delivered.
    u32 RequestInto(u64 offset, void* buffer, u32 size);
    // Ends the decoder job and waits until it has gone; the next request
    // decodes from the beginning.
    void StopDecoder();

    // The decoder's side of the hand-over, for bytes decoded at offset:
    // false when the decoder must end.
    bool Deliver(u64 offset, const unsigned char* bytes, u32 count);
    // Marks the run as ended and wakes both sides; every run ends here,
    // also by an exception or a cancellation.
    void EndOfRun();

protected:
    // Calls EndOfRun when a run leaves its scope by any path.
    struct sRunEnd {
        cBaseArchDecompress* stream;
        ~sRunEnd() { stream->EndOfRun(); }
    };
};

#endif
