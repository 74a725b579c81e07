// Any bytes as the server's Certificate message. Byte 0 picks the form
// (bit 0: TLS 1.3) and the host (bits 1 and 2); the rest is the body. The
// trust store holds the message's last certificate, so that inputs can
// reach every step of path validation; an accepted leaf's key then checks
// a CertificateVerify made of the body's last bytes.
#include "base/text/base64.h"
#include "net/cert/servercheck.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    if (size < 1 || size > (1u << 20))
        return 0;
    const bool tls13 = data[0] & 1;
    static const char* const kHosts[] = {"www.example.test", "a.wild.example.test", "192.0.2.7", "2001:db8::7"};
    const char* host = kHosts[(data[0] >> 1) & 3];
    const u8* body = data + 1;
    const u32 length = (u32)size - 1;

    sCertChain chain;
    cTrustStore store;
    if (TLSReadCertificateMessage(body, length, tls13, &chain)) {
        const sX509Bytes& last = chain.certs[chain.count - 1];
        _typebuf<u8> b64;
        if (Base64Encode(last.data, last.length, b64, false)) {
            std::string pem = "-----BEGIN CERTIFICATE-----\n" + std::string((const char*)b64.data, (size_t)b64.count) +
                              "\n-----END CERTIFICATE-----\n";
            store.LoadPem((const u8*)pem.data(), pem.size());
        }
    }
    static sRSAPublicKey key;
    sRefusal why;
    // 2027-01-15, inside the seeds' validity.
    if (TLSCheckServerCertificateAt(body, length, tls13, host, &store, 1800000000, &key, &why)) {
        const u8 hash[32] = {0};
        const u32 tail = length < 260 ? length : 260;
        TLSCheckCertificateVerify(&key, body + length - tail, tail, hash, sizeof hash);
    }
    return 0;
}
