// cBufWrapperIO: a stream over a buffer that belongs to someone else (a
// resource, a blob's bytes, a picture's data), without copying it and
// without ever growing it. The buffer must outlive the stream.
#ifndef KV_BASE_BUFWRAPPERIO_H
#define KV_BASE_BUFWRAPPERIO_H

#include "fileiotarget.h"

class cBufWrapperIO : public cFileIOTarget {
public:
    unsigned char* buffer;
    i64 size;
    i64 position;
    u8 readOnly;

    cBufWrapperIO();
    cBufWrapperIO(const void* buffer, i64 size, bool writable);
    ~cBufWrapperIO() override;
    cBufWrapperIO(const cBufWrapperIO&) = delete;
    cBufWrapperIO& operator=(const cBufWrapperIO&) = delete;

    // Points the stream at another buffer, position 0; answers IsOpen.
    bool Attach(const void* buffer, i64 size, bool writable);

    i64 GetSize() override;
    u32 Read(void* buffer, u32 length) override;
    u32 Write(const void* buffer, u32 length) override;
    bool Seek(i64 position) override;
    bool SeekFromEnd(i64 distance) override;
    // True only when the size stays as it is; the buffer never grows.
    bool SetSize(i64 size) override;
    void Close() override;
    bool IsOpen() override;
    cFileIOTarget* Clone(bool deep) override;
    u32 IsStore() override;
};

#endif
