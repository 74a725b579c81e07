/*
 * Turns an X25519 shared secret into traffic keys by a chain of secrets, early, handshake and
 * master, each later one extracted under a salt derived from the one before. The two TLS13Derive
 * functions take the transcript digest and pick hash and key size by suite; the per-hash functions
 * pass a table of that hash's operations to HandshakeStage or ApplicationStage, which do the work.
 * The handshake stage must run first, since the secret it writes to handshakeSecret is the input
 * of the application stage.
 */
#include "keyschedule.h"

#include "hkdf.h"
#include "net/crypto/wipe.h"
#include "net/crypto/x25519.h"

#include <string.h>

namespace {

// One hash's side of the schedule.
struct sScheduleHash {
    // Digest size, which is also the length of each secret and of the transcript digest: 32 or 48.
    u32 length;
    void (*hmac)(const void* message, u64 messageLength, const void* key, i64 keyLength, u8* digest);
    bool (*expandLabel)(const u8* secret, u32 secretLength, const u8* context, u32 contextLength, const char* label,
                        u8* out, u32 outLength);
    void (*emptyHash)(u8* digest);
};

void EmptySha256(u8* digest)
{
    SHA256OneShot("", digest, 0);
}

void EmptySha384(u8* digest)
{
    SHA384OneShot("", digest, 0);
}

const sScheduleHash kSha256 = {kSHA256DigestSize, HMACSHA256, HkdfExpandLabelSha256, EmptySha256};
const sScheduleHash kSha384 = {kSHA384DigestSize, HMACSHA384, HkdfExpandLabelSha384, EmptySha384};

// Key and IV of one direction from its traffic secret.
bool TrafficKeys(const sScheduleHash& h, const u8* secret, u8* key, u8* iv, u32 keyBits)
{
    bool ok = h.expandLabel(secret, h.length, 0, 0, "key", key, keyBits / 8);
    // With ok tested after the call, the IV is derived even when the key failed, and one failure
    // is enough to make the result false.
    ok = h.expandLabel(secret, h.length, 0, 0, "iv", iv, kTLS13IvLength) && ok;
    return ok;
}

// derived = Expand-Label(secret, "derived", Hash(""), L), then the next
// secret is HKDF-Extract with it as the salt over ikm.
bool NextSecret(const sScheduleHash& h, const u8* secret, const u8* ikm, u32 ikmLength, u8* out)
{
    u8 empty[kTLS13MaxSecret];
    u8 derived[kTLS13MaxSecret];
    h.emptyHash(empty);
    const bool ok = h.expandLabel(secret, h.length, empty, h.length, "derived", derived, h.length);
    // HKDF-Extract is one HMAC with the salt as key and ikm as message; out stays unwritten when
    // the salt could not be derived.
    if (ok)
        h.hmac(ikm, ikmLength, derived, h.length, out);
    CryptoWipe(derived, sizeof derived);
    return ok;
}

// Fills keys with both directions' secrets, keys and IVs, and handshakeSecret with h.length bytes.
// The arguments are checked before anything is written.
bool HandshakeStage(const sScheduleHash& h, sTLS13HandshakeKeys* keys, const u8* digest, const u8* shared,
                    u8* handshakeSecret, u32 keyBits)
{
    if (!keys || !digest || !shared || !handshakeSecret || (keyBits != 128 && keyBits != 256))
        return false;
    u8 zeros[kTLS13MaxSecret] = {0};
    u8 early[kTLS13MaxSecret];
    // HKDF-Extract without a pre-shared key: zero salt over zero bytes.
    h.hmac(zeros, h.length, zeros, h.length, early);
    // The handshake secret: the shared secret extracted under the salt
    // derived from the early secret.
    bool ok = NextSecret(h, early, shared, kX25519KeySize, handshakeSecret);
    CryptoWipe(early, sizeof early);
    if (!ok)
        return false;
    // The same transcript digest is the context for both sides; only the label separates the
    // client's secret from the server's.
    ok = h.expandLabel(handshakeSecret, h.length, digest, h.length, "c hs traffic", keys->clientSecret, h.length);
    ok = TrafficKeys(h, keys->clientSecret, keys->clientKey, keys->clientIv, keyBits) && ok;
    ok = h.expandLabel(handshakeSecret, h.length, digest, h.length, "s hs traffic", keys->serverSecret, h.length) && ok;
    ok = TrafficKeys(h, keys->serverSecret, keys->serverKey, keys->serverIv, keyBits) && ok;
    // Set even when a step failed, so keyBits does not show that the keys are valid; the return
    // value does.
    keys->keyBits = keyBits;
    return ok;
}

bool ApplicationStage(const sScheduleHash& h, sTLS13HandshakeKeys* keys, const u8* digest, u32 keyBits,
                      const u8* handshakeSecret)
{
    if (!keys || !digest || !handshakeSecret || (keyBits != 128 && keyBits != 256))
        return false;
    u8 zeros[kTLS13MaxSecret] = {0};
    u8 master[kTLS13MaxSecret];
    if (!NextSecret(h, handshakeSecret, zeros, h.length, master)) {
        CryptoWipe(master, sizeof master);
        return false;
    }
    // The client's secret goes into a local, so keys->clientSecret is not touched: in an object
    // reused from the handshake stage it still holds the handshake traffic secret, while
    // serverSecret is replaced.
    u8 client[kTLS13MaxSecret];
    bool ok = h.expandLabel(master, h.length, digest, h.length, "c ap traffic", client, h.length);
    ok = TrafficKeys(h, client, keys->clientKey, keys->clientIv, keyBits) && ok;
    CryptoWipe(client, sizeof client);
    ok = h.expandLabel(master, h.length, digest, h.length, "s ap traffic", keys->serverSecret, h.length) && ok;
    ok = TrafficKeys(h, keys->serverSecret, keys->serverKey, keys->serverIv, keyBits) && ok;
    CryptoWipe(master, sizeof master);
    keys->keyBits = keyBits;
    return ok;
}

} // namespace

