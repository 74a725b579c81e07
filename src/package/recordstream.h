// cPkgRecordStream: a package's record stream inflated from its packed
// bytes a piece at a time, so that reading a package holds a bounded
// amount of memory whatever its size. It can take the SHA-256 of what it
// inflates, skip forward without keeping the bytes, and go back by
// inflating again from the beginning. The record stream ends at the size
// the header announces. A large stream is inflated on a job of its own a
// few pieces ahead of its reader, so that inflating overlaps with what
// the reader does with the bytes (hashing, writing them out).
#ifndef KV_PACKAGE_RECORDSTREAM_H
#define KV_PACKAGE_RECORDSTREAM_H

#include "base/fileiotarget.h"
#include "base/ownptr.h"
#include "net/crypto/sha2.h"

#include <zlib.h>

enum {
    // Packed bytes read from the file at once.
    kPkgRecordInPiece = 1 << 20,
    // Room in which skipped bytes are inflated and dropped.
    kPkgRecordSkipPiece = 1 << 16,
    // Streams of at least this many bytes are inflated ahead, in pieces of
    // kPkgRecordAheadPiece bytes of which kPkgRecordAheadPieces are held.
    kPkgRecordAheadMin = 1 << 20,
    kPkgRecordAheadPiece = 1 << 20,
    kPkgRecordAheadPieces = 4,
};

struct sRecordAhead;

class cPkgRecordStream : public cFileIOTarget {
public:
    cPkgRecordStream();
    ~cPkgRecordStream() override;
    cPkgRecordStream(const cPkgRecordStream&) = delete;
    cPkgRecordStream& operator=(const cPkgRecordStream&) = delete;

    // The packed records lie at start in file (owned when owned is set)
    // and take packedSize bytes; they inflate to unpackedSize bytes.
    // digest takes the SHA-256 of everything inflated from the beginning
    // (a move back ends it). False when zlib cannot be set up or the file
    // cannot be moved to start.
    bool Open(cFileIOTarget* file, bool owned, i64 start, u32 packedSize, u32 unpackedSize, bool digest);

    // Where the next byte comes from, in the record stream.
    u64 Position() const { return produced; }
    u64 Size() const { return unpacked; }
    // Moves to offset (at most the size): forward by inflating the bytes
    // between, back by inflating again from the beginning.
    bool MoveTo(u64 offset);
    // Inflates and drops the rest of the stream, to its announced size.
    bool Drain();
    // What went wrong, as a package refusal code (0 while nothing did):
    // the file ended inside the packed bytes, they are no valid zlib
    // stream, or it ended before the announced size.
    i32 Failure() const;
    const char* FailureText() const;
    // The SHA-256 of the whole stream, once all of it was inflated with
    // digest on and without a move back.
    bool Digest(u8* out);

    i64 GetSize() override { return (i64)unpacked; }
    u32 Read(void* buffer, u32 length) override;
    bool Seek(i64 position) override { return position >= 0 && MoveTo((u64)position); }
    bool SeekFromEnd(i64) override { return false; }
    bool SetSize(i64) override { return false; }
    void Close() override;
    cFileIOTarget* Clone(bool) override { return 0; }

private:
    friend struct sRecordAhead;
    bool Restart();
    // Inflates on the calling thread, or on the job while one runs.
    u32 Inflate(u8* into, u32 length);
    // Moves length bytes to the reader: copied into into, or dropped when
    // it is null; hashed when digest is on. Fewer at the end or a failure.
    u32 Take(u8* into, u32 length);
    void StartAhead();
    void StopAhead();

    cFileIOTarget* file;
    bool ownsFile;
    i64 start;
    u32 packed;
    u32 unpacked;
    u64 consumed; // packed bytes read from the file
    u64 inflated; // bytes inflated (by the job, while one runs)
    u64 produced; // bytes given to the reader
    bool zlibReady;
    bool ended;
    bool digesting;
    i32 failure;
    z_stream z;
    sSHA256Ctx sha;
    _ownptr<u8[]> in;
    _ownptr<u8[]> skip;
    _ownptr<sRecordAhead> ahead;
};

#endif
