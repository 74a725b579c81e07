/*
 * Checks RSA signatures with public keys. RSAPublicKeySet validates and loads a key; a verify call
 * then hashes the message, raises the signature to the public exponent and judges the recovered
 * block by its padding. VerifyTLSSignature maps a TLS code to an sRSAScheme and goes through
 * RSAVerify and RSAVerifyDigest, which picks VerifyPKCS1 or VerifyPSS; both get their block from
 * PublicOp. Hash ids must pass RSAHashSize before any hashing, because the sHashCtx helpers take
 * an unknown id for SHA-512.
 */
#include "rsa.h"

#include "base/byteorder.h"
#include "sha2.h"

#include <string.h>

namespace {

// One of the three hashes behind one interface.
struct sHashCtx {
    // Chosen in HashInit and read by HashUpdate and HashFinal; SHA-384 and SHA-512 share s512, as
    // they differ only in the starting state and the digest length.
    u8 hash;
    sSHA256Ctx s256;
    sSHA512WideCtx s512;
};

void HashInit(sHashCtx* ctx, u8 hash)
{
    ctx->hash = hash;
    if (hash == kRSAHashSHA256)
        SHA256Init(&ctx->s256);
    else if (hash == kRSAHashSHA384)
        SHA384WideInit(&ctx->s512);
    else
        SHA512WideInit(&ctx->s512);
}

void HashUpdate(sHashCtx* ctx, const void* data, u64 length)
{
    const u8* p = (const u8*)data;
    while (length) {
        // The update functions take 32-bit lengths, so a longer message goes in pieces of at most
        // 0x40000000 bytes.
        u32 n = length > 0x40000000u ? 0x40000000u : (u32)length;
        if (ctx->hash == kRSAHashSHA256)
            SHA256Update(&ctx->s256, p, n);
        else
            SHA512WideUpdate(&ctx->s512, p, n);
        p += n;
        length -= n;
    }
}

void HashFinal(sHashCtx* ctx, u8* out)
{
    if (ctx->hash == kRSAHashSHA256)
        SHA256Final(&ctx->s256, out);
    else if (ctx->hash == kRSAHashSHA384)
        SHA384WideFinal(&ctx->s512, out);
    else
        SHA512WideFinal(&ctx->s512, out);
}

// DigestInfo of each hash with NULL parameters, up to the digest itself.
const u8 kDigestInfoSHA256[] = {0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                                0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20};
const u8 kDigestInfoSHA384[] = {0x30, 0x41, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                                0x65, 0x03, 0x04, 0x02, 0x02, 0x05, 0x00, 0x04, 0x30};
const u8 kDigestInfoSHA512[] = {0x30, 0x51, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                                0x65, 0x03, 0x04, 0x02, 0x03, 0x05, 0x00, 0x04, 0x40};
// All three prefixes are 19 bytes long, so one size serves every hash; VerifyPKCS1 computes its
// offsets from it.
const u32 kDigestInfoPrefix = sizeof kDigestInfoSHA256;

const u8* DigestInfo(u8 hash)
{
    return hash == kRSAHashSHA256 ? kDigestInfoSHA256 : hash == kRSAHashSHA384 ? kDigestInfoSHA384 : kDigestInfoSHA512;
}

// m = s^e mod n for a signature of exactly the modulus's length.
bool PublicOp(const sRSAPublicKey* key, const u8* signature, u32 signatureLength, u8* m)
{
    // RSAPublicKeySet zeroes the key before its checks, so a key refused before the modulus was
    // loaded has no limbs and stops here.
    if (!key || key->modulus.limbs == 0 || signatureLength != (u32)key->modulus.bytes)
        return false;
    return BigModExp(&key->modulus, signature, signatureLength, key->exponent, key->exponentLength, m);
}

bool VerifyPKCS1(const sRSAPublicKey* key, u8 hash, const u8* digest, const u8* signature, u32 signatureLength)
{
    u8 m[kBigMaxBytes];
    if (!PublicOp(key, signature, signatureLength, m))
        return false;
    const u32 k = signatureLength;
    const u32 hLen = RSAHashSize(hash);
    const u32 tLen = kDigestInfoPrefix + hLen;
    // The 11 bytes are 00 01, the 00 separator and at least eight FF bytes. The check also keeps
    // the unsigned subtractions below from wrapping.
    if (k < tLen + 11)
        return false;
    // 00 01 FF..FF 00 DigestInfo: built whole and compared whole, so that
    // nothing in the padding or after the digest can be chosen.
    u8 expected[kBigMaxBytes];
    expected[0] = 0x00;
    expected[1] = 0x01;
    // With a 256-byte modulus and SHA-256, tLen is 19 + 32 = 51: 202 FF bytes fill 2 to 203, the
    // separator is at 204, the prefix starts at 205 and the digest at 224.
    memset(expected + 2, 0xFF, k - tLen - 3);
    expected[k - tLen - 1] = 0x00;
    memcpy(expected + k - tLen, DigestInfo(hash), kDigestInfoPrefix);
    memcpy(expected + k - hLen, digest, hLen);
    return memcmp(expected, m, k) == 0;
}

// XORs MGF1(seed) over out.
void Mgf1Xor(u8 hash, const u8* seed, u32 seedLength, u8* out, u32 length)
{
    const u32 hLen = RSAHashSize(hash);
    u8 block[kSHA512DigestSize];
    u8 counter[4];
    // Block c is the hash of the seed followed by c as four big-endian bytes, and the last block
    // may be used in part. For 223 bytes with SHA-256, six blocks cover 192 and the seventh gives
    // the remaining 31.
    for (u32 c = 0, at = 0; at < length; ++c) {
        StoreBE32(counter, c);
        sHashCtx ctx;
        HashInit(&ctx, hash);
        HashUpdate(&ctx, seed, seedLength);
        HashUpdate(&ctx, counter, 4);
        HashFinal(&ctx, block);
        for (u32 i = 0; i < hLen && at < length; ++i)
            out[at++] ^= block[i];
    }
}

bool VerifyPSS(const sRSAPublicKey* key, const sRSAScheme& scheme, const u8* digest, const u8* signature,
               u32 signatureLength)
{
    // A hash size of 0 would keep the loop in Mgf1Xor from ever advancing. RSAVerifyDigest has
    // already checked scheme.hash, but not this one.
    if (RSAHashSize(scheme.mgfHash) == 0)
        return false;
    u8 m[kBigMaxBytes];
    if (!PublicOp(key, signature, signatureLength, m))
        return false;
    // The encoded message is one bit shorter than the modulus. A 2048-bit key gives 2047 bits in
    // 256 bytes; a 2049-bit key gives 2048 bits, also 256 bytes, while the signature has 257, so
    // the extra leading byte of m must be zero.
    const u32 emBits = (u32)key->modulus.bits - 1;
    const u32 emLen = (emBits + 7) / 8;
    const u8* em = m + (signatureLength - emLen);
    if (emLen < signatureLength && m[0] != 0)
        return false;
    const u32 hLen = RSAHashSize(scheme.hash);
    if (scheme.saltLength < -1)
        return false;
    const u32 sLen = scheme.saltLength < 0 ? hLen : (u32)scheme.saltLength;
    // Testing sLen against emLen first keeps the sum that follows from wrapping on a huge salt
    // length.
    if (sLen > emLen || emLen < hLen + sLen + 2)
        return false;
    if (em[emLen - 1] != 0xbc)
        return false;
    // The block is the masked data, then the hash h, then 0xbc. For 256 bytes and SHA-256 that is
    // 223 + 32 + 1.
    const u32 dbLen = emLen - hLen - 1;
    const u8* h = em + dbLen;
    // Bits of the first byte that lie above emBits must be clear. With emBits 2047 topBits is 1,
    // and the mask is 0x80.
    const u32 topBits = 8 * emLen - emBits;
    if (topBits && (em[0] & (0xFF << (8 - topBits)) & 0xFF))
        return false;
    u8 db[kBigMaxBytes];
    memcpy(db, em, dbLen);
    Mgf1Xor(scheme.mgfHash, h, hLen, db, dbLen);
    // The mask also covered the unused top bits, so they are cleared again before the zero check.
    db[0] &= (u8)(0xFF >> topBits);
    // Unmasked, db is zeros, one 0x01 byte and the salt. With dbLen 223 and a 32-byte salt, 190
    // zeros come first, 0x01 is at 190 and the salt starts at 191.
    const u32 zeros = dbLen - sLen - 1;
    for (u32 i = 0; i < zeros; ++i)
        if (db[i] != 0)
            return false;
    if (db[zeros] != 0x01)
        return false;
    static const u8 kEightZeros[8] = {0};
    u8 check[kSHA512DigestSize];
    sHashCtx ctx;
    HashInit(&ctx, scheme.hash);
    HashUpdate(&ctx, kEightZeros, 8);
    HashUpdate(&ctx, digest, hLen);
    HashUpdate(&ctx, db + dbLen - sLen, sLen);
    HashFinal(&ctx, check);
    return memcmp(check, h, hLen) == 0;
}

} // namespace

