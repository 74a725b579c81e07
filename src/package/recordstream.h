// cPkgRecordStream: a package's record stream inflated from its packed
// bytes a piece at a time, so that reading a package holds a bounded
// amount of memory whatever its size. It can take the SHA-256 of what it
// inflates, skip forward without keeping the bytes, and go back by
// inflating again from the beginning. The record stream ends at the size
// the header announces.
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
};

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
    i32 Failure() const { return failure; }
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
    bool Restart();
    u32 Inflate(u8* into, u32 length);

    cFileIOTarget* file;
    bool ownsFile;
    i64 start;
    u32 packed;
    u32 unpacked;
    u64 consumed; // packed bytes read from the file
    u64 produced;
    bool zlibReady;
    bool ended;
    bool digesting;
    i32 failure;
    z_stream z;
    sSHA256Ctx sha;
    _ownptr<u8[]> in;
    _ownptr<u8[]> skip;
};

#endif
