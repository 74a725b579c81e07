/*
 * Reports kDecompressNone for any decoder that does not override GetMethod.
 */
#include "decompress.h"

u32 cDecompress::GetMethod()
{
    return kDecompressNone;
}
