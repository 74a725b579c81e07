// Any bytes as a PNG picture whose chunk CRCs are made right before it is
// read: after the signature each chunk's CRC is computed again over its
// type and data (up to the last chunk the bytes hold whole), so mutated
// chunks reach the chunk readers and the row filters instead of stopping
// at their CRC check. Header, full load and a thumbnail through the
// decode-time sink.
#include "pictfuzz.h"
#include "pictures/png.h"

#include <zlib.h>

#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    std::vector<unsigned char> png(data, data + size);
    for (size_t at = 8; at + 12 <= png.size();) {
        const size_t length = (size_t)png[at] << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3];
        if (length > png.size() - at - 12)
            break;
        const uLong crc = crc32(0L, &png[at + 4], (uInt)(length + 4));
        for (int i = 0; i < 4; ++i)
            png[at + 8 + length + i] = (unsigned char)(crc >> (24 - 8 * i));
        at += 12 + length;
    }
    FuzzPicture<cPictPNG>(png.data(), png.size());
    return 0;
}
