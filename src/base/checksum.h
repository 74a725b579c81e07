// Checksums over byte buffers: the CRC-32 family, CRC-64, Adler-32, the
// POSIX cksum CRC and plain sums. Pure functions of their input; the CRC
// tables are constant data made by the compiler.
#ifndef KV_BASE_CHECKSUM_H
#define KV_BASE_CHECKSUM_H

#include "types.h"

// Generators of the table-driven CRCs, in the bit order the tables use.
enum : u32 {
    kCrc32Generator = 0xEDB88320u,   // 0x04C11DB7 reversed, least significant bit first
    kCrc32cGenerator = 0x82F63B78u,  // Castagnoli 0x1EDC6F41 reversed
    kCrc32MsbGenerator = 0x04C11DB7u // most significant bit first
};
const u64 kCrc64Generator = 0xA17870F5D4F51B49ull; // 0x92D8AF2BAF0E1E85 reversed

// Unless said otherwise, a null pointer or a length below 1 gives 0.

// CRC-32 of zlib and PNG (start and final XOR 0xFFFFFFFF).
u32 Crc32(const void* data, i64 len);
// The same table with start 0 and no final XOR.
u32 Crc32Raw(const void* data, i64 len);
// One table step of Crc32.
u32 Crc32Step(u8 byte, u32 running);
// CRC-32C update: running is used as it is, the result inverted; a length
// below 1 answers the inverted running value. Running 0xFFFFFFFF gives the
// standard CRC-32C.
u32 Crc32c(u32 running, const void* data, i64 len);
// CRC-32 most significant bit first, bit by bit (the CRC of bzip2).
u32 Crc32Msb(const void* data, i64 len);
// The CRC that the POSIX cksum command prints (0 for an empty buffer).
u32 PosixCksum(const void* data, i64 len);
// Adler-32 of RFC 1950; a length below 1 gives 1.
u32 Adler32(const void* data, i64 len);
u64 Crc64Raw(const void* data, i64 len);
u64 Crc64(const void* data, i64 len);
// Sums modulo 2^32 of the bytes, of the whole 16-bit and 32-bit units.
u32 SumBytes(const void* data, i64 len);
u32 SumU16(const void* data, i64 len);
u32 SumU32(const void* data, i64 len);

#endif
