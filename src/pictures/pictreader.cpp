#include "pictreader.h"

#include <string.h>

bool cPictStreamReader::Refill()
{
    if (!stream)
        return false;
    if (!block.data && !block.ResizeByteBuffer(kBlockSize))
        return false;
    // A first small read serves readers that only look at a header.
    at = 0;
    end = stream->Read(block.data, consumed == 0 ? kFirstRead : kBlockSize);
    return end > 0;
}

bool cPictStreamReader::Read(void* out, u32 length)
{
    u8* dst = (u8*)out;
    while (length > 0) {
        // Long reads past what is buffered go straight to the caller.
        if (at == end && length >= kDirectRead && stream) {
            u32 n = stream->Read(dst, length);
            if (n == 0)
                return false;
            consumed += n;
            dst += n;
            length -= n;
            continue;
        }
        if (at == end && !Refill())
            return false;
        u32 n = end - at < length ? end - at : length;
        memcpy(dst, block.data + at, n);
        at += n;
        consumed += n;
        dst += n;
        length -= n;
    }
    return true;
}
