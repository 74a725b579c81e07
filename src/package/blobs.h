// sPkgBlobList: the contents of a package's files as numbered blobs, each
// with the SHA-256 digest of its unpacked bytes; stored as they are or as
// raw deflate data. Blobs live in memory for the life of the package and
// are opened as streams that read them in place; blobs read from a
// package's record stream point into that stream's bytes, which the list
// then holds, instead of being copied out of it. A list read as an index
// holds no blob bytes at all: each blob names where its bytes lie in the
// record stream, which the list inflates again from the package file as
// its blobs are opened. The blobs a build takes
// from files are read from their files when the list is written, so a
// build holds no more than a bounded read-ahead in memory.
#ifndef KV_PACKAGE_BLOBS_H
#define KV_PACKAGE_BLOBS_H

#include "base/buffers"
#include "base/fileiotarget.h"
#include "base/guardchar.h"
#include "base/ownptr.h"
#include "package/recordstream.h"

enum {
    kPkgDigestSize = 32,
    // Pieces in which sources are read and hashed.
    kPkgBlobReadPiece = 4096,
    kPkgBlobDeflateOut = 8192,
    // Files of at most this many bytes are read once, ahead of the writer,
    // and kept until they are written; larger ones are hashed ahead and
    // read again (and hashed again, to catch a change) as they are written.
    kPkgSourceKeepMax = 8 << 20,
    // Bytes of kept files read ahead of the writer at most.
    kPkgSourceReadAhead = 64 << 20,
    // Pieces in which large files are read.
    kPkgSourcePiece = 1 << 20,
};

// The blob index of an empty file. A stored size of 0 ends the blob list
// in the package file, so an empty file has no blob of its own: its file
// item names this index, which opens as an empty stream whose digest is
// the digest of no bytes.
const u32 kPkgEmptyBlob = 0xFFFFFFFFu;

struct sPkgBlob {
    u32 unpackedSize; // 0: stored as is; else the inflated length
    u8 digest[kPkgDigestSize];
    u8* data;
    u32 storedSize;
    u8 ownsData; // 0: data lies in the list's held bytes
    // 1: the stored bytes lie in the list's record stream at offset (data
    // stays null).
    u8 inStream;
    u64 offset;
    sPkgBlob* next;
    // A blob taken from a file: the file, whose storedSize bytes are the
    // blob (data stays null); digestKnown once they have been hashed.
    _guardchar<char> source;
    bool digestKnown;

    sPkgBlob()
        : unpackedSize(0), data(0), storedSize(0), ownsData(1), inStream(0), offset(0), next(0), digestKnown(true)
    {
        memset(digest, 0, sizeof digest);
    }
    ~sPkgBlob()
    {
        if (ownsData)
            delete[] data;
    }
    sPkgBlob(const sPkgBlob&) = delete;
    sPkgBlob& operator=(const sPkgBlob&) = delete;
};

struct sPkgBlobList {
    sPkgBlob* first;
    sPkgBlob* last;
    u32 count;
    // Blobs by index, rebuilt when the count has changed.
    _typebuf<sPkgBlob*> byIndex;
    // The bytes that blobs read in place point into (a package's record
    // stream); freed by Clear after the blobs.
    _typebuf<u8> held;
    // The record stream that blobs read as an index lie in; freed by Clear.
    _ownptr<cPkgRecordStream> recordStream;

    sPkgBlobList() : first(0), last(0), count(0), failedSourceError(0) {}
    ~sPkgBlobList() { Clear(); }
    sPkgBlobList(const sPkgBlobList&) = delete;
    sPkgBlobList& operator=(const sPkgBlobList&) = delete;

    void Init();
    bool Clear();
    // Appends a blob made from the whole source; its index, or -1 (nothing
    // appended) for a null, empty, too large or failing source.
    i32 AddBlob(cFileIOTarget* source, bool deflate);
    // Appends a blob of the file at path, which holds size bytes (at least
    // one), stored as it is; the file is read when the list is written or
    // the blob is opened or hashed. Its index, or -1.
    i32 AddSourceBlob(const char* path, u32 size);
    // Reads a blob record body. available, when not negative, is the
    // number of bytes the stream still holds: a blob announcing more is
    // refused before anything is allocated for it. inPlace, with a memory
    // stream over the held bytes, makes each blob point into them instead
    // of copying it (any other stream is copied from).
    bool Read(cFileIOTarget* stream, i64 available = -1, bool inPlace = false);
    // Reads a blob record body from the record stream as an index: each
    // blob keeps its sizes, its digest and where its stored bytes lie,
    // which are skipped. available as for Read.
    bool ReadIndex(cPkgRecordStream* records, i64 available);
    // Writes the blob record. The files of blobs taken from files are read
    // on a job of its own ahead of the writing; when one cannot be read or
    // no longer holds what it held (its size or its bytes changed while it
    // was read), failedSource names it, with the error number (0 for a
    // change) in failedSourceError.
    bool Write(cFileIOTarget* target);
    // A new stream of the blob's unpacked bytes, owned by the caller. The
    // streams of blobs read as an index share the list's record stream:
    // one of them is read at a time, and in the order of the record
    // stream unless the stream is to be inflated again from the start.
    cFileIOTarget* Open(u32 index);
    i64 GetSize(u32 index);
    bool GetDigest(u32 index, u8* digest);
    sPkgBlob* Find(u32 index);

    _guardchar<char> failedSource;
    i32 failedSourceError;

private:
    void Append(sPkgBlob* blob);
    void DropBlobs();
};

// SHA-256 of everything the stream yields from its position on.
bool HashStreamSha256(cFileIOTarget* stream, u8* digest);

#endif
