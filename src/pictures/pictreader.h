// cPictStreamReader: reads a stream forward through a block of its own, for
// decoders that take their data a byte or a packet at a time (run-length
// codes, number headers, sub-block chains), so that each byte does not cost
// a call of the stream. It starts at the stream's position when made and
// reads ahead of what it hands out.
#ifndef KV_PICTURES_PICTREADER_H
#define KV_PICTURES_PICTREADER_H

#include "base/buffers"
#include "base/fileiotarget.h"

class cPictStreamReader {
public:
    enum : u32 { kBlockSize = 65536, kFirstRead = 4096, kDirectRead = 4096 };

    explicit cPictStreamReader(cFileIOTarget* src) : stream(src), at(0), end(0), consumed(0) {}
    cPictStreamReader(const cPictStreamReader&) = delete;
    cPictStreamReader& operator=(const cPictStreamReader&) = delete;

    // The next byte; false at the end of the data.
    bool Byte(u8& out)
    {
        if (at == end && !Refill())
            return false;
        out = block.data[at++];
        ++consumed;
        return true;
    }
    // Exactly length bytes; false on a short read (what was there is
    // consumed).
    bool Read(void* out, u32 length);
    // Bytes handed out since the reader was made.
    i64 Consumed() const { return consumed; }

private:
    bool Refill();

    cFileIOTarget* stream;
    _typebuf<u8> block;
    u32 at;
    u32 end;
    i64 consumed;
};

#endif
