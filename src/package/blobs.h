// sPkgBlobList: the contents of a package's files as numbered blobs, each
// with the SHA-256 digest of its unpacked bytes; stored as they are or as
// raw deflate data. Blobs live in memory for the life of the package and
// are opened as streams that read them in place; blobs read from a
// package's record stream point into that stream's bytes, which the list
// then holds, instead of being copied out of it.
#ifndef KV_PACKAGE_BLOBS_H
#define KV_PACKAGE_BLOBS_H

#include "base/buffers"
#include "base/fileiotarget.h"

enum {
    kPkgDigestSize = 32,
    // Pieces in which sources are read and hashed.
    kPkgBlobReadPiece = 4096,
    kPkgBlobDeflateOut = 8192,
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
    sPkgBlob* next;

    sPkgBlob() : unpackedSize(0), data(0), storedSize(0), ownsData(1), next(0) { memset(digest, 0, sizeof digest); }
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

    sPkgBlobList() : first(0), last(0), count(0) {}
    ~sPkgBlobList() { Clear(); }
    sPkgBlobList(const sPkgBlobList&) = delete;
    sPkgBlobList& operator=(const sPkgBlobList&) = delete;

    void Init();
    bool Clear();
    // Appends a blob made from the whole source; its index, or -1 (nothing
    // appended) for a null, empty, too large or failing source.
    i32 AddBlob(cFileIOTarget* source, bool deflate);
    // Reads a blob record body. available, when not negative, is the
    // number of bytes the stream still holds: a blob announcing more is
    // refused before anything is allocated for it. inPlace, with a memory
    // stream over the held bytes, makes each blob point into them instead
    // of copying it (any other stream is copied from).
    bool Read(cFileIOTarget* stream, i64 available = -1, bool inPlace = false);
    bool Write(cFileIOTarget* target);
    // A new stream of the blob's unpacked bytes, owned by the caller.
    cFileIOTarget* Open(u32 index);
    i64 GetSize(u32 index);
    bool GetDigest(u32 index, u8* digest);
    sPkgBlob* Find(u32 index);

private:
    void Append(sPkgBlob* blob);
    void DropBlobs();
};

// SHA-256 of everything the stream yields from its position on.
bool HashStreamSha256(cFileIOTarget* stream, u8* digest);

#endif