u32 RSAHashSize(u8 hash)
{
    switch (hash) {
    case kRSAHashSHA256:
        return kSHA256DigestSize;
    case kRSAHashSHA384:
        return kSHA384DigestSize;
    case kRSAHashSHA512:
        return kSHA512DigestSize;
    }
    return 0;
}

bool RSAHashData(u8 hash, const void* data, u64 length, u8* out)
{
    if (RSAHashSize(hash) == 0 || (!data && length))
        return false;
    sHashCtx ctx;
    HashInit(&ctx, hash);
    HashUpdate(&ctx, data, length);
    HashFinal(&ctx, out);
    return true;
}

bool RSAPublicKeySet(sRSAPublicKey* key, const u8* modulus, u32 modulusLength, const u8* exponent, u32 exponentLength,
                     sRefusal* why)
{
    sRefusal ignored;
    sRefusal& r = why ? *why : ignored;
    // Zeroed before any check, so that an early refusal leaves no usable key behind.
    memset(key, 0, sizeof *key);
    while (modulusLength && *modulus == 0) {
        ++modulus;
        --modulusLength;
    }
    while (exponentLength && *exponent == 0) {
        ++exponent;
        --exponentLength;
    }
    if (modulusLength == 0 || (modulus[modulusLength - 1] & 1) == 0)
        return r.Set(kRSAKeyMalformed, "the RSA modulus is even");
    if (exponentLength == 0 || (exponent[exponentLength - 1] & 1) == 0)
        return r.Set(kRSAKeyMalformed, "the RSA public exponent is even");
    // The exponent is odd by now, so a single byte below 3 can only be 1.
    if (exponentLength == 1 && exponent[0] < 3)
        return r.Set(kRSAKeyWeak, "the RSA public exponent is 1");
    // Counts the full bytes below the first, then the significant bits of the first. 256 bytes
    // starting with 0x80 give 2040 + 8 = 2048; starting with 0x7F they give 2047, which is too
    // weak.
    u32 bits = (modulusLength - 1) * 8;
    for (u8 b = modulus[0]; b; b >>= 1)
        ++bits;
    if (bits < kRSAMinBits)
        return r.Set(kRSAKeyWeak, "the RSA key is shorter than 2048 bits");
    if (bits > kRSAMaxBits)
        return r.Set(kRSAKeyUnsupported, "the RSA key is longer than 8192 bits");
    // This bounds the copy into key->exponent. It also keeps the exponent below the modulus, which
    // has at least 256 bytes here.
    if (exponentLength > kRSAMaxExponentBytes)
        return r.Set(kRSAKeyUnsupported, "the RSA public exponent is longer than 256 bits");
    if (!BigModulusSet(&key->modulus, modulus, modulusLength))
        return r.Set(kRSAKeyMalformed, "the RSA modulus is unusable");
    memcpy(key->exponent, exponent, exponentLength);
    key->exponentLength = exponentLength;
    return true;
}

