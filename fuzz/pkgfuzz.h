// The package targets that reach past the digest: the input is taken as
// the package's record stream, and a whole package is made of it (the
// records deflated, the header's sizes and SHA-256 digest computed), so
// that mutations explore the record reader instead of failing the digest.
#ifndef KV_FUZZ_PKGFUZZ_H
#define KV_FUZZ_PKGFUZZ_H

#include "base/byteorder.h"
#include "net/crypto/sha2.h"
#include "package/packagefile.h"

#include <zlib.h>

#include <cstring>
#include <vector>

// The package file of the records; empty when zlib fails (never for the
// inputs a fuzzer makes).
inline std::vector<unsigned char> FuzzPackageOfRecords(const unsigned char* records, size_t size)
{
    std::vector<unsigned char> out;
    uLongf packed = compressBound((uLong)size);
    out.resize(kPkgHeaderSize + packed);
    if (compress2(&out[kPkgHeaderSize], &packed, records, (uLong)size, 1) != Z_OK)
        return std::vector<unsigned char>();
    out.resize(kPkgHeaderSize + packed);
    memcpy(&out[0], kPkgMagic, kPkgMagicSize);
    out[8] = kPkgFormatVersion;
    StoreLE32(&out[9], (u32)size);
    StoreLE32(&out[13], (u32)packed);
    sSHA256Ctx sha;
    SHA256Init(&sha);
    SHA256Update(&sha, records, (u32)size);
    SHA256Final(&sha, &out[17]);
    return out;
}

#endif
