// X25519 key agreement over Curve25519. Keys, points and shared
// secrets are 32-byte little-endian strings. Private keys come from the
// entropy pool; the ladder runs in constant time.
#ifndef KV_NET_CRYPTO_X25519_H
#define KV_NET_CRYPTO_X25519_H

#include "base/types.h"

enum {
    kX25519KeySize = 32,
};

// An element modulo 2^255 - 19: sixteen limbs of nominally 16 bits, limb k
// weighing 2^(16k).
typedef i64 tFe25519[16];

// A fresh private key (32 bytes from the entropy pool, stored unclamped)
// and its public key.
void X25519KeyPair(u8* publicKey, u8* privateKey);
// The shared secret with a peer's public key. False, with an all-zero
// secret, when the peer's key is a point of small order, whose result
// would not depend on the private key.
bool X25519Shared(u8* shared, const u8* peerPublic, const u8* privateKey);
// The X25519 function: the clamped scalar times the u-coordinate.
void X25519ScalarMult(u8* out, const u8* scalar, const u8* point);

void Fe25519Carry(tFe25519 e);
void Fe25519Mul(tFe25519 out, const tFe25519 a, const tFe25519 b);
// Exchanges a and b when bit is 1, without a branch.
void Fe25519CSwap(tFe25519 a, tFe25519 b, i64 bit);

#endif
