// Any bytes as a camera file with a JPEG preview: the first 24 bytes give
// the preview's offset and length (any 32-bit values, so windows past the
// end and wrapping sums come up), a recorded size or none, and the
// maximum width and height; the whole input is the file.
#include "base/bufwrapperio.h"
#include "base/byteorder.h"
#include "pictures/raw/fittedpreview.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    if (size < 24)
        return 0;
    const i64 offset = (i64)LoadLE32(data), length = (i64)LoadLE32(data + 4);
    const i64 recorded[2] = {LoadLE16(data + 8), LoadLE16(data + 10)};
    const i64 maxW = LoadLE16(data + 12) % 2048, maxH = LoadLE16(data + 14) % 2048;
    const u8 flags = data[16];
    cBufWrapperIO in(data, (i64)size, false);
    cPictDummy target;
    LoadFittedJpegPreview(&in, offset, length, (flags & 1) ? recorded : nullptr, &target, (flags & 2) ? &maxW : nullptr,
                          (flags & 4) ? &maxH : nullptr);
    return 0;
}
