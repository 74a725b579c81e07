// The package targets that reach past the digest: the input is taken as
// the package's record stream, and a whole package is made of it (the
// records deflated, the header's sizes and SHA-256 digest computed), so
// that mutations explore the record reader instead of failing the digest.
#ifndef KV_FUZZ_PKGFUZZ_H
#define KV_FUZZ_PKGFUZZ_H

#include "base/bufwrapperio.h"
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

// Reads the package file both ways: whole (ReadPackage) and as an index
// (ReadPackageIndex). Both must accept or refuse it alike, with the same
// reason, unless the whole form runs out of this build's memory; an
// accepted package's blobs must read the same both ways. Traps otherwise.
inline void FuzzReadBothWays(const unsigned char* data, size_t size)
{
    cBufWrapperIO in(data, (i64)size, false);
    sSoftPackage whole, indexed;
    const bool ok = ReadPackage(whole, &in);
    const i32 why = ThreadRefusal().code;
    const bool indexOk = ReadPackageIndex(indexed, new cBufWrapperIO(data, (i64)size, false));
    if (why == kPkgRefusedTooLarge || why == kPkgRefusedNoMemory || ThreadRefusal().code == kPkgRefusedNoMemory)
        return;
    if (ok != indexOk || why != ThreadRefusal().code)
        __builtin_trap();
    if (!ok)
        return;
    if (whole.blobs.count != indexed.blobs.count)
        __builtin_trap();
    unsigned char a[4096], b[4096];
    for (u32 i = 0; i < whole.blobs.count; ++i) {
        cFileIOTarget* x = whole.OpenBlob(i);
        cFileIOTarget* y = indexed.OpenBlob(i);
        if (!x != !y)
            __builtin_trap();
        for (u32 n = 1; x && n;) {
            n = x->Read(a, sizeof a);
            if (y->Read(b, sizeof b) != n || memcmp(a, b, n))
                __builtin_trap();
        }
        delete x;
        delete y;
    }
}

#endif
