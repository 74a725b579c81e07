// cPkgBlobPrefetch: reads the file-backed blobs of a blob list, in list
// order, on a job of its own while the list is written, so that reading
// and hashing the next files overlaps with compressing the last ones. A
// small file's bytes are kept until the writer has taken them, within a
// fixed read-ahead budget; a large file is only hashed, and the writer
// reads it again.
#ifndef KV_PACKAGE_BLOBPREFETCH_H
#define KV_PACKAGE_BLOBPREFETCH_H

#include "base/ownptr.h"
#include "package/blobs.h"

struct sBlobPrefetchState;

// What the job found for one blob: kept bytes (null for a large file,
// which the writer reads itself) or the error number of the failure (0
// with failed set when the file no longer holds the blob's size).
struct sPrefetchedBlob {
    u8* bytes;
    bool failed;
    i32 error;
};

class cPkgBlobPrefetch {
public:
    // The job starts with the first file-backed blob, if there is one.
    explicit cPkgBlobPrefetch(sPkgBlobList& list);
    // Stops the job and frees what it kept and nobody took.
    ~cPkgBlobPrefetch();
    cPkgBlobPrefetch(const cPkgBlobPrefetch&) = delete;
    cPkgBlobPrefetch& operator=(const cPkgBlobPrefetch&) = delete;

    // Waits for the next file-backed blob in list order, which must be
    // blob; its digest is then known (unless it failed). Kept bytes belong
    // to the prefetch until Release. False when the prefetch cannot run.
    bool Take(sPkgBlob* blob, sPrefetchedBlob& out);
    // The writer is done with the bytes Take gave: they go, and the job
    // may read further ahead.
    void Release(sPrefetchedBlob& taken, u32 size);

private:
    _ownptr<sBlobPrefetchState> state;
};

// A blob's file, open for reading. Open refuses what is not a regular file
// without waiting on it (a FIFO, a device) and a file whose size is not
// the expected one; Read reads exactly length bytes. Both answer false
// with the error number in error, or 0 when the file is there but holds
// another number of bytes.
struct sSourceFile {
    int fd;
    sSourceFile() : fd(-1) {}
    ~sSourceFile();
    sSourceFile(const sSourceFile&) = delete;
    sSourceFile& operator=(const sSourceFile&) = delete;
    bool Open(const char* path, u32 size, i32& error);
    bool Read(u8* into, u32 length, i32& error);
};

#endif
