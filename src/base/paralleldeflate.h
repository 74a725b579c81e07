// ParallelDeflate: compresses a buffer as one zlib stream (RFC 1950) at
// level 9 on several worker jobs. Input of more than one block is cut into
// fixed blocks that are deflated independently, each primed with the 32 KiB
// of input before it and ended with a sync flush (the last with the final
// block), so the pieces join into one deflate stream that any inflater
// reads. The output depends only on the input, never on the number of
// threads; input of at most one block is compressed in a single call.
#ifndef KV_BASE_PARALLELDEFLATE_H
#define KV_BASE_PARALLELDEFLATE_H

#include "buffers"
#include "fileiotarget.h"
#include "types.h"

enum : u32 {
    // Bytes of input per independently compressed block. The block
    // boundaries are part of the output: packages made from the same files
    // stay byte-identical only while this stays the same.
    kParallelDeflateBlockSize = 1u << 20,
    // The preceding input each block is primed with (deflate's window).
    kParallelDeflateDictionarySize = 32768,
    // Threads used at most, the calling thread included: one per processor
    // up to this many (each holds a few blocks).
    kParallelDeflateMaxThreads = 32,
};

// Compresses size bytes at data into out, which then holds exactly the
// stream (count is its length; never 0 on success). threads is the number
// of threads to use, the caller's included; 0 picks the processor count,
// capped at kParallelDeflateMaxThreads. Jobs that cannot be started leave
// their blocks to the threads that run. False when memory or the
// compressor fails; out is then empty.
bool ParallelDeflate(const u8* data, u32 size, _typebuf<u8>& out, u32 threads = 0);

struct sDeflateStreamState;

// The same zlib stream as ParallelDeflate, made of input written piece by
// piece: each full block goes to a worker job as soon as the next byte
// arrives, and the compressed blocks are written to the target in order
// as they complete, so memory stays at a few blocks per thread whatever
// the input's size. The output bytes equal ParallelDeflate's of the whole
// input. Write answers the bytes taken (all or, after a failure, none);
// Finish ends the stream. The target is written from the calling thread
// only.
class cParallelDeflateWriter : public cFileIOTarget {
public:
    explicit cParallelDeflateWriter(cFileIOTarget* target, u32 threads = 0);
    ~cParallelDeflateWriter() override;
    cParallelDeflateWriter(const cParallelDeflateWriter&) = delete;
    cParallelDeflateWriter& operator=(const cParallelDeflateWriter&) = delete;

    u32 Write(const void* buffer, u32 length) override;
    // Compresses what is left, writes the rest of the stream and stops
    // the jobs; true when every block compressed and every write of the
    // target succeeded.
    bool Finish();
    // Bytes taken in and bytes written to the target so far.
    u64 InputSize() const;
    u64 OutputSize() const;

    // Bytes taken so far; the stream cannot be read, sought or resized.
    i64 GetSize() override;
    u32 Read(void* buffer, u32 length) override;
    bool Seek(i64 position) override;
    bool SeekFromEnd(i64 distance) override;
    bool SetSize(i64 size) override;
    void Close() override;
    cFileIOTarget* Clone(bool deep) override;

private:
    sDeflateStreamState* state;
};

#endif
