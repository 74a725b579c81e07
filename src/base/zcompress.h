// ZDeflateWhole: one complete zlib stream (RFC 1950) of a buffer, made in a
// single call, for the blocks that are stored packed as a whole (language
// packs, help documents' tables, a package's small record stream).
#ifndef KV_BASE_ZCOMPRESS_H
#define KV_BASE_ZCOMPRESS_H

#include "buffers"

// Compresses size bytes at data at the given zlib level (0 to 9) into out:
// its first count bytes are the stream (the block may be longer). False
// when memory or the compressor fails; out is then empty.
bool ZDeflateWhole(const u8* data, u32 size, int level, _typebuf<u8>& out);

#endif
