// Any bytes as a downloaded update archive whose member headers' checksums
// are made right first: the harness walks the headers as a tar reader
// would (each member's size field gives the next header) and writes each
// header's sum, so mutated headers reach the member checks instead of
// stopping at the checksum. Then the round of update_tar (tarfuzz.h).
#include "tarfuzz.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

const size_t kBlock = 512;

// The leading octal digits of a field (spaces first allowed), as far as
// they go.
unsigned long long LenientOctal(const unsigned char* field, size_t width)
{
    size_t i = 0;
    while (i < width && field[i] == ' ')
        ++i;
    unsigned long long v = 0;
    for (; i < width && field[i] >= '0' && field[i] <= '7' && v >> 60 == 0; ++i)
        v = v * 8 + (unsigned)(field[i] - '0');
    return v;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    std::vector<unsigned char> tar(data, data + size);
    for (size_t at = 0; at + kBlock <= tar.size();) {
        unsigned char* h = &tar[at];
        bool zero = true;
        for (size_t i = 0; i < kBlock && zero; ++i)
            zero = h[i] == 0;
        if (zero)
            break;
        memset(h + 148, ' ', 8);
        unsigned sum = 0;
        for (size_t i = 0; i < kBlock; ++i)
            sum += h[i];
        char field[8];
        snprintf(field, sizeof field, "%06o", sum & 0777777);
        memcpy(h + 148, field, 7);
        const unsigned long long length = LenientOctal(h + 124, 12);
        const unsigned long long padded = (length + kBlock - 1) / kBlock * kBlock;
        if (padded > tar.size() - at - kBlock)
            break;
        at += kBlock + (size_t)padded;
    }
    FuzzTarRound(tar.data(), tar.size());
    return 0;
}
