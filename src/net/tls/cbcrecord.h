// TLS 1.2 record protection with AES-CBC and HMAC-SHA1 (RFC 5246 section
// 6.2.3.2): a record is an explicit 16-byte IV and the encryption of the
// content, its MAC and padding. Opening checks the padding and the MAC in
// constant time: the MAC runs over the same number of hash blocks whatever
// the padding length says, the received MAC is read from every place it
// could lie, and every failure is one false answer.
#ifndef KV_NET_TLS_CBCRECORD_H
#define KV_NET_TLS_CBCRECORD_H

#include "net/crypto/blockmodes.h"

enum {
    kTLS12MacLength = 20,
    kTLS12IvLength = 16,
    // The smallest protected record: the IV, the MAC and one padding-length
    // byte (in whole blocks: 48).
    kTLS12MinRecord = kTLS12IvLength + kTLS12MacLength + 1,
    // The largest the peer may send (RFC 5246 section 6.2.3).
    kTLS12MaxCiphertext = 16384 + 2048,
    // The largest this client sends: 16384 content bytes.
    kTLS12MaxSealed = 5 + kTLS12IvLength + ((16384 + kTLS12MacLength + 1 + 15) & ~15),
};

// The size of the record (header included) that seals n content bytes.
u32 TLS12CbcRecordLength(u32 n);

// HMAC-SHA1 with a 20-byte key over msg[0..length), where length is secret
// but lies within [minLength, maxLength] and msg is readable to maxLength:
// the hash compresses the same blocks for every length in the range.
void TLS12HmacSha1(const u8* key, const u8* msg, u32 length, u32 minLength, u32 maxLength, u8* mac);

// Writes the whole record (TLS12CbcRecordLength(n) bytes) of content type
// `type` to out: header, the IV, and the encryption of the content, its MAC
// over the sequence number and pseudo-header, and the padding. The cipher
// must be keyed. content and out must not overlap.
bool TLS12CbcSeal(cBlockCBC* cipher, const u8* macKey, u64 sequence, u8 type, const u8* content, u32 n, const u8* iv,
                  u8* out);

// Opens a record in place: header is its 5 bytes, body its `length` bytes
// (the IV first). True only when the length is whole blocks and at least
// 48, the padding is under 16 bytes, each padding byte holds the padding
// length and the MAC matches; the content then lies at body + 16 and its
// length goes to contentLength. On false the body holds nothing of use.
bool TLS12CbcOpen(cBlockCBC* cipher, const u8* macKey, u64 sequence, const u8* header, u8* body, u32 length,
                  u32* contentLength);

#endif
