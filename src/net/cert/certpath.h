// Certificate path validation: from the server's leaf, through the
// intermediates it sent, to an anchor of the trust store. Certificates
// chain by issuer and subject name (their DER bytes), key identifiers
// breaking ties; an anchor the server sends counts only when its DER
// equals a store entry. Every certificate of the path, the anchor
// included, must be valid at the given moment and signed by the next (the
// anchor's own signature is not looked at); issuers must be CAs within
// their path-length constraints and, with keyUsage, allowed to sign
// certificates; the leaf must allow digital signatures (with keyUsage) and
// server authentication (with extendedKeyUsage) and name the host in its
// subjectAltName. Any doubt refuses.
#ifndef KV_NET_CERT_CERTPATH_H
#define KV_NET_CERT_CERTPATH_H

#include "truststore.h"
#include "x509.h"

enum {
    // Certificates of a path, leaf and anchor included.
    kCertPathMaxLength = 8,
    // Certificates a server may send; more are refused as too deep.
    kCertChainMaxPresented = 16,
};

// Why a path was refused; CertReasonWord gives each its word.
enum {
    kCertOk = 0,
    kCertUntrusted = 1,
    kCertExpired = 2,
    kCertNotYetValid = 3,
    kCertBadSignature = 4,
    kCertNotCA = 5,
    kCertPathLength = 6,
    kCertKeyUsage = 7,
    kCertExtKeyUsage = 8,
    kCertUnknownCritical = 9,
    kCertNameMismatch = 10,
    kCertTooDeep = 11,
    kCertWeakKey = 12,
    kCertUnsupported = 13,
    kCertMalformed = 14,
    kCertNoStore = 15,
};

// "untrusted", "expired", ... "no-store"; "ok" for kCertOk.
const char* CertReasonWord(i32 code);

// The certificates as the server sent them, leaf first (pointers into the
// caller's bytes).
struct sCertChain {
    sX509Bytes certs[kCertChainMaxPresented];
    u32 count = 0;
};

// An accepted path, leaf first and anchor last; the anchor's record points
// into the store.
struct sCertPath {
    sX509Certificate certs[kCertPathMaxLength];
    u32 count = 0;
};

// Validates the chain at the moment now (Unix seconds) for the host. True
// only for an accepted path, which goes to path and whose leaf key goes to
// leafKey (each when given). A null or empty store refuses (kCertNoStore);
// every refusal names its reason in why.
bool CertPathVerify(const sCertChain& chain, const cTrustStore* store, const char* host, i64 now, sCertPath* path,
                    sRSAPublicKey* leafKey, sRefusal* why);

#endif
