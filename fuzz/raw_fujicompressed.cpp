// Any bytes as a Fuji compressed sensor data block. The sample buffer has
// the size the header asks for when that is small enough to fuzz (one
// element short of it when the last input byte is odd, which the size
// check must refuse); every sample is read afterwards so that a write
// outside the buffer shows under ASan.
#include "base/buffers"
#include "base/byteorder.h"
#include "pictures/raw/fujicompressed.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    i64 want = 768 * 6;
    if (size >= 11)
        want = (i64)LoadBE16(data + 9) * LoadBE16(data + 5);
    if (want > ((i64)1 << 22) || want < 1)
        want = 768 * 6;
    _typebuf<u16> samples;
    if (!samples.ResizeByteBuffer(want))
        return 0;
    const bool short_ = size >= 1 && (data[size - 1] & 1);
    FujiDecompress(samples.data, samples.count - (short_ ? 1 : 0), data, (i64)size);
    u32 sum = 0;
    for (i64 i = 0; i < samples.count; ++i)
        sum += samples.data[i];
    __asm__ volatile("" : : "r"(sum));
    return 0;
}
