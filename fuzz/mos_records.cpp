// Any bytes as the profile records of a MOS file (the value of its tag
// 34310): the first byte chooses the byte order, the rest is walked.
#include "pictures/raw/mos.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    if (size < 1)
        return 0;
    cPictMOS decoder;
    decoder.SetRecordByteOrder(data[0] & 1);
    decoder.ParseProfileRecords(data + 1, (i64)size - 1);
    return 0;
}
