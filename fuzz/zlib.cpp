// Any bytes as a zlib stream: whole with an output limit, and chunk by
// chunk as the picture decoders feed it.
#include "base/zdecompress.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    _typebuf<unsigned char> out;
    bool tooLarge = false;
    ZInflateLimited(data, (i64)size, 1 << 24, out, tooLarge);

    cZDecompress z;
    if (!ZInflateInit(&z))
        return 0;
    unsigned char block[4096];
    u64 total = 0;
    for (size_t at = 0; at < size && total < (1u << 24);) {
        u32 in = (u32)(size - at < 997 ? size - at : 997), made = sizeof block;
        if (!ZInflateChunk(&z, data + at, in, block, made))
            break;
        if (in == 0 && made == 0)
            break;
        at += in;
        total += made;
    }
    return 0;
}
