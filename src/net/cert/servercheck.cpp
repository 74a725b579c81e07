/*
 * Takes apart the handshake messages with which a TLS server proves its identity.
 * TLSReadCertificateMessage splits the Certificate message into a chain, which
 * TLSCheckServerCertificateAt gives to CertPathVerify together with host, store and time. The leaf
 * key from that step is what TLSCheckCertificateVerify later needs, so the two checks run in this
 * order.
 */
#include "servercheck.h"

#include "base/byteorder.h"
#include "base/datetime.h"

#include <string.h>

namespace {

u32 LoadBE24(const u8* p)
{
    return (u32)p[0] << 16 | (u32)p[1] << 8 | p[2];
}

} // namespace

bool TLSReadCertificateMessage(const u8* body, u32 length, bool tls13, sCertChain* chain, sRefusal* why)
{
    sRefusal ignored;
    sRefusal& r = why ? *why : ignored;
    chain->count = 0;
    if (!body)
        return r.Set(kCertMalformed, "the Certificate message is empty");
    // at never passes length: each step first compares what it needs with length - at, so the
    // unsigned subtraction cannot wrap.
    u32 at = 0;
    if (tls13) {
        // A server's certificate_request_context is empty.
        if (length < 1 || body[0] != 0)
            return r.Set(kCertMalformed, "the Certificate message has a request context");
        at = 1;
    }
    if (length - at < 3)
        return r.Set(kCertMalformed, "the Certificate message is cut short");
    const u32 listLength = LoadBE24(body + at);
    at += 3;
    // One 1000-byte certificate makes a TLS 1.2 list of 3 + 1000 = 1003 bytes in a body of 1006.
    // In TLS 1.3, with empty extensions, the list is 1005 bytes and the body 1009.
    if (listLength != length - at)
        return r.Set(kCertMalformed, "the certificate list does not fill the message");
    while (at < length) {
        if (length - at < 3)
            return r.Set(kCertMalformed, "a certificate entry is cut short");
        const u32 n = LoadBE24(body + at);
        at += 3;
        if (n == 0 || n > length - at)
            return r.Set(kCertMalformed, "a certificate leaves the message");
        if (chain->count == kCertChainMaxPresented)
            return r.Set(kCertTooDeep, "the server sent too many certificates");
        // The entries point into body, nothing is copied, so body must outlive the chain.
        chain->certs[chain->count].data = body + at;
        chain->certs[chain->count].length = n;
        ++chain->count;
        at += n;
        if (tls13) {
            if (length - at < 2)
                return r.Set(kCertMalformed, "a certificate entry's extensions are cut short");
            const u32 e = LoadBE16(body + at);
            at += 2;
            if (e > length - at)
                return r.Set(kCertMalformed, "a certificate entry's extensions leave the message");
            at += e;
        }
    }
    if (chain->count == 0)
        return r.Set(kCertMalformed, "the server sent no certificate");
    return true;
}

bool TLSCheckServerCertificateAt(const u8* body, u32 length, bool tls13, const char* host, const cTrustStore* store,
                                 i64 now, sRSAPublicKey* leafKey, sRefusal* why)
{
    sCertChain chain;
    if (!TLSReadCertificateMessage(body, length, tls13, &chain, why))
        return false;
    return CertPathVerify(chain, store, host, now, 0, leafKey, why);
}

bool TLSCheckServerCertificate(const u8* body, u32 length, bool tls13, const char* host, sRSAPublicKey* leafKey,
                               sRefusal* why)
{
    return TLSCheckServerCertificateAt(body, length, tls13, host, ProcessTrustStore(), TimeNow(), leafKey, why);
}

bool TLSCheckCertificateVerify(const sRSAPublicKey* leafKey, const u8* body, u32 length, const u8* transcriptHash,
                               u32 hashLength)
{
    // The limit of 64 keeps the hash inside content below. The hash belongs to the cipher suite
    // and not to the signature scheme, so its length is not compared with the scheme.
    if (!leafKey || !body || length < 4 || !transcriptHash || hashLength == 0 || hashLength > 64)
        return false;
    const u16 scheme = LoadBE16(body);
    const u32 signatureLength = LoadBE16(body + 2);
    if (signatureLength != length - 4)
        return false;
    // RFC 8446 forbids PKCS #1 v1.5 in CertificateVerify.
    if (scheme != kTLSRsaPssRsaeSha256 && scheme != kTLSRsaPssRsaeSha384 && scheme != kTLSRsaPssRsaeSha512)
        return false;
    static const char kContext[] = KV_TLS13_SERVER_VERIFY_CONTEXT;
    // The context string has 33 characters and its zero byte, so a 32-byte hash gives 64 + 34 + 32
    // = 130 signed bytes.
    u8 content[64 + sizeof kContext + 64];
    memset(content, 0x20, 64);
    memcpy(content + 64, kContext, sizeof kContext); // with its zero byte
    memcpy(content + 64 + sizeof kContext, transcriptHash, hashLength);
    return VerifyTLSSignature(scheme, leafKey, content, 64 + sizeof kContext + hashLength, body + 4, signatureLength);
}
