// Any bytes as a fax strip. Bytes 0-1 give the width (little-endian, +1),
// byte 2 the rows (& 63, +1) and byte 3 the coding: bit 0 T.6 (else T.4),
// bit 1 two-dimensional T.4 lines, bit 2 the reversed fill order, bit 3
// white written as 1 bits, bit 4 a width 64 times larger (and at most 4 rows). The rest is the
// coded strip.
#include "pictures/tiff/faxdecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    if (size < 4)
        return 0;
    sFaxParams p;
    p.width = (u32)(data[0] | data[1] << 8) + 1;
    p.rows = (data[2] & 63) + 1;
    if (data[3] & 16) {
        p.width *= 64;
        p.rows = (p.rows & 3) + 1;
    }
    p.rowBytes = (p.width + 7) / 8;
    p.whiteIsOne = (data[3] & 8) != 0;
    p.lsbFirst = (data[3] & 4) != 0;
    p.twoDimensional = (data[3] & 2) != 0;
    p.resync = true;
    _typebuf<u8> out;
    if (data[3] & 1)
        FaxDecodeT6(data + 4, (i64)size - 4, p, &out);
    else
        FaxDecodeT4(data + 4, (i64)size - 4, p, &out);
    return 0;
}
