// cMemBufferedLinearWriterIO: collects small sequential writes in a buffer
// and passes them on to another stream in large pieces. Write-only; one
// thread at a time (only attaching takes the lock).
#ifndef KV_BASE_MEMBUFFEREDLINEARWRITERIO_H
#define KV_BASE_MEMBUFFEREDLINEARWRITERIO_H

#include "critsect.h"
#include "fileiotarget.h"

class cMemBufferedLinearWriterIO : public cFileIOTarget {
public:
    cFileIOTarget* inner;
    cFileIOTarget* owned;
    unsigned char* buffer;
    i64 bufferSize;
    // Bytes in the buffer not yet passed on.
    i64 pending;
    cCriticalSection lock;

    cMemBufferedLinearWriterIO();
    cMemBufferedLinearWriterIO(cFileIOTarget* inner, i64 bufferSize);
    ~cMemBufferedLinearWriterIO() override;
    cMemBufferedLinearWriterIO(const cMemBufferedLinearWriterIO&) = delete;
    cMemBufferedLinearWriterIO& operator=(const cMemBufferedLinearWriterIO&) = delete;

    bool Attach(cFileIOTarget* inner, i64 bufferSize);
    bool AttachOwned(cFileIOTarget* inner, i64 bufferSize);

    i64 GetSize() override;
    u32 Read(void* buffer, u32 length) override;
    u32 Write(const void* buffer, u32 length) override;
    // Passes the pending bytes on first; false, without moving, when they
    // cannot all be passed on.
    bool Seek(i64 position) override;
    bool SeekFromEnd(i64 distance) override;
    bool SetSize(i64 size) override;
    void Close() override;
    bool IsOpen() override;
    cFileIOTarget* Clone(bool deep) override;
    u32 IsStore() override;

    // Passes the pending bytes on; false when they could not all go (what
    // did not go stays pending).
    bool Flush();

private:
    bool Take(cFileIOTarget* inner, i64 bufferSize, bool own);
    // One write of the pending bytes; what went out leaves the buffer.
    bool PassOn();
};

#endif
