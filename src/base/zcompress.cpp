/*
 * Sizes the output for zlib's worst case, deflates in one call, then trims the count.
 */
#include "zcompress.h"

#include "zstream.h"

#include <stdint.h>
#include <string.h>
#include <zlib.h>

bool ZDeflateWhole(const u8* data, u32 size, int level, _typebuf<u8>& out)
{
    // Emptied before data is read, so data must not point into out.
    out.BufFree();
    z_stream z;
    memset(&z, 0, sizeof z);
    if (deflateInit_(&z, level, KV_ZLIB_VERSION, (int)sizeof(z_stream)) != Z_OK)
        return false;
    // Room for the worst case, so that one call with Z_FINISH ends it.
    const u64 bound = deflateBound(&z, size);
    // avail_out holds 32 bits; a larger bound would be cut by the cast below.
    bool ok = bound <= 0xFFFFFFFFu && bound <= (u64)SIZE_MAX && out.ResizeByteBuffer((i64)bound);
    if (ok) {
        z.next_in = (Bytef*)data;
        z.avail_in = size;
        z.next_out = out.data;
        z.avail_out = (uInt)bound;
        ok = deflate(&z, Z_FINISH) == Z_STREAM_END && z.total_out != 0;
        out.count = ok ? (i64)z.total_out : out.count;
    }
    deflateEnd(&z);
    if (!ok)
        out.BufFree();
    return ok;
}
