/*
 * Runs one of two SHA-2 hashes behind a single interface, with suite as the switch that the
 * hashing methods test. Init comes first: it clears both states, starts one and only then records
 * the suite, so before it succeeds Update adds nothing and no digest is written. Update then takes
 * the handshake bytes in order, Finish reads the digest midway and FinalAndWipe ends the hash.
 */
#include "hashctx.h"

#include "net/crypto/wipe.h"

#include <string.h>

u32 TLS13DigestSize(u32 suite)
{
    return suite == kTLSAes128GcmSha256 ? kSHA256DigestSize : suite == kTLSAes256GcmSha384 ? kSHA384DigestSize : 0;
}

sTLSHashCtx::sTLSHashCtx() : suite(0)
{
    memset(&sha256, 0, sizeof sha256);
    memset(&sha384, 0, sizeof sha384);
}

sTLSHashCtx::~sTLSHashCtx()
{
    suite = 0;
    CryptoWipe(&sha256, sizeof sha256);
    CryptoWipe(&sha384, sizeof sha384);
}

bool sTLSHashCtx::Init(u32 suiteId)
{
    CryptoWipe(&sha256, sizeof sha256);
    CryptoWipe(&sha384, sizeof sha384);
    // An unknown id leaves suite at 0, so a failed Init also ends any earlier run.
    suite = 0;
    if (suiteId == kTLSAes128GcmSha256)
        SHA256Init(&sha256);
    else if (suiteId == kTLSAes256GcmSha384)
        SHA384Init(&sha384);
    else
        return false;
    suite = suiteId;
    return true;
}

void sTLSHashCtx::Update(const void* data, u32 length)
{
    if (length == 0)
        return;
    if (suite == kTLSAes128GcmSha256)
        SHA256Update(&sha256, data, length);
    else if (suite == kTLSAes256GcmSha384)
        SHA384Update(&sha384, data, length);
}

void sTLSHashCtx::Finish(u8* digest) const
{
    if (suite == kTLSAes128GcmSha256) {
        // Finalising changes a hash state, so it is done on a copy, which is wiped as the original
        // will be.
        sSHA256Ctx copy = sha256;
        SHA256Final(&copy, digest);
        CryptoWipe(&copy, sizeof copy);
    } else if (suite == kTLSAes256GcmSha384) {
        sSHA384Ctx copy = sha384;
        SHA384Final(&copy, digest);
        CryptoWipe(&copy, sizeof copy);
    }
}

void sTLSHashCtx::FinalAndWipe(u8* digest)
{
    // Suite stays set, so DigestSize still answers afterwards, but hashing again takes a new Init.
    if (suite == kTLSAes128GcmSha256)
        SHA256Final(&sha256, digest);
    else if (suite == kTLSAes256GcmSha384)
        SHA384Final(&sha384, digest);
    CryptoWipe(&sha256, sizeof sha256);
    CryptoWipe(&sha384, sizeof sha384);
}

bool sTLSHashCtx::Hmac(const void* data, u32 length, const void* key, u32 keyLength, u8* out) const
{
    if (suite == kTLSAes128GcmSha256)
        HMACSHA256(data, length, key, keyLength, out);
    else if (suite == kTLSAes256GcmSha384)
        HMACSHA384(data, length, key, keyLength, out);
    else
        return false;
    return true;
}
