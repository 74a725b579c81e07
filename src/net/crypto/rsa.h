// RSA signature verification, public operations only: PKCS #1 v1.5 and
// RSASSA-PSS with SHA-256, SHA-384 or SHA-512 (RFC 8017), and the TLS
// signature schemes the ClientHello offers built on them. Every function
// answers false on any doubt: an unknown scheme, a key it cannot use, a
// signature of the wrong length.
#ifndef KV_NET_CRYPTO_RSA_H
#define KV_NET_CRYPTO_RSA_H

#include "base/refusal.h"
#include "bignum.h"

enum {
    // Moduli below this many bits are refused as weak, above the maximum
    // as unsupported.
    kRSAMinBits = 2048,
    kRSAMaxBits = kBigMaxBits,
    // The public exponent: odd, at least 3, at most this many bytes.
    kRSAMaxExponentBytes = 32,
};

// Hash functions of the signatures.
enum : u8 {
    kRSAHashNone = 0,
    kRSAHashSHA256 = 1,
    kRSAHashSHA384 = 2,
    kRSAHashSHA512 = 3,
};

enum : u8 {
    kRSAPadPKCS1 = 1,
    kRSAPadPSS = 2,
};

// How a signature is made: the padding, its hash and, for PSS, the hash of
// MGF1 and the salt length in bytes (-1: the hash's length).
struct sRSAScheme {
    u8 padding = 0;
    u8 hash = kRSAHashNone;
    u8 mgfHash = kRSAHashNone;
    i32 saltLength = -1;
};

// Refusal codes of RSAPublicKeySet.
enum {
    kRSAKeyMalformed = 1,
    kRSAKeyWeak = 2,
    kRSAKeyUnsupported = 3,
};

struct sRSAPublicKey {
    sBigModulus modulus;
    u8 exponent[kRSAMaxExponentBytes];
    u32 exponentLength;
};

// Sets the key from its big-endian modulus and public exponent (leading
// zero bytes allowed). Refuses (false, the reason in why when given) an
// even or too small exponent or an even modulus (malformed), a modulus
// below kRSAMinBits (weak), above kRSAMaxBits or an exponent above
// kRSAMaxExponentBytes or not below the modulus (unsupported).
bool RSAPublicKeySet(sRSAPublicKey* key, const u8* modulus, u32 modulusLength, const u8* exponent, u32 exponentLength,
                     sRefusal* why = 0);

// Digest size of a hash, 0 for none.
u32 RSAHashSize(u8 hash);
// The digest of data under one of the hashes (out holds 64 bytes).
bool RSAHashData(u8 hash, const void* data, u64 length, u8* out);

// True only when signature (exactly the modulus's length, below it) is a
// signature of the message under the scheme. PKCS #1 v1.5 builds the whole
// expected block (padding and DigestInfo) and compares it.
bool RSAVerify(const sRSAPublicKey* key, const sRSAScheme& scheme, const void* message, u64 length, const u8* signature,
               u32 signatureLength);
// The same over a digest already taken with the scheme's hash.
bool RSAVerifyDigest(const sRSAPublicKey* key, const sRSAScheme& scheme, const u8* digest, u32 digestLength,
                     const u8* signature, u32 signatureLength);

// TLS SignatureScheme codes the ClientHello offers.
enum : u16 {
    kTLSRsaPkcs1Sha256 = 0x0401,
    kTLSRsaPkcs1Sha384 = 0x0501,
    kTLSRsaPkcs1Sha512 = 0x0601,
    kTLSRsaPssRsaeSha256 = 0x0804,
    kTLSRsaPssRsaeSha384 = 0x0805,
    kTLSRsaPssRsaeSha512 = 0x0806,
};

// The RSA scheme behind an offered TLS code (PSS with MGF1 of the same hash
// and a salt of the hash's length); false for any other code.
bool TLSSignatureScheme(u16 code, sRSAScheme* out);

// The one check of a TLS signature: the ServerKeyExchange parameters in
// TLS 1.2 and the CertificateVerify content in TLS 1.3. False for a null
// key (no certificate accepted), a scheme not offered, or a signature that
// does not verify over data.
bool VerifyTLSSignature(u16 scheme, const sRSAPublicKey* key, const void* data, u64 length, const u8* signature,
                        u32 signatureLength);

#endif
