// Unsigned big numbers for the public operations of RSA: an odd modulus
// with the constants of Montgomery multiplication modulo it, and modular
// exponentiation. Numbers come and go as big-endian byte strings. Nothing
// here is secret (moduli, public exponents and signatures are public), so
// the code takes the short way where it can and runs in variable time.
#ifndef KV_NET_CRYPTO_BIGNUM_H
#define KV_NET_CRYPTO_BIGNUM_H

#include "base/types.h"

// A limb is the widest word whose products the compiler multiplies in one
// step: 64 bits where it has a 128-bit type, else 32.
#if defined(__SIZEOF_INT128__)
typedef u64 tBigLimb;
#else
typedef u32 tBigLimb;
#endif

enum {
    kBigMaxBits = 8192,
    kBigMaxBytes = kBigMaxBits / 8,
    kBigLimbBits = (int)sizeof(tBigLimb) * 8,
    kBigMaxLimbs = kBigMaxBits / kBigLimbBits,
};

// The modulus n in limbs (least significant first), R^2 mod n with
// R = 2^(limbs x limb bits), and -n^-1 modulo one limb. Kept by value.
struct sBigModulus {
    tBigLimb n[kBigMaxLimbs];
    tBigLimb rr[kBigMaxLimbs];
    tBigLimb n0inv;
    i32 limbs;
    i32 bits;
    i32 bytes;
};

// Sets the modulus from a big-endian string (leading zero bytes allowed).
// False for an even modulus, one below 3, or one above kBigMaxBits.
bool BigModulusSet(sBigModulus* m, const u8* value, u32 length);

// True when the big-endian value (any length, leading zeros allowed) lies
// below the modulus.
bool BigBelowModulus(const sBigModulus* m, const u8* value, u32 length);

// out = base^exponent mod n, written as exactly m->bytes big-endian bytes.
// The base must lie below the modulus and the exponent must not be 0;
// false otherwise (out untouched).
bool BigModExp(const sBigModulus* m, const u8* base, u32 baseLength, const u8* exponent, u32 exponentLength, u8* out);

#endif