sTLS13HandshakeKeys::sTLS13HandshakeKeys()
{
    // Cleared member by member: the class has a virtual destructor, so a memset over the whole
    // object would also overwrite its vtable pointer.
    memset(clientKey, 0, sizeof clientKey);
    memset(serverKey, 0, sizeof serverKey);
    memset(clientIv, 0, sizeof clientIv);
    memset(serverIv, 0, sizeof serverIv);
    memset(serverSecret, 0, sizeof serverSecret);
    memset(clientSecret, 0, sizeof clientSecret);
    keyBits = 0;
}

sTLS13HandshakeKeys::~sTLS13HandshakeKeys()
{
    Wipe();
}

void sTLS13HandshakeKeys::Wipe()
{
    CryptoWipe(clientKey, sizeof clientKey);
    CryptoWipe(serverKey, sizeof serverKey);
    CryptoWipe(clientIv, sizeof clientIv);
    CryptoWipe(serverIv, sizeof serverIv);
    CryptoWipe(serverSecret, sizeof serverSecret);
    CryptoWipe(clientSecret, sizeof clientSecret);
    keyBits = 0;
}

bool TLS13HandshakeKeysSha256(sTLS13HandshakeKeys* keys, const u8* digest, const u8* shared, u8* handshakeSecret,
                              u32 keyBits)
{
    return HandshakeStage(kSha256, keys, digest, shared, handshakeSecret, keyBits);
}

bool TLS13HandshakeKeysSha384(sTLS13HandshakeKeys* keys, const u8* digest, const u8* shared, u8* handshakeSecret,
                              u32 keyBits)
{
    return HandshakeStage(kSha384, keys, digest, shared, handshakeSecret, keyBits);
}

bool TLS13ApplicationKeysSha256(sTLS13HandshakeKeys* keys, const u8* digest, u32 keyBits, const u8* handshakeSecret)
{
    return ApplicationStage(kSha256, keys, digest, keyBits, handshakeSecret);
}

bool TLS13ApplicationKeysSha384(sTLS13HandshakeKeys* keys, const u8* digest, u32 keyBits, const u8* handshakeSecret)
{
    return ApplicationStage(kSha384, keys, digest, keyBits, handshakeSecret);
}

bool TLS13DeriveHandshakeKeys(const sTLSHashCtx& transcript, sTLS13HandshakeKeys* keys, const u8* sharedSecret,
                              u8* handshakeSecret)
{
    u8 digest[kTLS13MaxSecret];
    // Finish works on a copy, so the caller can go on adding messages to the same transcript.
    // Without a known suite it writes nothing, and neither branch below then reads digest.
    transcript.Finish(digest);
    bool ok = false;
    // The suite fixes hash and key size together: 275 means SHA-256 with 128-bit keys, 531 SHA-384
    // with 256-bit keys.
    if (transcript.suite == kTLSAes128GcmSha256)
        ok = TLS13HandshakeKeysSha256(keys, digest, sharedSecret, handshakeSecret, 128);
    else if (transcript.suite == kTLSAes256GcmSha384)
        ok = TLS13HandshakeKeysSha384(keys, digest, sharedSecret, handshakeSecret, 256);
    CryptoWipe(digest, sizeof digest);
    return ok;
}

bool TLS13DeriveApplicationKeys(const sTLSHashCtx& transcript, sTLS13HandshakeKeys* keys, const u8* handshakeSecret)
{
    // Room for the longer digest; SHA-256 fills 32 of the 48 bytes, and the stage reads only
    // those.
    u8 digest[kTLS13MaxSecret];
    transcript.Finish(digest);
    bool ok = false;
    if (transcript.suite == kTLSAes128GcmSha256)
        ok = TLS13ApplicationKeysSha256(keys, digest, 128, handshakeSecret);
    else if (transcript.suite == kTLSAes256GcmSha384)
        ok = TLS13ApplicationKeysSha384(keys, digest, 256, handshakeSecret);
    CryptoWipe(digest, sizeof digest);
    return ok;
}
