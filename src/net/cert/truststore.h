// The trust store: the certificate authorities a chain must lead to, read
// from a PEM bundle. Entries that cannot be read and anchors without an RSA
// key are skipped. The process-wide store is loaded once, under a lock, at
// its first use, from the file its owner named with SetTrustStoreFile
// (the application from its "net/castore" setting, kvtool from --ca) or
// else from the system bundle. A missing or empty store trusts nobody.
#ifndef KV_NET_CERT_TRUSTSTORE_H
#define KV_NET_CERT_TRUSTSTORE_H

#include "base/growbuf.h"
#include "x509.h"

#define KV_TRUST_STORE_DEFAULT "/etc/ssl/certs/ca-certificates.crt"

enum {
    // Bundles larger than this are refused as a whole.
    kTrustStoreMaxFileBytes = 16 << 20,
};

class cTrustStore {
public:
    cTrustStore() {}
    cTrustStore(const cTrustStore&) = delete;
    cTrustStore& operator=(const cTrustStore&) = delete;

    // Replaces the anchors by those of the PEM text ("CERTIFICATE" blocks);
    // false when none could be had (the store is then empty).
    bool LoadPem(const u8* text, u64 length);
    bool LoadFile(const char* path);

    i64 Count() const { return anchors.count; }
    const sX509Certificate& Anchor(i64 i) const { return anchors[i]; }
    // Entries passed over while loading (damaged, not certificates, not RSA).
    i64 Skipped() const { return skipped; }
    // The anchor whose DER equals der, or -1.
    i64 FindExact(const u8* der, u32 length) const;

private:
    _growbuf<u8> blob; // every anchor's DER, one after the other
    _growbuf<sX509Certificate> anchors;
    i64 skipped = 0;
};

// Names the bundle of the process-wide store. Only before the store's
// first use: false afterwards, and for a null or empty path.
bool SetTrustStoreFile(const char* path);
// The process-wide store, loaded at the first call; null when the bundle
// is missing, unreadable or holds no usable anchor.
const cTrustStore* ProcessTrustStore();

#endif
