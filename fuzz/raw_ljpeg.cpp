// Any bytes as lossless JPEG sensor data: the first input byte picks a
// layout from a table (plain, interleaved rows, slices, the narrow and
// empty layouts that must be refused), the rest is the JPEG stream.
// The samples taken afterwards are read end to end, so a buffer shorter
// than its layout shows under ASan.
#include "base/bufwrapperio.h"
#include "pictures/jpeg/rawlosslessjpeg.h"

namespace {

struct sLayout {
    u32 w, h, count, sliceWidth, lastWidth, rowOrder;
};

const sLayout kLayouts[] = {
    {16, 16, 0, 0, 0, 0}, {37, 11, 0, 0, 0, 1},  {24, 10, 0, 0, 0, 0},  {50, 8, 2, 16, 18, 0},
    {34, 7, 3, 10, 4, 0}, {24, 6, 2, 16, 16, 0}, {24, 8, 2, 24, 24, 0}, {16, 6, 2, 12, 24, 0},
    {0, 8, 0, 0, 0, 0},   {8, 0, 0, 0, 0, 0},    {24, 8, 2, 0, 24, 0},  {24, 8, 2, 2, 2, 0},
    {1, 1, 0, 0, 0, 0},   {4096, 2, 0, 0, 0, 0}, {7, 300, 1, 1, 6, 0},  {64, 64, 4, 12, 16, 0},
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    if (size < 1)
        return 0;
    const sLayout& l = kLayouts[data[0] % (sizeof kLayouts / sizeof kLayouts[0])];
    cBufWrapperIO in(data + 1, (i64)size - 1, false);
    cRAWLosslessJpeg d;
    if (l.count)
        d.SetLayout(l.w, l.h, l.count, l.sliceWidth, l.lastWidth);
    else
        d.SetSlices(l.w, l.h, l.rowOrder);
    if (!d.Load(&in))
        return 0;
    _typebuf<u8> record;
    if (!d.TakeBuffer(&record))
        return 0;
    u32 mode = 0;
    d.GetSliceInfo(&mode, nullptr);
    const i64 expect = (i64)l.w * l.h * (mode == kRawLjpegModeSamples ? 2 : 6);
    if (record.count != expect)
        __builtin_trap();
    u32 sum = 0;
    for (i64 i = 0; i < record.count; ++i)
        sum += record.data[i];
    __asm__ volatile("" : : "r"(sum));
    return 0;
}