bool RSAVerifyDigest(const sRSAPublicKey* key, const sRSAScheme& scheme, const u8* digest, u32 digestLength,
                     const u8* signature, u32 signatureLength)
{
    if (!key || !digest || !signature || RSAHashSize(scheme.hash) == 0 || digestLength != RSAHashSize(scheme.hash))
        return false;
    if (scheme.padding == kRSAPadPKCS1)
        return VerifyPKCS1(key, scheme.hash, digest, signature, signatureLength);
    if (scheme.padding == kRSAPadPSS)
        return VerifyPSS(key, scheme, digest, signature, signatureLength);
    return false;
}

bool RSAVerify(const sRSAPublicKey* key, const sRSAScheme& scheme, const void* message, u64 length, const u8* signature,
               u32 signatureLength)
{
    u8 digest[kSHA512DigestSize];
    if (!RSAHashData(scheme.hash, message, length, digest))
        return false;
    return RSAVerifyDigest(key, scheme, digest, RSAHashSize(scheme.hash), signature, signatureLength);
}

bool TLSSignatureScheme(u16 code, sRSAScheme* out)
{
    sRSAScheme s;
    switch (code) {
    case kTLSRsaPkcs1Sha256:
    case kTLSRsaPkcs1Sha384:
    case kTLSRsaPkcs1Sha512:
        s.padding = kRSAPadPKCS1;
        // The high byte of the code runs 4, 5, 6 in the order of the hash ids: 0x0501 gives 1 + (5
        // - 4) = 2, SHA-384. For PSS the low byte runs the same way.
        s.hash = (u8)(kRSAHashSHA256 + ((code >> 8) - 4));
        break;
    case kTLSRsaPssRsaeSha256:
    case kTLSRsaPssRsaeSha384:
    case kTLSRsaPssRsaeSha512:
        s.padding = kRSAPadPSS;
        s.hash = (u8)(kRSAHashSHA256 + ((code & 0xFF) - 4));
        s.mgfHash = s.hash;
        s.saltLength = -1;
        break;
    default:
        return false;
    }
    *out = s;
    return true;
}

bool VerifyTLSSignature(u16 scheme, const sRSAPublicKey* key, const void* data, u64 length, const u8* signature,
                        u32 signatureLength)
{
    sRSAScheme s;
    if (!key || !TLSSignatureScheme(scheme, &s))
        return false;
    return RSAVerify(key, s, data, length, signature, signatureLength);
}
