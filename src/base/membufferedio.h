// cMemBufferedIO: reads another stream through a read-ahead buffer. Every
// operation holds the reader's own recursive lock, so several threads may
// share one reader; the inner stream is touched only under it.
#ifndef KV_BASE_MEMBUFFEREDIO_H
#define KV_BASE_MEMBUFFEREDIO_H

#include "critsect.h"
#include "fileiotarget.h"

class cMemBufferedIO : public cFileIOTarget {
public:
    cFileIOTarget* inner;
    cFileIOTarget* owned;
    unsigned char* buffer;
    i64 bufferSize;
    // Offset in the buffer of the byte at the position; bufferSize when
    // the buffer holds nothing usable.
    i64 readIndex;
    // Bytes that the last fill brought in.
    i64 valid;
    i64 position;
    // The inner stream's size when it was attached.
    i64 size;
    cCriticalSection lock;

    cMemBufferedIO();
    cMemBufferedIO(cFileIOTarget* inner, i64 bufferSize);
    ~cMemBufferedIO() override;
    cMemBufferedIO(const cMemBufferedIO&) = delete;
    cMemBufferedIO& operator=(const cMemBufferedIO&) = delete;

    bool Attach(cFileIOTarget* inner, i64 bufferSize);
    bool AttachOwned(cFileIOTarget* inner, i64 bufferSize);

    i64 GetSize() override;
    u32 Read(void* buffer, u32 length) override;
    u32 Write(const void* buffer, u32 length) override;
    bool Seek(i64 position) override;
    bool SeekFromEnd(i64 distance) override;
    bool SetSize(i64 size) override;
    void Close() override;
    bool IsOpen() override;
    cFileIOTarget* Clone(bool deep) override;
    u32 IsStore() override;

private:
    bool Take(cFileIOTarget* inner, i64 bufferSize, bool own);
    void Release();
};

#endif
