// PEM: base64 DER between "-----BEGIN LABEL-----" and "-----END LABEL-----"
// lines, the form of the trust store and of the files kvtool reads.
#ifndef KV_NET_CERT_PEM_H
#define KV_NET_CERT_PEM_H

#include "base/buffers"

enum {
    kPemNone = 0,    // no further block
    kPemBlock = 1,   // a block was decoded
    kPemDamaged = 2, // a block whose body is not base64 (header lines included)
};

// The next block at or after *at with the label (null: any label, which
// then goes to label when given, zero-terminated and cut to labelSize).
// Its bytes replace out; *at moves after the block (after a damaged block
// too, so that a reader can skip it). Blocks of other labels are passed.
i32 PemNext(const u8** at, const u8* end, const char* wanted, _typebuf<u8>& out, char* label = 0, u32 labelSize = 0);

// True when the data holds a "-----BEGIN " line at all.
bool PemLooksLike(const u8* data, u64 length);

#endif
