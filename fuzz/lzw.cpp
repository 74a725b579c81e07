// Any bytes as an LZW code stream. Byte 0 selects the form: bit 7 set,
// TIFF (most significant bit first, early change, 9-bit start); else GIF
// with a starting code width of (byte 0 & 15) + 1 bits. The rest is the
// code stream, decoded with an output limit as the picture readers set one.
#include "base/lzwdecompress.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    if (size < 1)
        return 0;
    const bool tiff = (data[0] & 0x80) != 0;
    cLZWDecompress lzw(tiff, tiff ? 9 : (data[0] & 15) + 1, tiff);
    // The picture readers set their limit from the picture's size.
    lzw.SetOutputLimit(1 << 24);
    _typebuf<unsigned char> in, out;
    if (!in.ResizeByteBuffer((i64)size - 1))
        return 0;
    if (size > 1)
        memcpy(in.data, data + 1, size - 1);
    lzw.Decompress(in, out);
    return 0;
}
