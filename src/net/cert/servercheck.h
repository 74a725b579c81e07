// The certificate checks of the TLS handshake, as the transport's
// CheckCertificate and CheckCertificateVerify run them: the server's
// Certificate message (TLS 1.3 or TLS 1.2 form) validated for the host
// against the process-wide trust store, the accepted leaf's key kept by the
// caller, and the TLS 1.3 CertificateVerify signature made with that key.
#ifndef KV_NET_CERT_SERVERCHECK_H
#define KV_NET_CERT_SERVERCHECK_H

#include "certpath.h"

// Splits a Certificate message body into its certificates. TLS 1.3: an
// empty request context, then entries of certificate data and extensions
// (skipped); TLS 1.2: a list of certificates. Every length must lie inside
// its parent and the body must end exactly with the list. False, why set
// (kCertMalformed, or kCertTooDeep for more than kCertChainMaxPresented
// certificates), otherwise.
bool TLSReadCertificateMessage(const u8* body, u32 length, bool tls13, sCertChain* chain, sRefusal* why = 0);

// The whole check of the Certificate message at the moment now against a
// store; the leaf's key goes to leafKey only when the path is accepted.
bool TLSCheckServerCertificateAt(const u8* body, u32 length, bool tls13, const char* host, const cTrustStore* store,
                                 i64 now, sRSAPublicKey* leafKey, sRefusal* why = 0);
// The same now, against the process-wide store.
bool TLSCheckServerCertificate(const u8* body, u32 length, bool tls13, const char* host, sRSAPublicKey* leafKey,
                               sRefusal* why = 0);

// The context string of a server CertificateVerify.
#define KV_TLS13_SERVER_VERIFY_CONTEXT "TLS 1.3, server CertificateVerify"

// A TLS 1.3 CertificateVerify body (scheme, 2-byte signature length,
// signature, nothing after) under a PSS scheme the ClientHello offered,
// over 64 spaces, the context string, a zero byte and the transcript hash.
// False for a null key (no leaf was accepted) and on any doubt.
bool TLSCheckCertificateVerify(const sRSAPublicKey* leafKey, const u8* body, u32 length, const u8* transcriptHash,
                               u32 hashLength);

#endif
