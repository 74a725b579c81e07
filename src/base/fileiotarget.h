// cFileIOTarget: the one byte-stream interface. Every reader and writer of
// bytes takes one and never asks which kind it was given: files, memory
// files, windows onto other streams, buffers, decoded views of compressed
// streams and the socket adapter. Sizes and positions are signed 64-bit;
// one transfer moves at most a 32-bit length and answers the count moved.
//
// cProgressNotifyTarget: how a long operation reports its progress.
#ifndef KV_BASE_FILEIOTARGET_H
#define KV_BASE_FILEIOTARGET_H

#include "types.h"

// What IsStore answers.
enum {
    kStoreNone = 0, // passes bytes on or holds none of its own
    kStoreFile = 1,
    kStoreMemory = 2,
};

class cFileIOTarget {
public:
    virtual i64 GetSize() = 0;
    virtual u32 Read(void* buffer, u32 length) = 0;
    // Read-only targets keep this body: nothing is written.
    virtual u32 Write(const void* buffer, u32 length);
    // One call of Read / Write; true when exactly length bytes moved. A
    // short transfer is not completed: its bytes stay consumed.
    virtual bool ReadExact(void* buffer, u32 length);
    virtual bool WriteExact(const void* buffer, u32 length);
    virtual bool Seek(i64 position) = 0;
    virtual bool SeekFromEnd(i64 distance) = 0;
    virtual bool SetSize(i64 size) = 0;
    virtual void Close() = 0;
    virtual bool SetFileTime(i32 year, i32 month, i32 day, i32 hour, i32 minute, i32 second);
    virtual bool IsOpen();
    virtual ~cFileIOTarget() {}
    // A new target the caller owns, or null.
    virtual cFileIOTarget* Clone(bool deep) = 0;
    virtual u32 IsStore();
};

class cProgressNotifyTarget {
public:
    // percent from 0 to 100; answers whether to go on.
    virtual bool OnProgress(double percent) = 0;
    virtual void OnStage(i32 stage);
    virtual ~cProgressNotifyTarget() {}
};

#endif
