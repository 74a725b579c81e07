// Any bytes as one certificate: parsed, and when it parses every field the
// tools show is formatted, its names matched against hosts and its own
// signature checked with its own key; also as a bare public key.
#include "net/cert/hostname.h"
#include "net/cert/x509.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    sX509Certificate c;
    static sRSAPublicKey key;
    if (X509Parse(data, (u32)size, &c)) {
        _growbuf<char> text;
        X509FormatName(c.subject, text);
        X509FormatName(c.issuer, text);
        char buffer[256];
        X509FormatTime(c.notBefore, buffer, sizeof buffer);
        X509FormatTime(c.notAfter, buffer, sizeof buffer);
        X509SignatureName(c, buffer, sizeof buffer);
        sX509Bytes oids[kX509MaxExtensions];
        X509CriticalExtensions(c, oids, kX509MaxExtensions);
        cX509AltNames names(c);
        u8 kind;
        sX509Bytes value;
        while (names.Next(&kind, &value)) {
        }
        static const char* const kHosts[] = {"www.example.test", "a.wild.example.test", "192.0.2.7", "2001:db8::7"};
        for (const char* host : kHosts)
            X509MatchesHost(c, host);
        if (X509PublicKey(c, &key))
            X509SignedBy(c, key);
    }
    cDerReader top(data, (u32)size);
    sDerElement spki;
    sX509Bytes algorithm, modulus, exponent;
    bool rsa;
    if (top.Next(&spki))
        X509ParsePublicKeyInfo(spki, &algorithm, &rsa, &modulus, &exponent);
    X509ParseRSAPublicKey(data, (u32)size, &modulus, &exponent);
    return 0;
}
